#include "tools/tune_bench/hacktv_capture.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/demo/demo.h"
#include "tools/tune_bench/run_program.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr int32_t frame_lines = 525;
// Times from the sync's leading edge (0H), in microseconds: the sync tip, the burst's middle part,
// the back porch after the burst, and the middle of the active line (that of the 720 samples
// BT.601 takes from sample 122 after 0H at 13.5 MHz).
constexpr double tip_from = 1.0, tip_to = 4.0;
constexpr double burst_from = 5.6, burst_to = 7.6;
constexpr double porch_from = 8.1, porch_to = 8.9;
constexpr double active_middle = (122.0 + 360.0) / 13.5;
// A 480-row capture takes lines 23 to 262 of the first field and 286 to 525 of the second (counted
// from 1), rows of the first field first; the first broad pulse of the vertical sync starts line 4.
constexpr int32_t first_field_row0 = 22, second_field_row0 = 285, broad_pulse_line = 3;
constexpr int32_t capture_rows = 480;
// The burst, the black level and the gain are averaged over this many lines either side, as the
// card's locks do.
constexpr int32_t lock_half = 7;

// hacktv runs at 13.5 MHz for a 13.5 MHz capture, its samples taken as the card's. For a capture at
// four times the subcarrier it runs at twice that rate, and the card's anti-alias filter and its
// sampling at 4 x fsc make the capture's samples: hacktv run at 4 x fsc itself would put U on every
// odd sample and V on every even one of a capture locked to it sample for sample, which holds U
// half a chroma pixel off V (hacktv does not band-limit the chroma), something no analog path
// between an encoder and a card does.
bool oversampled(const ntsc_sampling &s) { return s.line_samples == 910; }
std::string rate_text(const ntsc_sampling &s) { return oversampled(s) ? "28636364" : "13500000"; }

// The card's anti-alias low-pass at twice 4 x fsc, flat to about 5.5 MHz and closed by 7 MHz
// (Blackman-windowed sinc), then every second sample.
void card_sampling(std::vector<float> &samples)
{
    constexpr int32_t half = 40;
    constexpr double cutoff = 6.2 / (8.0 * 315.0 / 88.0); // cycles a sample at 8 x fsc
    std::vector<double> taps(2 * half + 1);
    double sum = 0.0;
    for (int32_t k = -half; k <= half; ++k) {
        const double sinc = k == 0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * k) / (pi * k);
        const double t = pi * (k + half) / half;
        taps[static_cast<size_t>(k + half)] = sinc * (0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t));
        sum += taps[static_cast<size_t>(k + half)];
    }
    const auto n = static_cast<int64_t>(samples.size());
    std::vector<float> out(static_cast<size_t>(n / 2));
    for (int64_t i = 0; i < n / 2; ++i) {
        double acc = 0.0;
        for (int32_t k = -half; k <= half; ++k)
            acc += taps[static_cast<size_t>(k + half)] * samples[static_cast<size_t>(std::clamp<int64_t>(2 * i + k, 0, n - 1))];
        out[static_cast<size_t>(i)] = static_cast<float>(acc / sum);
    }
    samples = std::move(out);
}

struct pulse {
    double edge = 0.0;  // the falling crossing, in samples from the stream's start
    double width = 0.0; // microseconds
};

// The sync pulses: where the signal falls below `slice` and how long it stays there.
std::vector<pulse> find_pulses(const std::vector<float> &s, double slice, double sample_mhz)
{
    std::vector<pulse> out;
    for (size_t i = 1; i < s.size(); ++i) {
        if (!(s[i - 1] >= slice && s[i] < slice))
            continue;
        const double edge = static_cast<double>(i - 1) + (s[i - 1] - slice) / (s[i - 1] - s[i]);
        size_t j = i;
        while (j < s.size() && s[j] < slice)
            ++j;
        if (j == s.size())
            break;
        const double rise = static_cast<double>(j - 1) + (slice - s[j - 1]) / (s[j] - s[j - 1]);
        out.push_back({edge, (rise - edge) / sample_mhz});
        i = j;
    }
    return out;
}

// The slicing level halfway between the sync tip and the blanking: the tip is what the lowest 3%
// of the samples reach (syncs fill about 8% of the time), the blanking about the 20th percentile.
double slicing_level(const std::vector<float> &s)
{
    std::vector<float> v;
    for (size_t i = 0; i < s.size(); i += 7)
        v.push_back(s[i]);
    auto at = [&](double q) {
        const auto k = static_cast<size_t>(q * static_cast<double>(v.size()));
        std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(k), v.end());
        return static_cast<double>(v[k]);
    };
    const double tip = at(0.03), blank = at(0.2);
    return 0.5 * (tip + blank);
}

