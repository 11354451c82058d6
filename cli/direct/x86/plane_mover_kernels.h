// The direct path's movers for samples of 8 and of 9 to 16 bits on every column step of 1 (4:2:0,
// 4:2:2, 4:1:1), written once over the vector operations of simd/x86/vec_*.h; included inside the namespace of
// one file per instruction set, after the instruction set's vec_NAME.h. Each kernel does the whole
// blocks of a row and returns how many samples that was; the movers at the end hand the rest to
// the portable form, and `init` puts them in place of the portable movers they replace.
//
// Every operation here works within 128-bit lanes, so each lane runs the same block of 16
// samples: lane k takes samples 16k .. 16k + 15 of a step, read and written as whole registers on
// the plane side and lane by lane (16 records or samples apart: "split", or four registers'
// lanes transposed into whole registers) on the record side.
// The arithmetic gives the portable form's values, exactly:
//   8 bits to the host:   ((C - 128) x 4681 + 164) >> 8, which is the high word of
//                         (256 (C - 128) + 9) x 4681 for every C: one PMULHW
//   8 bits from the host: ((c x 7 + 14402) >> 7) + 16, clamped to 0..255: c first clamped to
//                         -2400..2400 (beyond, the code is past 0 or 255 either way), then
//                         PMULLW, +14402, PSRAW, +16 in words and PACKUSWB for the clamp
//   b bits to the host:   floor(((C - 128 s) x 4096 + 112 s) / (224 s)), which is
//                         floor((C x 2^(16-b) + 13) / 14) - 2341 for every C below 2^b: PMULLW by
//                         2^(16-b), PAVGW with 0 and +6 for the halved numerator (at most 32774),
//                         PMULHUW by 37450 and a shift by 2 for the division by 7 (exact below
//                         43690); a block with a code past 2^b - 1 (a damaged stream) is left to
//                         the portable form, which looks it up
//   b bits from the host: ((c x 112 s + 1024) >> 11) + 128 s, clamped to 0..2^b - 1   as PMADDWD
//                         of (c, 1) with (112 s, 1024), PSRAD, less 32768 and PACKSSDW (the clamp
//                         at 0 and 65535, exact), PMINSW with 2^b - 1 - 32768, and the 32768 back

#include "simd/x86/vec_common.h"

constexpr int32_t block = vec_bytes; // samples a step: 16 per 128-bit lane

// Bytes C (0..255) -> the host's scale, per word: with C - 128 as a signed byte (C xor 0x80) in
// a word's high byte and 9 in its low one, PMULHW by 4681 gives ((256 (C - 128) + 9) x 4681) >> 16,
// which is ((C - 128) x 4681 + 164) >> 8 for every C (9 is the one low byte for which that holds
// for all 256 codes; the movers' test checks each). One multiply where the formula takes two.
VEC_FN vec host_from_code_words(vec words) { return v_mulhi16(words, v_set1_16(4681)); }

// Host words -> code values as words (before the final saturating pack to bytes, which clamps them
// to 0..255): ((c + 2048) x 7 + 66) >> 7) + 16 is (7c + 16450) >> 7, which is 7z >> 7 for
// z = c + 2350. Host values below -2350 give codes below 0, so z is floored at 0 (c as an unsigned
// word offset by 32768, less 32768 - 2350, saturated); past 2400 the codes pass 255 however far
// they go and the pack clamps them. 7z >> 7 is the high word of z x 3584 (7 x 512), at most 1920
// for z up to 35117. Three steps where a clamp at both ends, a multiply, an add and a shift took five.
VEC_FN vec codes_from_host(vec c)
{
    const vec z = v_subs_u16(v_xor(c, v_set1_16(static_cast<int16_t>(0x8000))), v_set1_16(32768 - 2350));
    return v_mulhi_u16(z, v_set1_16(7 * 512));
}

// Sixteen bytes per lane of one plane row as host words: samples 0..7 (lo) and 8..15 (hi) of each lane.
VEC_FN void load_host(const uint8_t *p, vec &lo, vec &hi)
{
    const vec b = v_xor(v_load(p), v_set1_16(static_cast<int16_t>(0x8080)));
    const vec nines = v_set1_16(0x0909);
    lo = host_from_code_words(v_unpacklo8(nines, b));
    hi = host_from_code_words(v_unpackhi8(nines, b));
}

