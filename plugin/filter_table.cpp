#include "plugin/filter_table.h"

#include "frame/frame_proc.h"
#include "plugin/parameter_block.h"
#include "plugin/version.h"

// Constant-initialised: complete before the host's first call, and no code runs to build it.
static FILTER_DLL filter_table = {
    FILTER_FLAG_EX_INFORMATION,
    0, 0,
    "Velmadra2",
    track_count, track_labels, track_defaults, track_minimums, track_maximums,
    check_count, check_labels, check_defaults,
    proc_frame,
    nullptr, // func_init
    exit_filter,
    nullptr, // func_update
    nullptr, // func_WndProc
    nullptr, // track
    nullptr, // check
    nullptr, // ex_data_ptr
    0,       // ex_data_size
    VELMADRA2_INFORMATION,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, // dll_path
    {0, 0},
};

extern "C" FILTER_DLL *GetFilterTable(void) { return &filter_table; }
