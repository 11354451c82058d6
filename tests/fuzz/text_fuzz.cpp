// Fuzz target: the pictures' text on arbitrary bytes, as a file name may hold them (UTF-8 or not,
// cut sequences, overlong forms, surrogates, combining marks, characters the glyphs lack).
//
// Checked for every input:
// - nothing is drawn blank: the text has ink unless it is only spaces (the ones the glyphs hold),
//   and only spaces draw nothing;
// - the mask is as wide as text_width says and as high as text_height, its pixels 0 or 1, and the
//   large size is the small one at twice its size, pixel for pixel;
// - drawing it partly outside a small picture stays inside the picture (the sanitizers watch).
#include <string_view>

#include "cli/pictures/text.h"
#include "fuzz_support.h"

namespace {

// Whether `text` is nothing but the spaces the glyphs hold: U+0020, U+00A0 and U+3000 (the others,
// U+2000 and on, are drawn as stand-ins).
bool only_spaces(std::string_view text)
{
    static const std::string_view spaces[] = {" ", "\xC2\xA0", "\xE3\x80\x80"};
    while (!text.empty()) {
        bool found = false;
        for (const std::string_view s : spaces)
            if (text.substr(0, s.size()) == s) {
                text.remove_prefix(s.size());
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const text_mask small = text_pixels(text, text_size::small), large = text_pixels(text, text_size::large);
    FUZZ_CHECK(small.width == text_width(text, text_size::small) && small.height == text_height(text_size::small),
               "the small mask is %dx%d", small.width, small.height);
    FUZZ_CHECK(large.width == 2 * small.width && large.height == 2 * small.height, "the large mask is %dx%d",
               large.width, large.height);
    bool ink = false;
    for (int32_t y = 0; y < large.height; ++y)
        for (int32_t x = 0; x < large.width; ++x) {
            const uint8_t v = large.lit[static_cast<size_t>(y) * large.width + x];
            FUZZ_CHECK(v == small.lit[static_cast<size_t>(y / 2) * small.width + x / 2] && v <= 1,
                       "the large pixel %d,%d is not the small one's", x, y);
            ink = ink || v != 0;
        }
    FUZZ_CHECK(ink != only_spaces(text), "%s", ink ? "spaces drew ink" : "a character was drawn blank");
    rgb_image img = make_image(40, 20, 0, 0, 0);
    draw_text(img, -7, -5, text, text_size::large, 255, 255, 255);
    draw_text(img, 30, 12, text, text_size::small, 255, 255, 255);
    return 0;
}
