#include "cli/pictures/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "cli/pictures/glyph_table.h"

namespace {

// One character of the text: a code point, or a byte that is not part of any UTF-8 character.
struct text_unit {
    uint32_t value;
    bool stray_byte;
};

// The length of the UTF-8 sequence that `lead` starts (0 for a byte that starts none), its value
// bits, and the range its second byte must lie in: no overlong forms, no surrogates, nothing past
// U+10FFFF.
int32_t sequence_start(unsigned char lead, uint32_t &value, unsigned char &low, unsigned char &high)
{
    low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return value = lead, 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return value = lead & 0x1Fu, 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return value = lead & 0x0Fu, 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return value = lead & 0x07u, 4;
    }
    return 0;
}

// The characters of `text`; a byte that does not begin a whole, well-formed sequence is a unit of
// its own, and the bytes after it are read afresh.
std::vector<text_unit> decode_utf8(std::string_view text)
{
    std::vector<text_unit> units;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t value = 0;
        unsigned char low = 0, high = 0;
        const int32_t length = sequence_start(s[i], value, low, high);
        bool whole = length > 0 && i + static_cast<size_t>(length) <= text.size();
        for (int32_t k = 1; whole && k < length; ++k) {
            const unsigned char c = s[i + static_cast<size_t>(k)];
            whole = c >= (k == 1 ? low : 0x80) && c <= (k == 1 ? high : 0xBF);
            value = value << 6 | (c & 0x3Fu);
        }
        if (whole) {
            units.push_back({value, false});
            i += static_cast<size_t>(length);
        } else {
            units.push_back({s[i], true});
            ++i;
        }
    }
    return units;
}

