#include "cli/tune/tune_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/direct/filter_frame.h"
#include "cli/platform/files.h"
#include "cli/platform/open_file.h"

int32_t tune_line_length(const y4m_format &f)
{
    if (f.layout == y4m_mono)
        return 0;
    return f.layout == y4m_444 ? (f.width + 1) / 2 : f.chroma_width;
}

void tune_working_lines(const y4m_format &f, const chroma_tables &t, const uint8_t *frame, int32_t r,
                        std::vector<PIXEL_YC> &scratch, double *cr, double *cb)
{
    scratch.resize(static_cast<size_t>(yc_row_width(f)));
    const uint8_t *u = frame + f.luma_bytes, *v = u + f.chroma_plane_bytes;
    chroma_row_to_yc(f, t, u, v, r, scratch.data());
    // The filter's working line is the even columns of the host row.
    const int32_t n = tune_line_length(f);
    for (int32_t i = 0; i < n; ++i) {
        cr[i] = scratch[static_cast<size_t>(2 * i)].cr;
        cb[i] = scratch[static_cast<size_t>(2 * i)].cb;
    }
}

std::vector<int64_t> tune_frame_choice(int64_t total, int64_t wanted)
{
    std::vector<int64_t> chosen;
    const int64_t n = total < wanted ? total : wanted;
    for (int64_t k = 0; k < n; ++k)
        chosen.push_back(k * total / n);
    return chosen;
}

namespace {

// A file read at a position of our choosing, so that the reader can start at any frame.
struct positioned_source {
    int fd = -1;
    uint64_t pos = 0;
};

ptrdiff_t read_positioned(void *context, uint8_t *dst, size_t n, int *error_code)
{
    auto *s = static_cast<positioned_source *>(context);
    const std::ptrdiff_t got = platform::read_at(s->fd, dst, n, s->pos);
    if (got < 0) {
        *error_code = errno;
        return -1;
    }
    s->pos += static_cast<uint64_t>(got);
    return got;
}

struct fd_closer {
    int fd;
    ~fd_closer()
    {
        if (fd > STDIN_FILENO)
            close(fd);
    }
};

std::string plural(int64_t n, const char *word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

std::string cut_off_warning(const std::string &name, int64_t whole, const std::string &why)
{
    return name + ": " + why + "; using the " + plural(whole, "whole frame") + " before it\n";
}

// The stream header, refused when it is bad or carries no chroma. Returns "" or the message.
std::string read_tunable_header(y4m_reader &reader, int fd, const std::string &name, tune_read_result &result)
{
    std::string error;
    if (y4m_read_stream_header(reader, result.header, error) != y4m_ok) {
        y4m_explain_empty_pipe(fd, error);
        return name + ": " + error;
    }
    if (result.header.format.layout == y4m_mono)
        return name + ": no chroma (the stream is monochrome): there is nothing to tune";
    return "";
}

// A pipe (or any source that cannot seek): the first `wanted` frames, in order.
std::string read_sequential(int fd, const std::string &name, int32_t wanted, tune_read_result &result,
                            const std::function<void(const uint8_t *)> &take, std::ostream &warn)
{
    y4m_fd_source source;
    source.fd = fd;
    auto reader = std::make_unique<y4m_reader>();
    y4m_reader_init(*reader, y4m_read_fd, &source);
    std::string error;
    if (std::string e = read_tunable_header(*reader, fd, name, result); !e.empty())
        return e;
    const y4m_format &f = result.header.format;
    std::vector<uint8_t> data(f.frame_bytes);
    while (result.frames_used < wanted) {
        const int64_t number = result.frames_used + 1;
        std::string line;
        const y4m_result r = y4m_read_frame_header(*reader, line, error);
        if (r == y4m_end)
            break;
        const size_t got = r == y4m_ok ? y4m_read_bytes(*reader, data.data(), data.size()) : 0;
        if (reader->failed)
            return name + ": cannot read: " + std::strerror(reader->error_code);
        if (r == y4m_error || got < data.size()) {
            const std::string why = r == y4m_error ? "frame " + std::to_string(number) + ": " + error
                                                   : "the stream ends inside frame " + std::to_string(number);
            if (result.frames_used == 0)
                return name + ": " + why + "; no whole frame to look at";
            warn << cut_off_warning(name, result.frames_used, why);
            break;
        }
        take(data.data());
        ++result.frames_used;
    }
    if (result.frames_used == 0)
        return name + ": has no frames";
    return "";
}

// A regular file: every frame's position from its header, then the chosen frames.
std::string read_spread(int fd, uint64_t size, const std::string &name, int32_t wanted, tune_read_result &result,
                        const std::function<void(const uint8_t *)> &take, std::ostream &warn)
{
    positioned_source source{fd, 0};
    auto reader = std::make_unique<y4m_reader>();
    y4m_reader_init(*reader, read_positioned, &source);
    std::string error;
    if (std::string e = read_tunable_header(*reader, fd, name, result); !e.empty())
        return e;
    const y4m_format &f = result.header.format;
    // Payload offsets of the whole frames.
    std::vector<uint64_t> payload;
    uint64_t pos = reader->offset;
    while (pos < size) {
        source.pos = pos;
        y4m_reader_init(*reader, read_positioned, &source);
        std::string line;
        const y4m_result r = y4m_read_frame_header(*reader, line, error);
        if (reader->failed)
            return name + ": cannot read: " + std::strerror(reader->error_code);
        if (r == y4m_end)
            break;
        const int64_t number = static_cast<int64_t>(payload.size()) + 1;
        const uint64_t start = pos + reader->offset;
        if (r == y4m_error || size - start < f.frame_bytes) {
            const std::string why = r == y4m_error ? "frame " + std::to_string(number) + ": " + error
                                                   : "the stream ends inside frame " + std::to_string(number);
            if (payload.empty())
                return name + ": " + why + "; no whole frame to look at";
            warn << cut_off_warning(name, static_cast<int64_t>(payload.size()), why);
            break;
        }
        payload.push_back(start);
        pos = start + f.frame_bytes;
    }
    if (payload.empty())
        return name + ": has no frames";
    result.frames_in_input = static_cast<int64_t>(payload.size());
    std::vector<uint8_t> data(f.frame_bytes);
    for (const int64_t k : tune_frame_choice(result.frames_in_input, wanted)) {
        source.pos = payload[static_cast<size_t>(k)];
        y4m_reader_init(*reader, read_positioned, &source);
        if (y4m_read_bytes(*reader, data.data(), data.size()) < data.size())
            return name + ": cannot read frame " + std::to_string(k + 1) + ": " +
                   (reader->failed ? std::strerror(reader->error_code) : "the file changed while being read");
        take(data.data());
        ++result.frames_used;
    }
    return "";
}

} // namespace

std::string read_tune_frames(const std::string &path, int32_t wanted, tune_read_result &result,
                             const std::function<void(const uint8_t *)> &take, std::ostream &warn)
{
    const std::string name = path == "-" ? std::string("standard input") : path;
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = platform::open_for_reading(path);
        if (fd < 0)
            return name + ": cannot open: " + std::strerror(errno);
    }
    fd_closer closer{fd};
    struct stat st{};
    if (platform::stat_fd(fd, st) == 0 && S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) == 0)
        return read_spread(fd, static_cast<uint64_t>(st.st_size), name, wanted, result, take, warn);
    if (S_ISDIR(st.st_mode))
        return name + ": is a folder, not a YUV4MPEG2 file";
    return read_sequential(fd, name, wanted, result, take, warn);
}
