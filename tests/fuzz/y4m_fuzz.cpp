// Fuzz target: the YUV4MPEG2 reader on arbitrary bytes taken as a whole stream (stream header,
// tags, frame headers, planes cut short, huge W and H, every colourspace tag), and every whole
// frame it yields through the chroma conversion and the filter.
//
// Checked for every input:
// - the reader never aborts and never reads outside the stream; every refusal carries a message;
// - an accepted header describes a sane format (W and H in 1..32768, depth 8..16, plane sizes
//   that add up) and is written back byte for byte, and parsing what is written gives it again;
// - the reader gives the same frames and the same verdict whether the source hands over the bytes
//   all at once (the scan entry point) or in uneven short reads, as a pipe does;
// - a frame cut short is reported with the number of bytes actually missing;
// - each whole frame that is filtered keeps its luma bit for bit, mono frames are not touched,
//   and every chroma sample written back is a code value of the stream's depth.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/direct/filter_frame.h"
#include "cli/io/frame_source.h"
#include "cli/io/y4m.h"
#include "fuzz_support.h"

namespace {

// A memory source that hands over the bytes in uneven short reads (1 to 4099 bytes), the way a
// pipe does, from a pattern fixed by the stream's size so each input replays the same way.
struct chunked_source {
    const uint8_t *data;
    size_t size, pos = 0;
    uint32_t state;
};

ptrdiff_t read_chunked(void *context, uint8_t *dst, size_t n, int *)
{
    chunked_source *s = static_cast<chunked_source *>(context);
    s->state = s->state * 1664525u + 1013904223u;
    const uint32_t pick = s->state >> 24;
    const size_t chunk = pick < 64 ? 1 + pick % 7 : pick < 192 ? 1 + (s->state >> 8) % 4099 : n;
    const size_t take = std::min({n, chunk, s->size - s->pos});
    std::copy(s->data + s->pos, s->data + s->pos + take, dst);
    s->pos += take;
    return static_cast<ptrdiff_t>(take);
}

uint32_t sample_at(const uint8_t *p, size_t i, bool wide)
{
    return wide ? uint32_t{p[2 * i]} | uint32_t{p[2 * i + 1]} << 8 : p[i];
}

void check_format(const y4m_stream_header &h)
{
    const y4m_format &f = h.format;
    FUZZ_CHECK(f.width >= 1 && f.width <= y4m_max_dimension && f.height >= 1 && f.height <= y4m_max_dimension,
               "accepted %dx%d", f.width, f.height);
    FUZZ_CHECK(f.bits >= 8 && f.bits <= 16 && f.sample_bytes == (f.bits > 8 ? 2u : 1u), "depth %d, %zu bytes",
               f.bits, f.sample_bytes);
    FUZZ_CHECK(f.luma_bytes == size_t(f.width) * size_t(f.height) * f.sample_bytes, "luma plane size");
    FUZZ_CHECK(f.chroma_plane_bytes == size_t(f.chroma_width) * size_t(f.chroma_height) * f.sample_bytes,
               "chroma plane size");
    FUZZ_CHECK(f.frame_bytes == f.luma_bytes + 2 * f.chroma_plane_bytes, "frame size");
    if (f.layout == y4m_mono)
        FUZZ_CHECK(f.chroma_plane_bytes == 0, "mono with chroma");
    else
        FUZZ_CHECK(f.chroma_width >= 1 && f.chroma_width <= f.width && f.chroma_height >= 1 &&
                       f.chroma_height <= f.height,
                   "chroma %dx%d of %dx%d", f.chroma_width, f.chroma_height, f.width, f.height);

    const std::string out = y4m_serialise_stream_header(h);
    FUZZ_CHECK(out == h.line + "\n", "the stream header is not written back as read");
    y4m_stream_header again;
    std::string error;
    FUZZ_CHECK(y4m_parse_stream_header(h.line, again, error), "the written header is refused: %s", error.c_str());
    FUZZ_CHECK(again.format.frame_bytes == f.frame_bytes && again.format.layout == f.layout &&
                   again.format.bits == f.bits && again.colourspace == h.colourspace,
               "the written header parses differently");
}

// Filters one whole frame and checks what may and may not change.
void filter_and_check(const y4m_format &f, frame_filter_ptr &ff, uint8_t *frame, uint32_t pick)
{
    const std::vector<uint8_t> before(frame, frame + f.frame_bytes);
    if (f.layout != y4m_mono) {
        if (!ff) {
            filter_settings s = default_filter_settings();
            s.track[track_strength0] = static_cast<int32_t>(pick % 513) - 256;
            s.track[track_strength1] = static_cast<int32_t>(pick / 7 % 513) - 256;
            s.track[track_noise] = static_cast<int32_t>(pick / 11 % 129);
            s.track[track_phase] = static_cast<int32_t>(pick / 13 % 361) - 180;
            s.check[check_use_mmx] = (pick >> 20) & 1;
            s.check[check_uv_axes] = (pick >> 21) & 1;
            s.check[check_mode_411] = (pick >> 22) & 1;
            ff = create_frame_filter(f, s, 1 + static_cast<int>((pick >> 23) & 1), best_packed_stages());
        }
        filter_frame(*ff, frame);
    }
    FUZZ_CHECK(std::equal(frame, frame + f.luma_bytes, before.begin()), "luma changed");
    if (f.layout == y4m_mono) {
        FUZZ_CHECK(std::equal(frame, frame + f.frame_bytes, before.begin()), "a mono frame changed");
        return;
    }
    const bool wide = f.sample_bytes == 2;
    const uint32_t top = (1u << f.bits) - 1;
    const uint8_t *chroma = frame + f.luma_bytes;
    for (size_t i = 0; i < 2 * f.chroma_plane_bytes / f.sample_bytes; ++i)
        FUZZ_CHECK(sample_at(chroma, i, wide) <= top, "chroma sample %u of a %d-bit stream",
                   sample_at(chroma, i, wide), f.bits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    y4m_stream_header scanned;
    std::string scan_error;
    const int64_t scan_frames = y4m_scan_memory(data, size, scanned, scan_error);
    FUZZ_CHECK(scan_frames >= 0 || !scan_error.empty(), "refused without a message");

    chunked_source src{data, size, 0, static_cast<uint32_t>(size) * 2654435761u};
    auto reader = std::make_unique<y4m_reader>();
    y4m_reader_init(*reader, read_chunked, &src);
    y4m_stream_header h;
    std::string error;
    if (y4m_read_stream_header(*reader, h, error) != y4m_ok) {
        FUZZ_CHECK(!error.empty(), "stream header refused without a message");
        FUZZ_CHECK(scan_frames < 0 && scan_error == error, "short reads change the header's verdict: '%s' vs '%s'",
                   error.c_str(), scan_error.c_str());
        return 0;
    }
    check_format(h);
    FUZZ_CHECK(scanned.line == h.line, "short reads change the stream header");

    const y4m_format &f = h.format;
    const uint32_t pick = size >= 4 ? uint32_t{data[size - 1]} | uint32_t{data[size - 2]} << 8 |
                                          uint32_t{data[size - 3]} << 16 | uint32_t{data[size - 4]} << 24
                                    : 0;
    frame_filter_ptr ff;
    std::vector<uint8_t> frame;
    std::string line;
    for (int64_t frames = 0;; ++frames) {
        const y4m_result res = y4m_read_frame_header(*reader, line, error);
        if (res == y4m_end) {
            FUZZ_CHECK(scan_frames == frames, "short reads give %lld frames, one read %lld",
                       static_cast<long long>(frames), static_cast<long long>(scan_frames));
            break;
        }
        if (res == y4m_error) {
            FUZZ_CHECK(!error.empty(), "frame header refused without a message");
            const std::string expected = "frame " + std::to_string(frames + 1) + ": " + error;
            FUZZ_CHECK(scan_frames < 0 && scan_error == expected, "short reads change frame %lld's verdict",
                       static_cast<long long>(frames + 1));
            break;
        }
        FUZZ_CHECK(line.compare(0, 5, "FRAME") == 0, "accepted frame header '%s'", line.c_str());
        // A frame cannot be longer than what is left of the input: only then are its bytes read
        // (and filtered), so that a huge W x H never allocates more than the input holds.
        const size_t left = size - std::min<size_t>(size, static_cast<size_t>(reader->offset));
        if (f.frame_bytes > left) {
            const uint64_t got = y4m_skip_bytes(*reader, f.frame_bytes);
            const std::string expected = y4m_cut_off_message(frames + 1, got, f.frame_bytes);
            FUZZ_CHECK(got < f.frame_bytes, "skipped %llu of %zu bytes with %zu left",
                       static_cast<unsigned long long>(got), f.frame_bytes, left);
            FUZZ_CHECK(scan_frames < 0 && scan_error == expected, "cut-off frame: '%s' vs '%s'", scan_error.c_str(),
                       expected.c_str());
            break;
        }
        frame.resize(f.frame_bytes);
        const size_t got = y4m_read_bytes(*reader, frame.data(), f.frame_bytes);
        FUZZ_CHECK(got == f.frame_bytes, "read %zu of %zu bytes with %zu left", got, f.frame_bytes, left);
        filter_and_check(f, ff, frame.data(), pick);
    }
    return 0;
}
