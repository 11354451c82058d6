// The packed stages: one table of function pointers per form of simd/forms.h, each a constant.
// Whoever runs the stages chooses a table once and passes it down with the rows' parameters (the
// host's frame procedure takes the widest form the CPU runs, the command the one --cpu names).
#pragma once

#include <cstdint>

#include "plugin/host_records.h"
#include "simd/forms.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/packed.h"
#include "stages/pair_movers.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"

typedef void (*rotate_mmx_fn)(const int16_t *block, pair_sample *records, int32_t count);
typedef void (*filter_mmx_fn)(const pair_sample *src, pair_sample *dst, int32_t count);
typedef void (*mix_mmx_fn)(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                           int32_t strength1, int32_t noise);
// The data records of a gather: data[i] = (cr, cb of upper[2i], cr, cb of lower[2i]) for i < n.
typedef void (*gather_mmx_fn)(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n);
// The write-back: cb and cr of columns 2i (from even[i]) and 2i + 1 (from odd[i]) of rows `row`
// and `row + stride`, for i < n; luma and every other column stay untouched.
typedef void (*scatter_mmx_fn)(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row,
                               int32_t n);

struct packed_stage_table {
    packed_isa isa;
    const char *isa_name;
    rotate_mmx_fn rotate_chroma_mmx;
    filter_mmx_fn quad_fir_mmx;
    mix_mmx_fn cross_mix_mmx;
    filter_mmx_fn halfband_lpf_mmx;
    filter_mmx_fn upsample_4tap_mmx;
    gather_mmx_fn gather_columns_mmx;
    scatter_mmx_fn scatter_chroma_mmx;
};

// The portable form: the definition every other form is held to, and the table each of them starts
// from (a form replaces the functions it has and keeps the portable ones for the rest).
inline constexpr packed_stage_table packed_portable_table = {
    packed_isa_portable, packed_isa_names[packed_isa_portable], rotate_chroma_mmx_c, quad_fir_mmx_c,
    cross_mix_mmx_c,     halfband_lpf_mmx_c,  upsample_4tap_mmx_c, gather_columns_mmx_c, scatter_chroma_mmx,
};

// The table of each listed form, defined (as a constant: no code runs at load) by its file,
// stages/x86/NAME.cpp. The dispatch refers only to the forms this build offers.
#define VELMADRA2_FORM_TABLE(name, built, needs) extern const packed_stage_table packed_stages_##name;
VELMADRA2_FORMS(VELMADRA2_FORM_TABLE)
#undef VELMADRA2_FORM_TABLE

// The table of one form, or null when this build or this CPU lacks it.
const packed_stage_table *packed_stages_for(packed_isa isa);

// The table of the widest form this build carries and this CPU (and, for AVX2 and AVX-512, its
// operating system) can run, from CPUID and XGETBV. The host's frame procedure asks for it every
// frame, so the answer is found on the first call and kept; nothing runs at load. Safe to call from
// several threads.
const packed_stage_table &best_packed_stages();
