/*
 * Fills a settings value by copying the plug-in table's default arrays, slot for slot.
 */
#include "cli/settings/filter_settings.h"

#include <algorithm>

filter_settings default_filter_settings()
{
    filter_settings s{};
    std::copy(track_defaults, track_defaults + track_count, s.track);
    std::copy(check_defaults, check_defaults + check_count, s.check);
    return s;
}
