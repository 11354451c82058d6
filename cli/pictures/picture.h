// The one picture type the demo, the pictures and the metrics pass around.
#pragma once

#include <cstdint>
#include <vector>

// One 8-bit 4:2:2 picture: full-width luma, half-width chroma, all rows.
struct picture422 {
    int32_t width = 0;        // luma columns
    int32_t height = 0;       // rows
    int32_t chroma_width = 0; // chroma columns per row: width / 2
    std::vector<uint8_t> y;   // width x height
    std::vector<uint8_t> cb;  // chroma_width x height
    std::vector<uint8_t> cr;  // chroma_width x height
};
