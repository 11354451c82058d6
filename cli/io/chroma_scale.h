// Chroma samples of a Y4M stream to the host's 16-bit scale and back.
//
// 8 bits use the host's own formulas:
//   c48 = ((C - 128) x 4681 + 164) >> 8
//   C   = (((c48 + 2048) x 7 + 66) >> 7) + 16, clamped to 0..255
// b bits other than 8 (s = 2^(b-8); 112 s code values span 2048 units), exact rounding, halves up:
//   c48 = floor(((C - 128 s) x 4096 + 112 s) / (224 s))
//   C   = floor((c48 x 112 s + 1024) / 2048) + 128 s, clamped to 0..2^b - 1
// Every function is defined for every int32 input (no overflow, no undefined shift); results on
// the host's scale are clamped to -32768..32767, which no valid code value reaches.
#pragma once

#include <cstdint>
#include <vector>

// Bit depths a stream may carry.
constexpr int chroma_min_bits = 8;
constexpr int chroma_max_bits = 16;

int16_t chroma_to_host8(int32_t c);
int32_t chroma_from_host8(int32_t c48);
// `bits` in 8..16; 8 uses the host's formulas above.
int16_t chroma_to_host(int32_t c, int bits);
int32_t chroma_from_host(int32_t c48, int bits);

// chroma_to_host8 for a code value 0..255, as plain arithmetic (an arithmetic shift is the floor
// division by 256 here), for the per-row loops.
inline int16_t chroma_to_host8_fast(int32_t c)
{
    return static_cast<int16_t>(((c - 128) * 4681 + 164) >> 8);
}

// chroma_from_host for a host sample (int16 range) without branches, for the per-row loops:
// every divisor is a power of two, so floor division is an arithmetic shift.
inline uint32_t chroma_from_host_fast(int32_t c48, int bits)
{
    int32_t v;
    if (bits == 8) {
        v = (((c48 + 2048) * 7 + 66) >> 7) + 16;
    } else {
        const int32_t s = int32_t{1} << (bits - 8);
        v = ((c48 * 112 * s + 1024) >> 11) + 128 * s;
    }
    const int32_t top = (int32_t{1} << bits) - 1;
    v = v > 0 ? v : 0; // written as two selects so that compilers use conditional moves
    v = v < top ? v : top;
    return static_cast<uint32_t>(v);
}

// The lookup table of one run: 2^16 entries, indexed by any 16-bit code value (values past
// 2^b - 1 only occur in damaged streams and are converted by the same formula).
struct chroma_tables {
    int bits = 8;
    std::vector<int16_t> to_host;
};
void build_chroma_tables(chroma_tables &t, int bits);
