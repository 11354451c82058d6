#include "cli/filter_frame.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/filter_rows.h"
#include "frame/line_buffers.h"
#include "stages/dispatch.h"
#include "stages/rotate.h"

filter_settings default_filter_settings()
{
    filter_settings s{};
    std::copy(track_defaults, track_defaults + track_count, s.track);
    std::copy(check_defaults, check_defaults + check_count, s.check);
    return s;
}

int32_t yc_row_width(const y4m_format &f)
{
    return f.layout == y4m_444 ? f.width : 2 * f.chroma_width;
}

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

// Rows a worker converts and filters at a time: even, so that every block starts on an even row
// and the packed path pairs rows exactly as a whole-frame call does.
constexpr int32_t block_rows = 16;

} // namespace

namespace {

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

template <bool wide, size_t step, int fixed_bits>
void from_yc(const PIXEL_YC *row, uint8_t *u, uint8_t *v, size_t count, int bits)
{
    // With the depth fixed at compile time the loop is branch-free arithmetic.
    const int b = fixed_bits ? fixed_bits : bits;
    for (size_t i = 0; i < count; ++i) {
        const PIXEL_YC &p = row[i * step];
        store_sample(u, i, wide, chroma_from_host_fast(p.cb, b));
        store_sample(v, i, wide, chroma_from_host_fast(p.cr, b));
    }
}

// 8 bits: the host's forward formula as arithmetic (no table).
template <size_t step>
void to_yc8(const uint8_t *u, const uint8_t *v, PIXEL_YC *row, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        PIXEL_YC &p = row[i * step];
        p.cb = static_cast<int16_t>(((int32_t{u[i]} - 128) * 4681 + 164) >> 8);
        p.cr = static_cast<int16_t>(((int32_t{v[i]} - 128) * 4681 + 164) >> 8);
    }
}

#if defined(__SSE2__)
size_t to_yc8_even_sse2(const uint8_t *u, const uint8_t *v, PIXEL_YC *row, size_t count);
size_t from_yc8_even_sse2(const PIXEL_YC *row, uint8_t *u, uint8_t *v, size_t count);
#endif

// Even columns at 8 bits: the vector form for whole steps, the scalar form for the rest. May
// write y and odd columns of the row (scratch to the filter).
void to_yc8_even(const uint8_t *u, const uint8_t *v, PIXEL_YC *row, size_t count)
{
    size_t done = 0;
#if defined(__SSE2__)
    done = to_yc8_even_sse2(u, v, row, count);
#endif
    to_yc8<2>(u + done, v + done, row + 2 * done, count - done);
}

void from_yc8_even(const PIXEL_YC *row, uint8_t *u, uint8_t *v, size_t count)
{
    size_t done = 0;
#if defined(__SSE2__)
    done = from_yc8_even_sse2(row, u, v, count);
#endif
    from_yc<false, 2, 8>(row + 2 * done, u + done, v + done, count - done, 8);
}

#if defined(__SSE2__)
// 8-bit chroma on even columns, eight samples a step. A pair of columns is 12 bytes; the cb, cr
// of even column 2i sit at bytes 12i + 2 .. 12i + 5, as one 32-bit word. Results equal the scalar
// forms bit for bit: madd forms (C - 128) x 4681 + 164 exactly in 32 bits, and the two saturating
// packs give the clamp to 0..255.
size_t to_yc8_even_sse2(const uint8_t *u, const uint8_t *v, PIXEL_YC *row, size_t count)
{
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i coef = _mm_set1_epi32(4681 | (164 << 16)); // (x - 128) x 4681 + 1 x 164
    const __m128i one_hi = _mm_set1_epi32(1 << 16);
    const __m128i zero = _mm_setzero_si128();
    uint8_t *base = reinterpret_cast<uint8_t *>(row);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + i)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + i)));
        for (int half = 0; half < 2; ++half) {
            const __m128i x = _mm_sub_epi16(half ? _mm_unpackhi_epi8(uv, zero) : _mm_unpacklo_epi8(uv, zero), bias);
            // Lanes (x, 1) against (4681, 164), for cb and cr of four columns.
            const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_or_si128(_mm_unpacklo_epi16(x, zero), one_hi), coef), 8);
            const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_or_si128(_mm_unpackhi_epi16(x, zero), one_hi), coef), 8);
            const __m128i packed = _mm_packs_epi32(lo, hi); // cb0 cr0 cb1 cr1 cb2 cr2 cb3 cr3
            alignas(16) uint32_t words[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(words), packed);
            for (size_t k = 0; k < 4; ++k)
                std::memcpy(base + 12 * (i + 4 * static_cast<size_t>(half) + k) + 2, &words[k], 4);
        }
    }
    return i;
}

