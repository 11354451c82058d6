// The filter's table for the host, the one export: display name, the parameter block's sliders and
// check boxes, and the frame procedure's entry points. The top of the host's path.
#pragma once

#include "plugin/host_records.h"

extern "C" {
#if defined(_WIN32)
__declspec(dllexport)
#endif
FILTER_DLL *GetFilterTable(void);
}
