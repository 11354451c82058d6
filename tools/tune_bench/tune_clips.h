// Synthetic captures for the settings estimator's bench and tests, of two kinds: clean 4:2:2 8-bit
// pictures degraded by exactly the crosstalk the filter undoes at given settings (through a
// band-limited or a full-band quadrature leak) plus chroma noise; and pictures sent through the
// modelled NTSC chain (encoder, channel, decoder), whose damage the estimator was not written
// around. Also the tools to score settings on them against the reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/demo/analog_chain.h"
#include "cli/demo/demo.h"
#include "cli/demo/synth.h"
#include "cli/direct/filter_frame.h"

enum class clip_content {
    demo,        // the demo's reference (720x480 only): bars, patches, hue sweep, multiburst
    patches,     // random colour rectangles, band-limited edges
    sharp,       // random colour rectangles with full-band (one-sample) edges
    bars,        // 75% colour bars
    fractal,     // a colour-cycling fractal: the hue turns fast everywhere
    flat,        // one colour, no edges
    // Full-band contents for the NTSC chain (chroma not band-limited before the encoder):
    leaves,      // dead leaves: overlapping discs of random colours with textured, finely detailed luma
    full_bars,   // 75% colour bars with sharp edges
    pattern,     // a test pattern: colour blocks, luma bursts up to the subcarrier, lines of text
    demo_full,   // the demo's picture without its chroma band limit
    grey,        // the dead leaves' luma alone: no chroma at all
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
    // Through the modelled NTSC chain instead (the settings above then play no part); the reference
    // is the same chain with a perfect channel.
    bool through_chain = false;
    ntsc_chain chain;
};

struct clip_pair {
    std::vector<picture422> reference, degraded;
};

clip_pair make_clip(const clip_recipe &recipe);

// Frame `index` of a content at any size (the demo's are 720x480 alone), clean.
picture422 content_frame(clip_content content, int32_t width, int32_t height, int32_t index, uint64_t seed);

// The pictures through the filter at `s` (one thread, in memory).
std::vector<picture422> filter_pictures(const std::vector<picture422> &pictures, const filter_settings &s);
// Chroma PSNR (dB) of `test` against `ref`, every Cb and Cr sample of every frame.
double chroma_psnr(const std::vector<picture422> &ref, const std::vector<picture422> &test);

// The bench's cases: several contents, crosstalk directions, amounts, signs, phases, noise levels,
// band-limited and full-band leaks; clean clips; the fractal; flat colour. Small sizes (480 wide,
// 1 or 2 frames; the demo's 720x480) keep a clip's estimate well under a second.
std::vector<clip_recipe> bench_clips();

// The chain bench: every content through on-air, tape-tilt, dispersive, combined and perfect
// channels, band-pass and comb decoders, at several noise levels; 720x480 (real scale), 2 frames.
std::vector<clip_recipe> chain_bench_clips();
// Clips made the same way with other channels, contents' seeds and frame numbers, kept apart from
// the bench's own: the estimator is checked on them, never tuned on them.
std::vector<clip_recipe> chain_holdout_clips();

// Best settings per clip as the bench's --store writes them: "name phase strength0 strength1 noise
// 411 best_psnr unfiltered_psnr tune_status tune_psnr [best_psnr_411_off best_psnr_411_on]", '#'
// lines skipped. An unreadable file gives an empty map.
struct stored_best {
    filter_settings best = default_filter_settings();
    double best_psnr = 0.0, unfiltered_psnr = 0.0;
    double best_psnr_411[2] = {std::nan(""), std::nan("")}; // the best with "411" off and on, when stored
};
std::map<std::string, stored_best> read_stored_best(const std::string &path);
