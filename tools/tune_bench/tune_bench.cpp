// The settings estimator's bench: for every synthetic clip with a known crosstalk, the estimator's
// suggestion against the best settings a grid search finds with the clean reference in hand.
//
//   velmadra2_tune_bench [--chain | --all | --holdout] [--store FILE] [--only TEXT] [--write DIR]
//
// The clips are those with the filter's own kind of crosstalk, or with --chain those made by the
// modelled NTSC chain (--all: both; --holdout: chain clips with other parameters, kept apart from the
// estimator's development). --against FILE takes the best settings from a file that
// --store wrote instead of searching for them (quick, for trying changes to the estimator).
// --write DIR only writes the clips (DIR/NAME.y4m and the clean DIR/NAME.reference.y4m), for
// cross-checks by hand.
// The grid: every phase (3-degree steps, then 1-degree steps around the best), noise 0..128 and
// "411" off/on; for each, the filter's output is linear in strength0 and strength1 (up to
// rounding), so the best strengths follow by least squares on a floating-point model of the
// filter. The best few are then filtered for real and the best real PSNR kept. --store writes the
// best settings per clip for the tests.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/io/chroma_scale.h"
#include "cli/tune/tune.h"
#include "cli/tune/window_stats.h"
#include "stages/rotate.h"
#include "tools/tune_bench/tune_clips.h"

