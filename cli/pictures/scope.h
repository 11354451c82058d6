// The vectorscope: where a frame's chroma lies on the Cb/Cr plane, how densely, against a
// graticule with the 75 % colour bars' targets and the I and Q axes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/pictures/png_io.h"
#include "cli/io/y4m.h"

// Side of the square scope picture in pixels.
inline constexpr int32_t scope_size = 512;

// How many times the scope may magnify the plane about neutral: `scope --gain` and the preview's
// gain take a whole number in this range.
inline constexpr int scope_gain_min = 1, scope_gain_max = 8;

// Half-size of a target box, in 8-bit chroma code values.
inline constexpr double scope_box_half = 5.0;

// Time spent per scope pixel: as on an analog scope, the trace runs from each chroma sample to
// the next one of the same row, and each step of the way weighs as much as its share of the time.
struct scope_plot {
    double gain = 1.0; // magnification of the whole plane about neutral (1 to 8); set before adding samples
    std::vector<float> weight = std::vector<float>(static_cast<size_t>(scope_size) * scope_size, 0.0f);
};

// Adds `rows` rows of `row_length` chroma sample pairs (stored one row after another) to the plot;
// samples are of `bits` bits (8 to 16), so 128 x 2^(bits-8) is neutral.
void scope_add(scope_plot &plot, const uint16_t *cb, const uint16_t *cr, int32_t row_length, int32_t rows,
               int32_t bits);
void scope_add(scope_plot &plot, const uint8_t *cb, const uint8_t *cr, int32_t row_length, int32_t rows);

// Adds the chroma planes of one frame of format f (all planes, frame_bytes); nothing for mono.
void scope_add_frame(scope_plot &plot, const y4m_format &f, const uint8_t *frame);

// The scope picture, scope_size square: the density (brighter where more samples fall, on a
// logarithmic scale), the graticule over it in dim colours, `label` (a word or two) large in the
// top-left corner, and the gain in the bottom-left corner when it is not 1.
rgb_image render_scope(const scope_plot &plot, const std::string &label);

// Rows of the band above a titled scope: one large line and two small ones (text.h's sizes).
inline constexpr int32_t scope_title_band = 56;

// The scope with `title` in a band of its own above it (its first line large, further lines after
// '\n' small), where no trace can reach it: scope_size wide, scope_title_band + scope_size high.
rgb_image render_titled_scope(const scope_plot &plot, const std::string &title);

// Where an 8-bit chroma pair (Cb, Cr) lands on the scope at `gain`: Cb grows to the right, Cr upwards.
void scope_position(double cb, double cr, double &x, double &y, double gain = 1.0);

// The six 75 % bars' colours (yellow, cyan, green, magenta, red, blue) as 8-bit BT.601 (Cb, Cr),
// and their labels.
struct bars_target {
    const char *label;
    double cb, cr;
};
std::vector<bars_target> bars_targets();