// The line grid: 0H of line 0 (fractional samples, within half a line of the stream's start) from
// the median of the line syncs' edges.
double line_origin(const std::vector<pulse> &pulses, int32_t line)
{
    std::vector<double> offsets;
    double first = -1.0;
    for (const pulse &p : pulses)
        if (p.width > 3.5 && p.width < 6.0) {
            if (first < 0.0)
                first = p.edge;
            const double d = p.edge - first;
            offsets.push_back(d - std::round(d / line) * line);
        }
    if (offsets.empty())
        return std::nan("");
    std::nth_element(offsets.begin(), offsets.begin() + static_cast<ptrdiff_t>(offsets.size() / 2), offsets.end());
    const double o = first + offsets[offsets.size() / 2];
    return o - std::round(o / line) * line;
}

// First lines (on the grid) of the frames: where a first field's vertical sync begins, its first
// broad pulse on the grid (a second field's starts half a line off).
std::vector<int64_t> frame_starts(const std::vector<pulse> &pulses, double origin, int32_t line)
{
    std::vector<int64_t> starts;
    double last_broad = -1e18;
    for (const pulse &p : pulses) {
        if (p.width < 15.0)
            continue;
        const bool first_of_run = p.edge - last_broad > line;
        last_broad = p.edge;
        if (!first_of_run)
            continue;
        const double at = (p.edge - origin) / line;
        if (std::fabs(at - std::round(at)) < 0.1 && std::llround(at) >= broad_pulse_line)
            starts.push_back(std::llround(at) - broad_pulse_line);
    }
    return starts;
}

// What one line's blanking says: the burst (as amplitude and phase at the line's sample 0, where
// the burst is -A sin(phase)), the sync tip and the back porch.
struct line_lock {
    std::complex<double> burst;
    double tip = 0.0, porch = 0.0;
};

double mean_over(const float *line, double from_us, double to_us, double mhz)
{
    const auto a = static_cast<int32_t>(std::lround(from_us * mhz)), b = static_cast<int32_t>(std::lround(to_us * mhz));
    double sum = 0.0;
    for (int32_t x = a; x < b; ++x)
        sum += line[x];
    return sum / std::max(1, b - a);
}

line_lock measure_line(const float *line, const ntsc_sampling &s)
{
    line_lock l;
    const double w = pi * 455.0 / s.line_samples; // the subcarrier's radians a sample
    const auto a = static_cast<int32_t>(std::lround(burst_from * s.sample_mhz));
    const auto b = static_cast<int32_t>(std::lround(burst_to * s.sample_mhz));
    double sa = 0.0, sb = 0.0;
    for (int32_t x = a; x < b; ++x)
        sa += line[x] * std::sin(w * x), sb += line[x] * std::cos(w * x);
    // -A sin(p + w x) against sin and cos: sa = -A/2 n cos p, sb = -A/2 n sin p.
    l.burst = std::complex<double>(-sa, -sb) * (2.0 / (b - a));
    l.tip = mean_over(line, tip_from, tip_to, s.sample_mhz);
    l.porch = mean_over(line, porch_from, porch_to, s.sample_mhz);
    return l;
}

// The locks of line `k`: the burst, tip and porch averaged over the lines about it that carry a
// burst, each line's burst turned on by half a cycle a line (227.5 cycles a line).
line_lock averaged_lock(const std::vector<line_lock> &lines, const std::vector<bool> &has_burst, int64_t k)
{
    line_lock sum;
    int32_t count = 0;
    for (int64_t j = std::max<int64_t>(0, k - lock_half); j <= k + lock_half && j < static_cast<int64_t>(lines.size()); ++j) {
        if (!has_burst[static_cast<size_t>(j)])
            continue;
        const line_lock &l = lines[static_cast<size_t>(j)];
        sum.burst += (k - j) % 2 ? -l.burst : l.burst;
        sum.tip += l.tip, sum.porch += l.porch;
        ++count;
    }
    if (count > 0)
        sum.burst /= count, sum.tip /= count, sum.porch /= count;
    return sum;
}

// One captured row: line `k`'s active samples from `offset` after its sample 0, black 0 and
// white 1 by the sync's depth (40 IRE) and the back porch (7.5 IRE below black), the phase from
// the burst and the colour gain that brings the burst to 20 IRE.
void capture_row(const std::vector<float> &s, int64_t line_start, const line_lock &lock, const ntsc_sampling &sampling,
                 int32_t offset, composite_frame &f, int32_t row)
{
    const double ire = (lock.porch - lock.tip) / 40.0, black = lock.porch + 7.5 * ire, scale = 1.0 / (92.5 * ire);
    const double w = pi * 455.0 / sampling.line_samples, p0 = std::arg(lock.burst);
    const size_t at = static_cast<size_t>(row) * f.width;
    for (int32_t x = 0; x < f.width; ++x) {
        f.samples[at + x] = (s[static_cast<size_t>(line_start + offset + x)] - black) * scale;
        f.phase[at + x] = p0 + w * (offset + x);
    }
    f.chroma_gain[static_cast<size_t>(row)] = 20.0 * ire / std::max(std::abs(lock.burst), 1e-9);
}

} // namespace

