// The host's call of the frame procedure, for tests and test tools.
#pragma once

#include <cstdint>

#include "plugin/filter_table.h"

// Calls the frame procedure `proc` as the host does: records filled with the pixels, the frame's
// size and the current slider and check-box values. `proc` is this build's own procedure, or the
// one a loaded DLL's table gives.
inline int call_filter_proc(filter_proc_fn proc, PIXEL_YC *pixels, int32_t w, int32_t h, int32_t max_w,
                            int32_t *track, int32_t *check)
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
    return proc(&fp, &fpip);
}

inline int call_proc_frame(PIXEL_YC *pixels, int32_t w, int32_t h, int32_t max_w, int32_t *track, int32_t *check)
{
    return call_filter_proc(proc_frame, pixels, w, h, max_w, track, check);
}
