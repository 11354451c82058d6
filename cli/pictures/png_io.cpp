/*
 * Builds RGB images and converts them to and from PNG through libpng. write_png and encode_png
 * check the buffer size and share one encoder, which compresses into a string, so a file is
 * written only once encoding has succeeded. Reading uses libpng's simplified interface instead.
 * Failures reach the caller as a message, with an empty string for success.
 */
#include "cli/pictures/png_io.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <zlib.h>

#include "cli/platform/atomic_file.h"

rgb_image make_image(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    rgb_image img;
    img.width = width, img.height = height;
    // The cast comes first so that the product is computed in size_t and not in 32 bits.
    img.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < img.rgb.size(); i += 3)
        img.rgb[i] = r, img.rgb[i + 1] = g, img.rgb[i + 2] = b;
    return img;
}

namespace {

struct png_failure {
    char message[256];
};

void on_png_error(png_structp png, png_const_charp msg)
{
    auto *f = static_cast<png_failure *>(png_get_error_ptr(png));
    std::snprintf(f->message, sizeof f->message, "%s", msg);
    // libpng requires that an error handler does not return. The jump lands at the setjmp in
    // encode, after the message has been copied out.
    png_longjmp(png, 1);
}

// Warnings are dropped and encoding goes on.
void on_png_warning(png_structp, png_const_charp) {}

// Where encoded bytes go: a string in memory (a file is written from it in one piece).
struct png_target {
    std::string *bytes = nullptr;
    int level = -1; // zlib compression level; -1 = libpng's default
};

void append_bytes(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), n);
}

// Memory needs no flushing, but with a null pointer libpng would use its own flush, which treats
// the io pointer as a FILE.
void flush_nothing(png_structp) {}

// Encodes the whole picture to `to`; returns false and fills `f` on a libpng error.
bool encode(const png_target &to, const rgb_image &img, png_failure &f)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &f, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(f.message, sizeof f.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A later libpng error resumes here with a nonzero result, so this branch cleans up for both
    // cases. Only the failed allocation still needs a message; on_png_error has already filled in
    // the other.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info)
            std::snprintf(f.message, sizeof f.message, "out of memory");
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, to.bytes, append_bytes, flush_nothing);
    // A negative level leaves the filter and strategy at libpng's defaults too.
    if (to.level >= 0) {
        png_set_compression_level(png, to.level);
        // One row filter instead of trying all five on every row, and runs only (no search for
        // matches): most of the speed of a fast level, and pictures of flat areas still shrink.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_strategy(png, Z_RLE);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t row = 0; row < img.height; ++row)
        png_write_row(png, img.rgb.data() + static_cast<size_t>(row) * img.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string write_png(const std::string &path, const rgb_image &img)
{
    // encode trusts the dimensions when it steps through the rows, so a buffer that is too short
    // would be read past its end.
    if (img.width <= 0 || img.height <= 0 || img.rgb.size() != static_cast<size_t>(img.width) * img.height * 3)
        return path + ": internal error: empty or malformed picture";
    std::string bytes;
    png_failure f{};
    if (!encode(png_target{&bytes, -1}, img, f))
        return path + ": cannot write: " + f.message;
    return platform::write_file_atomically(path, bytes);
}

std::string read_png(const std::string &path, rgb_image &img)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return path + ": not a readable PNG: " + image.message;
    // Set between the two read calls, this makes libpng convert grey, palette or alpha input to
    // 8-bit RGB.
    image.format = PNG_FORMAT_RGB;
    img.width = static_cast<int32_t>(image.width), img.height = static_cast<int32_t>(image.height);
    // With no background given, libpng composites transparent pixels onto what the buffer holds,
    // so the zeros make them black. A failed decode leaves img already resized.
    img.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) {
        const std::string why = image.message;
        png_image_free(&image);
        return path + ": cannot decode PNG: " + why;
    }
    return "";
}

std::string encode_png(const rgb_image &img, int level, std::string &bytes)
{
    // Cleared first because the encoder appends. After a libpng error it may hold part of a PNG.
    bytes.clear();
    if (img.width <= 0 || img.height <= 0 || img.rgb.size() != static_cast<size_t>(img.width) * img.height * 3)
        return "internal error: empty or malformed picture";
    png_failure f{};
    if (!encode(png_target{&bytes, level}, img, f))
        return std::string("cannot encode the picture: ") + f.message;
    return "";
}
