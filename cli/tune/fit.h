// The rounds that fit the crosstalk correction K to the windows' sums, and the jackknife that
// gives its standard error.
//
// Per window, for the clip corrected by z + K Q z: R = Gram matrix of the corrected (Q d_cr,
// Q d_cb), and the antisymmetric cross term c = 1/2 (sum d_cr Q d_cb - sum d_cb Q d_cr). Clean
// edges give c = 0; a remaining crosstalk M gives c = R00 M10 - R11 M01 + R01 (M11 - M00). Each
// round fits c on (R00, -R11, R01, 1) by weighted least squares (weights 1 / (trace R + median
// trace R), then Tukey-biweight reweighting) and adds the step to K.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/tune/settings_map.h"
#include "cli/tune/window_stats.h"

inline constexpr int tune_max_rounds = 8;
inline constexpr double tune_step_done = 0.25;      // strength units: the rounds stop below this
inline constexpr double tune_step_converged = 0.5;  // a last step at or above this did not converge

// Statistics of every window for one K.
// With `by_shape`, each window also counts by how straight a line its corrected chroma traces on the
// vectorscope (see shape_weight): a colour edge, once corrected, runs straight; a decoder's
// cross-colour (luma detail read as colour) turns in a circle whatever the correction.
struct window_statistics {
    std::vector<double> r00, r11, r01, c;
    std::vector<double> share; // each window's share of the fit (1 without by_shape and coherence)
};
void statistics_for(const std::vector<tune_window> &windows, const tune_matrix &k, bool by_shape,
                    window_statistics &s);

// How straight a trace the window's quadrature responses (Gram matrix r00, r11, r01 on the host's
// Cr, Cb scale) make on the V/U plane: 1 for a straight line, falling to 0 for a circle.
double shape_weight(double r00, double r11, double r01);

// Solves A x = b (4x4) by elimination with partial pivoting; false when A is singular.
bool solve4(const double a_in[4][4], const double b_in[4], double x[4]);

struct tune_fit {
    tune_matrix k;
    int rounds = 0;
    double last_step = 0.0; // strength units
    bool converged = false;
    bool solvable = true;   // every least-squares system had a solution
    // Jackknife standard errors (strength units and degrees).
    double se_k = 0.0, se_phase = 0.0, se_strength0 = 0.0, se_strength1 = 0.0;
    bool jackknife_ok = false;
};

// One round of iteratively reweighted least squares: Tukey's biweight of each residual in `res`
// against their robust scale (from `scratch`, their absolute values, which it reorders) into `rw`.
void tukey_weights(const std::vector<double> &res, std::vector<double> &scratch, std::vector<double> &rw);

// The rounds and the jackknife over `regions` regions (region ids of the windows lie below it).
tune_fit fit_correction(const std::vector<tune_window> &windows, uint32_t regions, bool uv, bool by_shape);
