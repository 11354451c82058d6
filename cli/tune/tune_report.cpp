/*
 * Formats one finished tune_result in two ways: as an ordered JSON object for programs, and as
 * sentences with a suggested command for people. The JSON path builds the object first, rounding
 * measured figures and turning non-finite ones into null, and then dumps it as text. The
 * plain-text path writes straight to the stream and leaves out figures that were not measured.
 * tune_json joins the estimate to the JSON path, so a caller needs only a path and a frame count.
 */
#include "cli/tune/tune_report.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "cli/settings/setting_descriptors.h"
#include "cli/settings/settings_text.h"

namespace {

std::string on_off(int32_t v) { return v ? "on" : "off"; }

// The output is cut at 63 characters if a huge value needs more, because snprintf never writes
// past the buffer.
std::string fixed(double v, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

} // namespace

// Rounded to the decimals a reader needs; null for what is not finite (JSON has no NaN).
nlohmann::ordered_json json_rounded(double v, int digits)
{
    if (!std::isfinite(v))
        return nullptr;
    // Scales, rounds halves away from zero and scales back: -1.237 with 2 digits becomes -123.7,
    // then -124, then -1.24.
    const double scale = std::pow(10.0, digits);
    return std::round(v * scale) / scale;
}

std::string json_text(const nlohmann::ordered_json &j, int indent)
{
    // A name that is not UTF-8 (a file name in a legacy encoding) is written with U+FFFD in its
    // place rather than failing the run.
    return j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json tune_report_object(const tune_result &r)
{
    const filter_settings &s = r.suggestion;
    nlohmann::ordered_json o;
    o["status"] = tune_status_name(r.status);
    o["reason"] = r.reason;
    // The settings under the keys of their options, in the order the options are written.
    for (const setting_ref &w : settings_as_written)
        o[std::string(w.slider ? track_settings[w.slot].key() : check_settings[w.slot].key())] =
            w.slider ? s.track[w.slot] : s.check[w.slot];
    o["reason_411"] = r.reason_411;
    // An ordered_json object keeps its members in a vector, so adding a key to `o` can move them
    // and leave `e` dangling. The estimate is therefore filled completely before the next key goes
    // into `o`.
    nlohmann::ordered_json &e = o["estimate"];
    e["phase"] = json_rounded(r.estimate.phase, 2);
    e["phase_se"] = json_rounded(r.se_phase, 2);
    e["strength0"] = json_rounded(r.estimate.strength0, 2);
    e["strength0_se"] = json_rounded(r.se_strength0, 2);
    e["strength1"] = json_rounded(r.estimate.strength1, 2);
    e["strength1_se"] = json_rounded(r.se_strength1, 2);
    e["magnitude"] = json_rounded(r.magnitude, 2);
    e["magnitude_se"] = json_rounded(r.se_magnitude, 2);
    e["noise_sigma"] = json_rounded(r.noise_sigma, 2);
    o["frames"] = r.frames;
    o["method"] = tune_statistic_name(r.statistic);
    o["rounds"] = r.rounds;
    o["windows"] = r.windows;
    return o;
}

std::string tune_report_json(const tune_result &r) { return json_text(tune_report_object(r), -1); }

void tune_report_text(const tune_result &r, std::ostream &out)
{
    const filter_settings &s = r.suggestion;
    out << "velmadra2 tune: " << r.input_name << " (" << y4m_describe(r.format) << "), " << r.frames << " frame"
        << (r.frames == 1 ? "" : "s");
    // A negative count means the total is unknown, as with a pipe, and then only the number of
    // frames used is printed.
    if (r.frames_in_input >= 0)
        out << " of " << r.frames_in_input;
    // Works on a copy, so the reason stays in lower case for the JSON. The cast to unsigned char
    // is needed because toupper is undefined for negative char values.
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
        << "\nIn the plug-in: " << settings_as_plugin_values(s) << "\n"
        << "411 " << on_off(s.check[check_mode_411]) << ": " << r.reason_411 << ".\n";
    if (std::isfinite(r.noise_sigma))
        out << "  (what the half-band low-pass removes: " << fixed(r.ratio_411, 1) << " x the noise)\n";
    char line[512];
    // With no estimation rounds there is no fit to show, so the phase and strengths are skipped;
    // the noise line below is printed either way.
    if (r.rounds > 0) {
        std::snprintf(line, sizeof line,
                      "\nEstimate (with standard errors):\n"
                      "  phase %.1f +- %.1f degrees, strength0 %.1f +- %.1f, strength1 %.1f +- %.1f\n",
                      r.estimate.phase, r.se_phase, r.estimate.strength0, r.se_strength0, r.estimate.strength1,
                      r.se_strength1);
        out << line;
    }
    std::snprintf(line, sizeof line, "  chroma noise %.2f 8-bit code values; measured on %zu colour edges (--method %s)\n",
                  r.noise_sigma_8bit, r.edge_windows, tune_statistic_name(r.statistic));
    // The estimate block starts with its own blank line; without that block the blank line has to
    // come from here.
    out << (r.rounds > 0 ? "" : "\n") << line
        << "\nCheck it by eye with velmadra2 preview INPUT (or velmadra2 scope OUTPUT): colour edges should trace\n"
           "straight lines on the vectorscope.\n";
}

int tune_json(const std::string &path, int frames, std::string &json, std::ostream &err)
{
    tune_result r;
    const int code = tune_estimate(path, frames, r, err);
    // `json` is assigned only on success; on any other code the caller's string keeps what it
    // held.
    if (code == 0)
        json = tune_report_json(r);
    return code;
}
