// The settings as text: the options that give them, and the whole numbers they are read from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/settings/filter_settings.h"

// The options that give `s` on the command line, every slider and box, the working axes first:
// "--phase N --uv|--no-uv --strength0 N --strength1 N --noise N --411|--no-411 --mmx|--no-mmx".
std::string settings_as_options(const filter_settings &s);

// Parses a whole number in min..max; false if it is not one or outside the range.
bool parse_whole_number(const std::string &text, int64_t min, int64_t max, int64_t &value);

// Reads the value of a whole-number option (`name`: "--frames", or a request's "phase"): true with
// `value` set, or false with `error` saying what it takes ("--frames takes a whole number from 1 to
// 1000, not 'x'"; "… a whole number, 1 or more, …" when `max` is INT64_MAX).
bool whole_number_option(std::string_view name, const std::string &text, int64_t min, int64_t max, int64_t &value,
                         std::string &error);

// The host's labels in UTF-8 ("強度0"), from the host's own table.
std::string track_label_text(track_slot t);
std::string check_label_text(check_slot c);
// The settings as the plug-in's window shows them: "強度0 64, 強度1 0, NOISE 32, 位相 33; MMX on,
// UV on, 411 on".
std::string settings_as_plugin_values(const filter_settings &s);
