#include "plugin/filter_table.h"

#include "plugin/version.h"

// "強度0", "強度1", "位相" in Shift-JIS (code page 932): the host draws its labels in that code page.
const char *const track_labels[track_count] = {
    "\x8b\xad\x93\x78" "0", // 強度0
    "\x8b\xad\x93\x78" "1", // 強度1
    "NOISE",
    "\x88\xca\x91\x8a", // 位相
};
const char *const check_labels[check_count] = {"MMX", "UV", "411"};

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
