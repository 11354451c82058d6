/*
 * Parses YUV4MPEG2 from any read function into header lines, formats and plane bytes, and words
 * the messages for what goes wrong. The y4m_reader carries the state between calls: refill
 * replaces its buffer, while line, plane and skip reads advance through it and count what they
 * consume. A caller initialises the reader, reads the stream header once, then alternates a frame
 * header with exactly frame_bytes of planes. Malformed input comes back as a result code with
 * text, and a source failure or end is remembered in the reader so that the source is not asked
 * again.
 */
#include "cli/io/y4m.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/platform/files.h"

namespace {

constexpr std::string_view magic = "YUV4MPEG2";

// A short, printable rendering of bytes for a message.
std::string quoted(std::string_view s)
{
    std::string out = "'";
    // The cap keeps a message short whatever the input; a cut text gets three dots after it.
    const size_t shown = std::min<size_t>(s.size(), 24);
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (s.size() > shown)
        out += "...";
    return out + "'";
}

// y4m_advise recognises this case by comparing the whole text, so the error must reach it
// unaltered for the advice to be added.
constexpr std::string_view empty_message = "empty input: no YUV4MPEG2 stream header";

// ffmpeg writes YUV4MPEG2 only from planar formats: what the usual capture formats need.
constexpr std::string_view capture_forms = "a YUY2 or UYVY capture needs -pix_fmt yuv422p, an NV12 one -pix_fmt "
                                           "yuv420p, a 10-bit v210 or P210 one -pix_fmt yuv422p10le -strict -1";

constexpr std::string_view not_y4m_start = "not a YUV4MPEG2 stream";

// The refusal of input that is not YUV4MPEG2; y4m_advise adds the next step.
std::string not_y4m_message(std::string_view start)
{
    return std::string(not_y4m_start) + " (it starts with " + quoted(start) + ")";
}

// A positive decimal dimension: digits only, no sign, at most y4m_max_dimension.
bool parse_dimension(std::string_view digits, char tag, int32_t &value, std::string &error)
{
    const char *name = tag == 'W' ? "width" : "height";
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::string token(1, tag);
        token.append(digits.data(), digits.size());
        error = "malformed ";
        error.append(name).append(" ").append(quoted(token)).append(" in the stream header (expected a whole number)");
        return false;
    }
    int64_t v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        // Stopping at the first value over the limit keeps v below 327690, so a digit string of
        // any length cannot overflow.
        if (v > y4m_max_dimension)
            break;
    }
    // Zero is refused here, while leading zeros pass: W0016 gives 16. The output is written only
    // on success.
    if (v < 1 || v > y4m_max_dimension) {
        error = std::string(name) + " " + std::string(digits.substr(0, 24)) + (digits.size() > 24 ? "..." : "") +
                " is out of range (1.." + std::to_string(y4m_max_dimension) + ")";
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// "p9".."p16" (or "9".."16" for mono) after a layout prefix: the depth, or 0.
int parse_depth(std::string_view s)
{
    if (s.size() < 1 || s.size() > 2 || s[0] < '1' || s[0] > '9')
        return 0;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + (c - '0');
    }
    // 8 is not a depth suffix, so 420p8 is unsupported, as are 420p17 and 420p09, which the
    // first-digit test stops.
    return v >= 9 && v <= 16 ? v : 0;
}

bool refill(y4m_reader &r)
{
    if (r.failed || r.at_end)
        return false;
    // Callers come here only with the buffer used up, since this discards it. Emptying it before
    // the read leaves pos equal to len if the source fails or ends.
    r.pos = 0;
    r.len = 0;
    const ptrdiff_t got = r.read(r.context, r.buffer, sizeof r.buffer, &r.error_code);
    if (got < 0) {
        r.failed = true;
        return false;
    }
    if (got == 0) {
        r.at_end = true;
        return false;
    }
    r.len = static_cast<size_t>(got);
    return true;
}

