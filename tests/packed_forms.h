// The packed forms as test parameters, from the one list in simd/forms.h: a new form is
// tested wherever these are used, and a form this CPU lacks is reported as skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stages/dispatch.h"

// Every form from `first` up, whether or not this CPU runs it.
inline std::vector<packed_isa> packed_forms_from(packed_isa first)
{
    std::vector<packed_isa> forms;
    for (int isa = first; isa < packed_isa_count; ++isa)
        forms.push_back(static_cast<packed_isa>(isa));
    return forms;
}

inline std::string packed_form_name(const ::testing::TestParamInfo<packed_isa> &info)
{
    return packed_isa_names[info.param];
}
