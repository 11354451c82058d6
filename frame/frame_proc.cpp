// The host's frame procedure: buffers, coefficients, then every row of the frame in place.
#include "frame/frame_proc.h"

#include "frame/filter_rows.h"
#include "frame/line_buffers.h"
#include "plugin/parameter_block.h"
#include "stages/dispatch.h"
#include "stages/rotate.h"

HOST_BOOL filter_host_frame(FILTER *fp, FILTER_PROC_INFO *fpip, const packed_stage_table &stages)
{
    // Buffers only grow, so the size may exceed this width's need: after a 640-wide frame (4 x 640
    // + 256 = 2816), a 320-wide one still gets 2816.
    const int bytes = ensure_line_buffers(fpip->w);
    if (bytes == 0)
        return 0;

    const int32_t *track = fp->track;
    const int32_t *check = fp->check;
    update_rot_coef(rot_coef, check[check_uv_axes], track[track_phase]);

    const row_params p = {rot_coef,  track[track_strength0],      track[track_strength1], track[track_noise],
                          check[check_mode_411] != 0, &stages};
    // Rows lie max_w pixels apart, not w. An odd w rounds down: w = 5 gives n = 2, columns 0 to 3.
    filter_rows(fpip->ycp_edit, fpip->max_w, fpip->h, fpip->w / 2, check[check_use_mmx] != 0, line_a, line_b,
                bytes, p);
    return 1;
}

HOST_BOOL HOST_CDECL proc_frame(FILTER *fp, FILTER_PROC_INFO *fpip)
{
    return filter_host_frame(fp, fpip, best_packed_stages());
}

HOST_BOOL HOST_CDECL exit_filter(FILTER *)
{
    // cached_width keeps its value; the null pointers alone force the next allocation.
    release_line_buffers();
    return 1;
}
