// The direct path's movers for 8-bit samples on every column step of 1 (4:2:0, 4:2:2, 4:1:1),
// written once over the vector operations of simd/x86/vec_*.h; included inside the namespace of
// one file per instruction set, after the instruction set's vec_NAME.h. Each kernel does the whole
// blocks of a row and returns how many samples that was; the movers at the end hand the rest to
// the portable form, and `init` puts them in place of the portable movers they replace.
//
// Every operation here works within 128-bit lanes, so each lane runs the same block of 16
// samples: lane k takes samples 16k .. 16k + 15 of a step, read and written as whole registers on
// the plane side and lane by lane (16 records or samples apart: "split", or four registers'
// lanes transposed into whole registers) on the record side.
// The arithmetic is the portable form's, exactly:
//   to the host:   ((C - 128) x 4681 + 164) >> 8   as PMADDWD of (C - 128, 1) with (4681, 164)
//   from the host: ((c x 7 + 14402) >> 7) + 16, clamped to 0..255   as PMADDWD of (c, 1) with
//                  (7, 14402), PSRAD, PACKSSDW (exact: the values fit), +16, PACKUSWB (the clamp)

#include "simd/x86/vec_common.h"

constexpr int32_t block = vec_bytes; // samples a step: 16 per 128-bit lane

// Words (C - 128) -> the host's scale, per word.
VEC_FN vec host_from_codes(vec words, vec one, vec coef)
{
    const vec y = v_sub16(words, v_set1_16(128));
    return v_packs32(v_srai32<8>(v_madd(v_unpacklo16(y, one), coef)), v_srai32<8>(v_madd(v_unpackhi16(y, one), coef)));
}

// Host words -> code values as words 0..255 (before the final saturating pack to bytes: values
// outside 0..255 are clamped there).
VEC_FN vec codes_from_host(vec c, vec one, vec coef)
{
    const vec w = v_packs32(v_srai32<7>(v_madd(v_unpacklo16(c, one), coef)), v_srai32<7>(v_madd(v_unpackhi16(c, one), coef)));
    return v_add16(w, v_set1_16(16));
}

// Sixteen bytes per lane of one plane row as host words: samples 0..7 (lo) and 8..15 (hi) of each lane.
VEC_FN void load_host(const uint8_t *p, vec one, vec coef, vec &lo, vec &hi)
{
    const vec b = v_load(p);
    lo = host_from_codes(v_unpacklo8(b, v_zero()), one, coef);
    hi = host_from_codes(v_unpackhi8(b, v_zero()), one, coef);
}

// Records of eight samples per lane: (v0, u0, v1, u1) interleaved into four registers of two
// records per lane each, stored at records 0, 2, 4, 6 of each lane's block.
VEC_FN void store_records(pair_sample *d, vec v0, vec u0, vec v1, vec u1)
{
    constexpr size_t lane = 16 * sizeof(pair_sample);
    const vec p = v_unpacklo16(v0, u0), q = v_unpackhi16(v0, u0);
    const vec p1 = v_unpacklo16(v1, u1), q1 = v_unpackhi16(v1, u1);
    v_store_lanes4(d, lane, v_unpacklo32(p, p1), v_unpackhi32(p, p1), v_unpacklo32(q, q1), v_unpackhi32(q, q1));
}

VEC_EXPORT int32_t planes_to_records8(const uint8_t *u0, const uint8_t *v0, const uint8_t *u1, const uint8_t *v1,
                                      pair_sample *data, int32_t n)
{
    const vec one = v_set1_16(1), coef = word_pair(4681, 164);
    int32_t i = 0;
    for (; n - i >= block; i += block) {
        vec v0l, v0h, u0l, u0h, v1l, v1h, u1l, u1h;
        load_host(v0 + i, one, coef, v0l, v0h);
        load_host(u0 + i, one, coef, u0l, u0h);
        load_host(v1 + i, one, coef, v1l, v1h);
        load_host(u1 + i, one, coef, u1l, u1h);
        store_records(data + i, v0l, u0l, v1l, u1l);
        store_records(data + i + 8, v0h, u0h, v1h, u1h);
    }
    return i;
}

// One byte of every record dword, at bit `shift`, as a dword.
template <int shift>
VEC_FN vec byte_of(vec b, vec low_byte)
{
    return v_and(v_srli32<shift>(b), low_byte);
}

