/*
 * Turns a path, standard input or a block of memory into a sequence of whole frames. Opening
 * settles how bytes are fetched: at positions for regular files and memory, in order for the rest.
 * read_source_header must come next, as it fills in the frame size and first frame position that
 * later calls depend on. For a positioned source, s.next ties the steps together: a frame's header
 * is parsed there, and it moves past the planes once the frame proves whole. With s.capture set,
 * the frame calls hand over to the capture functions.
 */
#include "cli/io/frame_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "cli/io/capture_source.h"
#include "cli/platform/shell_word.h"

frame_source::~frame_source()
{
    // Members are destroyed after this body, so without the reset the capture would still exist
    // when the descriptor closes.
    capture.reset();
    if (owns_fd)
        platform::close_file(fd);
}

std::ptrdiff_t read_source_at(const frame_source &s, uint8_t *dst, size_t n, uint64_t at, int &error)
{
    if (s.memory) {
        // Testing the position first keeps the unsigned subtraction from wrapping. With size 100
        // and position 90, a request for 64 bytes yields 10; from 100 on it yields 0.
        const size_t take = at >= s.size ? 0 : static_cast<size_t>(std::min<uint64_t>(n, s.size - at));
        if (take)
            std::memcpy(dst, s.memory + at, take);
        return static_cast<std::ptrdiff_t>(take);
    }
    const std::ptrdiff_t got = platform::read_at(s.fd, dst, n, at);
    if (got < 0)
        error = errno;
    return got;
}

namespace {

// The reader's byte source: the pipe in order, or a positioned source from its cursor on.
ptrdiff_t read_source(void *context, uint8_t *dst, size_t n, int *error_code)
{
    auto *s = static_cast<frame_source *>(context);
    if (!s->positioned)
        return platform::read_some(s->fd, dst, n, s->stop, *error_code);
    const std::ptrdiff_t got = read_source_at(*s, dst, std::min(n, s->chunk), s->cursor, *error_code);
    if (got > 0)
        s->cursor += static_cast<uint64_t>(got);
    return got;
}

std::string cannot_read(int e) { return "cannot read: " + platform::error_text(e); }

// A positioned source's reader starts afresh at `at`, reading at most `chunk` bytes at a time.
void start_reader_at(frame_source &s, uint64_t at, size_t chunk)
{
    s.cursor = at;
    s.chunk = chunk;
    // This drops buffered bytes and zeroes the reader's offset, which from here on counts from the
    // new start. The reader keeps the address of s, so the source must stay where it is.
    y4m_reader_init(*s.reader, read_source, &s);
}

// The next frame's header. On `frame`, `planes_at` is where its planes start (positioned sources).
frame_read next_frame_header(frame_source &s, std::string &line, uint64_t &planes_at, std::string &error)
{
    y4m_reader &r = *s.reader;
    // The last frame's planes were passed by moving s.next, so what the reader holds is out of
    // date. 4098 bytes cover the longest legal line of 4096 and its newline.
    if (s.positioned)
        start_reader_at(s, s.next, y4m_max_frame_header + 2);
    std::string e;
    const y4m_result got = y4m_read_frame_header(r, line, e);
    if (got == y4m_end)
        return frame_read::end;
    if (got == y4m_error) {
        error = r.failed ? e : "frame " + std::to_string(s.frames + 1) + ": " + e;
        return r.failed ? frame_read::failed : frame_read::broken;
    }
    // The offset includes the newline: with s.next at 60, a bare FRAME line puts the planes at 66.
    planes_at = s.positioned ? s.next + r.offset : 0;
    return frame_read::frame;
}

// Reads (planes given) or steps over the planes of the frame whose header was just read.
frame_read next_frame_planes(frame_source &s, uint64_t planes_at, uint8_t *planes, std::string &error)
{
    const uint64_t n = s.header.format.frame_bytes;
    uint64_t got = 0;
    if (s.positioned && planes) {
        int e = 0;
        const std::ptrdiff_t r = read_source_at(s, planes, n, planes_at, e);
        if (r < 0)
            return error = cannot_read(e), frame_read::failed;
        got = static_cast<uint64_t>(r);
    } else if (s.positioned) {
        // Nothing is read; the size recorded at opening decides. With size 1000, planes at 900 and
        // 600-byte frames, 100 bytes are present and the frame is broken.
        got = planes_at >= s.size ? 0 : std::min(n, s.size - planes_at);
    } else {
        got = planes ? y4m_read_bytes(*s.reader, planes, n) : y4m_skip_bytes(*s.reader, n);
        // Checked before the byte count, or a read failure would be reported as a cut-off stream.
        if (s.reader->failed)
            return error = cannot_read(s.reader->error_code), frame_read::failed;
    }
    if (got < n)
        return error = y4m_cut_off_message(s.frames + 1, got, n), frame_read::broken;
    if (s.positioned)
        s.next = planes_at + n;
    ++s.frames;
    return frame_read::frame;
}

frame_read next_frame(frame_source &s, std::string &line, uint8_t *planes, std::string &error)
{
    uint64_t planes_at = 0;
    const frame_read r = next_frame_header(s, line, planes_at, error);
    return r == frame_read::frame ? next_frame_planes(s, planes_at, planes, error) : r;
}

// The reader of the stream header (and of every frame header and a pipe's planes), over this source.
bool make_reader(frame_source &s)
{
    s.reader.reset(new (std::nothrow) y4m_reader);
    if (s.reader)
        y4m_reader_init(*s.reader, read_source, &s);
    return s.reader != nullptr;
}

} // namespace

