// What the preview shows for one frame and one set of settings: the picture before and after the
// filter and their vectorscopes, as PNG files in memory; and the frame as a one-frame Y4M stream.
// Also the page's words drawn from the pictures' glyphs, for words a browser without their fonts
// could not show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/pictures/text.h"
#include "cli/settings/filter_settings.h"
#include "cli/io/y4m.h"

// zlib level of the pictures: fast, since each is looked at once and thrown away.
inline constexpr int preview_png_level = 1;

struct view_pictures {
    std::string before, after;             // the frame as RGB pictures, PNG
    std::string before_scope, after_scope; // their vectorscopes at the asked gain, PNG
};

// Filters a copy of `frame` (format f, not mono) with `s` and draws all four pictures. Returns "" or
// a message.
std::string render_view(const y4m_format &f, const uint8_t *frame, const filter_settings &s, int gain,
                        view_pictures &out);

// `frame` (its planes, the stream's format) filtered with `s` in place, and then as the filter
// writes it: the stream header, the frame's header, its planes.
std::string filtered_frame_stream(const y4m_stream_header &h, const std::string &frame_header,
                                  std::vector<uint8_t> &frame, const filter_settings &s);

// The lit pixels of `mask` as the data of an SVG path, one unit a pixel: a rectangle one pixel high
// for each run of lit pixels in a row.
std::string mask_path(const text_mask &mask);
