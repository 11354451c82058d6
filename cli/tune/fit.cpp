/*
 * Finds the correction K by repeated linear fits. Each round of fit_correction turns the windows'
 * sums into statistics for the current K, solves a weighted 4x4 system for a step, and adds that
 * step to K. Inside a round the weights are refined from the residuals, so that outlying windows
 * lose their say. The statistics and weights of the last round then feed the jackknife, which
 * repeats the solve with one region left out at a time.
 */
#include "cli/tune/fit.h"

#include <algorithm>
#include <cmath>
#include <utility>

double shape_weight(double r00, double r11, double r01)
{
    static const auto [kv, ku] = [] {
        double v, u;
        uv_scale(v, u);
        return std::pair{v, u};
    }();
    // With a = 4, b = 1, c = 0 the trace is 5 and the gap 3, so the ratio is 2/8 = 0.25 and the
    // weight 0.75^4, about 0.32. Equal a and b with c = 0 give a ratio of 1 and a weight of 0.
    const double a = r00 * kv * kv, b = r11 * ku * ku, c = r01 * kv * ku;
    const double tr = a + b, gap = std::sqrt(std::max(0.0, (a - b) * (a - b) + 4.0 * c * c));
    // Written as a negation so that a NaN trace also ends here, as does a window with no energy,
    // which would divide by zero below.
    if (!(tr > 0.0))
        return 0.0;
    const double ratio = (tr - gap) / (tr + gap); // smaller over larger eigenvalue
    const double straight = 1.0 - ratio;
    return straight * straight * straight * straight;
}

void statistics_for(const std::vector<tune_window> &windows, const tune_matrix &k, bool by_shape,
                    window_statistics &s)
{
    const size_t n = windows.size();
    s.r00.resize(n), s.r11.resize(n), s.r01.resize(n), s.c.resize(n), s.share.resize(n);
    // Rows of the map from (G or D) to the corrected signals: corrected_i = x_i + K_i0 xq_0 + K_i1 xq_1.
    const double a[2][4] = {{1.0, 0.0, k.m[0][0], k.m[0][1]}, {0.0, 1.0, k.m[1][0], k.m[1][1]}};
    for (size_t w = 0; w < n; ++w) {
        const tune_window &win = windows[w];
        double r[2][2] = {}, cc[2][2] = {};
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                const double gg = win.gg[gg_index(x, y)], dg = win.dg[x * 4 + y];
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j) {
                        // Summed over x and y this is the product A G A^T (and A D A^T), so a new
                        // K needs only the stored 4x4 sums, not another pass over the frames.
                        const double f = a[i][x] * a[j][y];
                        r[i][j] += f * gg;
                        cc[i][j] += f * dg;
                    }
            }
        s.r00[w] = r[0][0], s.r11[w] = r[1][1], s.r01[w] = r[0][1];
        // Only the antisymmetric half counts: cross terms of 3 and 1 give c = 1, equal ones give
        // 0.
        s.c[w] = 0.5 * (cc[0][1] - cc[1][0]);
        s.share[w] = by_shape ? win.coherence * shape_weight(r[0][0], r[1][1], r[0][1]) : 1.0;
    }
}

bool solve4(const double a_in[4][4], const double b_in[4], double x[4])
{
    // The unknowns differ in scale by many orders (the regressors are sums of squares, the last is
    // 1): each is scaled so that its diagonal entry is 1 before elimination, and back after.
    double d[4];
    // A diagonal entry of 4 gets d = 0.5, and 4 * 0.5 * 0.5 = 1. An entry that is zero, negative
    // or not finite has no usable root and stays unscaled.
    for (int i = 0; i < 4; ++i)
        d[i] = a_in[i][i] > 0.0 && std::isfinite(a_in[i][i]) ? 1.0 / std::sqrt(a_in[i][i]) : 1.0;
    double a[4][5];
    double scale = 0.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = a_in[i][j] * d[i] * d[j];
            scale = std::max(scale, std::fabs(a[i][j]));
        }
        a[i][4] = b_in[i] * d[i];
    }
    if (!(scale > 0.0) || !std::isfinite(scale))
        return false;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int i = col + 1; i < 4; ++i)
            if (std::fabs(a[i][col]) > std::fabs(a[pivot][col]))
                pivot = i;
        // The limit is relative to the largest scaled entry, so singularity is judged alike
        // whatever the units of the input. A return here leaves x untouched.
        if (std::fabs(a[pivot][col]) <= 1e-13 * scale)
            return false;
        for (int j = 0; j < 5; ++j)
            std::swap(a[col][j], a[pivot][j]);
        for (int i = col + 1; i < 4; ++i) {
            const double f = a[i][col] / a[col][col];
            for (int j = col; j < 5; ++j)
                a[i][j] -= f * a[col][j];
        }
    }
    for (int i = 3; i >= 0; --i) {
        double v = a[i][4];
        for (int j = i + 1; j < 4; ++j)
            v -= a[i][j] * x[j];
        x[i] = v / a[i][i];
    }
    // The elimination solved for x[i] / d[i]; this restores the caller's units.
    for (int i = 0; i < 4; ++i)
        x[i] *= d[i];
    // A NaN entry does not raise `scale`, because std::max keeps its first argument when the
    // comparison is false, so the result is checked as well.
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]) && std::isfinite(x[3]);
}