std::vector<uint8_t> from_base64(const char *const *pieces, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += pieces[i];
    std::array<int32_t, 256> digit{};
    digit.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        digit[static_cast<unsigned char>(alphabet[i])] = static_cast<int32_t>(i);
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int32_t bits = 0;
    for (const char c : text) {
        const int32_t d = digit[static_cast<unsigned char>(c)];
        if (d < 0)
            continue; // the padding
        acc = acc << 6 | static_cast<uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return bytes;
}

// A glyph set with its bits unpacked.
struct glyph_bits {
    const glyph_set *set;
    int32_t row_bytes;
    std::vector<uint8_t> bits;
};

// The glyphs unpacked, and where the hex digits' ink lies in their cells (for the stand-ins).
struct font_bits {
    const glyph_font *font;
    glyph_bits narrow, wide;
    int32_t digit_left = 0, digit_right = 0, digit_top = 0, digit_bottom = 0;
};

// The glyph of `code`, or null; `width` gets its advance, `row_bytes` its bytes a row.
const uint8_t *find_glyph(const font_bits &f, uint32_t code, int32_t &width, int32_t &row_bytes)
{
    for (const glyph_bits *g : {&f.narrow, &f.wide}) {
        const uint16_t *end = g->set->codes + g->set->count;
        const uint16_t *at = std::lower_bound(g->set->codes, end, code);
        if (at != end && *at == code) {
            width = g->set->width, row_bytes = g->row_bytes;
            const size_t record = static_cast<size_t>(g->row_bytes) * static_cast<size_t>(f.font->height);
            return g->bits.data() + static_cast<size_t>(at - g->set->codes) * record;
        }
    }
    return nullptr;
}

bool lit_in(const uint8_t *rows, int32_t row_bytes, int32_t x, int32_t y)
{
    return (rows[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
}

font_bits unpack(const glyph_font &font)
{
    font_bits f{&font,
                {&font.narrow, (font.narrow.width + 7) / 8, from_base64(font.narrow.bits, font.narrow.pieces)},
                {&font.wide, (font.wide.width + 7) / 8, from_base64(font.wide.bits, font.wide.pieces)}};
    f.digit_left = f.digit_top = font.height;
    for (const char c : std::string_view("0123456789ABCDEF")) {
        int32_t width = 0, row_bytes = 0;
        const uint8_t *rows = find_glyph(f, static_cast<unsigned char>(c), width, row_bytes);
        for (int32_t y = 0; rows && y < font.height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (lit_in(rows, row_bytes, x, y)) {
                    f.digit_left = std::min(f.digit_left, x), f.digit_right = std::max(f.digit_right, x);
                    f.digit_top = std::min(f.digit_top, y), f.digit_bottom = std::max(f.digit_bottom, y);
                }
    }
    return f;
}

const font_bits &font_bits12()
{
    static const font_bits f = unpack(glyph_font12);
    return f;
}

int32_t magnification(text_size size) { return size == text_size::large ? 2 : 1; }

// The character that `base` and the combining `mark` make together, or 0.
uint32_t composed(uint32_t base, uint32_t mark)
{
    const glyph_composition *end = glyph_compositions + glyph_composition_count;
    const glyph_composition *at =
        std::lower_bound(glyph_compositions, end, glyph_composition{base, mark, 0},
                         [](const glyph_composition &a, const glyph_composition &b) {
                             return a.base != b.base ? a.base < b.base : a.mark < b.mark;
                         });
    return at != end && at->base == base && at->mark == mark ? at->composed : 0;
}

// What one character is drawn as: its glyph, or a stand-in box around `digits`.
struct piece {
    const uint8_t *rows = nullptr;
    int32_t row_bytes = 0;
    int32_t width = 0; // the advance
    std::string digits;
};

int32_t stand_in_width(const font_bits &f, size_t digits)
{
    // A blank column, the border, a gap, the digits' ink, a gap, the border.
    const int32_t ink = static_cast<int32_t>(digits - 1) * f.font->narrow.width + f.digit_right - f.digit_left + 1;
    return ink + 5;
}

piece stand_in(const font_bits &f, const text_unit &u)
{
    char digits[16];
    const int32_t n =
        std::snprintf(digits, sizeof digits, u.stray_byte ? "%02X" : "%04X", static_cast<unsigned>(u.value));
    piece p;
    p.digits.assign(digits, static_cast<size_t>(n));
    p.width = stand_in_width(f, p.digits.size());
    return p;
}

// The pieces of `text` in order: each character (composed with the combining marks after it where
// the composed character has a glyph) as its glyph or its stand-in.
std::vector<piece> lay_out(std::string_view text, const font_bits &f)
{
    const std::vector<text_unit> units = decode_utf8(text);
    std::vector<piece> pieces;
    for (size_t i = 0; i < units.size(); ++i) {
        text_unit u = units[i];
        piece p;
        if (!u.stray_byte) {
            // The marks after it combine with it step by step; the last step that has a glyph is
            // drawn, and any mark after that gets its own piece.
            p.rows = find_glyph(f, u.value, p.width, p.row_bytes);
            uint32_t value = u.value;
            for (size_t j = i + 1; j < units.size() && !units[j].stray_byte; ++j) {
                value = composed(value, units[j].value);
                if (!value)
                    break;
                piece q;
                q.rows = find_glyph(f, value, q.width, q.row_bytes);
                if (q.rows)
                    u.value = value, p = q, i = j;
            }
        }
        pieces.push_back(p.rows ? p : stand_in(f, u));
    }
    return pieces;
}

// Calls plot(x, y) for each lit pixel of `pieces` drawn from (x, y), at the glyphs' own size.
template <typename Plot>
void render(const std::vector<piece> &pieces, const font_bits &f, int32_t x, int32_t y, Plot plot)
{
    const int32_t height = f.font->height;
    for (const piece &p : pieces) {
        if (p.rows) {
            for (int32_t gy = 0; gy < height; ++gy)
                for (int32_t gx = 0; gx < p.width; ++gx)
                    if (lit_in(p.rows, p.row_bytes, gx, gy))
                        plot(x + gx, y + gy);
        } else {
            const int32_t top = y + f.digit_top - 2, bottom = y + f.digit_bottom + 2;
            const int32_t left = x + 1, right = x + p.width - 1;
            for (int32_t gx = left; gx <= right; ++gx)
                plot(gx, top), plot(gx, bottom);
            for (int32_t gy = top + 1; gy < bottom; ++gy)
                plot(left, gy), plot(right, gy);
            const int32_t first = x + 3 - f.digit_left, narrow = f.font->narrow.width;
            for (size_t k = 0; k < p.digits.size(); ++k) {
                piece digit;
                digit.rows = find_glyph(f, static_cast<unsigned char>(p.digits[k]), digit.width, digit.row_bytes);
                render({digit}, f, first + static_cast<int32_t>(k) * narrow, y, plot);
            }
        }
        x += p.width;
    }
}

int32_t total_width(const std::vector<piece> &pieces)
{
    int32_t width = 0;
    for (const piece &p : pieces)
        width += p.width;
    return width;
}

// Calls plot(x, y) for each pixel that `pieces` light at `size`, from (0, 0).
template <typename Plot>
void render_at_size(const std::vector<piece> &pieces, text_size size, Plot plot)
{
    const int32_t m = magnification(size);
    render(pieces, font_bits12(), 0, 0, [&](int32_t gx, int32_t gy) {
        for (int32_t y = gy * m; y < (gy + 1) * m; ++y)
            for (int32_t x = gx * m; x < (gx + 1) * m; ++x)
                plot(x, y);
    });
}

} // namespace

int32_t text_height(text_size size) { return font_bits12().font->height * magnification(size); }

int32_t text_width(std::string_view text, text_size size)
{
    return total_width(lay_out(text, font_bits12())) * magnification(size);
}

void draw_text(rgb_image &img, int32_t x, int32_t y, std::string_view text, text_size size, uint8_t r, uint8_t g,
               uint8_t b)
{
    render_at_size(lay_out(text, font_bits12()), size, [&](int32_t px, int32_t py) {
        px += x, py += y;
        if (px < 0 || py < 0 || px >= img.width || py >= img.height)
            return;
        uint8_t *d = img.rgb.data() + (static_cast<size_t>(py) * img.width + px) * 3;
        d[0] = r, d[1] = g, d[2] = b;
    });
}

text_mask text_pixels(std::string_view text, text_size size)
{
    const std::vector<piece> pieces = lay_out(text, font_bits12());
    text_mask m;
    m.width = total_width(pieces) * magnification(size), m.height = text_height(size);
    m.lit.assign(static_cast<size_t>(m.width) * m.height, 0);
    render_at_size(pieces, size, [&](int32_t px, int32_t py) { m.lit[static_cast<size_t>(py) * m.width + px] = 1; });
    return m;
}
