// The host's frame procedure: buffers, coefficients, then every row of the frame in place.
#include "frame/filter_rows.h"
#include "frame/line_buffers.h"
#include "plugin/filter_table.h"
#include "stages/rotate.h"

HOST_BOOL HOST_CDECL proc_frame(FILTER *fp, FILTER_PROC_INFO *fpip)
{
    // A zero size means no usable buffers, so the procedure reports failure before touching the
    // frame.
    const int bytes = ensure_line_buffers(fpip->w);
    if (bytes == 0)
        return 0;

    const int32_t *track = fp->track;
    const int32_t *check = fp->check;
    // Must precede the filtering, which reads these coefficients through p.
    update_rot_coef(rot_coef, check[check_uv_axes], track[track_phase]);

    const row_params p = {rot_coef, track[track_strength0], track[track_strength1], track[track_noise],
                          check[check_mode_411] != 0};
    // Rows are max_w pixels apart, while n is half the visible width: 720 gives 360.
    filter_rows(fpip->ycp_edit, fpip->max_w, fpip->h, fpip->w / 2, check[check_use_mmx] != 0, line_a, line_b,
                bytes, p);
    return 1;
}
