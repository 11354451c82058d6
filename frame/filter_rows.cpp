#include "frame/filter_rows.h"

#include <cstddef>

#include "frame/pair_rows.h"
#include "frame/single_row.h"
#include "stages/rotate.h"

void filter_rows(PIXEL_YC *top, int32_t stride, int32_t rows, int32_t n, bool use_mmx, uint8_t *line_a,
                 uint8_t *line_b, int32_t bytes, const row_params &p)
{
    int32_t rows_left = rows;
    auto row_at = [&](int32_t r) { return top + static_cast<ptrdiff_t>(r) * stride; };

    if (use_mmx) {
        pair_sample *pa = reinterpret_cast<pair_sample *>(line_a);
        pair_sample *pb = reinterpret_cast<pair_sample *>(line_b);
        // A row with no column has nothing to gather or write back.
        for (; rows_left > 1; rows_left -= 2)
            if (n > 0)
                filter_row_pair(row_at(rows - rows_left), stride, n, pa, pb, p);
        // The packed stages may leave the MMX state in use: clear it once, before any float code.
        leave_mmx_state();
    }

    // The single-line path splits each buffer at its middle, as it was made.
    const line_halves h = split_line_buffers(line_a, line_b, bytes);
    for (; rows_left > 0; --rows_left)
        if (n > 0)
            filter_row(row_at(rows - rows_left), n, h, p);
}
