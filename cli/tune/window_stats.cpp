/*
 * Reduces chroma lines to sums of products per window, noise figures per frame and sideband
 * energies, all gathered in one tune_pass. A line is filtered into the pass's scratch buffers,
 * windows are placed on it, and each window's sums are appended or added to the totals.
 * tune_add_line does this for the frames as read, and tune_add_separated_line for colour freed of
 * cross-colour. Noise takes its own route: tune_add_noise_line collects residuals, and
 * tune_end_frame must follow a frame's last line to turn them into figures and empty the buffers.
 * The scratch lines are shared by these functions, so nothing in them outlives a call and one pass
 * cannot be filled from two threads at once.
 */
#include "cli/tune/window_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "cli/tune/settings_map.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"

namespace {

// The first sample has no predecessor and gets 0. `d` must not be `x`, since each step still reads
// the previous input.
void backward_difference(const double *x, double *d, int32_t n)
{
    d[0] = 0.0;
    for (int32_t i = 1; i < n; ++i)
        d[i] = x[i] - x[i - 1];
}

} // namespace

int32_t tune_windows_per_line(int32_t n)
{
    // 360 samples leave 336 between the margins, which makes 21 windows; a remainder shorter than
    // a window is unused. The comparison also stops a very short line from giving a negative
    // count: 4 samples would give -20 / 16 = -1.
    const int32_t usable = n - 2 * tune_margin;
    return usable >= tune_window_length ? usable / tune_window_length : 0;
}

namespace {

// Samples reach the taps through `at` only near the ends; the middle reads the line directly.
template <int Reach, typename Edge, typename Direct>
void by_region(int32_t n, Edge edge, Direct direct)
{
    // Each index is visited exactly once, even when the line is shorter than both end regions.
    // With Reach 9 and n = 15, lo and hi are both 9, so every sample goes through `edge`. `direct`
    // gets only indices with Reach samples on either side.
    const int32_t lo = std::min(Reach, n), hi = std::max(lo, n - Reach);
    for (int32_t i = 0; i < lo; ++i)
        edge(i);
    for (int32_t i = lo; i < hi; ++i)
        direct(i);
    for (int32_t i = hi; i < n; ++i)
        edge(i);
}

} // namespace

void halfband_line_f(const double *x, double *y, int32_t n)
{
    // The mirror repeats the end sample: index -1 reads sample 0, -2 reads 1, and n reads n - 1.
    // It folds only once, so a line much shorter than the filter's reach of 9 would still be read
    // out of bounds.
    auto at = [&](int32_t i) { return x[i < 0 ? -1 - i : i >= n ? 2 * n - 1 - i : i]; };
    auto tap = [&](int32_t i, auto read) {
        // Apart from the centre, only odd offsets have taps, 1 to 9 on each side. The taps are
        // integers in units of 1/32768, hence the final scaling. `y` must be a different buffer
        // from `x`, because later outputs read earlier inputs.
        double acc = halfband_centre * x[i];
        for (int k = 0; k < 5; ++k)
            acc += halfband_taps[k] * (read(i - (2 * k + 1)) + read(i + (2 * k + 1)));
        y[i] = acc * (1.0 / 32768.0);
    };
    by_region<9>(n, [&](int32_t i) { tap(i, at); }, [&](int32_t i) { tap(i, [&](int32_t j) { return x[j]; }); });
}

void quad_fir_line_f(const double *x, double *y, int32_t n)
{
    auto at = [&](int32_t i) { return x[std::clamp(i, 0, n - 1)]; };
    auto tap = [&](int32_t i, auto read) {
        // The taps are antisymmetric, right side minus left, so a constant line gives exactly zero
        // and only changes in the chroma produce a response. The offsets are the odd ones from 1
        // to 11, which is the reach given to by_region.
        double acc = 0.0;
        for (int k = 0; k < 6; ++k)
            acc += quad_fir_taps[k] * (read(i + (2 * k + 1)) - read(i - (2 * k + 1)));
        y[i] = acc * (1.0 / 32768.0);
    };
    by_region<11>(n, [&](int32_t i) { tap(i, at); }, [&](int32_t i) { tap(i, [&](int32_t j) { return x[j]; }); });
}

