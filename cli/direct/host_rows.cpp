/*
 * Moves one row of chroma between separate U and V planes and a row of PIXEL_YC pixels, in either
 * direction. Sample size and layout pick a template instance, so the loops themselves hold no
 * format tests. At 4:4:4 each column carries a sample; in the other layouts sample i sits in
 * column 2i.
 */
#include "cli/direct/host_rows.h"

#include <algorithm>

#include "cli/direct/portable_movers.h"

int32_t yc_row_width(const y4m_format &f)
{
    // Twice the chroma width, not f.width, so that each sample has an even column and an odd one
    // after it: 3 samples give 6 columns, with samples at 0, 2 and 4.
    return f.layout == y4m_444 ? f.width : 2 * f.chroma_width;
}

namespace {

// The conversions for one sample size and column step (in the host row), through the portable
// movers' own reads and writes of a sample, so that both sides agree by construction.
template <bool wide, size_t step>
void to_yc(const int16_t *to_host, const uint8_t *u, const uint8_t *v, PIXEL_YC *row, size_t count)
{
    using m = portable_movers<wide, 1>;
    for (size_t i = 0; i < count; ++i) {
        PIXEL_YC &p = row[i * step];
        p.cb = m::to_host(to_host, u, i);
        p.cr = m::to_host(to_host, v, i);
    }
}

// With step 2 the odd columns are skipped, so whatever they hold is dropped.
template <bool wide, size_t step>
void from_yc(const PIXEL_YC *row, uint8_t *u, uint8_t *v, size_t count, int bits)
{
    using m = portable_movers<wide, 1>;
    for (size_t i = 0; i < count; ++i) {
        const PIXEL_YC &p = row[i * step];
        m::store_host(u, i, p.cb, bits);
        m::store_host(v, i, p.cr, bits);
    }
}

} // namespace

void chroma_row_to_yc(const y4m_format &f, const chroma_tables &t, const uint8_t *u_plane, const uint8_t *v_plane,
                      int32_t r, PIXEL_YC *row)
{
    // Must come before the conversion, which sets only cb and cr, and at step 2 only in even
    // columns; the rest would keep stale values.
    std::fill(row, row + yc_row_width(f), PIXEL_YC{0, 0, 0});
    const size_t row_bytes = static_cast<size_t>(f.chroma_width) * f.sample_bytes;
    const uint8_t *u = u_plane + static_cast<size_t>(r) * row_bytes;
    const uint8_t *v = v_plane + static_cast<size_t>(r) * row_bytes;
    const size_t count = static_cast<size_t>(f.chroma_width);
    const int16_t *lut = t.to_host.data();
    const bool full = f.layout == y4m_444;
    if (f.sample_bytes == 2)
        full ? to_yc<true, 1>(lut, u, v, row, count) : to_yc<true, 2>(lut, u, v, row, count);
    else
        full ? to_yc<false, 1>(lut, u, v, row, count) : to_yc<false, 2>(lut, u, v, row, count);
}

void yc_row_to_chroma(const y4m_format &f, const PIXEL_YC *row, uint8_t *u_plane, uint8_t *v_plane, int32_t r)
{
    const size_t row_bytes = static_cast<size_t>(f.chroma_width) * f.sample_bytes;
    uint8_t *u = u_plane + static_cast<size_t>(r) * row_bytes;
    uint8_t *v = v_plane + static_cast<size_t>(r) * row_bytes;
    const size_t count = static_cast<size_t>(f.chroma_width);
    const bool full = f.layout == y4m_444;
    if (f.sample_bytes == 2)
        full ? from_yc<true, 1>(row, u, v, count, f.bits) : from_yc<true, 2>(row, u, v, count, f.bits);
    else
        full ? from_yc<false, 1>(row, u, v, count, 8) : from_yc<false, 2>(row, u, v, count, 8);
}
