#include "cli/direct/filter_frame.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/direct/frame_planes.h"
#include "stages/dispatch.h"

namespace {

inline uint32_t load_sample(const uint8_t *p, size_t i, bool wide)
{
    return wide ? uint32_t{p[2 * i]} | uint32_t{p[2 * i + 1]} << 8 : p[i];
}

inline void store_sample(uint8_t *p, size_t i, bool wide, uint32_t v)
{
    if (wide) {
        p[2 * i] = static_cast<uint8_t>(v);
        p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    } else {
        p[i] = static_cast<uint8_t>(v);
    }
}

// The conversions for one sample size and column step, so that the inner loops stay simple.
template <bool wide, size_t step>
void to_yc(const int16_t *to_host, const uint8_t *u, const uint8_t *v, PIXEL_YC *row, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        PIXEL_YC &p = row[i * step];
        p.cb = to_host[load_sample(u, i, wide)];
        p.cr = to_host[load_sample(v, i, wide)];
    }
}

template <bool wide, size_t step>
void from_yc(const PIXEL_YC *row, uint8_t *u, uint8_t *v, size_t count, int bits)
{
    for (size_t i = 0; i < count; ++i) {
        const PIXEL_YC &p = row[i * step];
        store_sample(u, i, wide, chroma_from_host_fast(p.cb, bits));
        store_sample(v, i, wide, chroma_from_host_fast(p.cr, bits));
    }
}

} // namespace

// The plain forms: the reference the direct path is tested against.
void chroma_row_to_yc(const y4m_format &f, const chroma_tables &t, const uint8_t *u_plane, const uint8_t *v_plane,
                      int32_t r, PIXEL_YC *row)
{
    std::fill(row, row + yc_row_width(f), PIXEL_YC{0, 0, 0});
    const size_t row_bytes = static_cast<size_t>(f.chroma_width) * f.sample_bytes;
    const uint8_t *u = u_plane + static_cast<size_t>(r) * row_bytes;
    const uint8_t *v = v_plane + static_cast<size_t>(r) * row_bytes;
    const size_t count = static_cast<size_t>(f.chroma_width);
    const int16_t *lut = t.to_host.data();
    const bool full = f.layout == y4m_444;
    if (f.sample_bytes == 2)
        full ? to_yc<true, 1>(lut, u, v, row, count) : to_yc<true, 2>(lut, u, v, row, count);
    else
        full ? to_yc<false, 1>(lut, u, v, row, count) : to_yc<false, 2>(lut, u, v, row, count);
}

void yc_row_to_chroma(const y4m_format &f, const chroma_tables &, const PIXEL_YC *row, uint8_t *u_plane,
                      uint8_t *v_plane, int32_t r)
{
    const size_t row_bytes = static_cast<size_t>(f.chroma_width) * f.sample_bytes;
    uint8_t *u = u_plane + static_cast<size_t>(r) * row_bytes;
    uint8_t *v = v_plane + static_cast<size_t>(r) * row_bytes;
    const size_t count = static_cast<size_t>(f.chroma_width);
    const bool full = f.layout == y4m_444;
    if (f.sample_bytes == 2)
        full ? from_yc<true, 1>(row, u, v, count, f.bits) : from_yc<true, 2>(row, u, v, count, f.bits);
    else
        full ? from_yc<false, 1>(row, u, v, count, 8) : from_yc<false, 2>(row, u, v, count, 8);
}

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

frame_filter_ptr create_frame_filter(const y4m_format &f, const filter_settings &s, int threads)
{
    frame_filter_ptr ff(new frame_filter);
    prepare_plane_setup(ff->setup, f, s);

    // No more threads than blocks of rows, so that every worker can find work.
    const int32_t blocks = std::max(1, (f.chroma_height + block_rows - 1) / block_rows);
    const int count = std::clamp(threads, 1, static_cast<int>(std::min<int32_t>(blocks, 1024)));
    for (int i = 0; i < count; ++i) {
        ff->spaces.push_back(std::make_unique<plane_workspace>());
        prepare_plane_workspace(*ff->spaces.back(), ff->setup);
    }

    // The packed stages are chosen once, here, before any worker can use them.
    packed_stages();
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
