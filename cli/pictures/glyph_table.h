// The glyphs of the pictures' text: efont's 12-pixel Unicode bitmap font, for the characters that
// tools/font_table.py keeps (Latin, Greek, Cyrillic, punctuation, kana, the kanji of the Japanese
// code page). The data is glyph_table.cpp, which that script writes; text.h draws with it.
#pragma once

#include <cstddef>
#include <cstdint>

// The glyphs of one width: their code points in ascending order, and their bits in base64 (in
// pieces, one after the other), one record a glyph in the same order: the glyph's rows top to
// bottom, each in whole bytes with the leftmost pixel in the top bit.
struct glyph_set {
    int32_t width; // the advance, in pixels; each glyph's ink lies inside it
    const uint16_t *codes;
    size_t count;
    const char *const *bits; // base64, each piece a whole number of 4-character groups
    size_t pieces;
};

struct glyph_font {
    int32_t height;   // rows a glyph, and a line's height
    glyph_set narrow; // Latin, Greek, Cyrillic, half-width kana
    glyph_set wide;   // kana, kanji, full-width forms: twice the narrow width
};

// 12 pixels a line, narrow glyphs 6 wide.
extern const glyph_font glyph_font12;

// The canonical compositions of the characters the glyphs are chosen from: `base` followed by the
// combining `mark` is the one character `composed` (which may itself lack a glyph, as a step to one
// that has it). Sorted by base, then mark.
struct glyph_composition {
    uint32_t base, mark, composed;
};
extern const glyph_composition glyph_compositions[];
extern const size_t glyph_composition_count;
