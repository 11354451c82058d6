/*
 * Tells a capture from a YUV4MPEG2 stream by the input's first nine bytes, opens it through the
 * capture reader and makes it pass for a YUV4MPEG2 source. open_if_capture has to come first: it
 * peeks without consuming, hands the capture reader a callback into the source, and runs a header
 * line made from the capture's format through the YUV4MPEG2 parser, so s.header is filled by the
 * same parser for both kinds. The frame calls then work on s.capture, which must be set.
 * frames_format goes the other way, from a parsed header back to a capture_format.
 */
#include "cli/io/capture_source.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/capture/capture_reader.h"
#include "cli/platform/shell_word.h"

namespace {

constexpr std::string_view y4m_magic = "YUV4MPEG2";

// The first n bytes of a pipe, left in its reader's buffer for the YUV4MPEG2 reader to read on.
size_t peek_pipe(frame_source &s, uint8_t *dst, size_t n)
{
    y4m_reader &r = *s.reader;
    // A pipe may hand over fewer bytes than asked for, so reading goes on until n are buffered or
    // the input ends or fails. Moving the unread bytes to the front first gives the read all the
    // room left in the buffer.
    while (r.len - r.pos < n && !r.at_end && !r.failed) {
        std::memmove(r.buffer, r.buffer + r.pos, r.len - r.pos);
        r.len -= r.pos;
        r.pos = 0;
        const ptrdiff_t got = r.read(r.context, r.buffer + r.len, sizeof r.buffer - r.len, &r.error_code);
        // Kept in the reader, so that read_capture_bytes can still report a failure met while
        // peeking.
        r.failed = got < 0;
        r.at_end = got == 0;
        if (got > 0)
            r.len += static_cast<size_t>(got);
    }
    const size_t have = std::min(n, r.len - r.pos);
    std::memcpy(dst, r.buffer + r.pos, have);
    return have;
}

std::string peek_start(frame_source &s)
{
    uint8_t start[y4m_magic.size()];
    size_t have = 0;
    if (s.positioned) {
        int e = 0;
        // A failed read and an empty input both end as "", which open_if_capture leaves to the
        // YUV4MPEG2 reader.
        const std::ptrdiff_t got = read_source_at(s, start, sizeof start, s.next, e);
        have = got > 0 ? static_cast<size_t>(got) : 0;
    } else {
        have = peek_pipe(s, start, sizeof start);
    }
    return std::string(reinterpret_cast<const char *>(start), have);
}

// The capture's bytes: a file (or memory) at positions from where the input starts, a pipe in order
// through the reader that peeked at it.
std::ptrdiff_t read_capture_bytes(void *context, uint8_t *dst, size_t n, uint64_t at, int &error)
{
    frame_source &s = *static_cast<frame_source *>(context);
    // `at` counts from the capture's first byte: with first_frame 100, at 20 reads position 120. A
    // pipe ignores it.
    if (s.positioned)
        return read_source_at(s, dst, n, s.first_frame + at, error);
    const size_t got = y4m_read_bytes(*s.reader, dst, n);
    // Bytes that arrived before a failure are handed over first; 0 without a failure is the end of
    // the input.
    if (got == 0 && s.reader->failed)
        return error = s.reader->error_code, -1;
    return static_cast<std::ptrdiff_t>(got);
}

// The C tag (and the XYSCSS tag beside it) ffmpeg writes for the layout and depth.
std::string colourspace_tags(const capture_format &f)
{
    // 4:2:0 also has a horizontal shift of 1, so the vertical shift is tested before it. 10-bit
    // 4:2:2 gives "C422p10 XYSCSS=422P10", 8-bit 4:2:0 gives "C420jpeg XYSCSS=420JPEG".
    const char *layout = f.mono ? "mono" : f.chroma_shift_x == 2 ? "411" : f.chroma_shift_y == 1 ? "420"
                                         : f.chroma_shift_x == 1 ? "422" : "444";
    const std::string depth = std::to_string(f.bits);
    std::string c = layout, xy = f.mono ? "400" : layout;
    if (f.bits > 8 && f.mono) {
        c.append(depth);
        xy.append(depth);
    } else if (f.bits > 8) {
        c.append("p").append(depth);
        xy.append("P").append(depth);
    } else if (!f.mono && f.chroma_shift_y == 1) {
        c.append("jpeg");
        xy.append("JPEG");
    }
    return "C" + c + " XYSCSS=" + xy;
}

// For example "YUV4MPEG2 W720 H576 F25:1 It A16:15 C422p10 XYSCSS=422P10 XCOLORRANGE=LIMITED",
// with no newline. A rate or range of 0 leaves its tag out; the aspect is written even as 0:0.
std::string stream_header_line(const capture_format &f)
{
    std::string line = "YUV4MPEG2 W" + std::to_string(f.width) + " H" + std::to_string(f.height);
    if (f.rate_num > 0)
        line += " F" + std::to_string(f.rate_num) + ":" + std::to_string(f.rate_den);
    line.append(" I").push_back(f.field_order);
    line.append(" A").append(std::to_string(f.sar_num)).append(":").append(std::to_string(f.sar_den));
    line.append(" ").append(colourspace_tags(f));
    if (f.range)
        line += f.range == 2 ? " XCOLORRANGE=FULL" : " XCOLORRANGE=LIMITED";
    return line;
}

// What a refused input is told: a container it could not use, or bytes that are neither.
std::string refusal_text(frame_source &s, const std::string &start, const capture_refusal &refused, bool needs_file)
{
    if (!refused.unknown)
        return refused.why + (s.file.pipe && refused.why.starts_with("cannot be read as")
                                  ? "; through a pipe a container's index may be out of reach: give velmadra2 the "
                                    "file itself"
                                  : "");
    // Bytes that are no container either: the YUV4MPEG2 reader's own words, from the first bytes.
    std::string why = refused.why;
    // Parsed only for the parser's complaint; the header itself is thrown away.
    if (why.empty()) {
        y4m_stream_header ignored;
        y4m_parse_stream_header(start, ignored, why);
    }
    y4m_advise({s.owns_fd ? platform::shell_word(s.name) : "", s.file.pipe, needs_file}, why);
    return why;
}

} // namespace