// Reads bytes up to a newline (consumed, not stored) into `line`, at most `limit` bytes.
// Returns 1 for a whole line, 0 for the end of the stream before any byte, -1 for a source
// failure, -2 for the end inside the line, -3 for a line over the limit.
int read_line(y4m_reader &r, std::string &line, size_t limit)
{
    line.clear();
    for (;;) {
        // The end is clean only when no byte of the line was seen; with some bytes held, it falls
        // inside the line.
        if (r.pos == r.len && !refill(r))
            return r.failed ? -1 : (line.empty() ? 0 : -2);
        const uint8_t *start = r.buffer + r.pos;
        const size_t avail = r.len - r.pos;
        const void *nl = std::memchr(start, '\n', avail);
        const size_t take = nl ? static_cast<size_t>(static_cast<const uint8_t *>(nl) - start) : avail;
        // Tested before appending, so the line never grows past the limit. The newline is not
        // counted: a line of exactly limit bytes passes.
        if (line.size() + take > limit)
            return -3;
        line.append(reinterpret_cast<const char *>(start), take);
        r.pos += take;
        r.offset += take;
        if (nl) {
            // The newline counts in the offset, which positioned callers add to a header's start
            // to find the planes after it.
            ++r.pos;
            ++r.offset;
            return 1;
        }
    }
}

} // namespace

bool y4m_format_for(int32_t width, int32_t height, std::string_view cs, y4m_format &f)
{
    f = y4m_format{};
    f.width = width;
    f.height = height;
    // A suffix that parse_depth refuses sets this to 0, but no later branch takes the same prefix,
    // so the function returns false before the value is used.
    int bits = 8;
    if (cs.empty() || cs == "420jpeg" || cs == "420mpeg2" || cs == "420paldv" || cs == "420")
        f.layout = y4m_420;
    else if (cs == "411")
        f.layout = y4m_411;
    else if (cs == "422")
        f.layout = y4m_422;
    else if (cs == "444")
        f.layout = y4m_444;
    else if (cs == "mono")
        f.layout = y4m_mono;
    else if (cs.size() > 4 && cs.substr(0, 4) == "420p" && (bits = parse_depth(cs.substr(4))) != 0)
        f.layout = y4m_420;
    else if (cs.size() > 4 && cs.substr(0, 4) == "422p" && (bits = parse_depth(cs.substr(4))) != 0)
        f.layout = y4m_422;
    else if (cs.size() > 4 && cs.substr(0, 4) == "444p" && (bits = parse_depth(cs.substr(4))) != 0)
        f.layout = y4m_444;
    else if (cs.size() > 4 && cs.substr(0, 4) == "mono" && (bits = parse_depth(cs.substr(4))) != 0)
        f.layout = y4m_mono;
    else
        return false;
    f.bits = bits;
    f.sample_bytes = bits > 8 ? 2 : 1;
    switch (f.layout) {
    // Odd sizes round up so that the last column and row keep chroma samples: 5 x 3 gives 3 x 2
    // here, and a width of 5 gives 2 for 4:1:1.
    case y4m_420: f.chroma_width = (width + 1) / 2; f.chroma_height = (height + 1) / 2; break;
    case y4m_422: f.chroma_width = (width + 1) / 2; f.chroma_height = height; break;
    case y4m_411: f.chroma_width = (width + 3) / 4; f.chroma_height = height; break;
    case y4m_444: f.chroma_width = width; f.chroma_height = height; break;
    case y4m_mono: f.chroma_width = 0; f.chroma_height = 0; break;
    }
    // At most 32768 x 32768 x 3 x 2 bytes: well inside 64 bits.
    f.luma_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * f.sample_bytes;
    f.chroma_plane_bytes = static_cast<size_t>(f.chroma_width) * static_cast<size_t>(f.chroma_height) * f.sample_bytes;
    // For 4 x 2 in 420p10, luma is 4 * 2 * 2 = 16 bytes and each chroma plane 2 * 1 * 2 = 4, so a
    // frame is 24. Mono adds nothing to its luma.
    f.frame_bytes = f.luma_bytes + 2 * f.chroma_plane_bytes;
    return true;
}

