// The portable forms of the packed path's two host-row movers, which the stage table dispatches
// beside the arithmetic stages: whole-record copies between a pair of PIXEL_YC rows and a line of
// pair_sample records.
#pragma once

#include <cstdint>

#include "plugin/host_records.h"
#include "stages/packed.h"

// data[i] = the record of column 2i of `upper` and `lower`: (cr, cb, cr, cb), for i < n.
void gather_columns_mmx_c(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n);

// cb and cr of columns 2i (from even[i]) and 2i + 1 (from odd[i]) of rows `row` and `row + stride`,
// for i < n; luma and every other column stay untouched.
void scatter_chroma_mmx(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row, int32_t n);
