#include "stages/dispatch.h"

#include "frame/upsample.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"

static const packed_stage_table portable_table = {
    "portable", rotate_chroma_mmx_c, quad_fir_mmx_c, cross_mix_mmx_c, halfband_lpf_mmx_c, upsample_4tap_mmx_c,
};

// Null until the first frame resolves it; no code runs at load.
static const packed_stage_table *active_table = nullptr;

const packed_stage_table *packed_stages_for(packed_isa isa)
{
    return isa == packed_isa_portable ? &portable_table : nullptr;
}

const packed_stage_table &packed_stages()
{
    if (!active_table)
        active_table = &portable_table;
    return *active_table;
}

bool force_packed_isa(packed_isa isa)
{
    const packed_stage_table *t = packed_stages_for(isa);
    if (!t)
        return false;
    active_table = t;
    return true;
}