void tukey_weights(const std::vector<double> &res, std::vector<double> &scratch, std::vector<double> &rw)
{
    constexpr double tukey_tuning = 4.685;
    // The tiny addend keeps the division below defined when the median is 0. With a median of 1
    // the cut-off is about 6.95: a residual of half that has u = 0.5 and weight 0.5625, and one
    // beyond it has none.
    const double scale = 1.4826 * median_of(scratch) + 1e-30;
    for (size_t k = 0; k < res.size(); ++k) {
        const double u = res[k] / (tukey_tuning * scale);
        rw[k] = std::fabs(u) < 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
    }
}

namespace {

constexpr int irls_iterations = 4;

// The order here is shared with step_of, which reads the coefficients by index; the constant 1
// takes up an offset common to the windows and never enters the step.
void regressors(const window_statistics &s, size_t w, double x[4])
{
    x[0] = s.r00[w], x[1] = -s.r11[w], x[2] = s.r01[w], x[3] = 1.0;
}

// Weighted least squares with per-window weights w (applied to both sides, as in fitting x w on c w).
void normal_equations(const window_statistics &s, const std::vector<double> &w, double a[4][4], double b[4])
{
    for (int i = 0; i < 4; ++i) {
        b[i] = 0.0;
        for (int j = 0; j < 4; ++j)
            a[i][j] = 0.0;
    }
    for (size_t k = 0; k < w.size(); ++k) {
        if (w[k] == 0.0)
            continue;
        double x[4];
        regressors(s, k, x);
        // Squared because the weight multiplies both sides of each window's equation.
        const double w2 = w[k] * w[k];
        for (int i = 0; i < 4; ++i) {
            b[i] += w2 * x[i] * s.c[k];
            for (int j = i; j < 4; ++j)
                a[i][j] += w2 * x[i] * x[j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < i; ++j)
            a[i][j] = a[j][i];
}

// The reweighted fit of one round. `weights` receives the weights of the last solve.
bool reweighted_fit(const window_statistics &s, double beta[4], std::vector<double> &weights)
{
    const size_t n = s.c.size();
    std::vector<double> tr(n);
    for (size_t k = 0; k < n; ++k)
        tr[k] = s.r00[k] + s.r11[k];
    // The median reorders its argument, so it works on a copy: tr must stay in window order for
    // the weights below.
    std::vector<double> scratch = tr;
    const double lam = median_of(scratch);
    std::vector<double> w0(n), rw(n, 1.0), res(n);
    // The median keeps faint windows from dominating. With lam = 10, traces of 0, 10 and 90 give
    // 0.1, 0.05 and 0.01 for a share of 1.
    for (size_t k = 0; k < n; ++k)
        w0[k] = s.share[k] / (tr[k] + lam);
    weights.resize(n);
    for (int it = 0; it < irls_iterations; ++it) {
        for (size_t k = 0; k < n; ++k)
            weights[k] = w0[k] * rw[k];
        double a[4][4], b[4];
        normal_equations(s, weights, a, b);
        // The small ridge pulls a direction that the windows leave undetermined towards zero.
        const double ridge = 1e-12 * (a[0][0] + a[1][1] + a[2][2] + a[3][3]);
        for (int i = 0; i < 4; ++i)
            a[i][i] += ridge;
        if (!solve4(a, b, beta))
            return false;
        for (size_t k = 0; k < n; ++k) {
            double x[4];
            regressors(s, k, x);
            // Scaled by w0 alone, not by the current weights, so that a window rejected in one
            // pass can come back in the next.
            res[k] = (s.c[k] - (x[0] * beta[0] + x[1] * beta[1] + x[2] * beta[2] + x[3] * beta[3])) * w0[k];
            scratch[k] = std::fabs(res[k]);
        }
        tukey_weights(res, scratch, rw);
    }
    return true;
}

tune_matrix step_of(const double beta[4])
{
    tune_matrix d;
    // Only the difference of the diagonal terms can be fitted, so it is split evenly and the trace
    // of K stays as it was: beta[2] = 0.02 gives -0.01 and +0.01.
    d.m[0][0] = -beta[2] / 2, d.m[0][1] = beta[1];
    d.m[1][0] = beta[0], d.m[1][1] = beta[2] / 2;
    return d;
}

// The deviations are summed, not averaged, since leave-one-out results differ little from each
// other. For 1, 2, 3 the squares sum to 2 and the error is sqrt(2/3 * 2), about 1.15. An empty
// vector would divide by zero.
double jackknife_error(const std::vector<double> &v)
{
    const auto n = static_cast<double>(v.size());
    double mean = 0.0;
    for (double x : v)
        mean += x;
    mean /= n;
    double ss = 0.0;
    for (double x : v)
        ss += (x - mean) * (x - mean);
    return std::sqrt((n - 1.0) / n * ss);
}

// Delete-one-region jackknife on the last round's statistics, its final weights held fixed.
void jackknife(const window_statistics &s, const std::vector<double> &w,
               const std::vector<tune_window> &windows, uint32_t regions, bool uv, tune_fit &fit)
{
    // Sums are kept per region as well as in total, so leaving a region out is a subtraction and
    // not another pass. Region ids index these arrays unchecked and must be below `regions`.
    std::vector<double> a_parts(static_cast<size_t>(regions) * 16, 0.0), b_parts(static_cast<size_t>(regions) * 4, 0.0);
    double a[4][4] = {}, b[4] = {};
    for (size_t k = 0; k < windows.size(); ++k) {
        double x[4];
        regressors(s, k, x);
        const double w2 = w[k] * w[k];
        double *ap = &a_parts[static_cast<size_t>(windows[k].region) * 16];
        double *bp = &b_parts[static_cast<size_t>(windows[k].region) * 4];
        for (int i = 0; i < 4; ++i) {
            bp[i] += w2 * x[i] * s.c[k];
            b[i] += w2 * x[i] * s.c[k];
            for (int j = 0; j < 4; ++j) {
                ap[i * 4 + j] += w2 * x[i] * x[j];
                a[i][j] += w2 * x[i] * x[j];
            }
        }
    }
    double full[4];
    if (!solve4(a, b, full))
        return;
    const tune_angles base = settings_from_correction(fit.k, uv);
    std::vector<double> phase(regions), s0(regions), s1(regions), k00(regions), k01(regions), k10(regions);
    const tune_matrix d_full = step_of(full);
    for (uint32_t r = 0; r < regions; ++r) {
        double ar[4][4], br[4], beta[4];
        for (int i = 0; i < 4; ++i) {
            br[i] = b[i] - b_parts[r * 4 + i];
            for (int j = 0; j < 4; ++j)
                ar[i][j] = a[i][j] - a_parts[r * 16 + i * 4 + j];
        }
        if (!solve4(ar, br, beta))
            return;
        const tune_matrix d = step_of(beta);
        tune_matrix kr = fit.k;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                kr.m[i][j] += d.m[i][j] - d_full.m[i][j];
        const tune_angles p = nearest_form(settings_from_correction(kr, uv), base.phase);
        phase[r] = phase_difference(p.phase, base.phase);
        s0[r] = p.strength0, s1[r] = p.strength1;
        // K11 is not collected: it moves by the opposite of K00, so its error would be the same.
        k00[r] = 128 * kr.m[0][0], k01[r] = 128 * kr.m[0][1], k10[r] = 128 * kr.m[1][0];
    }
    fit.se_phase = jackknife_error(phase);
    fit.se_strength0 = jackknife_error(s0);
    fit.se_strength1 = jackknife_error(s1);
    const double e00 = jackknife_error(k00), e01 = jackknife_error(k01), e10 = jackknife_error(k10);
    fit.se_k = std::sqrt(e00 * e00 + e01 * e01 + e10 * e10);
    fit.jackknife_ok = true;
}

} // namespace

tune_fit fit_correction(const std::vector<tune_window> &windows, uint32_t regions, bool uv, bool by_shape)
{
    tune_fit fit;
    if (windows.empty()) {
        fit.solvable = false;
        return fit;
    }
    window_statistics s;
    std::vector<double> weights;
    for (int round = 0; round < tune_max_rounds; ++round) {
        // The sums depend on K, so they are rebuilt after each step.
        statistics_for(windows, fit.k, by_shape, s);
        double beta[4];
        if (!reweighted_fit(s, beta, weights)) {
            fit.solvable = false;
            return fit;
        }
        const tune_matrix d = step_of(beta);
        double largest = 0.0;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                fit.k.m[i][j] += d.m[i][j];
                largest = std::max(largest, 128 * std::fabs(d.m[i][j]));
            }
        fit.rounds = round + 1;
        fit.last_step = largest;
        if (largest < tune_step_done)
            break;
    }
    // Running out of rounds can still count as converged: a last step of 0.3 is too large to stop
    // the loop but below this limit.
    fit.converged = fit.last_step < tune_step_converged;
    // With a single region, leaving it out would leave no data to solve.
    if (regions >= 2)
        jackknife(s, weights, windows, regions, uv, fit);
    return fit;
}