// What the conversions of b-bit samples need, made once per call.
struct wide_vecs {
    vec scale_up;  // 2^(16-b)
    vec past_top;  // the bits of a word past 2^b - 1
    vec one, coef; // the write-back's PMADDWD: (c, 1) with (112 s, 1024)
    vec bias;      // 128 s - 32768, in every dword
    vec top;       // 2^b - 1 - 32768
};
VEC_FN wide_vecs wide_constants(int bits)
{
    const int32_t s = int32_t{1} << (bits - 8), top = (int32_t{1} << bits) - 1;
    return {v_set1_16(static_cast<int16_t>(1 << (16 - bits))), v_set1_16(static_cast<int16_t>(~top)),
            v_set1_16(1), word_pair(112 * s, 1024), v_set1_32(128 * s - 32768),
            v_set1_16(static_cast<int16_t>(top - 32768))};
}

// Words C (0 .. 2^b - 1) -> the host's scale, per word.
VEC_FN vec host_from_wide_codes(vec c, const wide_vecs &k)
{
    const vec y = v_mullo16(c, k.scale_up);
    const vec halved = v_add16(v_avg_u16(y, v_zero()), v_set1_16(6));
    const vec sevenths = v_srli16<2>(v_mulhi_u16(halved, v_set1_16(static_cast<int16_t>(37450))));
    return v_sub16(sevenths, v_set1_16(2341));
}

// Host words -> b-bit code values less 32768, clamped (see above).
VEC_FN vec biased_wide_codes(vec c, const wide_vecs &k)
{
    const vec lo = v_add32(v_srai32<11>(v_madd(v_unpacklo16(c, k.one), k.coef)), k.bias);
    const vec hi = v_add32(v_srai32<11>(v_madd(v_unpackhi16(c, k.one), k.coef)), k.bias);
    return v_min16(v_packs32(lo, hi), k.top);
}

// What the records get on their way to memory: nothing here; the direct path's pass rotates them
// there (a transform of each record alone, so the lanes' order does not matter to it).
struct records_as_they_are {
    VEC_METHOD vec operator()(vec w) const { return w; }
};

// Records of eight samples per lane: (v0, u0, v1, u1) interleaved into four registers of two
// records per lane each, through `f`, stored at records 0, 2, 4, 6 of each lane's block.
template <class F>
VEC_FN void store_records(pair_sample *d, vec v0, vec u0, vec v1, vec u1, const F &f)
{
    constexpr size_t lane = 16 * sizeof(pair_sample);
    const vec p = v_unpacklo16(v0, u0), q = v_unpackhi16(v0, u0);
    const vec p1 = v_unpacklo16(v1, u1), q1 = v_unpackhi16(v1, u1);
    v_store_lanes4(d, lane, f(v_unpacklo32(p, p1)), f(v_unpackhi32(p, p1)), f(v_unpacklo32(q, q1)),
                   f(v_unpackhi32(q, q1)));
}

template <class F>
VEC_FN int32_t planes_to_records8_as(const uint8_t *u0, const uint8_t *v0, const uint8_t *u1, const uint8_t *v1,
                                     pair_sample *data, int32_t n, const F &f)
{
    int32_t i = 0;
    for (; n - i >= block; i += block) {
        vec v0l, v0h, u0l, u0h, v1l, v1h, u1l, u1h;
        load_host(v0 + i, v0l, v0h);
        load_host(u0 + i, u0l, u0h);
        load_host(v1 + i, v1l, v1h);
        load_host(u1 + i, u1l, u1h);
        store_records(data + i, v0l, u0l, v1l, u1l, f);
        store_records(data + i + 8, v0h, u0h, v1h, u1h, f);
    }
    return i;
}
VEC_EXPORT int32_t planes_to_records8(const uint8_t *u0, const uint8_t *v0, const uint8_t *u1, const uint8_t *v1,
                                      pair_sample *data, int32_t n)
{
    return planes_to_records8_as(u0, v0, u1, v1, data, n, records_as_they_are{});
}