bool y4m_parse_stream_header(std::string_view line, y4m_stream_header &out, std::string &error)
{
    out = y4m_stream_header{};
    // The magic must end at a space or at the line's end, so YUV4MPEG2X is refused.
    if (line.substr(0, magic.size()) != magic || (line.size() > magic.size() && line[magic.size()] != ' ')) {
        error = not_y4m_message(line.substr(0, 12));
        return false;
    }
    bool have_w = false, have_h = false, have_c = false;
    int32_t w = 0, h = 0;
    std::string_view cs;
    size_t pos = magic.size();
    while (pos < line.size()) {
        // pos rests on the space before a token. In "YUV4MPEG2 W16 H8" it starts at 9, the next
        // space is at 13, and the token is the 3 bytes W16. The last search finds nothing, and the
        // minimum turns that into the line's length, which ends the loop.
        const size_t end = std::min(line.find(' ', pos + 1), line.size());
        const std::string_view token = line.substr(pos + 1, end - pos - 1);
        pos = end;
        if (token.empty())
            continue;
        const char tag = token[0];
        // Other tags pass uninterpreted and survive in the stored line; a repeated W, H or C is
        // refused rather than one of them silently winning.
        if (tag == 'W' || tag == 'H' || tag == 'C') {
            bool &seen = tag == 'W' ? have_w : tag == 'H' ? have_h : have_c;
            if (seen) {
                error = std::string("the stream header gives ") + tag + " twice";
                return false;
            }
            seen = true;
        }
        if (tag == 'W' && !parse_dimension(token.substr(1), 'W', w, error))
            return false;
        if (tag == 'H' && !parse_dimension(token.substr(1), 'H', h, error))
            return false;
        if (tag == 'C') {
            cs = token.substr(1);
            // y4m_format_for reads an empty value as 420jpeg, so a bare C would otherwise pass as
            // the default.
            if (cs.empty()) {
                error = "malformed colourspace: empty C tag in the stream header";
                return false;
            }
        }
    }
    if (!have_w) {
        error = "the stream header has no width (W tag)";
        return false;
    }
    if (!have_h) {
        error = "the stream header has no height (H tag)";
        return false;
    }
    if (!y4m_format_for(w, h, cs, out.format)) {
        error = "unsupported colourspace " + quoted(cs) +
                " (supported: 420jpeg, 420mpeg2, 420paldv, 420, 411, 422, 444, mono, "
                "420p9..420p16, 422p9..422p16, 444p9..444p16, mono9..mono16)";
        return false;
    }
    out.line.assign(line);
    out.colourspace.assign(cs);
    return true;
}

std::string y4m_serialise_stream_header(const y4m_stream_header &h) { return h.line + "\n"; }

void y4m_reader_init(y4m_reader &r, y4m_read_fn read, void *context)
{
    r.read = read;
    r.context = context;
    r.offset = 0;
    r.error_code = 0;
    r.failed = false;
    r.at_end = false;
    r.pos = r.len = 0;
}

std::string y4m_serialise_frame_header(const std::string &line) { return line + "\n"; }

ptrdiff_t y4m_read_memory(void *context, uint8_t *dst, size_t n, int *)
{
    y4m_memory_source *src = static_cast<y4m_memory_source *>(context);
    // At the end of the buffer this is 0, which the reader takes as the end of the stream.
    const size_t take = std::min(n, src->size - src->pos);
    if (take)
        std::memcpy(dst, src->data + src->pos, take);
    src->pos += take;
    return static_cast<ptrdiff_t>(take);
}

std::string y4m_sample_advice(const std::string &capture)
{
    // The capture word goes into a shell command as it stands, so the caller must have quoted it.
    return "cut a sample of the capture to a file with ffmpeg first: ffmpeg -i " + capture +
           " -t 30 -pix_fmt yuv422p -f yuv4mpegpipe sample.y4m (" + std::string(capture_forms) +
           "), then velmadra2 preview sample.y4m";
}

void y4m_advise(const y4m_input &input, std::string &error)
{
    const std::string word = input.word.empty() ? "INPUT" : input.word;
    // Errors of other kinds are left as they are. The needs_file branch precedes the general one
    // because the same prefix matches both.
    if (error == empty_message) {
        error += input.from_pipe ? "; the program before this one in the pipe may have failed (see its message above)"
                                 : "; the program that wrote it may have failed";
        error += ": ffmpeg writes YUV4MPEG2 only from planar formats, and ";
        error += capture_forms;
    } else if (error.starts_with(not_y4m_start) && input.needs_file) {
        error += "; the preview needs a YUV4MPEG2 file: " + y4m_sample_advice(word);
    } else if (error.starts_with(not_y4m_start)) {
        error += "; decode it with ffmpeg first: ffmpeg -i " + word +
                 " -pix_fmt yuv422p -f yuv4mpegpipe - | velmadra2 ... (" + std::string(capture_forms) + ")";
    }
}

