// Shared helpers for the core's tests: a host-like frame with guard rows and columns, and the
// records the host would pass.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "frame/line_buffers.h"
#include "tests/call_proc_frame.h"
#include "frame/frame_proc.h"
#include "plugin/parameter_block.h"
#include "stages/rotate.h"

// Puts the module state back to how it is at load.
inline void reset_filter_state()
{
    exit_filter(nullptr);
    cached_width = -1;
    line_bytes = 0;
    cached_phase = 720;
    cached_uv = -1;
    set_line_alloc_for_testing(nullptr);
}

struct settings {
    int32_t strength0 = 0, strength1 = 0, noise = 0, phase = 0;
    int32_t use_mmx = 1, uv_axes = 1, mode_411 = 1;
};

// The neutral setting: phase 0, "UV" off, strengths 0, "411" off.
inline settings neutral(int32_t use_mmx)
{
    settings s;
    s.use_mmx = use_mmx;
    s.uv_axes = 0;
    s.mode_411 = 0;
    return s;
}

// A frame of h rows with stride max_w, plus `pad` guard rows below it that must never change.
struct test_frame {
    int32_t w, h, max_w;
    std::vector<PIXEL_YC> pixels;

    test_frame(int32_t w_, int32_t h_, int32_t max_w_, int32_t pad = 2)
        : w(w_), h(h_), max_w(max_w_), pixels(static_cast<size_t>(max_w_) * static_cast<size_t>(h_ + pad))
    {
    }

    PIXEL_YC &at(int32_t r, int32_t c) { return pixels[static_cast<size_t>(r) * max_w + c]; }

    void fill_random(uint32_t seed, int16_t lo, int16_t hi)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(lo, hi), luma(-32768, 32767);
        for (PIXEL_YC &p : pixels)
            p = {static_cast<int16_t>(luma(rng)), static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))};
    }

    int run(const settings &s)
    {
        int32_t track[4] = {s.strength0, s.strength1, s.noise, s.phase};
        int32_t check[3] = {s.use_mmx, s.uv_axes, s.mode_411};
        return call_proc_frame(pixels.data(), w, h, max_w, track, check);
    }
};

inline bool same_pixel(const PIXEL_YC &a, const PIXEL_YC &b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }
