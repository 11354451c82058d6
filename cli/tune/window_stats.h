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

// Everything the pass gathers.
struct tune_pass {
    tune_statistic statistic = tune_statistic::level;
    std::vector<tune_window> windows;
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
// Adds one row's working lines, as the filter sees them, to the frame's noise figure: what the
// half-band low-pass removes.
void tune_add_noise_line(tune_pass &p, const double *cr, const double *cb, int32_t n);
// Closes frame's noise figures (after its lines).
void tune_end_frame(tune_pass &p);

// Median of v (reordered); 0 for an empty vector.
double median_of(std::vector<double> &v);
