// The preview server's requests: who may ask (the token, the Host header) and what they ask for
// (a frame, the filter's settings, the scope's gain), every value checked against its range.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "cli/settings/filter_settings.h"

// A request's query parameters, name to value (a name may come more than once).
using query_params = std::multimap<std::string, std::string>;

// What an update or a frame download asks for.
struct view_params {
    int64_t frame = 1; // counting from 1
    filter_settings settings = default_filter_settings();
    int gain = 1;      // the vectorscopes' gain, 1 to 8
};

// Which parameters a request may carry besides the token.
enum class view_kind {
    frame_only, // frame and the filter's options (a one-frame Y4M stream)
    update,     // the same and gain (the pictures of the page)
};

// Reads `params` into `out`: frame (default 1, at most `frame_count`), strength0, strength1, noise,
// phase (whole numbers in the sliders' ranges, default the sliders' defaults), mmx, uv, 411 (0 or 1),
// and gain (1 to 8) for an update. Returns "" or a message naming the parameter and what is wrong;
// unknown and repeated parameters are refused too.
std::string parse_view_params(const query_params &params, view_kind kind, int64_t frame_count, view_params &out);

// Whether a Host header names this machine's loopback: 127.0.0.1, localhost or [::1], with any port
// or none. Anything else (another name, an empty header) is refused, so that a page of another site
// cannot reach the server through a name that resolves to 127.0.0.1.
bool host_is_loopback(std::string_view host);

// Whether `given` is the token, compared in time independent of where they differ.
bool token_matches(std::string_view given, std::string_view token);

// A token for one run: 32 hex digits from the system's random source.
std::string make_token();
