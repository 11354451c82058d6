// The row-level filter shared by the host's frame procedure and the tests: it takes everything
// explicitly and keeps nothing between calls.
#pragma once

#include <cstdint>

#include "frame/row_params.h"
#include "plugin/host_records.h"

// Filters `rows` rows starting at `top` (row stride `stride` pixels, half width n). With use_mmx,
// rows go in pairs from the top through the packed path while two remain, then the MMX state is
// cleared once; any row left goes through the single-line path. line_a and line_b are two
// 16-byte-aligned buffers of `bytes` >= line_buffer_size(2n) bytes each.
void filter_rows(PIXEL_YC *top, int32_t stride, int32_t rows, int32_t n, bool use_mmx, uint8_t *line_a,
                 uint8_t *line_b, int32_t bytes, const row_params &p);
