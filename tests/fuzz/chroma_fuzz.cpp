// Fuzz target: the chroma conversion between a stream's code values and the host's 16-bit scale,
// for every depth 8..16, on single values and on whole rows.
//
// Checked for every input:
// - any int32 value and any depth argument: no undefined behaviour, and what comes back to the
//   stream is a code value of the (clamped) depth;
// - a legal code value maps onto the host's scale within -2341..2341, monotonically;
// - the round trip code -> host -> code is exact for 8 to 12 bits, and off by at most
//   (224 s + 4096) / 8192 code values (s = 2^(b-8)) for 13 to 16 bits; a second round trip
//   changes nothing (the host value of a result converts to itself);
// - the lookup table agrees with the function, also for code values past 2^b - 1 (damaged
//   streams), and the branch-free conversion back agrees with the exact one for every host value;
// - a chroma row becomes a PIXEL_YC row (samples on the even columns, or every column for 4:4:4,
//   with y and the other columns 0) and comes back as the same row, within the same bounds.
//
// Input layout: depth, layout, width, then 16-bit values used both as scalars and as the row.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/io/chroma_scale.h"
#include "cli/direct/host_rows.h"
#include "cli/io/y4m.h"
#include "fuzz_support.h"

namespace {

const chroma_tables &tables_for(int bits)
{
    static std::unique_ptr<chroma_tables> made[chroma_max_bits + 1];
    std::unique_ptr<chroma_tables> &t = made[bits];
    if (!t) {
        t = std::make_unique<chroma_tables>();
        build_chroma_tables(*t, bits);
    }
    return *t;
}

// Largest round-trip error for a depth: 0 up to 12 bits.
int32_t round_trip_bound(int bits)
{
    if (bits <= 12)
        return 0;
    const int32_t s = 1 << (bits - 8);
    return (224 * s + 4096) / 8192;
}

void check_code(int32_t c, int bits)
{
    const int16_t x = chroma_to_host(c, bits);
    FUZZ_CHECK(x >= -2341 && x <= 2341, "%d-bit code %d maps to %d", bits, c, x);
    const int32_t back = chroma_from_host(x, bits);
    FUZZ_CHECK(std::abs(back - c) <= round_trip_bound(bits), "%d-bit code %d comes back as %d (via %d)", bits, c,
               back, x);
    FUZZ_CHECK(chroma_to_host(back, bits) == x, "%d-bit code %d drifts on a second round trip", bits, c);
    const int32_t top = (1 << bits) - 1;
    if (c < top)
        FUZZ_CHECK(chroma_to_host(c + 1, bits) >= x, "%d-bit codes %d and %d out of order", bits, c, c + 1);
}

void check_any_value(int32_t v, int32_t any_bits)
{
    // The functions clamp the depth; the result is a code value of the depth used.
    const int bits = std::clamp<int32_t>(any_bits, chroma_min_bits, chroma_max_bits);
    (void)chroma_to_host(v, any_bits);
    const int32_t back = chroma_from_host(v, any_bits);
    FUZZ_CHECK(back >= 0 && back <= (1 << bits) - 1, "host value %d comes back as %d at depth %d", v, back,
               any_bits);
    if (v < INT32_MAX)
        FUZZ_CHECK(chroma_from_host(v + 1, any_bits) >= back, "host values %d and %d out of order", v, v + 1);
}

void check_tables(const chroma_tables &t, uint16_t code, int16_t host)
{
    FUZZ_CHECK(t.to_host[code] == chroma_to_host(code, t.bits), "%d-bit table differs at code %u", t.bits, code);
    FUZZ_CHECK(chroma_from_host_fast(host, t.bits) == static_cast<uint32_t>(chroma_from_host(host, t.bits)),
               "%d-bit fast conversion differs at host value %d", t.bits, host);
}

const char *const layout_tags[] = {"420", "422", "444", "411"};

void check_row(int bits, int layout, int32_t width, fuzz_bytes &in, bool legal)
{
    std::string tag = layout_tags[layout];
    if (bits > 8) {
        if (layout == 3) // 4:1:1 exists at 8 bits only
            tag = "422";
        tag.append("p").append(std::to_string(bits));
    }
    y4m_format f;
    FUZZ_CHECK(y4m_format_for(width, 4, tag, f), "tag %s refused", tag.c_str());
    const chroma_tables &t = tables_for(bits);
    const bool wide = f.sample_bytes == 2;
    const size_t count = static_cast<size_t>(f.chroma_width);
    const uint32_t top = (1u << bits) - 1;

    // Row 1 of planes of exactly the plane size (two rows or more).
    std::vector<uint8_t> u(f.chroma_plane_bytes), v(f.chroma_plane_bytes);
    std::vector<uint32_t> cu(count), cv(count);
    for (size_t i = 0; i < count; ++i) {
        cu[i] = legal ? in.u16() % (top + 1) : (wide ? in.u16() : in.u8());
        cv[i] = legal ? in.u16() % (top + 1) : (wide ? in.u16() : in.u8());
        const size_t at = (count + i) * f.sample_bytes;
        u[at] = static_cast<uint8_t>(cu[i]);
        v[at] = static_cast<uint8_t>(cv[i]);
        if (wide) {
            u[at + 1] = static_cast<uint8_t>(cu[i] >> 8);
            v[at + 1] = static_cast<uint8_t>(cv[i] >> 8);
        }
    }

    const int32_t row_width = yc_row_width(f);
    std::unique_ptr<PIXEL_YC[]> row(new PIXEL_YC[static_cast<size_t>(row_width)]);
    std::fill(row.get(), row.get() + row_width, PIXEL_YC{1, 1, 1});
    chroma_row_to_yc(f, t, u.data(), v.data(), 1, row.get());
    const size_t step = f.layout == y4m_444 ? 1 : 2;
    for (int32_t c = 0; c < row_width; ++c) {
        const PIXEL_YC &p = row[static_cast<size_t>(c)];
        FUZZ_CHECK(p.y == 0, "y of column %d is %d", c, p.y);
        if (c % static_cast<int32_t>(step) != 0) {
            FUZZ_CHECK(p.cb == 0 && p.cr == 0, "odd column %d holds chroma", c);
            continue;
        }
        const size_t i = static_cast<size_t>(c) / step;
        FUZZ_CHECK(p.cb == chroma_to_host(static_cast<int32_t>(cu[i]), bits) &&
                       p.cr == chroma_to_host(static_cast<int32_t>(cv[i]), bits),
                   "column %d converted wrongly", c);
    }

    std::vector<uint8_t> u2(f.chroma_plane_bytes), v2(f.chroma_plane_bytes);
    yc_row_to_chroma(f, row.get(), u2.data(), v2.data(), 1);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = (count + i) * f.sample_bytes;
        const uint32_t bu = wide ? uint32_t{u2[at]} | uint32_t{u2[at + 1]} << 8 : u2[at];
        const uint32_t bv = wide ? uint32_t{v2[at]} | uint32_t{v2[at + 1]} << 8 : v2[at];
        FUZZ_CHECK(bu <= top && bv <= top, "sample %zu comes back past %u", i, top);
        if (legal) {
            const int32_t bound = round_trip_bound(bits);
            FUZZ_CHECK(std::abs(static_cast<int32_t>(bu) - static_cast<int32_t>(cu[i])) <= bound &&
                           std::abs(static_cast<int32_t>(bv) - static_cast<int32_t>(cv[i])) <= bound,
                       "%s sample %zu: (%u, %u) came back as (%u, %u)", tag.c_str(), i, cu[i], cv[i], bu, bv);
        }
    }
    // No other row of the planes was written.
    const size_t row_bytes = count * f.sample_bytes;
    for (size_t i = 0; i < u2.size(); ++i)
        if (i < row_bytes || i >= 2 * row_bytes)
            FUZZ_CHECK(u2[i] == 0 && v2[i] == 0, "byte %zu outside row 1 written", i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in(data, size);
    const uint8_t head = in.u8();
    const int bits = chroma_min_bits + head % 9;
    const int layout = (head / 9) % 4;
    const bool legal = (head & 0x80) == 0;
    const int32_t width = 1 + in.range(0, 2047);
    const int32_t any_bits = in.i32();

    // Scalars: the first values of the rest as codes, host values and any ints.
    fuzz_bytes scalars(in.rest(), std::min<size_t>(in.left(), 64));
    const chroma_tables &t = tables_for(bits);
    while (scalars.left() >= 4) {
        const uint16_t raw = scalars.u16();
        const uint32_t shifted = uint32_t{raw} << (scalars.u8() % 17);
        const int32_t any = static_cast<int32_t>(shifted), negated = static_cast<int32_t>(0u - shifted);
        check_code(static_cast<int32_t>(raw % (1u << bits)), bits);
        check_tables(t, raw, static_cast<int16_t>(raw));
        check_any_value(any, any_bits);
        check_any_value(negated, bits);
        (void)chroma_to_host(static_cast<int32_t>(raw) - 65536 * (scalars.u8() & 1), any_bits);
    }
    check_row(bits, layout, width, in, legal);
    return 0;
}
