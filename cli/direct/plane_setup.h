// What the direct path's frames share, prepared once per stream: the record that both the frame
// walk (frame_planes) and the data movers (plane_movers) read, with the movers chosen for the
// stream's format and the form in use.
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
    row_params params{};
    bool use_mmx = true;
    bool full = false;      // 4:4:4: the odd columns are real output
    int32_t n = 0;          // half width of the rows the host would see
    int32_t line_bytes = 0; // bytes of each of a workspace's two line buffers
    plane_movers movers{};  // the movers of the form in use for this format, chosen once
};
