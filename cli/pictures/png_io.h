// PNG files of 8-bit RGB pictures, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit RGB picture, rows top to bottom, 3 bytes a pixel.
struct rgb_image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

rgb_image make_image(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b);

// Writes `img` to `path` as a PNG. The file is written beside `path` under a temporary name and
// renamed into place when complete. Returns "" on success, else a message naming the file and
// what went wrong.
std::string write_png(const std::string &path, const rgb_image &img);

// Encodes `img` as a PNG into `bytes`, at zlib compression `level` (0 to 9; low levels are fast, for
// pictures made to be looked at once). Returns "" or a message.
std::string encode_png(const rgb_image &img, int level, std::string &bytes);

// Reads an 8-bit RGB (or RGBA, grey) PNG into `img` as RGB. Returns "" or a message.
std::string read_png(const std::string &path, rgb_image &img);
