/*
 * Finds the filter settings that bring a damaged clip's chroma closest to its reference. A
 * floating-point model gathers least-squares sums for each phase, noise and "411" setting and
 * solves them for the two strengths, so strengths need not be tried one by one. Phases are scanned
 * coarsely, then finely around the best, and the candidates sorted by modelled error. The model
 * leaves out rounding, so it just draws up a shortlist, and the real filter's PSNR decides. Both
 * clips need the same size and frame count, with at least one frame.
 */
#include "tools/tune_bench/grid_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "cli/io/chroma_scale.h"
#include "cli/tune/window_stats.h"
#include "stages/rotate.h"

namespace {

constexpr int32_t noises[] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128};
constexpr size_t noise_count = std::size(noises);
// Candidates of each "411" setting that are filtered for real.
constexpr size_t real_tries = 3;

// model_sse is summed over the same pixels for each candidate of a clip, so the values compare
// directly.
struct candidate {
    filter_settings s = default_filter_settings();
    double model_sse = 0.0;
};

// Small responses go to zero, large ones pass unchanged, and a steeper line joins the two without
// a jump. With noise 16, c is 32: 16 gives 0, 24 gives 16 and 32 gives 32. Noise 0 changes
// nothing.
double core(double x, double noise)
{
    const double c = 2 * noise, ax = std::fabs(x);
    const double r = ax >= c ? ax : 2 * ax <= c ? 0.0 : 2 * ax - c;
    return x < 0 ? -r : r;
}

// The sums of the least-squares fit out = base + s0 P + s1 Q against the reference.
struct fit_sums {
    // P and Q are the responses the two strengths scale, and r is the reference minus the
    // unfiltered base. These six sums are all solve() needs, so no pixels have to be kept.
    double pp = 0, pq = 0, qq = 0, pr = 0, qr = 0, rr = 0;
};

// Adds one row: lines[0..1] the working lines (a, b), lines[2..3] the cored quadrature responses
// (P on b through strength0, Q on a through strength1), all as the output sees them.
void add_row(fit_sums &f, const std::vector<double> *lines, const int16_t *e, const uint8_t *ref_cr,
             const uint8_t *ref_cb, int32_t n)
{
    // The coefficients are fixed point with 16384 as 1. The factor 7/128 and the offset 128 bring
    // the working values back to 8-bit chroma codes, the scale of the reference.
    const double q14 = 1.0 / 16384.0, to8 = 7.0 / 128.0;
    for (int32_t x = 0; x < n; ++x) {
        const double base_cr = (e[4] * lines[0][x] + e[5] * lines[1][x]) * q14 * to8 + 128.0;
        const double base_cb = (e[6] * lines[0][x] + e[7] * lines[1][x]) * q14 * to8 + 128.0;
        const double p_cr = e[5] * lines[2][x] * q14 * to8, p_cb = e[7] * lines[2][x] * q14 * to8;
        const double q_cr = e[4] * lines[3][x] * q14 * to8, q_cb = e[6] * lines[3][x] * q14 * to8;
        const double r_cr = ref_cr[x] - base_cr, r_cb = ref_cb[x] - base_cb;
        f.pp += p_cr * p_cr + p_cb * p_cb, f.qq += q_cr * q_cr + q_cb * q_cb, f.pq += p_cr * q_cr + p_cb * q_cb;
        f.pr += p_cr * r_cr + p_cb * r_cb, f.qr += q_cr * r_cr + q_cb * r_cb, f.rr += r_cr * r_cr + r_cb * r_cb;
    }
}

candidate solve(const fit_sums &f, int32_t phase, int32_t noise, int32_t m411)
{
    const double det = f.pp * f.qq - f.pq * f.pq;
    double s0 = 0, s1 = 0;
    // When P and Q are nearly proportional, or coring has left one of them zero, the equations
    // have no stable solution and both strengths stay 0. The limit is relative, so it does not
    // depend on the clip's size or contrast.
    if (det > 1e-9 * (f.pp * f.qq + 1e-30)) {
        s0 = (f.pr * f.qq - f.qr * f.pq) / det;
        s1 = (f.qr * f.pp - f.pr * f.pq) / det;
    }
    candidate out;
    out.s = bench_settings(phase, static_cast<int32_t>(std::lround(std::clamp(s0, -256.0, 256.0))),
                           static_cast<int32_t>(std::lround(std::clamp(s1, -256.0, 256.0))), noise, m411);
    // The sum of (r - s0 P - s1 Q) squared, multiplied out, which gives the error without a second
    // pass over the pictures. With both strengths 0 it is simply rr.
    out.model_sse = f.rr - 2 * s0 * f.pr - 2 * s1 * f.qr + s0 * s0 * f.pp + 2 * s0 * s1 * f.pq + s1 * s1 * f.qq;
    return out;
}

