#include "stages/pair_movers.h"

#include <cstddef>
#include <cstring>

void gather_columns_mmx_c(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const PIXEL_YC &u = upper[2 * i], &l = lower[2 * i];
        data[i] = pair_sample{{u.cr, u.cb, l.cr, l.cb}};
    }
}

// Writes cb and cr of one pixel from one row's half of a record, (cr, cb) at words `half`,
// `half + 1`: a single 4-byte copy that covers the two words and nothing else, so luma is never
// written.
static inline void store_chroma(PIXEL_YC *px, const pair_sample &r, int half)
{
    const int16_t cb_cr[2] = {r.w[half + 1], r.w[half]};
    std::memcpy(&px->cb, cb_cr, sizeof cb_cr);
}

void scatter_chroma_mmx(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row, int32_t n)
{
    static_assert(offsetof(PIXEL_YC, cr) == offsetof(PIXEL_YC, cb) + 2, "cb and cr are adjacent");
    PIXEL_YC *lower = row + stride;
    for (int32_t i = 0; i < n; ++i) {
        store_chroma(row + 2 * i, even[i], 0);
        store_chroma(row + 2 * i + 1, odd[i], 0);
        store_chroma(lower + 2 * i, even[i], 2);
        store_chroma(lower + 2 * i + 1, odd[i], 2);
    }
}