size_t from_yc8_even_sse2(const PIXEL_YC *row, uint8_t *u, uint8_t *v, size_t count)
{
    const __m128i add = _mm_set1_epi32(2048 * 7 + 66);
    const __m128i offset = _mm_set1_epi16(16);
    const __m128i low_bytes = _mm_set1_epi16(0x00ff);
    const uint8_t *base = reinterpret_cast<const uint8_t *>(row);
    size_t i = 0;
    // The last load of a step reads up to byte 12 (i + 7) + 5 of the row: inside the row.
    for (; i + 8 <= count; i += 8) {
        __m128i pairs[2];
        for (int half = 0; half < 2; ++half) {
            const uint8_t *p = base + 12 * (i + 4 * static_cast<size_t>(half)) + 2;
            // Each load holds (cb, cr) of two columns, in its 32-bit lanes 0 and 3.
            const __m128i a = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), 0x0c);
            const __m128i b = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 24)), 0x0c);
            const __m128i c = _mm_unpacklo_epi64(a, b); // cb0 cr0 .. cb3 cr3 as int16
            // ((c + 2048) x 7 + 66) >> 7, in 32 bits: c x 7 = (c << 3) - c.
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16);
            const __m128i rl = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(lo, 3), lo), add), 7);
            const __m128i rh = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(hi, 3), hi), add), 7);
            pairs[half] = _mm_add_epi16(_mm_packs_epi32(rl, rh), offset);
        }
        const __m128i bytes = _mm_packus_epi16(pairs[0], pairs[1]); // cb0 cr0 cb1 cr1 ... clamped
        const __m128i cb = _mm_and_si128(bytes, low_bytes);
        const __m128i cr = _mm_srli_epi16(bytes, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(u + i), _mm_packus_epi16(cb, cb));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(v + i), _mm_packus_epi16(cr, cr));
    }
    return i;
}
#endif

// Converts chroma row r of both planes into `row` (the samples on its even columns; every column
// for 4:4:4). 16-bit samples go through the table; 8-bit ones through `eight_bit`.
template <typename eight_bit_fn>
void convert_row_to_yc(const y4m_format &f, const chroma_tables &t, const uint8_t *u_plane, const uint8_t *v_plane,
                       int32_t r, PIXEL_YC *row, eight_bit_fn eight_bit)
{
    const size_t row_bytes = static_cast<size_t>(f.chroma_width) * f.sample_bytes;
    const uint8_t *u = u_plane + static_cast<size_t>(r) * row_bytes;
    const uint8_t *v = v_plane + static_cast<size_t>(r) * row_bytes;
    const size_t count = static_cast<size_t>(f.chroma_width);
    const int16_t *lut = t.to_host.data();
    const bool full = f.layout == y4m_444;
    if (f.sample_bytes == 2)
        full ? to_yc<true, 1>(lut, u, v, row, count) : to_yc<true, 2>(lut, u, v, row, count);
    else
        eight_bit(lut, u, v, row, count, full);
}