std::string open_frame_source(const std::string &path, frame_source &s, const source_options &o)
{
    const bool from_stdin = path.empty() || path == "-";
    s.name = from_stdin ? std::string("standard input") : path;
    s.stop = o.stop;
    s.containers = true;
    s.video_stream = o.video_stream;
    s.fd = platform::standard_input;
    if (!from_stdin) {
        if (const int e = platform::open_for_reading(path, o.no_wait, s.fd))
            return "cannot open: " + platform::error_text(e);
        s.owns_fd = true;
    }
    if (const int e = platform::status_of(s.fd, s.file))
        return cannot_read(e);
    if (s.file.directory)
        return "is a directory";
    // A regular file is read at positions from where its reading starts (standard input too).
    const int64_t at = s.file.regular ? platform::read_position(s.fd) : -1;
    s.positioned = at >= 0;
    s.next = at >= 0 ? static_cast<uint64_t>(at) : 0;
    s.size = s.file.size;
    if (s.positioned)
        platform::expect_sequential_reads(s.fd);
    return make_reader(s) ? "" : "not enough memory";
}

// The bytes are not copied, so data must outlive the source. s.containers stays false, which keeps
// read_source_header from trying a capture.
void open_memory_source(const uint8_t *data, size_t size, frame_source &s)
{
    s.name = "memory";
    s.memory = data;
    s.size = size;
    s.positioned = true;
    s.next = 0;
    if (!make_reader(s))
        throw std::bad_alloc();
}

std::string read_source_header(frame_source &s, bool needs_file)
{
    // A true result settles the call: e is then the whole answer, empty when the capture opened,
    // and the YUV4MPEG2 parsing is passed over.
    if (std::string e; s.containers && open_if_capture(s, needs_file, e))
        return e;
    if (s.video_stream > 0)
        return "--stream " + std::to_string(s.video_stream) + ": a YUV4MPEG2 stream holds one video stream, 0";
    if (s.positioned)
        start_reader_at(s, s.next, std::numeric_limits<size_t>::max());
    std::string why;
    if (y4m_read_stream_header(*s.reader, s.header, why) != y4m_ok) {
        // The advice names the file itself, ready to paste. A stream in memory is no input a user
        // gave: it gets the reader's verdict alone.
        if (!s.memory)
            y4m_advise({s.owns_fd ? platform::shell_word(s.name) : "", s.file.pipe, needs_file}, why);
        return why;
    }
    // The offset counts bytes consumed, not those buffered beyond the header, so s.next lands on
    // the first frame header. A pipe's buffered rest stays in the same reader.
    if (s.positioned)
        s.next += s.reader->offset;
    s.first_frame = s.next;
    return "";
}