double halfband_reject_gain()
{
    // The residual filter has 1 - centre in the middle and the negated taps around it. Independent
    // noise samples add in variance, so the squares are summed; each tap counts twice because it
    // is used on both sides.
    double e = (1.0 - halfband_centre / 32768.0) * (1.0 - halfband_centre / 32768.0);
    for (int k = 0; k < 5; ++k)
        e += 2.0 * (halfband_taps[k] / 32768.0) * (halfband_taps[k] / 32768.0);
    return std::sqrt(e);
}

double window_signal_gain(tune_statistic statistic)
{
    // The impulse sits at 32 and spreads by 9 samples in the half-band, at most 1 in the
    // difference and 11 in the quadrature FIR. It thus stays within samples 12 to 53, and the
    // treatment of the line ends cannot alter the energy.
    constexpr int32_t n = 64;
    std::vector<double> x(n, 0.0), lo(n), d(n), g(n);
    x[n / 2] = 1.0;
    halfband_line_f(x.data(), lo.data(), n);
    if (statistic == tune_statistic::difference)
        backward_difference(lo.data(), d.data(), n);
    else
        d = lo;
    quad_fir_line_f(d.data(), g.data(), n);
    double e = 0.0;
    for (double v : g)
        e += v * v;
    return e;
}

double tilt_signal_gain()
{
    // Longer than in window_signal_gain because the tilt band's low-pass reaches 24 samples: 9 +
    // 24 + 11 = 44 on each side of sample 80 still clears both ends.
    constexpr int32_t n = 160;
    std::vector<double> x(n, 0.0), lo(n), d(n), g(n);
    x[n / 2] = 1.0;
    halfband_line_f(x.data(), lo.data(), n);
    tilt_band_line_f(lo.data(), d.data(), n);
    quad_fir_line_f(d.data(), g.data(), n);
    double e = 0.0;
    for (double v : g)
        e += v * v;
    return e;
}