// The best strengths at one phase for every NOISE and "411": the rotation and the quadrature
// responses are worked out once a row, the coring and the half-band once a (NOISE, "411").
std::vector<candidate> fit_phase(const clip_pair &c, int32_t phase)
{
    int16_t e[8];
    build_rot_coef(e, 1, phase);
    const double q14 = 1.0 / 16384.0;
    // Laid out as 2 * k + m411, for noise k with "411" off and then on; the calls to solve() below
    // read it the same way.
    std::vector<fit_sums> sums(2 * noise_count);
    const int32_t n = c.degraded[0].chroma_width;
    std::vector<double> a(n), b(n), qa(n), qb(n), lines[4], low[4];
    for (int k = 0; k < 4; ++k)
        lines[k].resize(n), low[k].resize(n);
    for (size_t f = 0; f < c.degraded.size(); ++f) {
        const picture422 &d = c.degraded[f], &ref = c.reference[f];
        for (int32_t row = 0; row < d.height; ++row) {
            const size_t base = static_cast<size_t>(row) * n;
            for (int32_t x = 0; x < n; ++x) {
                const double hcr = chroma_to_host8(d.cr[base + x]), hcb = chroma_to_host8(d.cb[base + x]);
                a[x] = (e[0] * hcr + e[1] * hcb) * q14;
                b[x] = (e[2] * hcr + e[3] * hcb) * q14;
            }
            quad_fir_line_f(a.data(), qa.data(), n);
            quad_fir_line_f(b.data(), qb.data(), n);
            lines[0] = a, lines[1] = b;
            // The base lines do not depend on the noise setting, so their half-band versions are
            // made once a row, outside the noise loop.
            halfband_line_f(a.data(), low[0].data(), n);
            halfband_line_f(b.data(), low[1].data(), n);
            for (size_t k = 0; k < noise_count; ++k) {
                for (int32_t x = 0; x < n; ++x) {
                    // Dividing by 128 puts the response in strength units: a strength of 128 adds
                    // it once, 256 twice.
                    lines[2][x] = core(qa[x], noises[k]) / 128.0;
                    lines[3][x] = core(qb[x], noises[k]) / 128.0;
                }
                add_row(sums[2 * k], lines, e, &ref.cr[base], &ref.cb[base], n);
                // The half-band filter works on the cored responses. Coring is not linear, so the
                // two steps cannot be swapped.
                halfband_line_f(lines[2].data(), low[2].data(), n);
                halfband_line_f(lines[3].data(), low[3].data(), n);
                add_row(sums[2 * k + 1], low, e, &ref.cr[base], &ref.cb[base], n);
            }
        }
    }
    std::vector<candidate> out;
    for (size_t k = 0; k < noise_count; ++k)
        for (int32_t m411 = 0; m411 < 2; ++m411)
            out.push_back(solve(sums[2 * k + static_cast<size_t>(m411)], phase, noises[k], m411));
    return out;
}

// Every phase of `phases` on `jobs` threads.
std::vector<candidate> fit_phases(const clip_pair &c, const std::vector<int32_t> &phases, int32_t jobs)
{
    // Sized before the threads start, and each index is handed out once by the atomic counter, so
    // the threads write to separate elements without a lock. Merging by index keeps the order
    // independent of timing.
    std::vector<std::vector<candidate>> found(phases.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < phases.size();)
            found[i] = fit_phase(c, phases[i]);
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works too; with `jobs` at 1 or less it does
    // everything itself.
    for (int32_t t = 1; t < jobs; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
    std::vector<candidate> all;
    for (const auto &v : found)
        all.insert(all.end(), v.begin(), v.end());
    return all;
}

// Brings a phase back into -90 (excluded) to 90, so 91 becomes -89 and -90 becomes 90. A half turn
// flips the sign of both working lines, and core() treats both signs alike, so the filter modelled
// is the same. One step is enough for the small offsets used here.
int32_t wrap_phase(int32_t phase) { return phase > 90 ? phase - 180 : phase <= -90 ? phase + 180 : phase; }

} // namespace

filter_settings bench_settings(int32_t phase, int32_t s0, int32_t s1, int32_t noise, int32_t m411)
{
    filter_settings s = default_filter_settings();
    s.track[track_phase] = phase, s.track[track_strength0] = std::clamp(s0, -256, 256);
    s.track[track_strength1] = std::clamp(s1, -256, 256), s.track[track_noise] = noise;
    s.check[check_uv_axes] = 1, s.check[check_use_mmx] = 1, s.check[check_mode_411] = m411;
    return s;
}

grid_result grid_search(const clip_pair &c, const std::vector<filter_settings> &extra, int32_t jobs)
{
    std::vector<int32_t> phases;
    // 60 phases, starting at -87 because -90 would repeat 90.
    for (int32_t phase = -87; phase <= 90; phase += 3)
        phases.push_back(phase);
    std::vector<candidate> all = fit_phases(c, phases, jobs);
    auto by_sse = [](const candidate &x, const candidate &y) { return x.model_sse < y.model_sse; };
    std::sort(all.begin(), all.end(), by_sse);
    phases.clear();
    // Two degrees either way cover the gap to the neighbouring 3-degree steps.
    for (int32_t d = -2; d <= 2; ++d)
        phases.push_back(wrap_phase(all[0].s.track[track_phase] + d));
    for (const candidate &k : fit_phases(c, phases, jobs))
        all.push_back(k);
    std::sort(all.begin(), all.end(), by_sse);
    std::vector<filter_settings> tries = extra;
    size_t taken[2] = {0, 0};
    for (const candidate &k : all) {
        // Each "411" setting has its own quota, so one that the model favours cannot crowd out the
        // other, and both get a real PSNR.
        size_t &t = taken[k.s.check[check_mode_411] ? 1 : 0];
        if (t < real_tries)
            tries.push_back(k.s), ++t;
    }
    grid_result g;
    // Below any PSNR of zero or more, so the first such result replaces it.
    g.best_psnr = g.best_psnr_411[0] = g.best_psnr_411[1] = -1.0;
    for (const filter_settings &s : tries) {
        const double p = chroma_psnr(c.reference, filter_pictures(c.degraded, s));
        double &per = g.best_psnr_411[s.check[check_mode_411] ? 1 : 0];
        per = std::max(per, p);
        // A strict comparison keeps the earlier settings on a tie, and those from `extra` come
        // first.
        if (p > g.best_psnr)
            g.best_psnr = p, g.best = s;
    }
    return g;
}
