// Pictures for people: BT.601 YCbCr to RGB, the side-by-side strip with its labels, zoom and stack.
#pragma once

#include <string>
#include <vector>

#include "cli/pictures/png_io.h"
#include "cli/pictures/picture.h"
#include "cli/io/y4m.h"

// The picture converted with the BT.601 studio-range matrix; odd columns take the mean of the
// chroma samples on either side.
rgb_image picture_to_rgb(const picture422 &p);
// The same for one frame of any layout and depth (all planes, frame_bytes): chroma fades linearly
// between the samples of a row, 4:2:0 rows share the chroma row of their pair, mono is grey.
rgb_image frame_to_rgb(const y4m_format &f, const uint8_t *frame);

// The pictures left to right on a dark background, `gap` pixels apart, each with its label above.
rgb_image side_by_side(const std::vector<rgb_image> &pictures, const std::vector<std::string> &labels, int32_t gap);

// Copies `src` into `dst` with its top-left corner at (x, y); parts outside `dst` are skipped.
void paste(rgb_image &dst, const rgb_image &src, int32_t x, int32_t y);

// The rectangle (x, y, w, h) of `img` magnified `factor` times by repeating pixels.
rgb_image zoom(const rgb_image &img, int32_t x, int32_t y, int32_t w, int32_t h, int32_t factor);

// `top` above `bottom`, `gap` rows apart, on the dark background.
rgb_image stack(const rgb_image &top, const rgb_image &bottom, int32_t gap);
