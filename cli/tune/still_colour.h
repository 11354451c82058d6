// The colour without cross-colour of one frame, where no pair of frames gives it (the picture pans
// at a speed at which the cross-colour comes back as it was): a separation in space instead of in
// time. A decoder reads the luma's fine detail as colour, so where the luma is flat there is no
// cross-colour; and the subcarrier turns over from one line of a field to the next, so the row's
// colour with its field neighbours as (1 2 1) / 4 keeps of what cross-colour there is only the part
// of the luma's detail d the rows do not share, (d0 - 2 d1 + d2) / 4 (with + where the rows are two
// field lines apart and the subcarrier does not turn over between them). Where the luma is flat
// and its rows share their detail, the blended colour carries little or no cross-colour. The
// decoder's own luma cannot show the cross-colour itself: what it read as colour it took out of the
// luma. Its detail about the subcarrier tells where that was.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/io/y4m.h"

// The luma is flat where its detail above about a tenth of the sampling rate (band_above_line_f)
// stays under this root mean square (8-bit code values).
inline constexpr double flat_luma_rms = 4.0;
// The luma's rows share their detail where what the blend keeps of it stays under this root mean
// square (8-bit code values).
inline constexpr double unshared_luma_rms = 1.0;

// The row's colour with its neighbours `down` rows on (a, b, c): (a + 2 b + c) / 4.
void field_blend(const double *a, const double *b, const double *c, int32_t n, double *out);

// The luma's detail (band_above_line_f) of the rows of one frame, each row computed the first time
// it is asked for: a frame's chosen rows share their field neighbours.
struct luma_detail {
    const y4m_format *format = nullptr;
    const uint8_t *frame = nullptr;
    std::vector<std::vector<double>> rows; // empty until computed
};
void start_luma_detail(luma_detail &d, const y4m_format &f, const uint8_t *frame);
const std::vector<double> &luma_detail_row(luma_detail &d, int32_t row);

// Per tiled window of chroma row `row` (tune_windows_per_line(n), n working-line samples), whether
// the luma about it is flat and shares its detail over the rows `row`, `row + down`, `row + 2 down`,
// so that their blend is free of cross-colour.
std::vector<uint8_t> still_clean_windows(luma_detail &detail, int32_t row, int32_t down, int32_t n);
