// Frames of a stream through the filter on a pool of worker threads, by the direct path of
// cli/direct/frame_planes.h. Luma is never read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cli/io/y4m.h"
#include "cli/settings/filter_settings.h"
#include "stages/dispatch.h"

// The pool and everything a run keeps: the prepared setup of the stream, one workspace per worker,
// and a queue of frames whose rows the workers take in blocks as they come free.
struct frame_filter;
struct frame_filter_deleter {
    void operator()(frame_filter *f) const;
};
using frame_filter_ptr = std::unique_ptr<frame_filter, frame_filter_deleter>;

// Makes the pool for a stream of format f (not mono) with `threads` >= 1 workers, filtering through
// the packed stages of `stages` (a form this CPU runs). Throws std::bad_alloc when memory is short
// and std::system_error when a thread cannot be started.
frame_filter_ptr create_frame_filter(const y4m_format &f, const filter_settings &s, int threads,
                                     const packed_stage_table &stages);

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
