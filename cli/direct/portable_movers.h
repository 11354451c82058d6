// The portable movers for one sample size and column step, in a header so that every form's
// movers can finish a row with them: a vector form does its whole blocks and hands the rest of the
// row to these, as the packed stages hand theirs to the portable stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/direct/plane_movers.h"
#include "cli/io/chroma_scale.h"
#include "stages/packed.h"

// Samples of 2 bytes (little-endian) when `wide`, else of 1; a column step of 2 at 4:4:4, where the
// plane holds the odd columns too, else of 1.
template <bool wide, size_t step>
struct portable_movers {
    static uint32_t load_code(const uint8_t *p, size_t i)
    {
        if constexpr (wide)
            return uint32_t{p[2 * i]} | uint32_t{p[2 * i + 1]} << 8;
        else
            return p[i];
    }

    static int16_t to_host(const int16_t *lut, const uint8_t *p, size_t i)
    {
        if constexpr (wide)
            return lut[load_code(p, i)];
        else
            return chroma_to_host8_fast(static_cast<int32_t>(p[i]));
    }

    static void store_host(uint8_t *p, size_t i, int16_t c, int bits)
    {
        if constexpr (wide) {
            const uint32_t v = chroma_from_host_fast(c, bits);
            p[2 * i] = static_cast<uint8_t>(v);
            p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        } else {
            p[i] = static_cast<uint8_t>(chroma_from_host_fast(c, 8));
        }
    }

    static void planes_to_records(const mover_scale &s, const uint8_t *u0, const uint8_t *v0, const uint8_t *u1,
                                  const uint8_t *v1, pair_sample *data, int32_t n)
    {
        const int16_t *lut = s.to_host;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            const size_t k = step * i;
            data[i] = pair_sample{{to_host(lut, v0, k), to_host(lut, u0, k), to_host(lut, v1, k), to_host(lut, u1, k)}};
        }
    }

    static void records_to_planes(const mover_scale &s, const pair_sample *even, const pair_sample *odd, uint8_t *u0,
                                  uint8_t *v0, uint8_t *u1, uint8_t *v1, int32_t n)
    {
        const int bits = s.bits;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            const size_t k = step * i;
            store_host(v0, k, even[i].w[0], bits);
            store_host(u0, k, even[i].w[1], bits);
            store_host(v1, k, even[i].w[2], bits);
            store_host(u1, k, even[i].w[3], bits);
            if constexpr (step == 2) {
                store_host(v0, k + 1, odd[i].w[0], bits);
                store_host(u0, k + 1, odd[i].w[1], bits);
                store_host(v1, k + 1, odd[i].w[2], bits);
                store_host(u1, k + 1, odd[i].w[3], bits);
            }
        }
    }

    static void plane_to_line(const mover_scale &s, const uint8_t *plane, int16_t *line, int32_t n)
    {
        const int16_t *lut = s.to_host;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
            line[i] = to_host(lut, plane, step * i);
    }

    static void line_to_plane(const mover_scale &s, const int16_t *line, uint8_t *plane, int32_t count)
    {
        const int bits = s.bits;
        for (size_t i = 0; i < static_cast<size_t>(count); ++i)
            store_host(plane, i, line[i], bits);
    }
};