// Four registers of four records per lane, as bytes (v0, u0, v1, u1): the four rows' sixteen
// samples per lane, stored whole.
VEC_FN void store_rows(vec b0, vec b1, vec b2, vec b3, uint8_t *u0, uint8_t *v0, uint8_t *u1, uint8_t *v1)
{
    const vec m = v_set1_32(0xff);
    v_store(v0, v_packus16(v_packs32(byte_of<0>(b0, m), byte_of<0>(b1, m)), v_packs32(byte_of<0>(b2, m), byte_of<0>(b3, m))));
    v_store(u0, v_packus16(v_packs32(byte_of<8>(b0, m), byte_of<8>(b1, m)), v_packs32(byte_of<8>(b2, m), byte_of<8>(b3, m))));
    v_store(v1, v_packus16(v_packs32(byte_of<16>(b0, m), byte_of<16>(b1, m)), v_packs32(byte_of<16>(b2, m), byte_of<16>(b3, m))));
    v_store(u1, v_packus16(v_packs32(byte_of<24>(b0, m), byte_of<24>(b1, m)), v_packs32(byte_of<24>(b2, m), byte_of<24>(b3, m))));
}

VEC_EXPORT int32_t records_to_planes8(const pair_sample *even, uint8_t *u0, uint8_t *v0, uint8_t *u1, uint8_t *v1,
                                      int32_t n)
{
    constexpr size_t lane = 16 * sizeof(pair_sample);
    const vec one = v_set1_16(1), coef = word_pair(7, 14402);
    int32_t i = 0;
    for (; n - i >= block; i += block) {
        vec c[8];
        v_load_lanes4(even + i, lane, c[0], c[1], c[2], c[3]);
        v_load_lanes4(even + i + 8, lane, c[4], c[5], c[6], c[7]);
        for (vec &k : c)
            k = codes_from_host(k, one, coef);
        const vec b0 = v_packus16(c[0], c[1]), b1 = v_packus16(c[2], c[3]);
        const vec b2 = v_packus16(c[4], c[5]), b3 = v_packus16(c[6], c[7]);
        store_rows(b0, b1, b2, b3, u0 + i, v0 + i, u1 + i, v1 + i);
    }
    return i;
}

VEC_EXPORT int32_t plane_to_line8(const uint8_t *plane, int16_t *line, int32_t n)
{
    constexpr size_t lane = 16 * sizeof(int16_t);
    const vec one = v_set1_16(1), coef = word_pair(4681, 164);
    int32_t i = 0;
    for (; n - i >= block; i += block) {
        vec lo, hi;
        load_host(plane + i, one, coef, lo, hi);
        v_store_split(line + i, lane, lo);
        v_store_split(line + i + 8, lane, hi);
    }
    return i;
}

VEC_EXPORT int32_t line_to_plane8(const int16_t *line, uint8_t *plane, int32_t count)
{
    constexpr size_t lane = 16 * sizeof(int16_t);
    const vec one = v_set1_16(1), coef = word_pair(7, 14402);
    int32_t i = 0;
    for (; count - i >= block; i += block) {
        const vec lo = codes_from_host(v_load_split(line + i, lane), one, coef);
        const vec hi = codes_from_host(v_load_split(line + i + 8, lane), one, coef);
        v_store(plane + i, v_packus16(lo, hi));
    }
    return i;
}

// The movers whole: this form's blocks, then the portable form for the rest of the row.
using rest = portable_movers<false, 1>;

void planes_to_records(const mover_scale &s, const uint8_t *u0, const uint8_t *v0, const uint8_t *u1,
                       const uint8_t *v1, pair_sample *data, int32_t n)
{
    const int32_t k = planes_to_records8(u0, v0, u1, v1, data, n);
    rest::planes_to_records(s, u0 + k, v0 + k, u1 + k, v1 + k, data + k, n - k);
}

void records_to_planes(const mover_scale &s, const pair_sample *even, const pair_sample *odd, uint8_t *u0,
                       uint8_t *v0, uint8_t *u1, uint8_t *v1, int32_t n)
{
    const int32_t k = records_to_planes8(even, u0, v0, u1, v1, n);
    rest::records_to_planes(s, even + k, odd, u0 + k, v0 + k, u1 + k, v1 + k, n - k);
}

void plane_to_line(const mover_scale &s, const uint8_t *plane, int16_t *line, int32_t n)
{
    const int32_t k = plane_to_line8(plane, line, n);
    rest::plane_to_line(s, plane + k, line + k, n - k);
}

void line_to_plane(const mover_scale &s, const int16_t *line, uint8_t *plane, int32_t count)
{
    const int32_t k = line_to_plane8(line, plane, count);
    rest::line_to_plane(s, line + k, plane + k, count - k);
}

// This form's movers for format f in place of the portable ones: for 8-bit samples, the line's
// write-back at every layout (it writes `count` samples side by side at 4:4:4 too), the others
// where a plane holds only the even columns.
void init(plane_movers &m, const y4m_format &f)
{
    if (f.sample_bytes != 1)
        return;
    m.line_to_plane = line_to_plane;
    if (f.layout == y4m_444)
        return;
    m.planes_to_records = planes_to_records;
    m.records_to_planes = records_to_planes;
    m.plane_to_line = plane_to_line;
}