// The same for b-bit samples (2 bytes, little-endian): sixteen samples per lane of each row, read
// lane by lane. Stops before a block with a code past 2^b - 1.
template <class F>
VEC_FN int32_t planes_to_records16_as(const uint8_t *u0, const uint8_t *v0, const uint8_t *u1, const uint8_t *v1,
                                      pair_sample *data, int32_t n, int bits, const F &f)
{
    constexpr size_t lane = 32; // bytes of sixteen samples
    const wide_vecs k = wide_constants(bits);
    int32_t i = 0;
    for (; n - i >= block; i += block) {
        const size_t at = 2 * static_cast<size_t>(i);
        const vec c[8] = {v_load_split(v0 + at, lane), v_load_split(v0 + at + 16, lane),
                          v_load_split(u0 + at, lane), v_load_split(u0 + at + 16, lane),
                          v_load_split(v1 + at, lane), v_load_split(v1 + at + 16, lane),
                          v_load_split(u1 + at, lane), v_load_split(u1 + at + 16, lane)};
        const vec any = v_or(v_or(v_or(c[0], c[1]), v_or(c[2], c[3])), v_or(v_or(c[4], c[5]), v_or(c[6], c[7])));
        if (!v_all_zero(v_and(any, k.past_top)))
            break;
        vec h[8];
        for (int j = 0; j < 8; ++j)
            h[j] = host_from_wide_codes(c[j], k);
        store_records(data + i, h[0], h[2], h[4], h[6], f);
        store_records(data + i + 8, h[1], h[3], h[5], h[7], f);
    }
    return i;
}
VEC_EXPORT int32_t planes_to_records16(const uint8_t *u0, const uint8_t *v0, const uint8_t *u1, const uint8_t *v1,
                                       pair_sample *data, int32_t n, int bits)
{
    return planes_to_records16_as(u0, v0, u1, v1, data, n, bits, records_as_they_are{});
}

// Four registers of four records per lane, as bytes (v0, u0, v1, u1): the four rows' sixteen
// samples per lane, stored whole. Register j holds records 4j .. 4j + 3 of each lane; four rounds
// of interleaving the bytes of registers 0 and 2 and of 1 and 3 leave in register c byte c of all
// sixteen records, in order (unpacks only, which every port runs).
VEC_FN void store_rows(vec b0, vec b1, vec b2, vec b3, uint8_t *u0, uint8_t *v0, uint8_t *u1, uint8_t *v1)
{
    for (int round = 0; round < 4; ++round) {
        const vec l0 = v_unpacklo8(b0, b2), h0 = v_unpackhi8(b0, b2);
        const vec l1 = v_unpacklo8(b1, b3), h1 = v_unpackhi8(b1, b3);
        b0 = l0, b1 = h0, b2 = l1, b3 = h1;
    }
    v_store(v0, b0);
    v_store(u0, b1);
    v_store(v1, b2);
    v_store(u1, b3);
}

// A block's records as eight registers of two records per lane, lane by lane: c[j] (and c[4 + j])
// hold records 2j, 2j + 1 (8 + 2j, 9 + 2j) of each lane's sixteen.
VEC_FN void load_records(const pair_sample *even, vec c[8])
{
    constexpr size_t lane = 16 * sizeof(pair_sample);
    v_load_lanes4(even, lane, c[0], c[1], c[2], c[3]);
    v_load_lanes4(even + 8, lane, c[4], c[5], c[6], c[7]);
}

VEC_EXPORT int32_t records_to_planes8(const pair_sample *even, uint8_t *u0, uint8_t *v0, uint8_t *u1, uint8_t *v1,
                                      int32_t n)
{
    int32_t i = 0;
    for (; n - i >= block; i += block) {
        vec c[8];
        load_records(even + i, c);
        for (vec &k : c)
            k = codes_from_host(k);
        const vec b0 = v_packus16(c[0], c[1]), b1 = v_packus16(c[2], c[3]);
        const vec b2 = v_packus16(c[4], c[5]), b3 = v_packus16(c[6], c[7]);
        store_rows(b0, b1, b2, b3, u0 + i, v0 + i, u1 + i, v1 + i);
    }
    return i;
}

// Four registers of two records per lane (records 0..7 of a lane's block, in order) as the four
// rows' eight samples per lane, words taken as they are: (v0, u0, v1, u1).
VEC_FN void rows_of_records(vec c0, vec c1, vec c2, vec c3, vec &v0, vec &u0, vec &v1, vec &u1)
{
    // Per lane [A0 A1 B0 B1] -> [A0 B0 A1 B1]: dword 0 of a record is the upper row's (cr, cb),
    // dword 1 the lower row's.
    const vec a = v_shuffle32<0xd8>(c0), b = v_shuffle32<0xd8>(c1);
    const vec c = v_shuffle32<0xd8>(c2), d = v_shuffle32<0xd8>(c3);
    const vec upper0 = v_unpacklo64(a, b), lower0 = v_unpackhi64(a, b);
    const vec upper1 = v_unpacklo64(c, d), lower1 = v_unpackhi64(c, d);
    // The cr words (low halves) and the cb words (high halves), sign-extended and packed back.
    v0 = v_packs32(v_srai32<16>(v_slli32<16>(upper0)), v_srai32<16>(v_slli32<16>(upper1)));
    u0 = v_packs32(v_srai32<16>(upper0), v_srai32<16>(upper1));
    v1 = v_packs32(v_srai32<16>(v_slli32<16>(lower0)), v_srai32<16>(v_slli32<16>(lower1)));
    u1 = v_packs32(v_srai32<16>(lower0), v_srai32<16>(lower1));
}

