// The quadrature (Hilbert-like) filter: an antisymmetric 23-tap FIR in Q15 that shifts every
// frequency component by a quarter period.
#pragma once

#include <cstdint>

#include "stages/packed.h"

// Weights h(k) of x[i+k] - x[i-k] for k = 1, 3, 5, 7, 9, 11.
inline constexpr int32_t quad_fir_taps[6] = {19316, 2981, -769, -1455, -930, -281};

// src points at data sample 0; reads src[-11] .. src[count+10]; writes dst[0] .. dst[count-1].
void quad_fir(const int16_t *src, int16_t *dst, int32_t count);

// Packed form on records: differences and results saturate to 16 bits.
void quad_fir_mmx_c(const pair_sample *src, pair_sample *dst, int32_t count);
