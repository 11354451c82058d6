// The host's call of the frame procedure, for tests and test tools.
#pragma once

#include <cstdint>

#include "plugin/filter_table.h"

// Calls the frame procedure as the host does: records filled with the pixels, the frame's size and
// the current slider and check-box values.
inline int call_proc_frame(PIXEL_YC *pixels, int32_t w, int32_t h, int32_t max_w, int32_t *track, int32_t *check)
{
    FILTER fp{};
    fp.track = track;
    fp.check = check;
    FILTER_PROC_INFO fpip{};
    fpip.ycp_edit = pixels;
    fpip.w = w;
    fpip.h = h;
    fpip.max_w = max_w;
    fpip.max_h = h;
    return proc_frame(&fp, &fpip);
}
