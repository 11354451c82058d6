// The pictures' text: every printable ASCII character reads as itself, no character of a name is
// drawn blank (Japanese names as their glyphs, anything the glyphs lack and any byte that is not
// UTF-8 as a box with its hex digits), and decomposed names look like composed ones.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/pictures/text.h"

namespace {

const text_size sizes[] = {text_size::small, text_size::large};

const char *size_name(text_size size) { return size == text_size::small ? "small" : "large"; }

bool blank(const text_mask &m)
{
    for (const uint8_t v : m.lit)
        if (v)
            return false;
    return true;
}

// The masks side by side, as one text drawn from them would be.
text_mask beside(const std::vector<text_mask> &parts)
{
    text_mask out;
    for (const text_mask &p : parts)
        out.width += p.width, out.height = p.height;
    out.lit.assign(static_cast<size_t>(out.width) * out.height, 0);
    int32_t x = 0;
    for (const text_mask &p : parts) {
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t i = 0; i < p.width; ++i)
                out.lit[static_cast<size_t>(y) * out.width + x + i] = p.lit[static_cast<size_t>(y) * p.width + i];
        x += p.width;
    }
    return out;
}

bool same(const text_mask &a, const text_mask &b) { return a.width == b.width && a.lit == b.lit; }

// The characters of a valid UTF-8 text, each as its own string.
std::vector<std::string> characters(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Whether `digits`, drawn alone in the small size, appear inside `box` at some offset, with every
// other lit pixel of the box on its outline (its first and last lit rows and columns).
bool reads_as(const text_mask &box, const std::string &digits)
{
    const text_mask d = text_pixels(digits, text_size::small);
    int32_t left = box.width, right = -1, top = box.height, bottom = -1;
    for (int32_t y = 0; y < box.height; ++y)
        for (int32_t x = 0; x < box.width; ++x)
            if (box.lit[static_cast<size_t>(y) * box.width + x])
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    for (int32_t dx = -d.width; dx < box.width; ++dx) {
        bool fits = true;
        for (int32_t y = 0; fits && y < box.height; ++y)
            for (int32_t x = 0; fits && x < box.width; ++x) {
                const bool in_digits = x - dx >= 0 && x - dx < d.width && d.lit[static_cast<size_t>(y) * d.width + x - dx];
                const bool inside = x >= left && x <= right && y >= top && y <= bottom;
                const bool on_outline = inside && (x == left || x == right || y == top || y == bottom);
                const bool lit = box.lit[static_cast<size_t>(y) * box.width + x];
                fits = in_digits ? lit && !on_outline : lit == on_outline;
            }
        if (fits)
            return true;
    }
    return false;
}

} // namespace

// Each printable ASCII character has a glyph of its own, one narrow cell wide: 'g' is not '9',
// and brackets and parentheses are drawn (they were blank once).
TEST(Text, EveryPrintableAsciiCharacterHasADistinctGlyph)
{
    for (const text_size size : sizes) {
        const int32_t narrow = text_width("M", size);
        std::set<std::string> seen;
        for (char c = '!'; c <= '~'; ++c) {
            const text_mask m = text_pixels(std::string(1, c), size);
            EXPECT_EQ(m.width, narrow) << size_name(size) << " '" << c << "'";
            EXPECT_EQ(m.height, text_height(size));
            EXPECT_FALSE(blank(m)) << size_name(size) << " '" << c << "' is blank";
            EXPECT_TRUE(seen.insert(std::string(m.lit.begin(), m.lit.end())).second) << size_name(size) << " '" << c << "' looks like another character";
        }
        EXPECT_TRUE(blank(text_pixels(" ", size)));
        EXPECT_EQ(text_width(" ", size), narrow);
    }
}

// The large size is the small one at twice its size, pixel for pixel, stand-ins included.
TEST(Text, LargeIsSmallAtTwiceTheSize)
{
    for (const std::string text : {"Frame 1", "テープ (1) [NTSC].y4m", "\uAC00", "caf\xE9"}) {
        const text_mask small = text_pixels(text, text_size::small), large = text_pixels(text, text_size::large);
        ASSERT_EQ(large.width, 2 * small.width) << text;
        ASSERT_EQ(large.height, 2 * small.height) << text;
        for (int32_t y = 0; y < large.height; ++y)
            for (int32_t x = 0; x < large.width; ++x)
                ASSERT_EQ(large.lit[static_cast<size_t>(y) * large.width + x],
                          small.lit[static_cast<size_t>(y / 2) * small.width + x / 2])
                    << text << " at " << x << "," << y;
    }
}

// Options and file names are drawn as typed: every lower-case letter has a glyph of its own, not
// its capital's, so that "--phase" is not shown as "--PHASE".
TEST(Text, LowerCaseLettersHaveGlyphsOfTheirOwn)
{
    for (const text_size size : sizes) {
        for (char c = 'a'; c <= 'z'; ++c) {
            const std::string lower(1, c), upper(1, static_cast<char>(c - 'a' + 'A'));
            EXPECT_FALSE(blank(text_pixels(lower, size))) << lower << " is not drawn";
            EXPECT_NE(text_pixels(lower, size).lit, text_pixels(upper, size).lit) << lower << " is drawn as " << upper;
        }
        EXPECT_NE(text_pixels("--phase 33", size).lit, text_pixels("--PHASE 33", size).lit);
    }
}

