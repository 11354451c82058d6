#include "cli/tune/tune_report.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "cli/filter_options.h"

namespace {

// A number with `digits` decimals; null when it is not finite (JSON has no NaN).
std::string json_number(double v, int digits)
{
    if (!std::isfinite(v))
        return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string on_off(int32_t v) { return v ? "on" : "off"; }

std::string fixed(double v, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

} // namespace

std::string json_quoted(const std::string &s)
{
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            q += buf;
        } else {
            q += c;
        }
    }
    return q + "\"";
}

std::string tune_report_json(const tune_result &r)
{
    const filter_settings &s = r.suggestion;
    std::ostringstream o;
    o << "{\"status\": " << json_quoted(tune_status_name(r.status)) << ", \"reason\": " << json_quoted(r.reason)
      << ", \"phase\": " << s.track[track_phase] << ", \"strength0\": " << s.track[track_strength0]
      << ", \"strength1\": " << s.track[track_strength1] << ", \"noise\": " << s.track[track_noise]
      << ", \"uv\": " << s.check[check_uv_axes] << ", \"mmx\": " << s.check[check_use_mmx]
      << ", \"411\": " << s.check[check_mode_411] << ", \"reason_411\": " << json_quoted(r.reason_411)
      << ", \"estimate\": {\"phase\": " << json_number(r.estimate.phase, 2)
      << ", \"phase_se\": " << json_number(r.se_phase, 2) << ", \"strength0\": " << json_number(r.estimate.strength0, 2)
      << ", \"strength0_se\": " << json_number(r.se_strength0, 2)
      << ", \"strength1\": " << json_number(r.estimate.strength1, 2)
      << ", \"strength1_se\": " << json_number(r.se_strength1, 2) << ", \"magnitude\": " << json_number(r.magnitude, 2)
      << ", \"magnitude_se\": " << json_number(r.se_magnitude, 2)
      << ", \"noise_sigma\": " << json_number(r.noise_sigma, 2) << "}"
      << ", \"frames\": " << r.frames << ", \"method\": " << json_quoted(tune_statistic_name(r.statistic))
      << ", \"rounds\": " << r.rounds << ", \"windows\": " << r.windows << "}";
    return o.str();
}

void tune_report_text(const tune_result &r, std::ostream &out)
{
    const filter_settings &s = r.suggestion;
    out << "velmadra2 tune: " << r.input_name << " (" << y4m_describe(r.format) << "), " << r.frames << " frame"
        << (r.frames == 1 ? "" : "s");
    if (r.frames_in_input >= 0)
        out << " of " << r.frames_in_input;
    std::string sentence = r.reason;
    if (!sentence.empty())
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    out << "\n\n" << sentence << ".\n";
    if (std::isfinite(r.magnitude))
        out << "  (crosstalk measured: " << fixed(r.magnitude, 1) << " +- " << fixed(r.se_magnitude, 1)
            << " strength units; up to " << fixed(r.magnitude_floor, 0) << " is left alone)\n";
    if (r.status != tune_status::correct)
        out << "The strengths are left at 0: "
            << (r.status == tune_status::none ? "there is nothing to undo.\n"
                                              : "a correction from this estimate could do harm.\n");
    out << "\nSuggested command (add INPUT and OUTPUT, or use it in a pipe):\n  velmadra2 " << settings_as_options(s) << "\n"
        << "\nIn the plug-in: 強度0 " << s.track[track_strength0] << ", 強度1 " << s.track[track_strength1]
        << ", NOISE " << s.track[track_noise] << ", 位相 " << s.track[track_phase] << "; MMX "
        << on_off(s.check[check_use_mmx]) << ", UV " << on_off(s.check[check_uv_axes]) << ", 411 "
        << on_off(s.check[check_mode_411]) << "\n"
        << "411 " << on_off(s.check[check_mode_411]) << ": " << r.reason_411 << ".\n";
    if (std::isfinite(r.noise_sigma))
        out << "  (what the half-band low-pass removes: " << fixed(r.ratio_411, 1) << " x the noise)\n";
    char line[512];
    if (r.rounds > 0) {
        std::snprintf(line, sizeof line,
                      "\nEstimate (with standard errors):\n"
                      "  phase %.1f +- %.1f degrees, strength0 %.1f +- %.1f, strength1 %.1f +- %.1f\n"
                      "  crosstalk |K| %.1f +- %.1f strength units; %d round%s, %s (%s statistic)\n",
                      r.estimate.phase, r.se_phase, r.estimate.strength0, r.se_strength0, r.estimate.strength1,
                      r.se_strength1, r.magnitude, r.se_magnitude, r.rounds, r.rounds == 1 ? "" : "s",
                      r.converged ? "converged" : "did not converge", tune_statistic_name(r.statistic));
        out << line;
    }
    std::snprintf(line, sizeof line, "  chroma noise sigma %.1f host units (%.2f 8-bit code values); %zu windows, %zu on colour edges\n",
                  r.noise_sigma, r.noise_sigma_8bit, r.windows, r.edge_windows);
    out << (r.rounds > 0 ? "" : "\n") << line
        << "\nCheck it by eye with velmadra2 preview INPUT (or velmadra2 scope OUTPUT): colour edges should trace\n"
           "straight lines on the vectorscope.\n";
}

int tune_json(const std::string &path, int frames, std::string &json, std::ostream &err)
{
    tune_result r;
    const int code = tune_estimate(path, frames, r, err);
    if (code == 0)
        json = tune_report_json(r);
    return code;
}