y4m_result y4m_read_stream_header(y4m_reader &r, y4m_stream_header &h, std::string &error)
{
    // Look at the first bytes before hunting for a newline, so that a large binary file is
    // refused at once.
    std::string start;
    while (start.size() < magic.size()) {
        if (r.pos == r.len && !refill(r))
            break;
        const size_t take = std::min(magic.size() - start.size(), r.len - r.pos);
        start.append(reinterpret_cast<const char *>(r.buffer + r.pos), take);
        r.pos += take;
        r.offset += take;
    }
    // Tested before the empty case, since a source that fails at once also leaves start empty.
    if (r.failed) {
        error = std::string("cannot read: ") + std::strerror(r.error_code);
        return y4m_error;
    }
    if (start.empty()) {
        error = empty_message;
        return y4m_error;
    }
    if (start != magic) {
        error = not_y4m_message(start);
        return y4m_error;
    }
    std::string rest;
    // The 9 magic bytes are already taken, so the rest may hold 65527 for the whole line to stay
    // within 65536.
    const int got = read_line(r, rest, y4m_max_stream_header - magic.size());
    if (got == -1) {
        error = std::string("cannot read: ") + std::strerror(r.error_code);
        return y4m_error;
    }
    if (got == -3) {
        error = "the stream header is longer than " + std::to_string(y4m_max_stream_header) + " bytes";
        return y4m_error;
    }
    // Both 0 and -2 land here: the magic is already consumed, so an end before the newline is a
    // cut-off header either way.
    if (got != 1) {
        error = "the stream header ends without a newline";
        return y4m_error;
    }
    return y4m_parse_stream_header(start + rest, h, error) ? y4m_ok : y4m_error;
}

y4m_result y4m_read_frame_header(y4m_reader &r, std::string &line, std::string &error)
{
    const int got = read_line(r, line, y4m_max_frame_header);
    if (got == 0)
        return y4m_end;
    if (got == -1) {
        error = std::string("cannot read: ") + std::strerror(r.error_code);
        return y4m_error;
    }
    if (got == -3) {
        error = "bad frame header: longer than " + std::to_string(y4m_max_frame_header) + " bytes";
        return y4m_error;
    }
    if (got == -2) {
        error = "the stream ends inside a frame header " + quoted(line);
        return y4m_error;
    }
    // FRAME alone, or followed by a space and parameters, is accepted; FRAMES is not.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        error = "bad frame header " + quoted(line) + " (expected FRAME)";
        return y4m_error;
    }
    return y4m_ok;
}

size_t y4m_read_bytes(y4m_reader &r, uint8_t *dst, size_t n)
{
    size_t done = 0;
    while (done < n) {
        if (r.pos < r.len) {
            const size_t take = std::min(n - done, r.len - r.pos);
            std::memcpy(dst + done, r.buffer + r.pos, take);
            r.pos += take;
            done += take;
            continue;
        }
        if (r.failed || r.at_end)
            break;
        // Large reads go straight into the destination.
        if (n - done >= sizeof r.buffer) {
            // The buffer has been drained by now, so a direct read keeps the bytes in order. With
            // 100000 bytes wanted and 500 buffered, 99500 are asked for directly; if 40000 arrive,
            // the remaining 59500 go through the buffer.
            const ptrdiff_t got = r.read(r.context, dst + done, n - done, &r.error_code);
            if (got < 0)
                r.failed = true;
            else if (got == 0)
                r.at_end = true;
            else
                done += static_cast<size_t>(got);
            continue;
        }
        // The result can be ignored: on a failure or the end, the flags stop the next round.
        refill(r);
    }
    r.offset += done;
    return done;
}

uint64_t y4m_skip_bytes(y4m_reader &r, uint64_t n)
{
    uint64_t done = 0;
    while (done < n) {
        // Skipping still draws the bytes through the buffer, which works for a pipe that cannot
        // seek.
        if (r.pos == r.len && !refill(r))
            break;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n - done, r.len - r.pos));
        r.pos += take;
        done += take;
    }
    r.offset += done;
    return done;
}

std::string y4m_cut_off_message(int64_t number, uint64_t got, uint64_t frame_bytes)
{
    // got must not exceed frame_bytes, or the unsigned difference wraps.
    return "the stream ends inside frame " + std::to_string(number) + ": " + std::to_string(frame_bytes - got) +
           " of its " + std::to_string(frame_bytes) + " bytes are missing";
}

std::string y4m_whole_frames_before(int64_t count)
{
    return "the " + std::to_string(count) + " whole frame" + (count == 1 ? "" : "s") + " before it";
}

std::string y4m_describe(const y4m_format &f)
{
    // The order must follow the y4m_layout enum, in which 4:1:1 comes after 4:4:4.
    static const char *const names[] = {"4:2:0", "4:2:2", "4:4:4", "4:1:1", "mono"};
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " " + names[f.layout] + " " +
           std::to_string(f.bits) + "-bit";
}