std::string open_stream(const std::string &path, frame_source &s, const source_options &o)
{
    if (std::string e = open_frame_source(path, s, o); !e.empty())
        return s.name + ": " + e;
    if (std::string e = read_source_header(s); !e.empty())
        return s.name + ": " + e;
    return {};
}

frame_read read_frame(frame_source &s, std::string &line, uint8_t *planes, std::string &error)
{
    if (s.capture)
        return read_capture_frame(s, line, planes, error);
    return next_frame(s, line, planes, error);
}

frame_read skip_frame(frame_source &s, std::string &line, std::string &error)
{
    if (s.capture)
        return read_capture_frame(s, line, nullptr, error);
    return next_frame(s, line, nullptr, error);
}

int64_t expected_frames(const frame_source &s, size_t frame_header_bytes)
{
    if (s.capture)
        return capture_listed_frames(*s.capture);
    if (!s.positioned || s.size <= s.first_frame)
        return 0;
    // Division drops a cut-off last frame: 960 bytes after the stream header, with 6-byte frame
    // headers and 314-byte frames, give 3.
    return static_cast<int64_t>((s.size - s.first_frame) / (frame_header_bytes + s.header.format.frame_bytes));
}

std::string index_frames(frame_source &s, frame_index &ix)
{
    if (s.capture)
        return index_capture_frames(s, ix);
    s.next = s.first_frame;
    s.frames = 0;
    for (;;) {
        std::string line, error;
        const uint64_t at = s.next;
        const frame_read r = skip_frame(s, line, error);
        if (r == frame_read::failed)
            return error;
        // Breaking off still counts as success here: the text goes into the index and the whole
        // frames stay usable.
        if (r == frame_read::broken)
            ix.broken = error;
        if (r != frame_read::frame)
            return "";
        // The start was taken before the step because skip_frame moves s.next. The line's length
        // is used before the move below gives its text away.
        ix.offsets.push_back(at + line.size() + 1);
        ix.headers.push_back(std::move(line));
    }
}

bool read_frame_at(const frame_source &s, const frame_index &ix, int64_t number, uint8_t *planes,
                   std::string &error)
{
    if (s.capture)
        return read_capture_frame_at(s, number, planes, error);
    const size_t n = s.header.format.frame_bytes;
    int e = 0;
    // Each call brings its own position and leaves the cursor and reader alone, which is what
    // allows parallel calls. The number must be within 1..count(), as nothing here checks it.
    const std::ptrdiff_t got = read_source_at(s, planes, n, ix.offsets[static_cast<size_t>(number - 1)], e);
    if (got == static_cast<std::ptrdiff_t>(n))
        return true;
    error = "cannot read frame " + std::to_string(number) + ": " +
            (got < 0 ? platform::error_text(e) : std::string("the file became shorter"));
    return false;
}

int64_t y4m_scan_memory(const uint8_t *data, size_t size, y4m_stream_header &h, std::string &error)
{
    frame_source s;
    open_memory_source(data, size, s);
    error = read_source_header(s);
    h = s.header;
    if (!error.empty())
        return -1;
    std::string line;
    for (;;) {
        const frame_read r = skip_frame(s, line, error);
        if (r == frame_read::end)
            return s.frames;
        // Unlike index_frames, a broken stream gives -1 even when whole frames came before it.
        if (r != frame_read::frame)
            return -1;
    }
}