bool open_if_capture(frame_source &s, bool needs_file, std::string &error)
{
    const std::string start = peek_start(s);
    if (start.empty() || start == y4m_magic)
        return false;
    s.first_frame = s.next;
    capture_bytes bytes;
    // The capture reader gets a pointer to s, so s must stay where it is for as long as the
    // capture reads through it.
    bytes.context = &s;
    bytes.read = read_capture_bytes;
    bytes.seekable = s.positioned;
    // What remains from the start of the capture: 1000 bytes starting at 100 give 900. A pipe
    // gives 0.
    bytes.size = s.positioned ? s.size - s.first_frame : 0;
    bytes.word = s.owns_fd ? platform::shell_word(s.name) : "CAPTURE";
    capture_format f;
    capture_refusal refused;
    s.capture = open_capture(bytes, s.video_stream, f, refused);
    if (!s.capture)
        return error = refusal_text(s, start, refused, needs_file), true;
    if (!y4m_parse_stream_header(stream_header_line(f), s.header, error))
        return true;
    // The parser works out the frame size from the tags alone. If it differed from the capture's,
    // a buffer sized from s.header would not fit the decoded planes. s.capture is already set
    // here, so `error` tells whether opening worked.
    if (s.header.format.frame_bytes != capture_frame_bytes(f))
        return error = "its frames are of a size the YUV4MPEG2 layout does not match", true;
    s.notes = f.notes;
    s.capture_frames = f;
    return true;
}

