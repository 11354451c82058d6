/*
 * Writes settings as command-line options, named from the descriptor tables, and reads
 * range-checked whole numbers.
 */
#include "cli/settings/settings_text.h"

#include <charconv>

#include "cli/settings/setting_descriptors.h"

bool parse_whole_number(const std::string &text, int64_t min, int64_t max, int64_t &value)
{
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // from_chars takes no leading plus, so one is skipped: "+5" reads as 5, while "+" and "+-5"
    // keep theirs and fail.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last || first == last)
        return false;
    if (v < min || v > max)
        return false;
    // Reached only when the whole text parsed and is in range; on failure the caller's value is
    // untouched.
    value = v;
    return true;
}

std::string settings_as_options(const filter_settings &s)
{
    auto slider = [&](int i) { return std::string(track_settings[i].option) + " " + std::to_string(s.track[i]); };
    auto box = [&](int i) { return std::string(s.check[i] ? " --" : " --no-") + std::string(check_settings[i].key()); };
    return slider(track_phase) + box(check_uv_axes) + " " + slider(track_strength0) + " " + slider(track_strength1) +
           " " + slider(track_noise) + box(check_mode_411) + box(check_use_mmx);
}
