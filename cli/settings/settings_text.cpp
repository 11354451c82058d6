/*
 * Turns settings into text and text into range-checked whole numbers. settings_as_options follows
 * the order of settings_as_written, while settings_as_plugin_values goes by slot and converts the
 * host's CP932 labels to UTF-8. whole_number_option leaves the parsing to parse_whole_number and
 * adds the error text.
 */
#include "cli/settings/settings_text.h"

#include <charconv>
#include <cstdint>

#include "cli/platform/process.h"

#include "cli/settings/setting_descriptors.h"

bool parse_whole_number(const std::string &text, int64_t min, int64_t max, int64_t &value)
{
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // from_chars accepts no leading plus, so "+5" is read from the 5; "+-5" and a lone "+" keep
    // theirs and fail.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    // Text left over, as in "12x", fails here, and so does a number too big for int64_t.
    if (ec != std::errc() || ptr != last || first == last)
        return false;
    if (v < min || v > max)
        return false;
    // Set only on success; a failed parse leaves the caller's value alone.
    value = v;
    return true;
}

bool whole_number_option(std::string_view name, const std::string &text, int64_t min, int64_t max, int64_t &value,
                         std::string &error)
{
    if (parse_whole_number(text, min, max, value))
        return true;
    const std::string range = max == INT64_MAX ? ", " + std::to_string(min) + " or more"
                                               : " from " + std::to_string(min) + " to " + std::to_string(max);
    error = std::string(name) + " takes a whole number" + range + ", not '" + text + "'";
    return false;
}

std::string settings_as_options(const filter_settings &s)
{
    std::string o;
    for (const setting_ref &r : settings_as_written) {
        if (!o.empty())
            o += ' ';
        // key() lacks the leading dashes, so a cleared box gives "--no-" + "mmx".
        if (r.slider)
            o += std::string(track_settings[r.slot].option) + " " + std::to_string(s.track[r.slot]);
        else
            o += std::string(s.check[r.slot] ? "--" : "--no-") + std::string(check_settings[r.slot].key());
    }
    return o;
}

std::string track_label_text(track_slot t) { return platform::utf8_from_cp932(track_labels[t]); }
std::string check_label_text(check_slot c) { return platform::utf8_from_cp932(check_labels[c]); }

std::string settings_as_plugin_values(const filter_settings &s)
{
    std::string o;
    for (int t = 0; t < track_count; ++t)
        o += (t ? ", " : "") + track_label_text(static_cast<track_slot>(t)) + " " + std::to_string(s.track[t]);
    // The first box follows "; ", which parts the boxes from the sliders.
    for (int c = 0; c < check_count; ++c)
        o += (c ? ", " : "; ") + check_label_text(static_cast<check_slot>(c)) + (s.check[c] ? " on" : " off");
    return o;
}
