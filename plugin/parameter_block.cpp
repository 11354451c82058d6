#include "plugin/parameter_block.h"

// "強度0", "強度1", "位相" in Shift-JIS (code page 932): the host draws its labels in that code page.
const char *const track_labels[track_count] = {
    "\x8b\xad\x93\x78" "0", // 強度0
    "\x8b\xad\x93\x78" "1", // 強度1
    "NOISE",
    "\x88\xca\x91\x8a", // 位相
};
const char *const check_labels[check_count] = {"MMX", "UV", "411"};