// The worker's form of chroma_row_to_yc. Only the even columns (every column for 4:4:4) and cb,
// cr are ever read by the filter; y and the odd columns are scratch, cleared once when a block is
// made and not per row.
void to_yc_row(const y4m_format &f, const chroma_tables &t, const uint8_t *u_plane, const uint8_t *v_plane,
               int32_t r, PIXEL_YC *row)
{
    convert_row_to_yc(f, t, u_plane, v_plane, r, row,
                      [](const int16_t *, const uint8_t *u, const uint8_t *v, PIXEL_YC *px, size_t count, bool full) {
                          full ? to_yc8<1>(u, v, px, count) : to_yc8_even(u, v, px, count);
                      });
}

} // namespace

// The plain forms: the reference the worker's vector forms are tested against.
void chroma_row_to_yc(const y4m_format &f, const chroma_tables &t, const uint8_t *u_plane, const uint8_t *v_plane,
                      int32_t r, PIXEL_YC *row)
{
    std::fill(row, row + yc_row_width(f), PIXEL_YC{0, 0, 0});
    convert_row_to_yc(f, t, u_plane, v_plane, r, row,
                      [](const int16_t *lut, const uint8_t *u, const uint8_t *v, PIXEL_YC *px, size_t count, bool full) {
                          full ? to_yc<false, 1>(lut, u, v, px, count) : to_yc<false, 2>(lut, u, v, px, count);
                      });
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
        full ? from_yc<true, 1, 0>(row, u, v, count, f.bits) : from_yc<true, 2, 0>(row, u, v, count, f.bits);
    else
        full ? from_yc<false, 1, 8>(row, u, v, count, 8) : from_yc<false, 2, 8>(row, u, v, count, 8);
}

namespace {

// The worker's form of yc_row_to_chroma: the vector path for 8-bit even columns.
void from_yc_row(const y4m_format &f, const PIXEL_YC *row, uint8_t *u_plane, uint8_t *v_plane, int32_t r)
{
    const size_t row_bytes = static_cast<size_t>(f.chroma_width) * f.sample_bytes;
    uint8_t *u = u_plane + static_cast<size_t>(r) * row_bytes;
    uint8_t *v = v_plane + static_cast<size_t>(r) * row_bytes;
    const size_t count = static_cast<size_t>(f.chroma_width);
    if (f.sample_bytes == 2)
        f.layout == y4m_444 ? from_yc<true, 1, 0>(row, u, v, count, f.bits)
                            : from_yc<true, 2, 0>(row, u, v, count, f.bits);
    else
        f.layout == y4m_444 ? from_yc<false, 1, 8>(row, u, v, count, 8) : from_yc8_even(row, u, v, count);
}

} // namespace

struct line_buffer_pair {
    uint8_t *a = nullptr;
    uint8_t *b = nullptr;
    ~line_buffer_pair()
    {
        free_line_buffer(a);
        free_line_buffer(b);
    }
};

struct frame_filter {
    y4m_format format;
    chroma_tables tables;
    int16_t coef[8] = {};
    row_params params{};
    bool use_mmx = true;
    int32_t row_width = 0;
    int32_t line_bytes = 0;
    int32_t band_rows = 0; // rows of each thread's band (even)

    // Per worker: its own line buffers and block of rows.
    std::vector<line_buffer_pair> buffers;
    std::vector<std::vector<PIXEL_YC>> blocks;
    std::vector<std::thread> workers;

    std::mutex lock;
    std::condition_variable start_cv, done_cv;
    uint64_t generation = 0; // bumped for every frame
    int busy = 0;            // workers still on the current frame
    bool quit = false;
    uint8_t *frame = nullptr;
};

