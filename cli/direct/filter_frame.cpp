#include "cli/direct/filter_frame.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/direct/frame_planes.h"

namespace {

// Rows a worker takes at a time: even, so that every block starts on an even row and the packed
// path pairs rows exactly as a whole-frame call does.
constexpr int32_t block_rows = 16;

// A frame in the queue: the rows not yet handed out start at next_row.
struct frame_job {
    uint64_t ticket;
    uint8_t *frame;
    int32_t next_row = 0;
    int32_t rows_done = 0;
};

} // namespace

struct frame_filter {
    plane_setup setup;
    std::vector<std::unique_ptr<plane_workspace>> spaces; // one per worker
    std::vector<std::thread> workers;

    std::mutex lock;
    std::condition_variable work_cv, done_cv;
    std::deque<frame_job> jobs; // in ticket order; a frame leaves when all its rows are done
    uint64_t submitted = 0;
    bool quit = false;
};

namespace {

bool finished(const frame_filter &ff, uint64_t ticket)
{
    return std::none_of(ff.jobs.begin(), ff.jobs.end(), [&](const frame_job &j) { return j.ticket == ticket; });
}

// The oldest frame that still has rows to hand out, or null.
frame_job *job_with_rows(frame_filter &ff)
{
    for (frame_job &j : ff.jobs)
        if (j.next_row < ff.setup.format.chroma_height)
            return &j;
    return nullptr;
}

void worker_main(frame_filter &ff, int index)
{
    plane_workspace &w = *ff.spaces[static_cast<size_t>(index)];
    const int32_t height = ff.setup.format.chroma_height;
    std::unique_lock<std::mutex> g(ff.lock);
    for (;;) {
        frame_job *j = nullptr;
        ff.work_cv.wait(g, [&] { return ff.quit || (j = job_with_rows(ff)) != nullptr; });
        if (!j)
            return;
        const uint64_t ticket = j->ticket;
        uint8_t *frame = j->frame;
        const int32_t first = j->next_row, last = std::min(height, first + block_rows);
        j->next_row = last;
        g.unlock();
        filter_plane_rows(ff.setup, w, frame, first, last);
        g.lock();
        // The frame is still queued: it leaves only once every row is done, and that is this block's.
        auto it = std::find_if(ff.jobs.begin(), ff.jobs.end(), [&](const frame_job &f) { return f.ticket == ticket; });
        it->rows_done += last - first;
        if (it->rows_done == height) {
            ff.jobs.erase(it);
            ff.done_cv.notify_all();
        }
    }
}

} // namespace

void frame_filter_deleter::operator()(frame_filter *ff) const
{
    {
        std::unique_lock<std::mutex> g(ff->lock);
        ff->done_cv.wait(g, [&] { return ff->jobs.empty(); });
        ff->quit = true;
    }
    ff->work_cv.notify_all();
    for (std::thread &t : ff->workers)
        t.join();
    delete ff;
}

frame_filter_ptr create_frame_filter(const y4m_format &f, const filter_settings &s, int threads,
                                     const packed_stage_table &stages)
{
    frame_filter_ptr ff(new frame_filter);
    prepare_plane_setup(ff->setup, f, s, stages);

    // No more threads than blocks of rows, so that every worker can find work.
    const int32_t blocks = std::max(1, (f.chroma_height + block_rows - 1) / block_rows);
    const int count = std::clamp(threads, 1, static_cast<int>(std::min<int32_t>(blocks, 1024)));
    for (int i = 0; i < count; ++i) {
        ff->spaces.push_back(std::make_unique<plane_workspace>());
        prepare_plane_workspace(*ff->spaces.back(), ff->setup);
    }

    for (int i = 0; i < count; ++i)
        ff->workers.emplace_back(worker_main, std::ref(*ff), i);
    return ff;
}

uint64_t filter_frame_submit(frame_filter &ff, uint8_t *frame)
{
    std::lock_guard<std::mutex> g(ff.lock);
    const uint64_t ticket = ff.submitted++;
    if (ff.setup.format.chroma_height > 0) {
        ff.jobs.push_back(frame_job{ticket, frame});
        ff.work_cv.notify_all();
    }
    return ticket;
}

void filter_frame_wait_for(frame_filter &ff, uint64_t ticket)
{
    std::unique_lock<std::mutex> g(ff.lock);
    ff.done_cv.wait(g, [&] { return finished(ff, ticket); });
}

void filter_frame_start(frame_filter &ff, uint8_t *frame) { filter_frame_submit(ff, frame); }

void filter_frame_wait(frame_filter &ff)
{
    std::unique_lock<std::mutex> g(ff.lock);
    ff.done_cv.wait(g, [&] { return ff.jobs.empty(); });
}

void filter_frame(frame_filter &ff, uint8_t *frame)
{
    filter_frame_start(ff, frame);
    filter_frame_wait(ff);
}
