// The one pass over the frames: per short window of a working line, the sums of products from
// which the window's crosstalk statistics follow for any correction already applied; and the
// chroma noise, from what the half-band low-pass removes.
//
// Signals of a line (0 = Cr, 1 = Cb, both half-band filtered first): d_i and dq_i are chroma i and
// Q(chroma i) in one of two forms (below), g_i = Q d_i, gq_i = Q dq_i, with Q the filter's
// quadrature FIR. With D = (d0, d1, dq0, dq1) and G = (g0, g1, gq0, gq1), a window keeps
// GG[a][b] = sum G_a G_b (a <= b, 10 sums) and DG[a][b] = sum D_a G_b (16 sums).
//
// The two forms of D; both leave a clean edge (both components sharing one profile) without a
// cross term:
// - difference: the backward difference along the row (the reference prototype's form). It weighs
//   the crosstalk by the square of the frequency, so the estimate is the crosstalk at the edges'
//   sharpest part.
// - level: the chroma itself less its mean over the window (the colour the edge sits on drops
//   out). It weighs the crosstalk as the chroma error does, so when the leak depends on frequency
//   (a band-limited leak, which the filter's full-band quadrature response cannot copy exactly) the
//   estimate is the correction with the least chroma error. The default.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int32_t tune_window_length = 16; // samples of one row (tiled windows)
inline constexpr int32_t tune_edge_window = 17;   // samples of one window centred on an edge
inline constexpr double tune_coherence_weight = 4.0; // how much what the rows do not share counts against a window
inline constexpr int32_t tune_margin = 12;        // samples kept away from each row end
inline constexpr int32_t tune_regions_per_side = 4; // jackknife regions: 4 x 4 per frame
// Most windows kept over the whole run (208 bytes each: 52 MiB), spread evenly over the frames'
// rows; a 720x480 4:2:2 frame has 10080 windows, a 1920x1080 one 62640.
inline constexpr size_t tune_window_budget = size_t{1} << 18;

enum class tune_statistic { level, difference };

struct tune_window {
    double gg[10]; // upper triangle of GG, row by row
    double dg[16]; // DG row by row
    double energy;    // sum of g0^2 + g1^2: how much chroma edge the window holds
    double coherence; // 1 when the rows run on vertically, less as they differ
    uint32_t region;
};

// The rows that one window's sums are taken over. The difference statistic uses the row alone. The
// level statistic takes the row and the next two rows of its field (1 and 2 lines down) as
// (z0 + 2 z1 + z2) / 4: a decoder's cross-colour (luma detail read as colour) turns over from one
// line of a field to the next, so wherever the luma runs on vertically it drops out, while
// crosstalk, a function of each row's chroma, stays. What is left over, (z0 - 2 z1 + z2) / 4, tells
// how far the rows do not run on (cross-colour that stays, or chroma that changes from row to row):
// the window counts for less in proportion.
struct tune_row_lines {
    const double *cr[3] = {};
    const double *cb[3] = {};
    int lines = 1; // 1, or 3: the row, then its neighbours
};

// Windows of a working line of n samples (0 when the line is shorter than 40).
int32_t tune_windows_per_line(int32_t n);
// Index into tune_window::gg of GG[a][b].
inline constexpr int gg_index(int a, int b) { return a <= b ? a * 4 - a * (a - 1) / 2 + (b - a) : gg_index(b, a); }

// The filter's taps as floating-point line filters. Half-band: mirrored ends; quadrature FIR:
// replicated ends. n >= 10.
void halfband_line_f(const double *x, double *y, int32_t n);
void quad_fir_line_f(const double *x, double *y, int32_t n);
// Root of the energy of an impulse's response to (1 - half-band): turns the deviation of what the
// half-band removes into that of the white noise behind it.
double halfband_reject_gain();
// Energy of an impulse's response to g (a line's Q d) under a statistic: what white noise of unit
// variance puts into each sample of g.
double window_signal_gain(tune_statistic statistic);

