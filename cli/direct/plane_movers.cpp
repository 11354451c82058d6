#include "cli/direct/plane_movers.h"

#include <cstddef>

#include "cli/direct/x86/plane_movers_x86.h"

namespace {

template <bool wide>
inline uint32_t load_code(const uint8_t *p, size_t i)
{
    if constexpr (wide)
        return uint32_t{p[2 * i]} | uint32_t{p[2 * i + 1]} << 8;
    else
        return p[i];
}

template <bool wide>
inline int16_t to_host(const int16_t *lut, const uint8_t *p, size_t i)
{
    if constexpr (wide)
        return lut[load_code<true>(p, i)];
    else
        return chroma_to_host8_fast(static_cast<int32_t>(p[i]));
}

template <bool wide>
inline void store_host(uint8_t *p, size_t i, int16_t c, int bits)
{
    if constexpr (wide) {
        const uint32_t v = chroma_from_host_fast(c, bits);
        p[2 * i] = static_cast<uint8_t>(v);
        p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    } else {
        p[i] = static_cast<uint8_t>(chroma_from_host_fast(c, 8));
    }
}

// The portable movers for one sample size and column step (2 at 4:4:4, where the plane holds the
// odd columns too).
template <bool wide, size_t step>
struct portable {
    static void planes_to_records(const plane_setup &s, const uint8_t *u0, const uint8_t *v0, const uint8_t *u1,
                                  const uint8_t *v1, pair_sample *data, int32_t n)
    {
        const int16_t *lut = s.tables.to_host.data();
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            const size_t k = step * i;
            data[i] = pair_sample{{to_host<wide>(lut, v0, k), to_host<wide>(lut, u0, k), to_host<wide>(lut, v1, k),
                                   to_host<wide>(lut, u1, k)}};
        }
    }

    static void records_to_planes(const plane_setup &s, const pair_sample *even, const pair_sample *odd, uint8_t *u0,
                                  uint8_t *v0, uint8_t *u1, uint8_t *v1, int32_t n)
    {
        const int bits = s.format.bits;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            const size_t k = step * i;
            store_host<wide>(v0, k, even[i].w[0], bits);
            store_host<wide>(u0, k, even[i].w[1], bits);
            store_host<wide>(v1, k, even[i].w[2], bits);
            store_host<wide>(u1, k, even[i].w[3], bits);
            if constexpr (step == 2) {
                store_host<wide>(v0, k + 1, odd[i].w[0], bits);
                store_host<wide>(u0, k + 1, odd[i].w[1], bits);
                store_host<wide>(v1, k + 1, odd[i].w[2], bits);
                store_host<wide>(u1, k + 1, odd[i].w[3], bits);
            }
        }
    }

    static void plane_to_line(const plane_setup &s, const uint8_t *plane, int16_t *line, int32_t n)
    {
        const int16_t *lut = s.tables.to_host.data();
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
            line[i] = to_host<wide>(lut, plane, step * i);
    }

    static void line_to_plane(const plane_setup &s, const int16_t *line, uint8_t *plane, int32_t count)
    {
        const int bits = s.format.bits;
        for (size_t i = 0; i < static_cast<size_t>(count); ++i)
            store_host<wide>(plane, i, line[i], bits);
    }

    static constexpr plane_movers table = {planes_to_records, records_to_planes, plane_to_line, line_to_plane};
};

// The 8-bit, column-step-1 movers of vector form `isa`: its whole blocks, the portable form for
// the rest.
template <packed_isa isa>
struct vector8 {
    using rest = portable<false, 1>;
    static const vector_movers8 &v() { return *vector_movers8_for(isa); }

    static void planes_to_records(const plane_setup &s, const uint8_t *u0, const uint8_t *v0, const uint8_t *u1,
                                  const uint8_t *v1, pair_sample *data, int32_t n)
    {
        const int32_t k = v().planes_to_records8(u0, v0, u1, v1, data, n);
        rest::planes_to_records(s, u0 + k, v0 + k, u1 + k, v1 + k, data + k, n - k);
    }
    static void records_to_planes(const plane_setup &s, const pair_sample *even, const pair_sample *odd, uint8_t *u0,
                                  uint8_t *v0, uint8_t *u1, uint8_t *v1, int32_t n)
    {
        const int32_t k = v().records_to_planes8(even, u0, v0, u1, v1, n);
        rest::records_to_planes(s, even + k, odd, u0 + k, v0 + k, u1 + k, v1 + k, n - k);
    }
    static void plane_to_line(const plane_setup &s, const uint8_t *plane, int16_t *line, int32_t n)
    {
        const int32_t k = v().plane_to_line8(plane, line, n);
        rest::plane_to_line(s, plane + k, line + k, n - k);
    }
    static void line_to_plane(const plane_setup &s, const int16_t *line, uint8_t *plane, int32_t count)
    {
        const int32_t k = v().line_to_plane8(line, plane, count);
        rest::line_to_plane(s, line + k, plane + k, count - k);
    }
    static constexpr plane_movers table = {planes_to_records, records_to_planes, plane_to_line, line_to_plane};
};

// [wide][4:4:4]
const plane_movers *const portable_movers[2][2] = {
    {&portable<false, 1>::table, &portable<false, 2>::table},
    {&portable<true, 1>::table, &portable<true, 2>::table},
};

// The vector forms exist for 8-bit samples with a column step of 1, the command's common case.
const plane_movers *vector_plane_movers(packed_isa isa)
{
    if (!vector_movers8_for(isa))
        return nullptr;
    switch (isa) {
    case packed_isa_sse2:
        return &vector8<packed_isa_sse2>::table;
    case packed_isa_avx2:
        return &vector8<packed_isa_avx2>::table;
    case packed_isa_avx512:
        return &vector8<packed_isa_avx512>::table;
    default:
        return nullptr;
    }
}

// The movers of a form already known to run here.
const plane_movers *movers_of(packed_isa isa, const y4m_format &f)
{
    const bool wide = f.sample_bytes == 2, full = f.layout == y4m_444;
    const plane_movers *vector_form = wide || full ? nullptr : vector_plane_movers(isa);
    return vector_form ? vector_form : portable_movers[wide][full];
}

} // namespace

const plane_movers *plane_movers_for(packed_isa isa, const y4m_format &f)
{
    // Asking the CPU (CPUID, slow under a hypervisor) happens here, not per row.
    return packed_stages_for(isa) ? movers_of(isa, f) : nullptr;
}

const plane_movers &plane_movers_in_use(const y4m_format &f)
{
    return *movers_of(packed_isa_in_use(), f);
}

void round_trip_samples(const plane_setup &s, uint8_t *plane, int32_t from, int32_t to)
{
    const int16_t *lut = s.tables.to_host.data();
    const int bits = s.format.bits;
    for (size_t i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i) {
        if (s.format.sample_bytes == 2)
            store_host<true>(plane, i, to_host<true>(lut, plane, i), bits);
        else
            store_host<false>(plane, i, to_host<false>(lut, plane, i), bits);
    }
}
