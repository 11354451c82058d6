// The filter's settings as the host's sliders and check boxes give them, and the shape of the host
// rows that a stream's chroma becomes.
#pragma once

#include <cstdint>

#include "cli/io/y4m.h"
#include "plugin/filter_table.h"

// The host's slider and check-box values, in the table's slot order.
struct filter_settings {
    int32_t track[track_count];
    int32_t check[check_count];
};
// Every slider and box at the table's default.
filter_settings default_filter_settings();

// Width in PIXEL_YC of the rows a format's chroma becomes: 2 x chroma width (samples on even
// columns), or the luma width for 4:4:4 (every column).
int32_t yc_row_width(const y4m_format &f);
