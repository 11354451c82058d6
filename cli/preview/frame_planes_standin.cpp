// stand-in until the direct path lands
// filter_frame_planes through a one-worker pool made for each call. Pools are made one at a time
// (making one selects the packed stages), so callers on several threads take turns.
#include "cli/frame_planes.h"

#include <mutex>

void filter_frame_planes(const y4m_format &f, const filter_settings &s, uint8_t *frame)
{
    if (f.layout == y4m_mono)
        return;
    static std::mutex turn;
    const std::lock_guard<std::mutex> lock(turn);
    frame_filter_ptr pool = create_frame_filter(f, s, 1);
    filter_frame(*pool, frame);
}
