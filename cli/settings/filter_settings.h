// The filter's settings as the host's sliders and check boxes give them.
#pragma once

#include <cstdint>

#include "plugin/parameter_block.h"

// The host's slider and check-box values, in the table's slot order.
struct filter_settings {
    int32_t track[track_count];
    int32_t check[check_count];
};
// Every slider and box at the table's default.
filter_settings default_filter_settings();
