// Fuzz target: the command's direct path against the host's, on any small frame of any layout and
// depth, any slider and check-box values in their ranges, and any samples (code values past the
// depth's top included, as a damaged stream carries them).
//
// Checked for every input, for every packed form this CPU runs:
// - filter_frame_planes gives, byte for byte, what the host path gives: every chroma row
//   converted into host rows, one call of the host's frame procedure, and the rows converted back;
// - the pool of the stream, with 1 to 3 workers and blocks of rows, gives the same bytes;
// - luma never changes.
//
// Input layout (missing bytes read as 0): layout, depth, width, height, four sliders, three
// check-box values, then the frame's bytes (repeated cyclically when the input is short).
#include <algorithm>
#include <string>
#include <vector>

#include "cli/direct/filter_frame.h"
#include "cli/direct/host_rows.h"
#include "cli/direct/frame_planes.h"
#include "fuzz_support.h"
#include "stages/dispatch.h"
#include "tests/call_proc_frame.h"

namespace {

const char *const layouts[] = {"420jpeg", "422", "411", "444", "420mpeg2", "mono"};

// The host path on the planes of `frame`.
std::vector<uint8_t> through_host(const y4m_format &f, const filter_settings &s, std::vector<uint8_t> frame)
{
    if (f.layout == y4m_mono)
        return frame;
    chroma_tables t;
    build_chroma_tables(t, f.bits);
    const int32_t w = yc_row_width(f);
    std::vector<PIXEL_YC> rows(static_cast<size_t>(w) * f.chroma_height);
    uint8_t *u = frame.data() + f.luma_bytes, *v = u + f.chroma_plane_bytes;
    for (int32_t r = 0; r < f.chroma_height; ++r)
        chroma_row_to_yc(f, t, u, v, r, rows.data() + static_cast<size_t>(r) * w);
    int32_t track[track_count], check[check_count];
    std::copy(s.track, s.track + track_count, track);
    std::copy(s.check, s.check + check_count, check);
    FUZZ_CHECK(call_proc_frame(rows.data(), w, f.chroma_height, w, track, check) == 1, "proc_frame returned 0");
    for (int32_t r = 0; r < f.chroma_height; ++r)
        yc_row_to_chroma(f, rows.data() + static_cast<size_t>(r) * w, u, v, r);
    exit_filter(nullptr);
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in(data, size);
    const std::string layout = layouts[in.u8() % std::size(layouts)];
    const int bits = 8 + in.u8() % 9;
    const int32_t width = in.range(1, 300), height = in.range(1, 40);
    filter_settings s = default_filter_settings();
    for (int i = 0; i < track_count; ++i)
        s.track[i] = in.range(track_minimums[i], track_maximums[i]);
    for (int i = 0; i < check_count; ++i)
        s.check[i] = in.u8() & 1;

    // 8-bit layouts keep their names; other depths exist for 420, 422, 444 and mono.
    std::string tag = layout;
    if (bits > 8) {
        if (layout == "411" || layout == "420mpeg2")
            return 0;
        tag = (layout == "420jpeg" ? "420" : layout) + "p" + std::to_string(bits);
    }
    y4m_format f;
    if (!y4m_format_for(width, height, tag, f))
        return 0;
    std::vector<uint8_t> frame(f.frame_bytes);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = in.left() > 0 ? in.rest()[i % in.left()] : static_cast<uint8_t>(i * 37);

    const std::vector<uint8_t> want = through_host(f, s, frame);
    FUZZ_CHECK(std::equal(want.begin(), want.begin() + static_cast<ptrdiff_t>(f.luma_bytes), frame.begin()),
               "the host path changed luma");
    for (int isa = packed_isa_portable; isa < packed_isa_count; ++isa) {
        const packed_stage_table *stages = packed_stages_for(static_cast<packed_isa>(isa));
        if (!stages)
            continue;
        std::vector<uint8_t> got = frame;
        filter_frame_planes(f, s, got.data(), *stages);
        const auto d = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
        FUZZ_CHECK(got == want, "%s: direct path differs from the host path at byte %ld of %dx%d C%s (mmx %d uv %d 411 %d)",
                   packed_isa_names[isa], static_cast<long>(d), width, height, tag.c_str(), s.check[0], s.check[1],
                   s.check[2]);
        if (f.layout == y4m_mono)
            continue;
        got = frame;
        frame_filter_ptr ff = create_frame_filter(f, s, 1 + isa % 3, *stages);
        filter_frame(*ff, got.data());
        FUZZ_CHECK(got == want, "%s: the pool differs from the host path", packed_isa_names[isa]);
    }
    return 0;
}