// Records back into b-bit samples: sixteen per lane of each row, written lane by lane.
VEC_EXPORT int32_t records_to_planes16(const pair_sample *even, uint8_t *u0, uint8_t *v0, uint8_t *u1, uint8_t *v1,
                                       int32_t n, int bits)
{
    constexpr size_t row_lane = 32;
    const wide_vecs k = wide_constants(bits);
    const vec flip = v_set1_16(static_cast<int16_t>(0x8000));
    int32_t i = 0;
    for (; n - i >= block; i += block) {
        vec c[8];
        load_records(even + i, c);
        for (vec &x : c)
            x = biased_wide_codes(x, k);
        vec r[8];
        rows_of_records(c[0], c[1], c[2], c[3], r[0], r[2], r[4], r[6]);
        rows_of_records(c[4], c[5], c[6], c[7], r[1], r[3], r[5], r[7]);
        const size_t at = 2 * static_cast<size_t>(i);
        uint8_t *const rows[4] = {v0 + at, u0 + at, v1 + at, u1 + at};
        for (int j = 0; j < 4; ++j) {
            v_store_split(rows[j], row_lane, v_xor(r[2 * j], flip));
            v_store_split(rows[j] + 16, row_lane, v_xor(r[2 * j + 1], flip));
        }
    }
    return i;
}

VEC_EXPORT int32_t plane_to_line8(const uint8_t *plane, int16_t *line, int32_t n)
{
    constexpr size_t lane = 16 * sizeof(int16_t);
    int32_t i = 0;
    for (; n - i >= block; i += block) {
        vec lo, hi;
        load_host(plane + i, lo, hi);
        v_store_split(line + i, lane, lo);
        v_store_split(line + i + 8, lane, hi);
    }
    return i;
}

VEC_EXPORT int32_t line_to_plane8(const int16_t *line, uint8_t *plane, int32_t count)
{
    constexpr size_t lane = 16 * sizeof(int16_t);
    int32_t i = 0;
    for (; count - i >= block; i += block) {
        const vec lo = codes_from_host(v_load_split(line + i, lane));
        const vec hi = codes_from_host(v_load_split(line + i + 8, lane));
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

using wide_rest = portable_movers<true, 1>;

void planes_to_records_wide(const mover_scale &s, const uint8_t *u0, const uint8_t *v0, const uint8_t *u1,
                            const uint8_t *v1, pair_sample *data, int32_t n)
{
    const int32_t k = planes_to_records16(u0, v0, u1, v1, data, n, s.bits);
    const size_t at = 2 * static_cast<size_t>(k);
    wide_rest::planes_to_records(s, u0 + at, v0 + at, u1 + at, v1 + at, data + k, n - k);
}

void records_to_planes_wide(const mover_scale &s, const pair_sample *even, const pair_sample *odd, uint8_t *u0,
                            uint8_t *v0, uint8_t *u1, uint8_t *v1, int32_t n)
{
    const int32_t k = records_to_planes16(even, u0, v0, u1, v1, n, s.bits);
    const size_t at = 2 * static_cast<size_t>(k);
    wide_rest::records_to_planes(s, even + k, odd, u0 + at, v0 + at, u1 + at, v1 + at, n - k);
}

// This form's movers for format f in place of the portable ones: for 8-bit samples, the line's
// write-back at every layout (it writes `count` samples side by side at 4:4:4 too), the others
// where a plane holds only the even columns; for wider samples, the records' movers where a plane
// holds only the even columns.
void init(plane_movers &m, const y4m_format &f)
{
    if (f.sample_bytes != 1) {
        if (f.layout != y4m_444) {
            m.planes_to_records = planes_to_records_wide;
            m.records_to_planes = records_to_planes_wide;
        }
        return;
    }
    m.line_to_plane = line_to_plane;
    if (f.layout == y4m_444)
        return;
    m.planes_to_records = planes_to_records;
    m.records_to_planes = records_to_planes;
    m.plane_to_line = plane_to_line;
}