namespace {

// Measures how many dB the estimator's suggestions lose against the best known settings, clip by
// clip. For each recipe main builds the clean and degraded pictures, writes the degraded ones to a
// temporary file and runs the estimator on it twice, once per statistic. Both suggestions are
// scored by filtering the pictures and taking the chroma PSNR against the clean ones. The best
// settings come from a stored file or from grid_search, which ranks candidates from fit_strengths
// by model error and settles the winner with the real filter. The gaps gathered on the way feed
// the summary at the end.
struct candidate {
    filter_settings s = default_filter_settings();
    // Squared error of the floating-point model over the whole clip. It ranks candidates against
    // each other and is not comparable with the PSNR of the real filter.
    double model_sse = 0.0;
};

// Strengths are clamped to -256..256 here, while phase and noise are taken as given. UV axes and
// MMX are on in every result, so the search varies just phase, strengths, noise and "411".
filter_settings settings(int32_t phase, int32_t s0, int32_t s1, int32_t noise, int32_t m411)
{
    filter_settings s = default_filter_settings();
    s.track[track_phase] = phase, s.track[track_strength0] = std::clamp(s0, -256, 256);
    s.track[track_strength1] = std::clamp(s1, -256, 256), s.track[track_noise] = noise;
    s.check[check_uv_axes] = 1, s.check[check_use_mmx] = 1, s.check[check_mode_411] = m411;
    return s;
}

// Soft threshold, odd in x. Up to noise the result is 0, from noise to twice noise it climbs at
// double slope, and beyond that x passes unchanged, so there is no jump at either end. With noise
// 16, 10 gives 0, 24 gives 16, 40 stays 40 and -24 gives -16. With noise 0 everything passes.
double core(double x, double noise)
{
    const double c = 2 * noise, ax = std::fabs(x);
    const double r = ax >= c ? ax : 2 * ax <= c ? 0.0 : 2 * ax - c;
    return x < 0 ? -r : r;
}

// Best strengths for one (phase, noise, 411) on the floating-point model: out = base + s0 P + s1 Q.
candidate fit_strengths(const clip_pair &c, int32_t phase, int32_t noise, int32_t m411)
{
    // The first four coefficients turn Cr, Cb into the rotated axes a, b; the last four turn them
    // back.
    int16_t e[8];
    build_rot_coef(e, 1, phase);
    // q14 undoes the coefficients' fixed point, where 16384 stands for 1. to8 and the later +128
    // bring host chroma to the scale of the reference pictures: 128 host units become 7, so the
    // sample is 135.
    const double q14 = 1.0 / 16384.0, to8 = 7.0 / 128.0;
    // Sums for the normal equations: p is the output change per unit of s0, q the change per unit
    // of s1, and r what the reference still lacks. They run over all frames, rows and both chroma
    // planes, as one pair of strengths must serve the whole clip.
    double pp = 0, pq = 0, qq = 0, pr = 0, qr = 0, rr = 0;
    const int32_t n = c.degraded[0].chroma_width;
    std::vector<double> a(n), b(n), qa(n), qb(n), lines[6], tmp(n);
    for (auto &l : lines)
        l.resize(n);
    for (size_t f = 0; f < c.degraded.size(); ++f) {
        const picture422 &d = c.degraded[f], &ref = c.reference[f];
        for (int32_t row = 0; row < d.height; ++row) {
            const size_t base = static_cast<size_t>(row) * n;
            for (int32_t x = 0; x < n; ++x) {
                const double hcr = chroma_to_host8(d.cr[base + x]), hcb = chroma_to_host8(d.cb[base + x]);
                a[x] = (e[0] * hcr + e[1] * hcb) * q14;
                b[x] = (e[2] * hcr + e[3] * hcb) * q14;
            }
            // Filtering and coring come before the strengths are applied. Coring is not linear in
            // the picture, but its result does not depend on s0 or s1, so the output stays linear
            // in them.
            quad_fir_line_f(a.data(), qa.data(), n);
            quad_fir_line_f(b.data(), qb.data(), n);
            // lines: base a, base b, P on b (s0), Q on a (s1)
            for (int32_t x = 0; x < n; ++x) {
                lines[0][x] = a[x], lines[1][x] = b[x];
                // The division by 128 makes strength 128 a gain of 1: a strength of -64 takes away
                // half of the cored line.
                lines[2][x] = core(qa[x], noise) / 128.0;
                lines[3][x] = core(qb[x], noise) / 128.0;
            }
            // The half-band filter is linear, so filtering the base lines and both correction
            // lines separately equals filtering their sum. Leaving out the base lines would break
            // that.
            if (m411)
                for (int k = 0; k < 4; ++k) {
                    halfband_line_f(lines[k].data(), tmp.data(), n);
                    lines[k] = tmp;
                }
            for (int32_t x = 0; x < n; ++x) {
                // (ad, bd) = (a + s1 Qline, b + s0 Pline); out = inverse rotation.
                const double base_cr = (e[4] * lines[0][x] + e[5] * lines[1][x]) * q14 * to8 + 128.0;
                const double base_cb = (e[6] * lines[0][x] + e[7] * lines[1][x]) * q14 * to8 + 128.0;
                // P is added on axis b and so returns through e[5] and e[7]; Q is added on axis a
                // and returns through e[4] and e[6]. No +128 here, since these are differences.
                const double p_cr = e[5] * lines[2][x] * q14 * to8, p_cb = e[7] * lines[2][x] * q14 * to8;
                const double q_cr = e[4] * lines[3][x] * q14 * to8, q_cb = e[6] * lines[3][x] * q14 * to8;
                const double r_cr = ref.cr[base + x] - base_cr, r_cb = ref.cb[base + x] - base_cb;
                pp += p_cr * p_cr + p_cb * p_cb, qq += q_cr * q_cr + q_cb * q_cb, pq += p_cr * q_cr + p_cb * q_cb;
                pr += p_cr * r_cr + p_cb * r_cb, qr += q_cr * r_cr + q_cb * r_cb, rr += r_cr * r_cr + r_cb * r_cb;
            }
        }
    }
    const double det = pp * qq - pq * pq;
    double s0 = 0, s1 = 0;
    // The test is relative to pp * qq, so it does not depend on clip size or contrast. When the
    // two corrections are parallel, or when coring has emptied one of them, the system has no
    // single solution and both strengths stay 0.
    if (det > 1e-9 * (pp * qq + 1e-30)) {
        // Cramer's rule. With pp 4, qq 1, pq 0, pr -8 and qr 1, det is 4, s0 is -2 and s1 is 1.
        s0 = (pr * qq - qr * pq) / det;
        s1 = (qr * pp - pr * pq) / det;
    }
    candidate out;
    out.s = settings(phase, static_cast<int32_t>(std::lround(std::clamp(s0, -256.0, 256.0))),
                     static_cast<int32_t>(std::lround(std::clamp(s1, -256.0, 256.0))), noise, m411);
    // The sum of (r - s0 p - s1 q) squared, multiplied out so that no second pass over the
    // pictures is needed. It uses the exact strengths, before the rounding and clamping of the
    // stored settings.
    out.model_sse = rr - 2 * s0 * pr - 2 * s1 * qr + s0 * s0 * pp + 2 * s0 * s1 * pq + s1 * s1 * qq;
    return out;
}

// best_psnr belongs to really filtered pictures, or comes from the stored file along with the
// settings.
struct grid_result {
    filter_settings best;
    double best_psnr = 0.0;
};

grid_result grid_search(const clip_pair &c, const std::vector<filter_settings> &extra)
{
    const int32_t noises[] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128};
    std::vector<candidate> all;
    // Each sweep appends to the same list, so the first pass still competes after the second.
    auto sweep = [&](int32_t from, int32_t to, int32_t step) {
        // Phases outside (-90, 90] are wrapped by 180 degrees: 91 becomes -89 and -90 becomes 90.
        // Half a turn flips the sign of both axes, which leaves the corrected picture the same for
        // the same strengths.
        for (int32_t phase = from; phase <= to; phase += step)
            for (int32_t noise : noises)
                for (int32_t m411 = 0; m411 < 2; ++m411)
                    all.push_back(fit_strengths(c, phase > 90 ? phase - 180 : phase <= -90 ? phase + 180 : phase,
                                                noise, m411));
    };
    // 60 phases, 10 noise values and two "411" states make 1200 fits. The start is -87 because -90
    // is the same as 90.
    sweep(-87, 90, 3);
    std::sort(all.begin(), all.end(), [](const candidate &x, const candidate &y) { return x.model_sse < y.model_sse; });
    const int32_t centre = all[0].s.track[track_phase];
    // Two degrees to each side cover the phases between the best one and its neighbours on the
    // 3-degree grid.
    sweep(centre - 2, centre + 2, 1);
    std::sort(all.begin(), all.end(), [](const candidate &x, const candidate &y) { return x.model_sse < y.model_sse; });
    // The caller's settings are tried for real whatever the model says of them, so the estimator's
    // own suggestions and plain settings take part in the contest.
    std::vector<filter_settings> tries = extra;
    for (size_t i = 0; i < std::min<size_t>(6, all.size()); ++i)
        tries.push_back(all[i].s);
    grid_result g;
    g.best_psnr = -1.0;
    for (const filter_settings &s : tries) {
        const double p = chroma_psnr(c.reference, filter_pictures(c.degraded, s));
        // Strictly greater, so on a tie the earlier try stays.
        if (p > g.best_psnr)
            g.best_psnr = p, g.best = s;
    }
    return g;
}

} // namespace

