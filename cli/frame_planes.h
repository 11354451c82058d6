// One whole frame's chroma through the filter on the calling thread, with buffers of its own: the
// reentrant form for callers that filter frames of their own choosing from several threads at once.
#pragma once

#include <cstdint>

#include "cli/filter_frame.h"
#include "cli/y4m.h"

// Filters the chroma planes of `frame` (all planes of one frame of format f, frame_bytes) in place.
void filter_frame_planes(const y4m_format &f, const filter_settings &s, uint8_t *frame);
