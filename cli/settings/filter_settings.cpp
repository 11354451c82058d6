/*
 * Builds settings from the host table's defaults and gives the row width that a format's chroma
 * needs.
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

int32_t yc_row_width(const y4m_format &f)
{
    return f.layout == y4m_444 ? f.width : 2 * f.chroma_width;
}
