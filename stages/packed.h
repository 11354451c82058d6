// The packed record of the two-row path and the lane arithmetic that every packed form shares.
//
// A pair_sample holds one even column of two adjacent rows: (cr, cb) of the upper row, then
// (cr, cb) of the lower row. Words 0 and 2 are Cr-side, words 1 and 3 Cb-side. The packed stages
// compute the single-line formulas per word, but keep every 16-bit intermediate within
// -32768..32767 by saturation; the helpers below are that arithmetic, stated once.
#pragma once

#include <cstdint>

struct pair_sample {
    int16_t w[4];
};
static_assert(sizeof(pair_sample) == 8, "pair_sample is four int16 words");

// Signed saturation to 16 bits (PACKSSDW, and the result of PADDSW/PSUBSW).
inline int16_t sat16(int32_t v)
{
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
inline int16_t adds16(int16_t a, int16_t b) { return sat16(int32_t{a} + b); }
inline int16_t subs16(int16_t a, int16_t b) { return sat16(int32_t{a} - b); }

// 32-bit lane addition as the vector units do it: two's-complement wrap-around.
inline int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// PMADDWD on one pair of words: a0*b0 + a1*b1, each product exact, the sum wrapping in 32 bits
// (it wraps only for -32768 * -32768 twice).
inline int32_t madd16(int16_t a0, int16_t a1, int16_t b0, int16_t b1)
{
    return add32(int32_t{a0} * b0, int32_t{a1} * b1);
}
