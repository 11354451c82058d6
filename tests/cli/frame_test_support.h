// Frames for the tests of the command's frame filtering, and the reference they are held against:
// the planes converted into host rows, one call of the host's frame procedure, and back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/direct/filter_frame.h"
#include "cli/direct/host_rows.h"
#include "tests/call_proc_frame.h"


inline y4m_format format_of(const char *line)
{
    y4m_stream_header h;
    std::string error;
    EXPECT_TRUE(y4m_parse_stream_header(line, h, error)) << error;
    return h.format;
}

// A frame of random samples within the format's depth (chroma near the edges of the range too, so
// that the filter saturates in places).
// Sample i of a frame's planes: one byte, or two little-endian bytes above 8 bits.
inline void store_sample(std::vector<uint8_t> &frame, const y4m_format &f, size_t i, uint32_t v)
{
    if (f.sample_bytes == 2) {
        frame[2 * i] = static_cast<uint8_t>(v);
        frame[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    } else {
        frame[i] = static_cast<uint8_t>(v);
    }
}

inline std::vector<uint8_t> random_frame(const y4m_format &f, uint32_t seed)
{
    std::vector<uint8_t> frame(f.frame_bytes);
    std::mt19937 rng(seed); // 32-bit results in a wider type
    auto next = [&] { return static_cast<uint32_t>(rng()); };
    const uint32_t top = (1u << f.bits) - 1;
    for (size_t i = 0; i < frame.size() / f.sample_bytes; ++i) {
        // Smooth-ish chroma with occasional jumps: the kind of content crosstalk filters react to.
        const uint32_t v = (next() % 8 == 0) ? next() % (top + 1) : (top / 2 + next() % (top / 4 + 1));
        store_sample(frame, f, i, v);
    }
    return frame;
}

// The reference: every chroma row converted into one PIXEL_YC frame, one call of the host's frame
// procedure on it (with the packed stages of `stages`), and the rows converted back.
inline std::vector<uint8_t> through_proc_frame(const y4m_format &f, const filter_settings &s, std::vector<uint8_t> frame,
                                               const packed_stage_table &stages = best_packed_stages())
{
    chroma_tables t;
    build_chroma_tables(t, f.bits);
    const int32_t w = yc_row_width(f);
    std::vector<PIXEL_YC> pixels(static_cast<size_t>(w) * f.chroma_height);
    uint8_t *u = frame.data() + f.luma_bytes;
    uint8_t *v = u + f.chroma_plane_bytes;
    for (int32_t r = 0; r < f.chroma_height; ++r)
        chroma_row_to_yc(f, t, u, v, r, pixels.data() + static_cast<size_t>(r) * w);
    int32_t track[track_count], check[check_count];
    std::copy(s.track, s.track + track_count, track);
    std::copy(s.check, s.check + check_count, check);
    EXPECT_EQ(call_proc_frame(stages, pixels.data(), w, f.chroma_height, w, track, check), 1);
    for (int32_t r = 0; r < f.chroma_height; ++r)
        yc_row_to_chroma(f, pixels.data() + static_cast<size_t>(r) * w, u, v, r);
    return frame;
}

inline std::vector<uint8_t> through_pool(const y4m_format &f, const filter_settings &s, std::vector<uint8_t> frame,
                                         int threads, const packed_stage_table &stages = best_packed_stages())
{
    frame_filter_ptr ff = create_frame_filter(f, s, threads, stages);
    filter_frame(*ff, frame.data());
    return frame;
}

inline filter_settings settings_of(int32_t s0, int32_t s1, int32_t noise, int32_t phase, int32_t mmx, int32_t uv,
                            int32_t m411)
{
    return filter_settings{{s0, s1, noise, phase}, {mmx, uv, m411}};
}

