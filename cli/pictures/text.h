// The pictures' text: UTF-8 drawn with efont's 12-pixel bitmap glyphs (glyph_table.h). No
// character is drawn blank: one that the glyphs lack, and each byte that is not UTF-8, is drawn as
// a stand-in, a box around its hex digits (at least four for a character, "1F600"; two for a byte).
// A letter or kana followed by its combining mark (decomposed text, as macOS names files) is
// drawn as the composed character.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/pictures/png_io.h"

enum class text_size {
    small, // 12 pixels a line; Latin letters 6 wide, kana and kanji 12
    large, // the same glyphs at twice their size, 24 pixels a line: for labels that must still read
           // where the picture is shown smaller
};

// A line's height in pixels.
int32_t text_height(text_size size);

// Width in pixels of `text` drawn at `size`.
int32_t text_width(std::string_view text, text_size size);

// Draws `text` with the top-left corner of its line at (x, y). Pixels outside the picture are
// skipped.
void draw_text(rgb_image &img, int32_t x, int32_t y, std::string_view text, text_size size, uint8_t r, uint8_t g,
               uint8_t b);

// The pixels that `text` lights: text_width by text_height, a row at a time, 1 where lit.
struct text_mask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> lit;
};
text_mask text_pixels(std::string_view text, text_size size);
