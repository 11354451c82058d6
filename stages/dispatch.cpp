#include "stages/dispatch.h"

#include <atomic>

// Null until the first call finds it. An atomic pointer has a constant initial value too; it only
// keeps a first use from two threads at once well-defined (both store the same table).
static std::atomic<const packed_stage_table *> best_table{nullptr};

const packed_stage_table *packed_stages_for(packed_isa isa)
{
    if (isa == packed_isa_portable)
        return &packed_portable_table;
    // A form this build does not offer is not even named here: its table need not exist.
#define VELMADRA2_FORM_CASE(name, built, needs)                                                                  \
    if constexpr (built) {                                                                                       \
        if (isa == packed_isa_##name)                                                                            \
            return cpu_runs(needs) ? &packed_stages_##name : nullptr;                                            \
    }
    VELMADRA2_FORMS(VELMADRA2_FORM_CASE)
#undef VELMADRA2_FORM_CASE
    return nullptr;
}

const packed_stage_table &best_packed_stages()
{
    const packed_stage_table *t = best_table.load(std::memory_order_acquire);
    if (t)
        return *t;
    for (int isa = packed_isa_count - 1; isa >= 0 && !t; --isa)
        t = packed_stages_for(static_cast<packed_isa>(isa));
    best_table.store(t, std::memory_order_release);
    return *t;
}
