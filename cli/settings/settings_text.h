// The settings as text: the options that give them, and the whole numbers they are read from.
#pragma once

#include <cstdint>
#include <string>

#include "cli/settings/filter_settings.h"

// The options that give `s` on the command line, every slider and box, the working axes first:
// "--phase N --uv|--no-uv --strength0 N --strength1 N --noise N --411|--no-411 --mmx|--no-mmx".
std::string settings_as_options(const filter_settings &s);

// Parses a whole number in min..max; false if it is not one or outside the range.
bool parse_whole_number(const std::string &text, int64_t min, int64_t max, int64_t &value);
