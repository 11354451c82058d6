// Synthetic captures with a known crosstalk, for the settings estimator's bench and tests: clean
// 4:2:2 8-bit pictures of several kinds, degraded by exactly the crosstalk the filter undoes at
// given settings (through a band-limited or a full-band quadrature leak) plus chroma noise, and
// the tools to score settings on them against the clean pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/demo/demo.h"
#include "cli/demo/synth.h"
#include "cli/filter_frame.h"

enum class clip_content {
    demo,        // the demo's reference (720x480 only): bars, patches, hue sweep, multiburst
    patches,     // random colour rectangles, band-limited edges
    sharp,       // random colour rectangles with full-band (one-sample) edges
    bars,        // 75% colour bars
    fractal,     // a colour-cycling fractal: the hue turns fast everywhere
    flat,        // one colour, no edges
};

struct clip_recipe {
    std::string name;
    clip_content content = clip_content::patches;
    int32_t width = 360, height = 96, frames = 2;
    // The crosstalk: the filter at these settings ("UV" on) undoes it to first order.
    int32_t phase = 0;
    double strength0 = 0.0, strength1 = 0.0;
    bool full_band_leak = false; // else only the single-sideband part above about 0.25 MHz leaks
    double noise_sigma = 1.0;    // 8-bit code values
    uint64_t seed = 1;
};

struct clip_pair {
    std::vector<picture422> reference, degraded;
};

clip_pair make_clip(const clip_recipe &recipe);

// The pictures through the filter at `s` (one thread, in memory).
std::vector<picture422> filter_pictures(const std::vector<picture422> &pictures, const filter_settings &s);
// Chroma PSNR (dB) of `test` against `ref`, every Cb and Cr sample of every frame.
double chroma_psnr(const std::vector<picture422> &ref, const std::vector<picture422> &test);

// The bench's cases: several contents, crosstalk directions, amounts, signs, phases, noise levels,
// band-limited and full-band leaks; clean clips; the fractal; flat colour. Small sizes (480 wide,
// 1 or 2 frames; the demo's 720x480) keep a clip's estimate well under a second.
std::vector<clip_recipe> bench_clips();
