// The frame procedure's entry points, which the host calls through the filter table, and the
// frame procedure with a chosen form of the packed stages.
#pragma once

#include "plugin/host_records.h"

struct packed_stage_table;

// One frame in place: buffers, coefficients, then every row, with the widest form of the packed
// stages this CPU runs. 1, or 0 when the line buffers cannot be had.
HOST_ENTRY HOST_BOOL HOST_CDECL proc_frame(FILTER *fp, FILTER_PROC_INFO *fpip);
// Releases the line buffers; the next frame makes them again.
HOST_ENTRY HOST_BOOL HOST_CDECL exit_filter(FILTER *fp);

// proc_frame with the packed stages of `stages` (tests run every form through it).
HOST_BOOL filter_host_frame(FILTER *fp, FILTER_PROC_INFO *fpip, const packed_stage_table &stages);