std::string hacktv_composite(const std::vector<picture422> &pictures, const ntsc_sampling &sampling,
                             const std::string &cache_dir, std::vector<float> &samples)
{
    std::vector<picture422> clip = pictures;
    clip.push_back(pictures.back());
    clip.push_back(pictures.back());
    const std::string y4m = scratch_path("hacktv-in.y4m");
    if (std::string e = write_clip(y4m, clip); !e.empty())
        return e;
    std::string bytes;
    read_whole_file(y4m, bytes);
    char key[40];
    std::snprintf(key, sizeof key, "%016llx-%s.f32", static_cast<unsigned long long>(fnv1a(bytes)),
                  rate_text(sampling).c_str());
    const std::string cached = cache_dir.empty() ? "" : cache_dir + "/" + key;
    std::string raw;
    if (cached.empty() || !read_whole_file(cached, raw)) {
        const std::string out = scratch_path("hacktv-out.f32");
        std::string e = run_program({"hacktv", "-m", "ntsc", "-s", rate_text(sampling), "-o", "file:-", "-t", "float",
                                     "--noaudio", "ffmpeg:" + y4m},
                                    out, "hacktv");
        read_whole_file(out, raw);
        std::remove(out.c_str());
        if (!e.empty()) {
            std::remove(y4m.c_str());
            return "cannot encode the clip with hacktv: " + e;
        }
        if (!cached.empty()) {
            std::filesystem::create_directories(cache_dir);
            std::ofstream(cached + ".part", std::ios::binary).write(raw.data(), static_cast<std::streamsize>(raw.size()));
            std::filesystem::rename(cached + ".part", cached);
        }
    }
    std::remove(y4m.c_str());
    const size_t frame_floats = static_cast<size_t>(frame_lines) * sampling.line_samples * (oversampled(sampling) ? 2 : 1);
    if (raw.size() < frame_floats * sizeof(float) * pictures.size())
        return "hacktv wrote " + std::to_string(raw.size() / sizeof(float) / frame_floats) + " frames for a clip of " +
               std::to_string(pictures.size());
    samples.resize(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    if (oversampled(sampling))
        card_sampling(samples);
    return "";
}

void transmit_stream(std::vector<float> &samples, const ntsc_sampling &sampling, const ntsc_channel &channel,
                     uint64_t noise_seed)
{
    const int32_t line = sampling.line_samples;
    const auto lines = static_cast<int32_t>(samples.size() / static_cast<size_t>(line));
    std::vector<double> rows(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(lines) * line);
    uint64_t state = noise_seed * 0x9e3779b97f4a7c15ULL + 0x243f6a8885a308d3ULL;
    ntsc_transmit_rows(rows.data(), line, lines, channel, sampling.sample_mhz, hacktv_black_to_white, true, state);
    std::transform(rows.begin(), rows.end(), samples.begin(), [](double v) { return static_cast<float>(v); });
}

std::string capture_frames(const std::vector<float> &samples, const ntsc_sampling &sampling, int32_t width,
                           int32_t frames, std::vector<composite_frame> &out)
{
    const int32_t line = sampling.line_samples;
    const std::vector<pulse> pulses = find_pulses(samples, slicing_level(samples), sampling.sample_mhz);
    const double origin = line_origin(pulses, line);
    if (std::isnan(origin))
        return "no line syncs in the signal";
    const auto first_sample = static_cast<int64_t>(std::ceil(origin));
    const auto lines = static_cast<int64_t>((static_cast<int64_t>(samples.size()) - first_sample) / line);
    std::vector<line_lock> locks;
    std::vector<double> amplitudes;
    for (int64_t k = 0; k < lines; ++k) {
        locks.push_back(k * line + first_sample >= 0 ? measure_line(&samples[static_cast<size_t>(k * line + first_sample)], sampling)
                                                     : line_lock{});
        amplitudes.push_back(std::abs(locks.back().burst));
    }
    std::vector<double> sorted = amplitudes;
    std::sort(sorted.begin(), sorted.end());
    const double typical = sorted.empty() ? 0.0 : sorted[sorted.size() * 3 / 4];
    std::vector<bool> has_burst;
    for (const double a : amplitudes)
        has_burst.push_back(a > 0.5 * typical);
    const auto offset = static_cast<int32_t>(std::lround(active_middle * sampling.sample_mhz - width / 2.0));
    out.clear();
    for (const int64_t start : frame_starts(pulses, origin, line)) {
        if (static_cast<int32_t>(out.size()) == frames)
            break;
        if (start + frame_lines > lines)
            break;
        composite_frame f = make_composite_frame(width, capture_rows);
        for (int32_t row = 0; row < capture_rows; ++row) {
            const int64_t k = start + (row % 2 ? second_field_row0 : first_field_row0) + row / 2;
            capture_row(samples, first_sample + k * line, averaged_lock(locks, has_burst, k), sampling, offset, f, row);
        }
        out.push_back(std::move(f));
    }
    if (static_cast<int32_t>(out.size()) < frames)
        return "the signal holds " + std::to_string(out.size()) + " whole frames with a vertical sync, not " +
               std::to_string(frames);
    return "";
}