namespace {

void filter_band(frame_filter &ff, int index, uint8_t *frame)
{
    const y4m_format &f = ff.format;
    const int32_t first = index * ff.band_rows;
    const int32_t last = std::min(f.chroma_height, first + ff.band_rows);
    uint8_t *u = frame + f.luma_bytes;
    uint8_t *v = u + f.chroma_plane_bytes;
    PIXEL_YC *block = ff.blocks[static_cast<size_t>(index)].data();
    const line_buffer_pair &lb = ff.buffers[static_cast<size_t>(index)];
    for (int32_t top = first; top < last; top += block_rows) {
        const int32_t rows = std::min(block_rows, last - top);
        for (int32_t i = 0; i < rows; ++i)
            to_yc_row(f, ff.tables, u, v, top + i, block + static_cast<ptrdiff_t>(i) * ff.row_width);
        filter_rows(block, ff.row_width, rows, ff.row_width / 2, ff.use_mmx, lb.a, lb.b, ff.line_bytes, ff.params);
        for (int32_t i = 0; i < rows; ++i)
            from_yc_row(f, block + static_cast<ptrdiff_t>(i) * ff.row_width, u, v, top + i);
    }
}

void worker_main(frame_filter &ff, int index)
{
    uint64_t seen = 0;
    for (;;) {
        uint8_t *frame;
        {
            std::unique_lock<std::mutex> g(ff.lock);
            ff.start_cv.wait(g, [&] { return ff.quit || ff.generation != seen; });
            if (ff.quit)
                return;
            seen = ff.generation;
            frame = ff.frame;
        }
        filter_band(ff, index, frame);
        std::lock_guard<std::mutex> g(ff.lock);
        if (--ff.busy == 0)
            ff.done_cv.notify_one();
    }
}

} // namespace

void frame_filter_deleter::operator()(frame_filter *ff) const
{
    {
        std::unique_lock<std::mutex> g(ff->lock);
        ff->done_cv.wait(g, [&] { return ff->busy == 0; });
        ff->quit = true;
    }
    ff->start_cv.notify_all();
    for (std::thread &t : ff->workers)
        t.join();
    delete ff;
}

frame_filter_ptr create_frame_filter(const y4m_format &f, const filter_settings &s, int threads)
{
    frame_filter_ptr ff(new frame_filter);
    ff->format = f;
    build_chroma_tables(ff->tables, f.bits);
    build_rot_coef(ff->coef, s.check[check_uv_axes], s.track[track_phase]);
    ff->params = row_params{ff->coef, s.track[track_strength0], s.track[track_strength1], s.track[track_noise],
                            s.check[check_mode_411] != 0};
    ff->use_mmx = s.check[check_use_mmx] != 0;
    ff->row_width = yc_row_width(f);
    ff->line_bytes = line_buffer_size(ff->row_width);
    if (ff->line_bytes == 0)
        throw std::bad_alloc();

    // No more threads than pairs of rows, so that every band holds work.
    const int32_t pairs = std::max(1, (f.chroma_height + 1) / 2);
    const int count = std::clamp(threads, 1, static_cast<int>(std::min<int32_t>(pairs, 1024)));
    ff->band_rows = 2 * ((pairs + count - 1) / count);

    ff->buffers.resize(static_cast<size_t>(count));
    ff->blocks.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        line_buffer_pair &lb = ff->buffers[static_cast<size_t>(i)];
        lb.a = alloc_line_buffer(ff->line_bytes);
        lb.b = alloc_line_buffer(ff->line_bytes);
        if (!lb.a || !lb.b)
            throw std::bad_alloc();
        ff->blocks[static_cast<size_t>(i)].resize(static_cast<size_t>(block_rows) * ff->row_width);
    }

    // The packed stages are chosen once, here, before any worker can use them.
    packed_stages();
    for (int i = 0; i < count; ++i)
        ff->workers.emplace_back(worker_main, std::ref(*ff), i);
    return ff;
}

void filter_frame_start(frame_filter &ff, uint8_t *frame)
{
    {
        std::lock_guard<std::mutex> g(ff.lock);
        ff.frame = frame;
        ff.busy = static_cast<int>(ff.workers.size());
        ++ff.generation;
    }
    ff.start_cv.notify_all();
}

void filter_frame_wait(frame_filter &ff)
{
    std::unique_lock<std::mutex> g(ff.lock);
    ff.done_cv.wait(g, [&] { return ff.busy == 0; });
}

void filter_frame(frame_filter &ff, uint8_t *frame)
{
    filter_frame_start(ff, frame);
    filter_frame_wait(ff);
}
