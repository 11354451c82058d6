/*
 * Finds the tilt strength by repeated linear fits. Each round measures the windows' c and its
 * slope at the current strength, solves for a step with outliers weighted down, and adds the step,
 * until it is small or the rounds run out. The windows are then measured once more at the final
 * strength, and the jackknife reuses the last round's weights on them. A failed solve returns
 * early with solvable false.
 */
#include "cli/tune/tilt_fit.h"

#include <algorithm>
#include <cmath>

#include "cli/tune/fit.h"

namespace {

constexpr int max_rounds = 8;
constexpr double step_done = 0.05;    // strength units
constexpr int irls_iterations = 3;
constexpr int unknowns = 2; // a, and the floor every window shares (the noise's bias)

struct linear_system {
    double a[2][2] = {}, b[2] = {};
};

// One round's regression of the windows' c at the current estimate on its derivatives.
struct round_data {
    std::vector<double> c, slope, w0;
};

// The slope is a forward difference: c at strength a + 1 less c at a, so it is per strength unit
// and the solved step needs no scaling.
round_data round_at(const std::vector<tune_window> &ws, double a)
{
    window_statistics s0, s1;
    statistics_for(ws, tilt_correction(a), false, s0);
    statistics_for(ws, tilt_correction(a + 1.0), false, s1);
    round_data r;
    const size_t n = ws.size();
    r.c.resize(n), r.slope.resize(n), r.w0.resize(n);
    std::vector<double> tr(n);
    for (size_t k = 0; k < n; ++k)
        tr[k] = s0.r00[k] + s0.r11[k];
    std::vector<double> scratch = tr;
    const double lam = median_of(scratch);
    for (size_t k = 0; k < n; ++k) {
        r.c[k] = s0.c[k];
        r.slope[k] = s1.c[k] - s0.c[k];
        // Adding the median trace stops nearly empty windows from dominating: with a median of 10,
        // a trace of 0 weighs 1/10, one of 10 weighs 1/20 and one of 90 weighs 1/100. The tiny
        // term avoids dividing by zero when all traces are zero.
        r.w0[k] = 1.0 / (tr[k] + lam + 1e-30);
    }
    return r;
}

void regressors(const round_data &r, size_t k, double x[2]) { x[0] = r.slope[k], x[1] = 1.0; }

void add_window(linear_system &s, const double x[2], double w2, double target)
{
    for (int i = 0; i < unknowns; ++i) {
        s.b[i] += w2 * x[i] * target;
        for (int j = 0; j < unknowns; ++j)
            s.a[i][j] += w2 * x[i] * x[j];
    }
}

// Cramer's rule on the 2x2 normal equations. The negated comparison also rejects a NaN
// determinant, and an all-zero system fails here too.
bool solve(const linear_system &s, double step[2])
{
    const double ridge = 1e-12 * (s.a[0][0] + s.a[1][1]);
    const double a00 = s.a[0][0] + ridge, a11 = s.a[1][1] + ridge, det = a00 * a11 - s.a[0][1] * s.a[1][0];
    if (!(std::fabs(det) > 1e-300) || !std::isfinite(det))
        return false;
    step[0] = (s.b[0] * a11 - s.a[0][1] * s.b[1]) / det;
    step[1] = (a00 * s.b[1] - s.a[1][0] * s.b[0]) / det;
    return std::isfinite(step[0]) && std::isfinite(step[1]);
}

// The reweighted step of one round; `weights` receives the last solve's.
bool reweighted_step(const round_data &r, double step[2], std::vector<double> &weights)
{
    const size_t n = r.c.size();
    std::vector<double> rw(n, 1.0), res(n), scratch(n);
    weights.resize(n);
    for (int it = 0; it < irls_iterations; ++it) {
        linear_system s;
        for (size_t k = 0; k < n; ++k) {
            double x[2];
            regressors(r, k, x);
            weights[k] = r.w0[k] * rw[k];
            // The target is -c because the step should bring c + slope * step[0] + step[1] to
            // zero.
            add_window(s, x, weights[k] * weights[k], -r.c[k]);
        }
        if (!solve(s, step))
            return false;
        for (size_t k = 0; k < n; ++k) {
            double x[2];
            regressors(r, k, x);
            // Scaled by the base weight alone, without rw, so a window weighted down in one pass
            // can regain its weight in the next.
            res[k] = (r.c[k] + x[0] * step[0] + x[1] * step[1]) * r.w0[k];
            scratch[k] = std::fabs(res[k]);
        }
        tukey_weights(res, scratch, rw);
    }
    return true;
}

// Delete-one-region jackknife of a at the last round, its weights held.
void jackknife(const round_data &r, const std::vector<tune_window> &ws, const std::vector<double> &weights,
               uint32_t regions, tilt_fit &fit)
{
    linear_system all;
    std::vector<linear_system> parts(regions);
    for (size_t k = 0; k < r.c.size(); ++k) {
        double x[2];
        regressors(r, k, x);
        const double w2 = weights[k] * weights[k];
        add_window(all, x, w2, -r.c[k]);
        add_window(parts[ws[k].region], x, w2, -r.c[k]);
    }
    double full[2];
    if (!solve(all, full))
        return;
    std::vector<double> a(regions);
    for (uint32_t q = 0; q < regions; ++q) {
        // Taking a region's sums from the total gives the system without it, with no second pass
        // over the windows; this needs every window's region to be below regions.
        linear_system less = all;
        for (int i = 0; i < unknowns; ++i) {
            less.b[i] -= parts[q].b[i];
            for (int j = 0; j < unknowns; ++j)
                less.a[i][j] -= parts[q].a[i][j];
        }
        double step[2];
        if (!solve(less, step))
            return;
        a[q] = fit.strength + step[0] - full[0];
    }
    double mean = 0.0, ss = 0.0;
    for (double v : a)
        mean += v;
    mean /= regions;
    for (double v : a)
        ss += (v - mean) * (v - mean);
    // For two regions giving 9 and 11, the mean is 10, ss is 2 and the error is sqrt(1/2 * 2) = 1.
    fit.se = std::sqrt((regions - 1.0) / regions * ss);
    fit.jackknife_ok = true;
}

} // namespace

tune_matrix tilt_correction(double a) { return correction_from_settings(-a, a, 33, true); }

tilt_fit fit_tilt(const std::vector<tune_window> &windows, uint32_t regions)
{
    tilt_fit fit;
    if (windows.empty())
        return fit;
    std::vector<double> weights;
    round_data r;
    for (int round = 0; round < max_rounds; ++round) {
        r = round_at(windows, fit.strength);
        double step[2];
        if (!reweighted_step(r, step, weights))
            return fit;
        // Only the strength carries over; the shared floor, step[1], is solved afresh each round.
        fit.strength += step[0];
        fit.rounds = round + 1;
        if (std::fabs(step[0]) < step_done)
            break;
    }
    fit.solvable = true;
    r = round_at(windows, fit.strength);
    if (regions >= 2)
        jackknife(r, windows, weights, regions, fit);
    return fit;
}