// Names in Japanese and other scripts: every character but a space has ink, kana and kanji take a
// wide cell, and the name drawn whole is its characters drawn one by one, side by side.
TEST(Text, NoCharacterOfANameIsDrawnBlank)
{
    const std::string names[] = {
        "テープ (1) [NTSC].y4m", "強度0 位相", "録画　２０２４年①.y4m", "ｶﾞｿﾞｳ_ﾃｽﾄ.y4m",
        "Ünïcødé – naïve café.y4m", "Москва «1»", "Ελλάδα", "Việt Nam € ™",
    };
    for (const text_size size : sizes)
        for (const std::string &name : names) {
            std::vector<text_mask> parts;
            for (const std::string &c : characters(name)) {
                parts.push_back(text_pixels(c, size));
                const bool space = c == " " || c == "\u3000";
                EXPECT_NE(blank(parts.back()), !space) << size_name(size) << " '" << c << "' of " << name;
            }
            EXPECT_TRUE(same(text_pixels(name, size), beside(parts))) << size_name(size) << " " << name;
        }
    for (const text_size size : sizes) {
        EXPECT_EQ(text_width("強", size), 2 * text_width("0", size));
        EXPECT_EQ(text_width("テ", size), 2 * text_width("0", size));
        EXPECT_EQ(text_width("ﾃ", size), text_width("0", size)) << "half-width katakana is narrow";
    }
}

// A character the glyphs lack is a box around its code point's hex digits, never a blank and
// never another character's box.
TEST(Text, CharactersWithoutAGlyphAreBoxesWithTheirCodePoints)
{
    const struct {
        const char *text, *digits;
    } cases[] = {
        {"\uAC00", "AC00"},      // Hangul, left out of the glyphs
        {"\U0001F600", "1F600"}, // past the 16-bit code points
        {"\t", "0009"},          // a control character
        {"\u200B", "200B"},      // a zero-width space: invisible in a name, so shown
        {"\uE000", "E000"},      // private use
        {"\u0301", "0301"},      // a combining mark with nothing to combine with
    };
    std::set<std::string> seen;
    for (const auto &c : cases) {
        const text_mask m = text_pixels(c.text, text_size::small);
        EXPECT_TRUE(reads_as(m, c.digits)) << "U+" << c.digits;
        EXPECT_TRUE(seen.insert(std::string(m.lit.begin(), m.lit.end())).second) << "U+" << c.digits;
    }
    for (const text_size size : sizes) {
        // Between other characters it takes its own place: nothing beside it moves into it.
        EXPECT_TRUE(same(text_pixels("a\uAC00b", size),
                         beside({text_pixels("a", size), text_pixels("\uAC00", size), text_pixels("b", size)})));
        EXPECT_TRUE(same(text_pixels("q\u0301", size), beside({text_pixels("q", size), text_pixels("\u0301", size)})));
    }
}

// Each byte that is not part of a well-formed UTF-8 character (a name in Latin-1 or Shift_JIS, a
// cut sequence, an overlong form, a surrogate, a value past U+10FFFF) is a box with its two hex
// digits, and the characters after it are read afresh.
TEST(Text, BytesThatAreNotUtf8AreBoxesWithTheirValues)
{
    const struct {
        std::string text;
        std::vector<std::string> parts; // each drawn alone
    } cases[] = {
        {"caf\xE9.y4m", {"c", "a", "f", "\xE9", ".", "y", "4", "m"}},
        {"\x83\x65\x81\x5B\x83\x76", {"\x83", "e", "\x81", "[", "\x83", "v"}}, // "テープ" in Shift_JIS
        {"\xE5\xBC", {"\xE5", "\xBC"}},                                           // cut short at the end
        {"\xE5\xBCZ", {"\xE5", "\xBC", "Z"}},                                     // cut short before a letter
        {"\xC0\xAF", {"\xC0", "\xAF"}},                                           // '/' in an overlong form
        {"\xED\xA0\x80", {"\xED", "\xA0", "\x80"}},                               // a surrogate
        {"\xF4\x90\x80\x80", {"\xF4", "\x90", "\x80", "\x80"}},                   // past U+10FFFF
        {"\xFF\xE5\xBC\xB7", {"\xFF", "強"}},
    };
    for (const text_size size : sizes)
        for (const auto &c : cases) {
            std::vector<text_mask> parts;
            for (const std::string &p : c.parts)
                parts.push_back(text_pixels(p, size));
            EXPECT_TRUE(same(text_pixels(c.text, size), beside(parts))) << size_name(size) << " " << c.parts.size();
        }
    EXPECT_TRUE(reads_as(text_pixels("\xE9", text_size::small), "E9"));
    EXPECT_TRUE(reads_as(text_pixels("\x80", text_size::small), "80"));
    EXPECT_NE(text_pixels("\xE9", text_size::small).lit, text_pixels("\u00E9", text_size::small).lit);
}

// Decomposed text (a kana and its voicing mark, a letter and its accents, as macOS writes names)
// is drawn as the composed characters.
TEST(Text, DecomposedTextIsDrawnAsComposed)
{
    const struct {
        const char *decomposed, *composed;
    } cases[] = {
        {"\u30D5\u309A", "\u30D7"},              // プ
        {"\u30AB\u3099", "\u30AC"},              // ガ
        {"\u304B\u3099\u3063\u3053\u3046", "\u304C\u3063\u3053\u3046"}, // がっこう
        {"e\u0301", "\u00E9"},                   // é
        {"u\u0308\u0301", "\u01D8"},             // ǘ, two marks
        {"A\u030A", "\u00C5"},                   // Å
        {"\u30C6\u30FC\u30D5\u309A (1).y4m", "\u30C6\u30FC\u30D7 (1).y4m"},
    };
    for (const text_size size : sizes)
        for (const auto &c : cases)
            EXPECT_TRUE(same(text_pixels(c.decomposed, size), text_pixels(c.composed, size)))
                << size_name(size) << " " << c.composed;
}
