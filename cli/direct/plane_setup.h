// What the direct path's frames share, prepared once per stream: the record that the frame walk
// (frame_planes) reads, with the packed stages' form and its movers chosen for the stream's format.
#pragma once

#include <cstdint>

#include "cli/direct/plane_movers.h"
#include "cli/io/chroma_scale.h"
#include "cli/io/y4m.h"
#include "frame/row_params.h"

// Everything a stream's frames share, prepared once: conversion table, coefficients, row widths.
struct plane_setup {
    y4m_format format;
    chroma_tables tables; // the to-host table (left empty for 8-bit samples, which use the formula)
    int16_t coef[8] = {};
    row_params params{};    // carries the packed stages' table
    mover_scale scale;      // what the movers read of the stream: the table above and the depth
    bool use_mmx = true;
    bool full = false;      // 4:4:4: the odd columns are real output
    int32_t n = 0;          // half width of the rows the host would see
    int32_t line_bytes = 0; // bytes of each of a workspace's two line buffers
    plane_movers movers{};  // the movers of the stages' form for this format, chosen once

    plane_setup() = default;
    // `scale` points into `tables`: a copy would point into the original.
    plane_setup(const plane_setup &) = delete;
    plane_setup &operator=(const plane_setup &) = delete;
};
