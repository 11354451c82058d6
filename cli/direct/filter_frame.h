// Frames of a stream through the filter on a pool of worker threads, by the direct path of
// cli/direct/frame_planes.h; and the plain conversions between chroma planes and host rows that the
// direct path is held against. Luma is never read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cli/io/chroma_scale.h"
#include "cli/settings/filter_settings.h"
#include "cli/io/y4m.h"
#include "plugin/host_records.h"

// Chroma row `r` of the U (Cb) and V (Cr) planes into `row` (yc_row_width pixels); y and unused
// columns are set to 0. Planes hold chroma_width samples a row, 1 or 2 bytes (little-endian) each.
void chroma_row_to_yc(const y4m_format &f, const chroma_tables &t, const uint8_t *u_plane, const uint8_t *v_plane,
                      int32_t r, PIXEL_YC *row);
// The reverse: the sample columns of `row` back into row `r` of the planes.
void yc_row_to_chroma(const y4m_format &f, const chroma_tables &t, const PIXEL_YC *row, uint8_t *u_plane,
                      uint8_t *v_plane, int32_t r);

// The pool and everything a run keeps: the prepared setup of the stream, one workspace per worker,
// and a queue of frames whose rows the workers take in blocks as they come free.
struct frame_filter;
struct frame_filter_deleter {
    void operator()(frame_filter *f) const;
};
using frame_filter_ptr = std::unique_ptr<frame_filter, frame_filter_deleter>;

// Makes the pool for a stream of format f (not mono) with `threads` >= 1 workers. Call from the
// main thread (it selects the packed stages). Throws std::bad_alloc when memory is short and
// std::system_error when a thread cannot be started.
frame_filter_ptr create_frame_filter(const y4m_format &f, const filter_settings &s, int threads);

// Queues the frame at `frame` (all planes, frame_bytes) for filtering and returns at once with its
// ticket; the frame must not be touched until filter_frame_wait_for(ticket) returns. Frames are
// taken up in the order they come; several may be in flight.
uint64_t filter_frame_submit(frame_filter &ff, uint8_t *frame);
void filter_frame_wait_for(frame_filter &ff, uint64_t ticket);

// One frame at a time: submit, and wait for every frame submitted.
void filter_frame_start(frame_filter &ff, uint8_t *frame);
void filter_frame_wait(frame_filter &ff);
// Both of the above.
void filter_frame(frame_filter &ff, uint8_t *frame);