int main(int argc, char **argv)
{
    std::string store, only, write_dir, against;
    bool old_clips = true, chain_clips = false, holdout_clips = false;
    // An option that needs a value but stands last fails its length check and ends in the usage
    // text with exit code 2.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--chain"))
            old_clips = false, chain_clips = true;
        else if (!std::strcmp(argv[i], "--holdout"))
            old_clips = chain_clips = false, holdout_clips = true;
        else if (!std::strcmp(argv[i], "--all"))
            old_clips = chain_clips = true;
        else if (!std::strcmp(argv[i], "--against") && i + 1 < argc)
            against = argv[++i];
        else if (!std::strcmp(argv[i], "--store") && i + 1 < argc)
            store = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--write") && i + 1 < argc)
            write_dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: velmadra2_tune_bench [--chain | --all | --holdout] [--store FILE] [--only TEXT] [--write DIR]\n");
            return 2;
        }
    }
    const std::map<std::string, stored_best> stored =
        against.empty() ? std::map<std::string, stored_best>{} : read_stored_best(against);
    // An unreadable or empty file stops the run here; otherwise every clip would quietly fall back
    // to the slow search.
    if (!against.empty() && stored.empty()) {
        std::fprintf(stderr, "%s: no stored best settings\n", against.c_str());
        return 1;
    }
    // The process number keeps benches that run at the same time from overwriting each other's
    // clip.
    const std::string temp = "/tmp/velmadra2-tune-bench-" + std::to_string(getpid()) + ".y4m";
    // Opened before the clips are processed, so a bad path shows at once and not after a long
    // search.
    std::FILE *out = store.empty() ? nullptr : std::fopen(store.c_str(), "w");
    if (!store.empty() && !out) {
        std::perror(store.c_str());
        return 1;
    }
    if (out)
        std::fprintf(out, "# clip phase strength0 strength1 noise 411 best_psnr unfiltered_psnr tune_status tune_psnr\n");
    std::vector<double> gaps, gaps_prototype;
    double worst_correct = 0.0, worst_correct_prototype = 0.0;
    std::string worst_name, worst_name_prototype;
    int correct = 0, correct_prototype = 0;
    // The acceptance figures: the gap where the best settings gain 1 dB or more, and the largest
    // loss against the unfiltered clip.
    std::vector<double> gaps_worth;
    // The loss is negative where the suggestion improves a clip, so the maximum has to start far
    // below 0 or a run with gains throughout would report 0.
    double worst_gap_worth = 0.0, worst_loss = -1e9;
    std::string worst_gap_name, worst_loss_name;
    std::printf("%-30s %-10s %-26s %7s %7s %7s %6s | %-17s\n", "clip", "status", "suggested", "tune", "best", "unfilt",
                "gap", "difference: status, gap");
    std::vector<clip_recipe> clips;
    if (old_clips)
        clips = bench_clips();
    if (chain_clips)
        for (const clip_recipe &r : chain_bench_clips())
            clips.push_back(r);
    if (holdout_clips)
        clips = chain_holdout_clips();
    for (const clip_recipe &recipe : clips) {
        if (!only.empty() && recipe.name.find(only) == std::string::npos)
            continue;
        const clip_pair c = make_clip(recipe);
        if (!write_dir.empty()) {
            std::string e = write_clip(write_dir + "/" + recipe.name + ".y4m", c.degraded);
            if (e.empty())
                e = write_clip(write_dir + "/" + recipe.name + ".reference.y4m", c.reference);
            if (!e.empty()) {
                std::fprintf(stderr, "%s\n", e.c_str());
                return 1;
            }
            // Nothing is estimated in this mode, so the gap lists stay empty and main ends before
            // the summary.
            continue;
        }
        // The same file is overwritten for each clip, so both estimates must be finished before
        // the loop moves on.
        if (std::string e = write_clip(temp, c.degraded); !e.empty()) {
            std::fprintf(stderr, "%s\n", e.c_str());
            return 1;
        }
        tune_result r, prototype;
        const auto t0 = std::chrono::steady_clock::now();
        if (tune_estimate(temp, 16, r, std::cerr) != 0 ||
            tune_estimate(temp, 16, prototype, std::cerr, tune_statistic::difference) != 0)
            return 1;
        // Mean time of one estimate, as two ran since t0.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 2;
        const double tuned = chroma_psnr(c.reference, filter_pictures(c.degraded, r.suggestion));
        const double tuned_prototype = chroma_psnr(c.reference, filter_pictures(c.degraded, prototype.suggestion));
        const double unfiltered = chroma_psnr(c.reference, c.degraded);
        grid_result g;
        // Clips whose name is not in the stored file are still searched.
        if (const auto found = stored.find(recipe.name); found != stored.end())
            g.best = found->second.best, g.best_psnr = found->second.best_psnr;
        else
            g = grid_search(c, {r.suggestion, prototype.suggestion, settings(0, 0, 0, 0, 0), settings(0, 0, 0, 0, 1)});
        // Positive means dB lost. A searched best has competed with both suggestions; a stored one
        // has not, so there the gap can be negative when the estimator now does better.
        const double gap = g.best_psnr - tuned, gap_prototype = g.best_psnr - tuned_prototype;
        gaps.push_back(gap);
        gaps_prototype.push_back(gap_prototype);
        // A best of 40 dB against 38.5 unfiltered counts, 38.9 against 38.5 does not: where little
        // can be gained, a small gap says little about the estimator.
        if (g.best_psnr - unfiltered >= 1.0) {
            gaps_worth.push_back(gap);
            if (gap > worst_gap_worth)
                worst_gap_worth = gap, worst_gap_name = recipe.name;
        }
        if (unfiltered - tuned > worst_loss)
            worst_loss = unfiltered - tuned, worst_loss_name = recipe.name;
        if (r.status == tune_status::correct && gap > worst_correct)
            worst_correct = gap, worst_name = recipe.name;
        if (prototype.status == tune_status::correct && gap_prototype > worst_correct_prototype)
            worst_correct_prototype = gap_prototype, worst_name_prototype = recipe.name;
        correct += r.status == tune_status::correct;
        correct_prototype += prototype.status == tune_status::correct;
        char sug[64];
        std::snprintf(sug, sizeof sug, "%d %d %d n%d 411=%d", r.suggestion.track[track_phase],
                      r.suggestion.track[track_strength0], r.suggestion.track[track_strength1],
                      r.suggestion.track[track_noise], r.suggestion.check[check_mode_411]);
        std::printf("%-30s %-10s %-26s %7.2f %7.2f %7.2f %6.2f | %-10s %6.2f  (best %d %d %d n%d 411=%d; %.2fs)\n",
                    recipe.name.c_str(), tune_status_name(r.status), sug, tuned, g.best_psnr, unfiltered, gap,
                    tune_status_name(prototype.status), gap_prototype, g.best.track[track_phase],
                    g.best.track[track_strength0], g.best.track[track_strength1], g.best.track[track_noise],
                    g.best.check[check_mode_411], seconds);
        // Shows each clip's row as soon as it is done, even when the output goes to a file or
        // pipe.
        std::fflush(stdout);
        if (out)
            std::fprintf(out, "%s %d %d %d %d %d %.3f %.3f %s %.3f\n", recipe.name.c_str(), g.best.track[track_phase],
                         g.best.track[track_strength0], g.best.track[track_strength1], g.best.track[track_noise],
                         g.best.check[check_mode_411], g.best_psnr, unfiltered, tune_status_name(r.status), tuned);
    }
    std::remove(temp.c_str());
    if (out)
        std::fclose(out);
    // Also reached when --only matches no clip. The median below would index into an empty list.
    if (gaps.empty())
        return 0;
    // Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle
    // two: 0.1, 0.2, 0.4, 0.9 give 0.3.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    };
    std::printf("\n%zu clips, level statistic (default): median %.2f dB below the best settings; %d \"correct\", the "
                "worst %.2f dB below (%s)\n",
                gaps.size(), median(gaps), correct, worst_correct, worst_name.empty() ? "-" : worst_name.c_str());
    std::printf("%zu clips where the best settings gain 1 dB or more: median %.2f dB below the best, the worst %.2f "
                "(%s)\nthe largest loss against the unfiltered clip: %.2f dB (%s)\n",
                gaps_worth.size(), gaps_worth.empty() ? 0.0 : median(gaps_worth), worst_gap_worth,
                worst_gap_name.empty() ? "-" : worst_gap_name.c_str(), worst_loss, worst_loss_name.c_str());
    std::printf("%zu clips, difference statistic (prototype): median %.2f dB below the best settings; %d \"correct\", "
                "the worst %.2f dB below (%s)\n",
                gaps.size(), median(gaps_prototype), correct_prototype, worst_correct_prototype,
                worst_name_prototype.empty() ? "-" : worst_name_prototype.c_str());
    return 0;
}
