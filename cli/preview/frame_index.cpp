/*
 * Builds a table of where each frame's planes lie in a Y4M file, so that frames can then be read
 * in any order. open_frame_index checks that the path is a regular file and has index_frames fill
 * the table; read_indexed_frame uses the offsets and the same open descriptor, which the
 * frame_index closes when it is destroyed. Give open_frame_index a fresh frame_index, since it
 * overwrites the descriptor and appends to the lists.
 */
#include "cli/preview/frame_index.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/platform/files.h"
#include "cli/platform/open_file.h"

frame_index::~frame_index()
{
    if (fd >= 0)
        close(fd);
}

namespace {

// Walks the file header by header, keeping each frame's header and the offset of its planes; the
// planes themselves are stepped over, never read.
std::string index_frames(frame_index &ix, uint64_t file_size)
{
    y4m_fd_source source;
    source.fd = ix.fd;
    auto reader = std::make_unique<y4m_reader>();
    y4m_reader_init(*reader, y4m_read_fd, &source);
    std::string error;
    if (y4m_read_stream_header(*reader, ix.header, error) != y4m_ok)
        return error;
    const y4m_format &f = ix.header.format;
    if (f.layout == y4m_mono)
        return "the stream is mono (C" + ix.header.colourspace + "): it has no chroma to preview";
    // Read in one piece for each frame, this must hold the longest header allowed; whatever
    // follows the header in it is ignored.
    std::vector<uint8_t> head(y4m_max_frame_header + 16);
    uint64_t at = reader->offset;
    for (int64_t number = 1;; ++number) {
        const std::ptrdiff_t got = platform::read_at(ix.fd, head.data(), head.size(), at);
        if (got < 0)
            return std::string("cannot read: ") + std::strerror(errno);
        y4m_memory_source memory{head.data(), static_cast<size_t>(got), 0};
        // Starting the reader anew on the buffer makes its offset count from this frame's header,
        // so it is added to the position in the file. With a header at 60 and the 6 bytes of
        // "FRAME\n", the planes start at 66.
        y4m_reader_init(*reader, y4m_read_memory, &memory);
        std::string line;
        const y4m_result r = y4m_read_frame_header(*reader, line, error);
        if (r == y4m_end)
            break;
        if (r == y4m_error)
            return "frame " + std::to_string(number) + ": " + error;
        const uint64_t planes = at + reader->offset;
        // Comparing with what is left avoids a sum that could overflow. If 100 bytes remain for a
        // frame of 150, the message reports 50 missing.
        if (file_size - planes < f.frame_bytes)
            return "the stream ends inside frame " + std::to_string(number) + ": " +
                   std::to_string(f.frame_bytes - (file_size - planes)) + " of its " +
                   std::to_string(f.frame_bytes) + " bytes are missing";
        // Both lists grow together, so frame number n is entry n - 1 in each.
        ix.frame_headers.push_back(std::move(line));
        ix.offsets.push_back(planes);
        at = planes + f.frame_bytes;
    }
    if (ix.offsets.empty())
        return "the stream has no frame";
    return "";
}

} // namespace

// Returns 0 on success, 2 when the input is of a kind that cannot be previewed, and 1 when
// opening, reading or indexing fails. After a failure the descriptor may still be open, and the
// destructor closes it.
int open_frame_index(const std::string &path, frame_index &ix, std::string &error)
{
    if (path == "-" || path.empty()) {
        error = "the preview needs a file it can read at random, not standard input; save the stream to a file "
                "first";
        return 2;
    }
    ix.path = path;
    // Non-blocking, so that opening a FIFO with no writer returns at once and is refused below.
    ix.fd = platform::open_for_reading(path, true);
    if (ix.fd < 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        return 1;
    }
    struct stat st;
    if (platform::stat_fd(ix.fd, st) != 0) {
        error = path + ": cannot read: " + std::strerror(errno);
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": is not a regular file (a pipe or a device?); the preview needs a file it can read at "
                       "random: save the stream to a file first";
        return 2;
    }
    if (std::string e = index_frames(ix, static_cast<uint64_t>(st.st_size)); !e.empty()) {
        error = path + ": " + e;
        return 1;
    }
    return 0;
}

// Frames count from 1, and number must not exceed the count of indexed offsets: it is used as an
// index without a check. On failure data has already been resized and holds no usable frame.
bool read_indexed_frame(const frame_index &ix, int64_t number, std::vector<uint8_t> &data, std::string &error)
{
    const size_t n = ix.header.format.frame_bytes;
    data.resize(n);
    const std::ptrdiff_t got = platform::read_at(ix.fd, data.data(), n, ix.offsets[static_cast<size_t>(number - 1)]);
    // The whole frame was there when it was indexed, so a short read means that the file has
    // shrunk since; only a negative result has an errno to report.
    if (got != static_cast<std::ptrdiff_t>(n)) {
        error = ix.path + ": cannot read frame " + std::to_string(number) + ": " +
                (got < 0 ? std::strerror(errno) : "the file became shorter");
        return false;
    }
    return true;
}