double median_of(std::vector<double> &v)
{
    if (v.empty())
        return 0.0;
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
    const auto mid = v.begin() + static_cast<ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

std::vector<int32_t> tune_rows_to_use(int32_t rows, int32_t windows_per_line, int32_t frames)
{
    std::vector<int32_t> use;
    if (rows <= 0 || windows_per_line <= 0 || frames <= 0)
        return use;
    const size_t per_frame = tune_window_budget / static_cast<size_t>(frames);
    // At least one row is used per frame, even if that exceeds the frame's share of the budget.
    // For example, 40 frames get 6553 windows each, which at 21 windows a line is 312 rows.
    const size_t fit = std::max<size_t>(1, per_frame / static_cast<size_t>(windows_per_line));
    const auto keep = static_cast<int32_t>(std::min<size_t>(fit, static_cast<size_t>(rows)));
    // Takes the middle of each of `keep` equal bands: 4 rows out of 10 are 1, 3, 6 and 8. As
    // `keep` never exceeds `rows`, no row repeats, and keeping all of them gives 0, 1, 2 and so
    // on. The product is 64-bit so it cannot overflow.
    for (int32_t j = 0; j < keep; ++j)
        use.push_back(static_cast<int32_t>((2 * int64_t{j} + 1) * rows / (2 * int64_t{keep})));
    return use;
}


namespace {

// D and G of one row (see the header), each 4 lines of n samples.
void row_signals(tune_statistic statistic, const double *cr, const double *cb, int32_t n, double *const *lo,
                 double *const *q, double *const *D, double *const *G)
{
    // D holds the chosen form of Cr and Cb, then that of their quadrature responses, and G is the
    // quadrature FIR of each D line. For the level form D is a plain copy: the window mean is
    // removed later, in add_products, because it differs from window to window.
    const double *src[2] = {cr, cb};
    for (int i = 0; i < 2; ++i) {
        halfband_line_f(src[i], lo[i], n);
        quad_fir_line_f(lo[i], q[i], n);
        if (statistic == tune_statistic::difference) {
            backward_difference(lo[i], D[i], n);
            backward_difference(q[i], D[2 + i], n);
        } else {
            std::copy(lo[i], lo[i] + n, D[i]);
            std::copy(q[i], q[i] + n, D[2 + i]);
        }
    }
    for (int a = 0; a < 4; ++a)
        quad_fir_line_f(D[a], G[a], n);
}

// Adds to `win` the products over samples [start, start + length); with `centred`, D less its
// window mean.
void add_products(tune_window &win, double *const *D, double *const *G, int32_t start, int32_t length, bool centred)
{
    double sd[4] = {}, sg[4] = {};
    for (int32_t k = start; k < start + length; ++k) {
        const double g[4] = {G[0][k], G[1][k], G[2][k], G[3][k]};
        const double d[4] = {D[0][k], D[1][k], D[2][k], D[3][k]};
        // Restarts for every sample so that the products land in the upper triangle row by row,
        // the order gg_index expects.
        int idx = 0;
        for (int a = 0; a < 4; ++a) {
            sd[a] += d[a], sg[a] += g[a];
            for (int b = a; b < 4; ++b)
                win.gg[idx++] += g[a] * g[b];
            for (int b = 0; b < 4; ++b)
                win.dg[a * 4 + b] += d[a] * g[b];
        }
    }
    // Removing the mean afterwards needs only the two sums, as sum((d - mean) * g) = sum(d * g) -
    // sum(d) * sum(g) / length. With d = 1, 2, 3 and g = 1, 0, 2 that is 7 - 6 * 3 / 3 = 1, the
    // same as centring d first.
    if (centred)
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                win.dg[a * 4 + b] -= sd[a] * sg[b] / length;
}

// How far the window's rows run on vertically: the energy of the rows' mean against that of what
// they do not share (both less their window means).
double coherence(double *const *sum, double *const *rest, int32_t start, int32_t length)
{
    double e[2] = {};
    for (int i = 0; i < 2; ++i)
        for (const double *line : {sum[i], rest[i]}) {
            double m = 0.0, ss = 0.0;
            for (int32_t k = start; k < start + length; ++k)
                m += line[k], ss += line[k] * line[k];
            // The comparison serves as the index: the rows' mean adds to e[0], the unshared part
            // to e[1], each over Cr and Cb together.
            e[line == rest[i]] += ss - m * m / length;
        }
    // With energies 8 and 1 and a weight of 4 the result is 8 / 12, about 0.67. The tiny term
    // keeps a flat window from dividing zero by zero; such a window gets 0.
    return e[0] / (e[0] + tune_coherence_weight * e[1] + 1e-30);
}

// Where the level statistic's windows go: centred on the row's colour edges (the strongest local
// peaks of the chroma's slope, at most `most` of them). A clean edge whose two components have
// different profiles (I and Q of different bandwidths) traces an S on the vectorscope whose two
// halves cancel only in a window that holds the whole edge symmetrically; a window cut at a fixed
// place would read half an S as crosstalk.
void edge_centres(const double *cr, const double *cb, int32_t n, int32_t most, std::vector<int32_t> &centres,
                  std::vector<double> &slope)
{
    constexpr int32_t half = tune_edge_window / 2;
    centres.clear();
    slope.assign(static_cast<size_t>(n), 0.0);
    for (int32_t x = 1; x + 1 < n; ++x) {
        const double a = cr[x + 1] - cr[x - 1], b = cb[x + 1] - cb[x - 1];
        slope[static_cast<size_t>(x)] = a * a + b * b;
    }
    // The limits keep the whole 17-sample window inside the margins: the first possible centre,
    // 20, gives a window starting at 12.
    for (int32_t x = tune_margin + half; x < n - tune_margin - half; ++x) {
        const double e = slope[static_cast<size_t>(x)];
        bool peak = e > 0.0;
        // Strict on the left but not on the right, so a run of equal slopes yields one centre, its
        // leftmost sample. It also keeps two centres at least 9 samples apart, though their
        // windows may still overlap.
        for (int32_t d = 1; d <= half && peak; ++d)
            peak = e > slope[static_cast<size_t>(x - d)] && e >= slope[static_cast<size_t>(x + d)];
        if (peak)
            centres.push_back(x);
    }
    if (static_cast<int32_t>(centres.size()) > most) {
        // Only the split into stronger and weaker edges is needed, not a full ordering. The
        // survivors are then sorted back into their order along the row.
        std::nth_element(centres.begin(), centres.begin() + most, centres.end(), [&](int32_t a, int32_t b) {
            return slope[static_cast<size_t>(a)] > slope[static_cast<size_t>(b)];
        });
        centres.resize(static_cast<size_t>(most));
        std::sort(centres.begin(), centres.end());
    }
}

} // namespace

void tune_add_line(tune_pass &p, const tune_row_lines &lines, int32_t n, int32_t frame, int32_t row, int32_t rows)
{
    const int32_t nwin = tune_windows_per_line(n);
    if (nwin == 0)
        return;
    // Must come before the data() pointers below are taken, since resizing may move a buffer.
    for (auto &l : p.line)
        l.resize(static_cast<size_t>(n));
    // Scratch layout: 0-3 D, 4-7 G, 8-9 half-band output, 10-11 its quadrature response, 12-13 the
    // rows' mean, 14-15 what they do not share. The filters cannot work in place, so these must
    // stay distinct.
    double *D[4], *G[4], *lo[2] = {p.line[8].data(), p.line[9].data()}, *q[2] = {p.line[10].data(), p.line[11].data()};
    for (int a = 0; a < 4; ++a)
        D[a] = p.line[a].data(), G[a] = p.line[4 + a].data();
    double *sum[2] = {p.line[12].data(), p.line[13].data()}, *rest[2] = {p.line[14].data(), p.line[15].data()};
    if (lines.lines == 3) {
        const double *const *src[2] = {lines.cr, lines.cb};
        for (int i = 0; i < 2; ++i)
            for (int32_t k = 0; k < n; ++k) {
                // Colour 10 with cross-colour of 2 that changes sign from line to line reads 12,
                // 8, 12. The sum is then (12 + 16 + 12) / 4 = 10, the colour alone, and the rest
                // is (12 - 16 + 12) / 4 = 2, the cross-colour alone.
                const double a = src[i][0][k], b = src[i][1][k], c = src[i][2][k];
                sum[i][k] = 0.25 * (a + 2.0 * b + c);
                rest[i][k] = 0.25 * (a - 2.0 * b + c);
            }
        row_signals(p.statistic, sum[0], sum[1], n, lo, q, D, G);
    } else {
        row_signals(p.statistic, lines.cr[0], lines.cb[0], n, lo, q, D, G);
    }
    const bool level = p.statistic == tune_statistic::level;
    // The difference statistic tiles the row; the level statistic centres its windows on edges.
    std::vector<int32_t> &starts = p.starts;
    int32_t length = tune_window_length;
    if (level) {
        // Edges are sought on the half-band filtered lines. Passing `nwin` as the limit keeps the
        // window count within what tune_rows_to_use budgeted for; a row without edges adds no
        // windows.
        edge_centres(D[0], D[1], n, nwin, starts, p.slope);
        length = tune_edge_window;
        for (int32_t &c : starts)
            c -= tune_edge_window / 2;
    } else {
        starts.clear();
        for (int32_t w = 0; w < nwin; ++w)
            starts.push_back(tune_margin + w * tune_window_length);
    }
    const auto by = static_cast<uint32_t>(int64_t{row} * tune_regions_per_side / rows);
    for (const int32_t start : starts) {
        tune_window win{};
        const auto bx = static_cast<uint32_t>(int64_t{start - tune_margin} * tune_regions_per_side /
                                              std::max(1, n - 2 * tune_margin));
        // Numbers the regions so that each frame has 16 of its own: frame 2, vertical band 1 and
        // horizontal band 3 give (2 * 4 + 1) * 4 + 3 = 39.
        win.region = (static_cast<uint32_t>(frame) * tune_regions_per_side + by) * tune_regions_per_side +
                     std::min<uint32_t>(bx, tune_regions_per_side - 1);
        for (int32_t k = start; k < start + length; ++k)
            win.energy += G[0][k] * G[0][k] + G[1][k] * G[1][k];
        win.coherence = lines.lines == 3 ? coherence(sum, rest, start, length) : 1.0;
        add_products(win, D, G, start, length, level);
        p.windows.push_back(win);
    }
}

void tune_add_noise_line(tune_pass &p, const double *cr, const double *cb, int32_t n)
{
    if (tune_windows_per_line(n) == 0)
        return;
    for (auto &l : p.line)
        l.resize(static_cast<size_t>(n));
    double *lo = p.line[12].data(), *q[2] = {p.line[13].data(), p.line[14].data()};
    const double *src[2] = {cr, cb};
    for (int i = 0; i < 2; ++i) {
        halfband_line_f(src[i], lo, n);
        for (int32_t k = tune_margin; k < n - tune_margin; ++k)
            p.residual[i].push_back(src[i][k] - lo[k]);
        // Filters the line as it came, not its half-band output, so quad_sums describes the
        // unfiltered rows. These sums run on over all frames, whereas the residuals are emptied by
        // tune_end_frame.
        quad_fir_line_f(src[i], q[i], n);
    }
    for (int32_t k = tune_margin; k < n - tune_margin; ++k) {
        p.quad_sums[0] += q[0][k] * q[0][k];
        p.quad_sums[1] += q[1][k] * q[1][k];
        p.quad_sums[2] += q[0][k] * q[1][k];
    }
}

void tune_end_frame(tune_pass &p)
{
    double sigma = 0.0, reject = 0.0, robust = 0.0;
    int parts = 0;
    for (auto &r : p.residual) {
        if (r.empty())
            continue;
        double sum_sq = 0.0;
        for (double &v : r) {
            sum_sq += v * v;
            v = std::fabs(v);
        }
        // For Gaussian noise 1.4826 times the median absolute value is the standard deviation. A
        // few strong edges hardly move the median, while they raise the plain mean square in
        // `reject`, so the two can be compared.
        const double s = 1.4826 * median_of(r);
        reject += sum_sq / static_cast<double>(r.size());
        robust += s * s;
        // Divides out the share of white noise that the half-band removes, giving the noise of the
        // line before filtering.
        sigma += s / halfband_reject_gain();
        ++parts;
        r.clear();
    }
    // A frame without residuals adds no entry, so the per-frame vectors can be shorter than the
    // number of frames.
    if (parts == 0)
        return;
    p.frame_sigma.push_back(sigma / parts);
    p.frame_reject.push_back(reject / parts);
    p.frame_reject_robust.push_back(robust / parts);
}

namespace {

// y = x less x through the symmetric low-pass `taps` (2 half + 1 of them), the ends repeated.
void less_low_pass(const double *x, double *y, int32_t n, const double *taps, int32_t half)
{
    for (int32_t i = 0; i < n; ++i) {
        double acc = 0.0;
        for (int32_t k = -half; k <= half; ++k)
            acc += taps[k + half] * x[std::clamp(i + k, 0, n - 1)];
        y[i] = x[i] - acc;
    }
}

} // namespace

void band_above_line_f(const double *x, double *y, int32_t n)
{
    constexpr int32_t half = 9;
    static const auto taps = [] {
        std::array<double, 2 * half + 1> t{};
        double c = 1.0;
        for (int32_t k = 0; k <= 2 * half; ++k) {
            t[static_cast<size_t>(k)] = c / 262144.0; // C(18, k) / 2^18
            // Steps from C(18, k) to C(18, k + 1): 1, then 1 * 18 / 1 = 18, then 18 * 17 / 2 =
            // 153. All the coefficients together make 2^18, so the taps sum to 1 and a constant
            // line comes out as 0.
            c = c * (2 * half - k) / (k + 1);
        }
        return t;
    }();
    less_low_pass(x, y, n, taps.data(), half);
}

void tilt_band_line_f(const double *x, double *y, int32_t n)
{
    constexpr int32_t half = tilt_band_reach;
    static const auto taps = [] {
        std::array<double, 2 * half + 1> t{};
        double sum = 0.0;
        for (int32_t k = -half; k <= half; ++k) {
            const double a = 2.0 * 3.141592653589793 * tilt_band_cut * k;
            // At k = 0 the quotient would be 0 / 0, so its limit, twice the cut, is used.
            const double sinc = k == 0 ? 2.0 * tilt_band_cut : std::sin(a) / (3.141592653589793 * k);
            // Dividing by half + 1 rather than half keeps the outermost taps just above zero, so
            // they still contribute.
            const double hann = 0.5 + 0.5 * std::cos(3.141592653589793 * k / (half + 1));
            sum += t[static_cast<size_t>(k + half)] = sinc * hann;
        }
        // Truncation and windowing change the sum of the taps; scaling it back to 1 makes a
        // constant line cancel exactly when the low-pass is subtracted.
        for (double &v : t)
            v /= sum;
        return t;
    }();
    less_low_pass(x, y, n, taps.data(), half);
}

namespace {

// Three standard deviations of the Gaussian, where its weight has fallen to about 0.011.
constexpr int32_t probe_reach = 30;
constexpr int32_t probe_step = 4; // the energies are sampled every this many samples

// A Gaussian-windowed complex tone (sigma 10 samples) at `probe` cycles a sample.
std::array<std::complex<double>, 2 * probe_reach + 1> probe_taps(double probe)
{
    std::array<std::complex<double>, 2 * probe_reach + 1> t;
    for (int32_t k = -probe_reach; k <= probe_reach; ++k)
        t[static_cast<size_t>(k + probe_reach)] =
            std::polar(std::exp(-0.5 * k * k / 100.0), 2.0 * 3.141592653589793 * probe * k);
    return t;
}

} // namespace

void add_sidebands(const double *cr, const double *cb, int32_t n, int32_t from, int32_t to, double probe, double e[2],
                   std::complex<double> *pair)
{
    // The callers ask for four probes in turn (the tilt's two and the turn's two): the taps of the
    // last four are kept.
    constexpr int slots = 4;
    // Entries are found by exact equality of the probe, and -1 marks a slot not yet filled. When
    // none matches, the slot filled longest ago is replaced. Being thread_local, the cache needs
    // no lock.
    thread_local double taps_for[slots] = {-1.0, -1.0, -1.0, -1.0};
    thread_local std::array<std::complex<double>, 2 * probe_reach + 1> kept[slots];
    thread_local int oldest = 0;
    int slot = static_cast<int>(std::find(taps_for, taps_for + slots, probe) - taps_for);
    if (slot == slots) {
        slot = oldest, oldest = (oldest + 1) % slots;
        kept[slot] = probe_taps(probe), taps_for[slot] = probe;
    }
    const auto &taps = kept[slot];
    double kv = 1.0, ku = 1.0;
    uv_scale(kv, ku);
    // Positions are multiples of 4 counted from the start of the line, so neighbouring windows
    // share none: from 28, the reach raises the start to 30 and the step to 32. Positions closer
    // than 30 samples to either end are skipped, so a window there can add nothing.
    const int32_t first = std::max(from, probe_reach);
    for (int32_t x = first + (probe_step - first % probe_step) % probe_step; x < std::min(to, n - probe_reach);
         x += probe_step) {
        std::complex<double> acc[2];
        for (int32_t k = -probe_reach; k <= probe_reach; ++k) {
            // Cb is the real part and Cr the imaginary one. Summing against a tone at +probe picks
            // out the part of z that turns at -probe, so acc[0] holds the negative frequency and
            // acc[1], with the conjugate tone, the positive one.
            const std::complex<double> z(ku * cb[x + k], kv * cr[x + k]), t = taps[static_cast<size_t>(k + probe_reach)];
            acc[0] += z * t, acc[1] += z * std::conj(t);
        }
        e[0] += std::norm(acc[0]), e[1] += std::norm(acc[1]);
        if (pair)
            *pair += acc[0] * acc[1];
    }
}

std::complex<double> sideband_turn(const double *cr, const double *cb, int32_t n, int32_t from, int32_t to, double probe)
{
    std::complex<double> pair[2];
    for (int j = 0; j < 2; ++j) {
        double e[2] = {0.0, 0.0};
        // `probe` stands for tilt_probe_mhz[1], so the ratio converts each turn frequency to
        // cycles a sample: with 0.17 the two are 0.05 and 0.11. The energies in `e` are a
        // by-product and are dropped.
        add_sidebands(cr, cb, n, from, to, probe * turn_probe_mhz[j] / tilt_probe_mhz[1], e, &pair[j]);
    }
    return pair[1] * std::conj(pair[0]);
}

namespace {

// The band's energy (each window's mean taken out) and the tilt band's, of one window.
void add_band_energies(tune_pass &p, double *const lo[2], double *const D[4], int32_t start)
{
    for (int i = 0; i < 2; ++i) {
        double sum = 0.0, ss = 0.0;
        // band_energy has each window's mean taken out below; high_energy needs no such step, as
        // the tilt band's filter already rejects a constant.
        for (int32_t k = start; k < start + tune_window_length; ++k)
            sum += lo[i][k], ss += lo[i][k] * lo[i][k], p.high_energy += D[i][k] * D[i][k];
        p.band_energy += ss - sum * sum / tune_window_length;
    }
}

// Whether a window's Cr and Cb rise together (their covariance is not negative).
bool edges_along_one_colour(double *const lo[2], int32_t start)
{
    double sum[2] = {0.0, 0.0}, cross = 0.0;
    for (int32_t k = start; k < start + tune_window_length; ++k)
        sum[0] += lo[0][k], sum[1] += lo[1][k], cross += lo[0][k] * lo[1][k];
    // This is the covariance times the window length, whose sign is all that matters. Exactly zero
    // counts as rising together.
    return cross - sum[0] * sum[1] / tune_window_length >= 0.0;
}

} // namespace

void tune_take_separated(tune_pass &to, tune_pass &from)
{
    // Swapping avoids copying the windows and leaves the old ones of `to` in `from`. The sums must
    // move along with them, as they cover the same samples; a new sum gathered in
    // tune_add_separated_line has to be carried over here too.
    to.tilt.swap(from.tilt);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            to.sideband[j][i] = from.sideband[j][i];
            to.tilt_zq[j][i] = from.tilt_zq[j][i], to.tilt_qq[j][i] = from.tilt_qq[j][i];
            to.low_sideband_by_colour[j][i] = from.low_sideband_by_colour[j][i];
        }
    to.sideband_turn = from.sideband_turn;
    to.band_energy = from.band_energy, to.high_energy = from.high_energy;
}

