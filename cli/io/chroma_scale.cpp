/*
 * Converts chroma code values to and from the host's 16-bit scale in 64-bit integers, where
 * products of any int32 input fit; depths outside the supported range are clamped first, and the
 * table is filled through the same scalar conversion.
 */
#include "cli/io/chroma_scale.h"

#include <algorithm>

namespace {

// Floor division for a positive divisor, negative numerators included.
int64_t floor_div(int64_t a, int64_t b)
{
    // Division truncates toward zero, so a negative inexact quotient is one too high: -7 / 2 gives
    // -3, corrected to -4.
    int64_t q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

int valid_bits(int bits) { return std::clamp(bits, chroma_min_bits, chroma_max_bits); }

} // namespace

int16_t chroma_to_host8(int32_t c)
{
    // Arithmetic shift of a possibly negative value: floor division by 256.
    return clamp16(floor_div((int64_t{c} - 128) * 4681 + 164, 256));
}

int32_t chroma_from_host8(int32_t c48)
{
    const int64_t v = floor_div((int64_t{c48} + 2048) * 7 + 66, 128) + 16;
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
}

int16_t chroma_to_host(int32_t c, int bits)
{
    bits = valid_bits(bits);
    if (bits == 8)
        return chroma_to_host8(c);
    const int64_t s = int64_t{1} << (bits - 8);
    // Adding half the divisor rounds to nearest: at 10 bits s is 4, and code 513 gives (4096 +
    // 448) / 896, floored to 5.
    return clamp16(floor_div((int64_t{c} - 128 * s) * 4096 + 112 * s, 224 * s));
}

int32_t chroma_from_host(int32_t c48, int bits)
{
    bits = valid_bits(bits);
    if (bits == 8)
        return chroma_from_host8(c48);
    const int64_t s = int64_t{1} << (bits - 8);
    const int64_t v = floor_div(int64_t{c48} * 112 * s + 1024, 2048) + 128 * s;
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, (int64_t{1} << bits) - 1));
}

void build_chroma_tables(chroma_tables &t, int bits)
{
    t.bits = valid_bits(bits);
    t.to_host.resize(65536);
    for (int32_t c = 0; c < 65536; ++c)
        t.to_host[static_cast<size_t>(c)] = chroma_to_host(c, t.bits);
}
