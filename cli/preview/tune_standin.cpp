// stand-in until tune lands
// A fixed "none" answer of the estimator's shape.
#include "cli/tune/tune.h"

// Leaves its first and last arguments unused and replaces all of json; only frames changes the
// text, so 24 frames ends it with "frames": 24}.
int tune_json(const std::string &, int frames, std::string &json, std::ostream &)
{
    json = "{\"status\": \"none\", \"reason\": \"the estimator is not built into this program yet\", "
           "\"phase\": 0, \"strength0\": 0, \"strength1\": 0, \"noise\": 0, \"uv\": 1, \"mmx\": 1, \"411\": 0, "
           "\"estimate\": {\"phase\": 0, \"phase_se\": 0, \"strength0\": 0, \"strength0_se\": 0, \"strength1\": 0, "
           "\"strength1_se\": 0, \"magnitude\": 0, \"magnitude_se\": 0, \"noise_sigma\": 0}, \"frames\": " +
           std::to_string(frames) + "}";
    // Success: the absent estimate shows only in the status field.
    return 0;
}
