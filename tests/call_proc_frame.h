// The host's call of the frame procedure, for tests and test tools.
#pragma once

#include <cstdint>

#include "frame/frame_proc.h"
#include "plugin/filter_table.h"
#include "plugin/parameter_block.h"
#include "stages/dispatch.h"

// The host's records for one call: the pixels, the frame's size and the current slider and
// check-box values.
struct host_call {
    FILTER fp{};
    FILTER_PROC_INFO fpip{};
};

inline host_call host_call_for(PIXEL_YC *pixels, int32_t w, int32_t h, int32_t max_w, int32_t *track,
                               int32_t *check)
{
    host_call c;
    c.fp.track = track;
    c.fp.check = check;
    c.fpip.ycp_edit = pixels;
    c.fpip.w = w;
    c.fpip.h = h;
    c.fpip.max_w = max_w;
    c.fpip.max_h = h;
    return c;
}

// Calls the frame procedure `proc` as the host does. `proc` is this build's own procedure, or the
// one a loaded DLL's table gives.
inline int call_filter_proc(filter_proc_fn proc, PIXEL_YC *pixels, int32_t w, int32_t h, int32_t max_w,
                            int32_t *track, int32_t *check)
{
    host_call c = host_call_for(pixels, w, h, max_w, track, check);
    return proc(&c.fp, &c.fpip);
}

inline int call_proc_frame(PIXEL_YC *pixels, int32_t w, int32_t h, int32_t max_w, int32_t *track, int32_t *check)
{
    return call_filter_proc(proc_frame, pixels, w, h, max_w, track, check);
}

// The same frame procedure with the packed stages of a chosen form.
inline int call_proc_frame(const packed_stage_table &stages, PIXEL_YC *pixels, int32_t w, int32_t h, int32_t max_w,
                           int32_t *track, int32_t *check)
{
    host_call c = host_call_for(pixels, w, h, max_w, track, check);
    return filter_host_frame(&c.fp, &c.fpip, stages);
}
