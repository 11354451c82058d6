// The direct path of the command: a frame's chroma planes go straight into the working lines of
// the row sequences (packed two-row records, or single-line buffers) and back, without host pixel
// rows, and the odd columns are interpolated only where they are output (4:4:4). The result is the
// same, byte for byte, as converting the planes into host rows, running the host's frame procedure
// on them and converting them back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/settings/filter_settings.h"
#include "cli/direct/plane_setup.h"
#include "cli/io/y4m.h"
#include "stages/dispatch.h"

// Filters the chroma planes of one whole frame (`frame` holds all planes, f.frame_bytes bytes) in
// place, on the calling thread, with buffers of its own, through the packed stages of `stages` (a
// form this CPU runs); reentrant. Mono frames are left as they are. Throws std::bad_alloc when
// memory is short.
void filter_frame_planes(const y4m_format &f, const filter_settings &s, uint8_t *frame,
                         const packed_stage_table &stages = best_packed_stages());

// Fills `setup` for frames of format f (not mono) filtered through `stages` (a form this CPU
// runs). Throws std::bad_alloc for a width whose buffers cannot be sized.
void prepare_plane_setup(plane_setup &setup, const y4m_format &f, const filter_settings &s,
                         const packed_stage_table &stages);

// The line buffers of one thread.
struct plane_workspace {
    uint8_t *line_a = nullptr, *line_b = nullptr, *line_c = nullptr;
    plane_workspace() = default;
    plane_workspace(const plane_workspace &) = delete;
    plane_workspace &operator=(const plane_workspace &) = delete;
    ~plane_workspace();
};
// Makes the workspace's buffers for `setup`; throws std::bad_alloc when memory is short.
void prepare_plane_workspace(plane_workspace &w, const plane_setup &setup);

// Filters chroma rows first .. last - 1 of `frame` in place. `first` is even and `last` is even or
// the frame's chroma height, so that rows pair up as in a whole-frame call; any two calls on
// disjoint ranges of one frame may run at the same time on different workspaces.
void filter_plane_rows(const plane_setup &setup, plane_workspace &w, uint8_t *frame, int32_t first, int32_t last);