// Where the sidebands of the colour without cross-colour are compared (MHz from the subcarrier):
// below and above what an on-air channel keeps of the upper sideband (0.62 MHz).
inline constexpr double tilt_probe_mhz[2] = {0.45, 0.85};
inline constexpr double turn_probe_mhz[2] = {0.25, 0.55}; // sideband_turn's, in the same way
// The tilt windows' band starts above this (cycles a working-line sample): where the filter's
// quadrature FIR responds fully (0.1 and up), clear of what a colour-under chroma band holds.
inline constexpr double tilt_band_cut = 0.08;
inline constexpr int32_t tilt_band_reach = 24; // taps either side of its low-pass

// Energy of an impulse's response to g of a tilt window (half-band, the band above 0.6 MHz, Q).
double tilt_signal_gain();

// Everything the pass gathers.
struct tune_pass {
    tune_statistic statistic = tune_statistic::level;
    std::vector<tune_window> windows;
    // Windows of the frames' colour without cross-colour (separation.h), where the estimator measures
    // the crosstalk a channel's tilt of the chroma band gives: the sums of tune_window (level form,
    // tiled windows) taken on the lines' band above tilt_band_cut (below it an encoder narrows Q, so
    // the colour of an edge runs along a curve of its own there whatever the channel, and a
    // colour-under chroma band ends there).
    std::vector<tune_window> tilt;
    // Pairs of a frame looked at and the frame after it: how many, how many matched at one shift
    // along the rows, and how many of those gave the colour without cross-colour (the cross-colour
    // turned between them); and how many matched at a shift over which the cross-colour came back
    // nearly as it was (a whole turn, or near it), so that no two frames tell it from the colour.
    int32_t pairs = 0, pairs_matched = 0, pairs_separated = 0, pairs_unturned = 0;
    // The tilt windows and the sums over them come from the frames' own colour where the luma shows
    // no cross-colour (still_colour.h), as no pair separated it.
    bool tilt_from_one_frame = false;
    // Over the tilt windows' samples: the energy of the colour without cross-colour in the two
    // sidebands near tilt_probe_mhz (the lower, then the upper: U + jV's negative and positive
    // frequencies), and in the whole band below half the chroma band and above 0.6 MHz.
    double sideband[2][2] = {{0.0, 0.0}, {0.0, 0.0}}; // [probe][lower, upper]
    double frame_sideband[2][2] = {{0.0, 0.0}, {0.0, 0.0}}; // the same on the frames' chosen rows as they are
    // The lower probe's sidebands again, split by the colour the windows' edges run along: Cr and Cb
    // rising together, or one falling as the other rises.
    double low_sideband_by_colour[2][2] = {{0.0, 0.0}, {0.0, 0.0}}; // [together, apart][lower, upper]
    // The sidebands' turn (sideband_turn below) summed over the windows.
    std::complex<double> sideband_turn{};
    double band_energy = 0.0, high_energy = 0.0;
    // Over the same samples, of the colour without cross-colour in the tilt band (z, the Cr and Cb
    // lines) and its quadrature responses (q): the sums of z_i q_j and of q_i q_j, from which the
    // change in that colour's energy under any correction K follows (z + K q).
    double tilt_zq[2][2] = {{0.0, 0.0}, {0.0, 0.0}}, tilt_qq[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    // Over the same windows, the energies of the sample-to-sample differences of what the separation
    // kept (the colour) and of what it took out (the cross-colour and the noise): how much of the
    // frames' finer colour detail is the decoder's cross-colour.
    double kept_detail = 0.0, taken_detail = 0.0;
    // Over the flat windows of the pairs (the luma flat, so no cross-colour; the colour unchanged):
    // the sum of squares of what the half-band removes from the difference of the two frames at the
    // same place in the scene, halved (one frame's share), and the count of samples: the noise
    // above half the chroma band, whatever its spectrum, apart from the decoder's cross-colour.
    double pair_noise = 0.0;
    size_t pair_noise_samples = 0;
    std::vector<double> frame_sigma;   // per frame: robust chroma noise, host units
    std::vector<double> frame_reject;  // per frame: mean square of what the half-band removes
    std::vector<double> frame_reject_robust; // per frame: the same from its median (noise alone)
    // Scratch for one line and one frame.
    std::vector<double> line[20];
    std::vector<double> residual[2];
    // Over every sample of the rows as the filter sees them (cross-colour and noise included): the
    // sums of qcr^2, qcb^2 and qcr qcb, the quadrature responses of the Cr and Cb lines.
    double quad_sums[3] = {0.0, 0.0, 0.0};
    std::vector<int32_t> starts;
    std::vector<double> slope;
};

// Rows of a frame of `rows` working lines to analyse when `frames` frames share the budget.
std::vector<int32_t> tune_rows_to_use(int32_t rows, int32_t windows_per_line, int32_t frames);

// Adds one working line (row `row` of `rows` of frame `frame`) to the window statistics.
void tune_add_line(tune_pass &p, const tune_row_lines &lines, int32_t n, int32_t frame, int32_t row, int32_t rows);
// Adds one row of colour without cross-colour (row `row` of `rows`, the pair's first frame `frame`)
// to the tilt windows: the tiled windows `usable` marks (one flag a window of tune_windows_per_line).
// Adds to e[0], e[1] the energies of U + jV of a line (n samples on the host's scale) near +probe and
// -probe cycles a sample (the lower sideband, then the upper), sampled over samples [from, to).
// With `pair`, adds to it the sum of the two sidebands' components' product.
void add_sidebands(const double *cr, const double *cb, int32_t n, int32_t from, int32_t to, double probe, double e[2],
                   std::complex<double> *pair = nullptr);

// What tells a dispersion from a tilt, which leave the sidebands' energies alike: the product of the
// lower and upper sidebands' components near turn_probe_mhz[1], times the conjugate of the same near
// turn_probe_mhz[0], over samples [from, to) of a line (`probe` is tilt_probe_mhz[1] in cycles a
// sample). A colour's two sidebands are conjugates, so the product's phase is the colour's own
// (twice its hue) and the same at both frequencies; a tilt scales each sideband and a hue error or a
// delay turns them opposite ways, which leaves the product's phase as it was; a dispersion turns
// both sidebands alike by a phase that grows with the distance from the subcarrier, and the phase of
// the result is twice its growth between the two frequencies. Both lie below the 0.6 MHz of upper
// sideband an on-air channel keeps.
std::complex<double> sideband_turn(const double *cr, const double *cb, int32_t n, int32_t from, int32_t to, double probe);

// `probe` is tilt_probe_mhz[1] in cycles per working-line sample.
void tune_add_separated_line(tune_pass &p, const double *cr, const double *cb, int32_t n, int32_t frame, int32_t row,
                             int32_t rows, const std::vector<uint8_t> &usable, double probe);
// What tune_add_separated_line gathered in `from` (the tilt windows and the sums over them) in place
// of what `to` holds: the colour without cross-colour taken from another source.
void tune_take_separated(tune_pass &to, tune_pass &from);
// A line less its low-pass: a binomial of 19 taps (band_above_line_f, about a tenth of the sampling
// rate), or a windowed sinc cut at tilt_band_cut (tilt_band_line_f); the ends repeated.
void band_above_line_f(const double *x, double *y, int32_t n);
void tilt_band_line_f(const double *x, double *y, int32_t n);

// Adds one row's working lines, as the filter sees them, to the frame's noise figure: what the
// half-band low-pass removes.
void tune_add_noise_line(tune_pass &p, const double *cr, const double *cb, int32_t n);
// Closes frame's noise figures (after its lines).
void tune_end_frame(tune_pass &p);

// Median of v (reordered); 0 for an empty vector.
double median_of(std::vector<double> &v);