void tune_add_separated_line(tune_pass &p, const double *cr, const double *cb, int32_t n, int32_t frame, int32_t row,
                             int32_t rows, const std::vector<uint8_t> &usable, double probe)
{
    const int32_t nwin = tune_windows_per_line(n);
    if (nwin == 0)
        return;
    for (auto &l : p.line)
        l.resize(static_cast<size_t>(n));
    double *D[4], *G[4], *lo[2] = {p.line[8].data(), p.line[9].data()};
    for (int a = 0; a < 4; ++a)
        D[a] = p.line[a].data(), G[a] = p.line[4 + a].data();
    const double *src[2] = {cr, cb};
    for (int i = 0; i < 2; ++i) {
        halfband_line_f(src[i], lo[i], n);
        tilt_band_line_f(lo[i], D[i], n);
        // Here the quadrature lines are taken from the tilt band itself, not from the half-band
        // output, so that z and q in the sums below describe the same band.
        quad_fir_line_f(D[i], D[2 + i], n);
    }
    for (int a = 0; a < 4; ++a)
        quad_fir_line_f(D[a], G[a], n);
    const auto by = static_cast<uint32_t>(int64_t{row} * tune_regions_per_side / rows);
    for (int32_t w = 0; w < nwin; ++w) {
        if (!usable[static_cast<size_t>(w)])
            continue;
        const int32_t start = tune_margin + w * tune_window_length;
        tune_window t{};
        // Uses the same frame and band numbering as tune_add_line. As w is below nwin, the
        // horizontal band stays below 4 without a cap: window 20 of 21 gives 80 / 21 = 3.
        t.region = (static_cast<uint32_t>(frame) * tune_regions_per_side + by) * tune_regions_per_side +
                   static_cast<uint32_t>(int64_t{w} * tune_regions_per_side / nwin);
        for (int32_t k = start; k < start + tune_window_length; ++k)
            t.energy += G[0][k] * G[0][k] + G[1][k] * G[1][k];
        // The row stands alone, with no neighbours to compare it with, so it carries full weight.
        t.coherence = 1.0;
        add_products(t, D, G, start, tune_window_length, true);
        p.tilt.push_back(t);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int32_t k = start; k < start + tune_window_length; ++k) {
                    // The first index is the chroma line, the second the quadrature response.
                    // Unlike t.dg, these products are taken without removing the window means.
                    p.tilt_zq[i][j] += D[i][k] * D[2 + j][k];
                    p.tilt_qq[i][j] += D[2 + i][k] * D[2 + j][k];
                }
        // Kept per window before being added to the totals, because the lower probe's pair is also
        // filed under the window's colour direction below.
        double e[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
        for (int j = 0; j < 2; ++j) {
            // Reads the lines as passed in, not the filtered ones. j = 1 uses `probe` itself and j
            // = 0 the lower frequency: 0.17 becomes 0.09.
            add_sidebands(cr, cb, n, start, start + tune_window_length, probe * tilt_probe_mhz[j] / tilt_probe_mhz[1], e[j]);
            p.sideband[j][0] += e[j][0], p.sideband[j][1] += e[j][1];
        }
        p.sideband_turn += sideband_turn(cr, cb, n, start, start + tune_window_length, probe);
        add_band_energies(p, lo, D, start);
        const int along = edges_along_one_colour(lo, start) ? 0 : 1;
        p.low_sideband_by_colour[along][0] += e[0][0], p.low_sideband_by_colour[along][1] += e[0][1];
    }
}
