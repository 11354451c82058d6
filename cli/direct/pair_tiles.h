// The tile schedule of the direct path's pass over a pair of rows (cli/direct/pair_pass.h),
// written once for every form; included inside the namespace of each form's pass, after
// pair_pass.h, with PASS_FN defined as the attributes of its functions there (a vector form's
// target, so that its stages inline into the schedule). (No include guard: each including
// namespace gets its own copy.)

// The tile schedule, the same for every form. K supplies the stages on a range [i0, i1) of one
// pass (a multiple of pair_tile long, but for the row's last tile):
//   K::in(p, i0, i1)               a[i] = forward rotation of the plane samples' record i
//   K::mix(p, i0, i1, dst, back)   dst[k] = a[i] with the cross-mixed quadrature response of a
//                                  (i = i0 + k), rotated back when `back`
//   K::low(p, i0, i1, dst)         dst[k] = half-band low-pass of b at i, rotated back
//   K::up(p, i0, i1, dst)          dst[k] = the interpolated record between c[i] and c[i + 1]
//   K::out(p, even, odd, i0, i1)   records even[k] (and odd[k] at 4:4:4) into the output planes
template <class K>
PASS_FN void run_pair_tiles(const pair_pass &p)
{
    const int32_t n = p.n;
    const int32_t tiles = (n + pair_tile - 1) / pair_tile;
    const bool low = p.params->mode_411, full = p.full;
    // The stages after the first, each a tile behind the one before: mix, then low, then up.
    const int32_t depth = 1 + (low ? 1 : 0) + (full ? 1 : 0);
    alignas(64) pair_sample even[pair_tile], odd[pair_tile];
    for (int32_t t = 0; t <= tiles + depth - 1; ++t) {
        int32_t k = t; // the tile of the stage at hand
        const auto range = [&](int32_t tile, int32_t &i0, int32_t &i1) {
            i0 = tile * pair_tile;
            i1 = i0 + pair_tile < n ? i0 + pair_tile : n;
            return tile >= 0 && tile < tiles;
        };
        int32_t i0, i1;
        if (range(k, i0, i1)) {
            K::in(p, i0, i1);
            if (k == 0)
                copy_left_guards(p.a);
            if (k == tiles - 1)
                copy_right_guards(p.a, n);
        }
        if (range(--k, i0, i1)) {
            if (!low && !full) {
                K::mix(p, i0, i1, even, true);
                K::out(p, even, nullptr, i0, i1);
            } else {
                pair_sample *line = low ? p.b : p.c;
                K::mix(p, i0, i1, line + i0, !low);
                if (k == 0)
                    mirror_left_guards(line);
                if (k == tiles - 1)
                    mirror_right_guards(line, n);
            }
        }
        if (low && range(--k, i0, i1)) {
            if (!full) {
                K::low(p, i0, i1, even);
                K::out(p, even, nullptr, i0, i1);
            } else {
                K::low(p, i0, i1, p.c + i0);
                if (k == 0)
                    mirror_left_guards(p.c);
                if (k == tiles - 1)
                    mirror_right_guards(p.c, n);
            }
        }
        if (full && range(--k, i0, i1)) {
            K::up(p, i0, i1, odd);
            K::out(p, p.c + i0, odd, i0, i1);
        }
    }
}

