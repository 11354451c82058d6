// A small example of the filter core: one synthetic frame through the host's frame procedure with
// the default check boxes and a typical NTSC setting, and a count of what changed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/frame_proc.h"
#include "plugin/filter_table.h"
#include "plugin/parameter_block.h"

int main()
{
    const int w = 720, h = 480;
    std::vector<PIXEL_YC> frame(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // Hue advances 0.02 radian a column, a full turn about every 314 columns, so each
            // 720-pixel row passes through every hue at one amplitude, 1200, over flat luma.
            const double hue = 0.02 * c + 0.01 * r;
            frame[static_cast<size_t>(r) * w + c] = {static_cast<int16_t>(2048), static_cast<int16_t>(1200 * std::cos(hue)),
                                                     static_cast<int16_t>(1200 * std::sin(hue))};
        }
    // The procedure edits the frame in place through ycp_edit, so the comparison needs this copy
    // taken first.
    const std::vector<PIXEL_YC> before = frame;

    int32_t track[4] = {-40, 0, 4, 33}; // strength0, strength1, noise, phase
    int32_t check[3] = {1, 1, 1};       // MMX, UV, 411
    FILTER fp{};
    fp.track = track;
    fp.check = check;
    FILTER_PROC_INFO fpip{};
    fpip.ycp_edit = frame.data();
    fpip.w = w;
    fpip.h = h;
    // Rows are packed without padding, so the row stride in pixels equals the width.
    fpip.max_w = w;
    fpip.max_h = h;

    const FILTER_DLL *table = GetFilterTable();
    if (table->func_proc(&fp, &fpip) != 1) {
        std::fprintf(stderr, "velmadra2_example: the frame procedure failed\n");
        return 1;
    }
    long changed = 0, luma_changed = 0, largest = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        luma_changed += frame[i].y != before[i].y;
        // A pixel's change is the larger of its two chroma differences: cb moved by -30 and cr by
        // 12 counts as 30. The int16_t samples are subtracted as int, so the difference cannot
        // overflow.
        const long d = std::max(std::labs(frame[i].cb - before[i].cb), std::labs(frame[i].cr - before[i].cr));
        changed += d != 0;
        largest = std::max(largest, d);
    }
    table->func_exit(&fp);
    std::printf("%s: %dx%d frame, phase %d, strength0 %d, noise %d, MMX/UV/411 on\n", table->name, w, h, track[3],
                track[0], track[2]);
    std::printf("chroma changed in %ld of %zu pixels (largest change %ld), luma changed in %ld\n", changed,
                frame.size(), largest, luma_changed);
    // Only altered luma fails the run here; the chroma counts are just reported.
    return luma_changed == 0 ? 0 : 1;
}
