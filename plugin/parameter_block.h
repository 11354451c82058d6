// The filter's parameter block as the host shows it: the slots of the sliders and check boxes in
// FILTER::track and FILTER::check, their labels, ranges and defaults. Constant data that the
// exported table points at and that the command's setting descriptors read at compile time.
#pragma once

#include <cstdint>

// Slider slots of FILTER::track and check-box slots of FILTER::check.
enum track_slot { track_strength0 = 0, track_strength1 = 1, track_noise = 2, track_phase = 3, track_count = 4 };
enum check_slot { check_use_mmx = 0, check_uv_axes = 1, check_mode_411 = 2, check_count = 3 };

// Labels in the host's code page (Shift-JIS), NUL-terminated.
extern const char *const track_labels[track_count];
extern const char *const check_labels[check_count];
// The sliders' defaults and ranges and the boxes' defaults.
inline constexpr int32_t track_defaults[track_count] = {0, 0, 0, 0};
inline constexpr int32_t track_minimums[track_count] = {-256, -256, 0, -180};
inline constexpr int32_t track_maximums[track_count] = {256, 256, 128, 180};
inline constexpr int32_t check_defaults[check_count] = {1, 1, 1};
