#include "cli/direct/plane_movers.h"

#include "cli/direct/portable_movers.h"
#include "stages/dispatch.h"

const plane_movers &portable_plane_movers(const y4m_format &f)
{
    // [wide][4:4:4]
    static constexpr const plane_movers *tables[2][2] = {
        {&portable_movers<false, 1>::table, &portable_movers<false, 2>::table},
        {&portable_movers<true, 1>::table, &portable_movers<true, 2>::table},
    };
    return *tables[f.sample_bytes == 2][f.layout == y4m_444];
}

bool plane_movers_for(packed_isa isa, const y4m_format &f, plane_movers &out)
{
    // The form exists in this build and this CPU runs it (asking the CPU here, not per row).
    if (!packed_stages_for(isa))
        return false;
    plane_movers m = portable_plane_movers(f);
    // A form this build does not offer is not even named here: its movers need not exist.
#define VELMADRA2_FORM_CASE(name, built, needs)                                                                  \
    if constexpr (built) {                                                                                       \
        if (isa == packed_isa_##name)                                                                            \
            plane_movers_init_##name(m, f);                                                                      \
    }
    VELMADRA2_FORMS(VELMADRA2_FORM_CASE)
#undef VELMADRA2_FORM_CASE
    out = m;
    return true;
}

void round_trip_samples(const mover_scale &s, bool wide_samples, uint8_t *plane, int32_t from, int32_t to)
{
    using wide = portable_movers<true, 1>;
    using narrow = portable_movers<false, 1>;
    const int16_t *lut = s.to_host;
    const int bits = s.bits;
    for (size_t i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i) {
        if (wide_samples)
            wide::store_host(plane, i, wide::to_host(lut, plane, i), bits);
        else
            narrow::store_host(plane, i, narrow::to_host(lut, plane, i), bits);
    }
}