namespace {

// "30000:1001" into its two numbers; false when it is not that.
bool ratio_of(std::string_view text, int &num, int &den)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    // On false the numbers may already be overwritten ("0:0", "25:x"), so read_tags sets both to
    // 0.
    num = std::atoi(std::string(text.substr(0, colon)).c_str());
    den = std::atoi(std::string(text.substr(colon + 1)).c_str());
    return num > 0 && den > 0;
}

// The F, I, A and XCOLORRANGE tags of a YUV4MPEG2 header.
void read_tags(const std::string &line, capture_format &f)
{
    size_t at = 0;
    while (at < line.size()) {
        // The last tag has no space after it; find then gives npos and min turns that into the
        // line's end.
        const size_t end = std::min(line.find(' ', at), line.size());
        const std::string_view tag = std::string_view(line).substr(at, end - at);
        at = end + 1;
        if (tag.empty())
            continue;
        // A good ratio is stored by the test itself, and the tag then matches none of the branches
        // below. Other letters after I, and tags that are absent, leave the defaults of f.
        if (tag[0] == 'F' && !ratio_of(tag.substr(1), f.rate_num, f.rate_den))
            f.rate_num = f.rate_den = 0;
        else if (tag[0] == 'A' && !ratio_of(tag.substr(1), f.sar_num, f.sar_den))
            f.sar_num = f.sar_den = 0;
        else if (tag[0] == 'I' && tag.size() == 2 && std::string_view("ptb").find(tag[1]) != std::string_view::npos)
            f.field_order = tag[1];
        else if (tag == "XCOLORRANGE=FULL" || tag == "XCOLORRANGE=LIMITED")
            f.range = tag == "XCOLORRANGE=FULL" ? 2 : 1;
    }
}

} // namespace

capture_format frames_format(const frame_source &s)
{
    if (s.capture)
        return s.capture_frames;
    const y4m_format &y = s.header.format;
    capture_format f;
    f.width = y.width;
    f.height = y.height;
    f.bits = y.bits;
    f.mono = y.layout == y4m_mono;
    // 4:1:1 gives shifts 2 and 0, 4:2:0 gives 1 and 1, 4:2:2 gives 1 and 0; 4:4:4 and mono give 0
    // and 0.
    f.chroma_shift_x = y.layout == y4m_411 ? 2 : y.layout == y4m_420 || y.layout == y4m_422 ? 1 : 0;
    f.chroma_shift_y = y.layout == y4m_420 ? 1 : 0;
    read_tags(s.header.line, f);
    return f;
}

frame_read read_capture_frame(frame_source &s, std::string &line, uint8_t *planes, std::string &error)
{
    line = "FRAME";
    switch (capture_next(*s.capture, planes, error)) {
    // Only a whole frame counts in s.frames; an end, a break or a failure leaves the count alone.
    case capture_read::frame: ++s.frames; return frame_read::frame;
    case capture_read::end: return frame_read::end;
    case capture_read::broken: return frame_read::broken;
    case capture_read::failed: break;
    }
    return frame_read::failed;
}

std::string index_capture_frames(frame_source &s, frame_index &ix)
{
    int64_t count = 0;
    // An error returns before headers and offsets are touched.
    if (std::string e = capture_index(*s.capture, count, ix.broken); !e.empty())
        return e;
    ix.headers.assign(static_cast<size_t>(count), "FRAME");
    ix.offsets.resize(static_cast<size_t>(count));
    // For a capture the offsets hold frame numbers from 0, not byte positions: three frames give
    // 0, 1, 2.
    for (int64_t k = 0; k < count; ++k)
        ix.offsets[static_cast<size_t>(k)] = static_cast<uint64_t>(k);
    return "";
}

// Unlike read_capture_frame, this gives no header line and leaves s.frames as it is.
bool read_capture_frame_at(const frame_source &s, int64_t number, uint8_t *planes, std::string &error)
{
    return capture_frame_at(*s.capture, number, planes, error);
}
