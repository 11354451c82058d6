// The filter's table for the host: display name, sliders, check boxes and the two procedures.
#pragma once

#include "plugin/host_records.h"

// Slider slots of FILTER::track and check-box slots of FILTER::check.
enum track_slot { track_strength0 = 0, track_strength1 = 1, track_noise = 2, track_phase = 3, track_count = 4 };
enum check_slot { check_use_mmx = 0, check_uv_axes = 1, check_mode_411 = 2, check_count = 3 };

// Labels in the host's code page (Shift-JIS), NUL-terminated.
extern const char *const track_labels[track_count];
extern const char *const check_labels[check_count];
// The sliders' defaults and ranges and the boxes' defaults: constant data that the exported table
// points at and that the command's setting descriptors read at compile time.
inline constexpr int32_t track_defaults[track_count] = {0, 0, 0, 0};
inline constexpr int32_t track_minimums[track_count] = {-256, -256, 0, -180};
inline constexpr int32_t track_maximums[track_count] = {256, 256, 128, 180};
inline constexpr int32_t check_defaults[check_count] = {1, 1, 1};

extern "C" {
#if defined(_WIN32)
__declspec(dllexport)
#endif
FILTER_DLL *GetFilterTable(void);
}

HOST_ENTRY HOST_BOOL HOST_CDECL proc_frame(FILTER *fp, FILTER_PROC_INFO *fpip);
HOST_ENTRY HOST_BOOL HOST_CDECL exit_filter(FILTER *fp);
