// Clips closer to a real capture for the estimator's bench and tests: real photographs (or colour
// bars, a test pattern, a photograph's luma alone), panned a few pixels a frame, encoded to NTSC
// composite by hacktv (an encoder nobody here wrote) or by the modelled chain's own encoder, sent
// through a channel (on air, tape tilt, dispersion, colour-under, noise) and decoded as capture
// cards do (band-pass, 1H comb, adaptive 2D comb, 3D comb) at 13.5 MHz or at four times the
// subcarrier. The reference is the same clip through a perfect channel without noise.
//
// A clip is named by its recipe, so that any clip can be made from its name:
//
//   PICTURE,ENCODER,WIDTH,CHANNEL,DECODER[,fFRAMES][,panPIXELS][,sSEED]
//
//   PICTURE  a picture of python3-skimage (astronaut, coffee, chelsea, motorcycle_left, rocket,
//            hubble_deep_field, retina, ...), grey:PICTURE for its luma alone, bars (75% colour
//            bars), pattern (the chain bench's test pattern), or the path of any picture file
//   ENCODER  hacktv or own
//   WIDTH    720 (13.5 MHz), or 754 to 768 (four times the subcarrier), even
//   CHANNEL  terms joined by '+': perfect, air (cut at 4.2 MHz), tiltK (gain 1 + K per MHz from
//            the subcarrier), dispNS (group delay NS ns per MHz), vhs (colour-under), nRMS (noise,
//            black to white being 1; 0.004 when not given)
//   DECODER  bp (band-pass), comb (1H), 2d (adaptive three-line), 3d (frame comb on still parts)
//   options  frames (4), pan in pixels a frame (3), the noise's seed (from the name)
//
// for example `motorcycle_left,hacktv,720,tilt0.3,2d` or `coffee,own,758,vhs+tilt-0.4+n0.008,3d`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tune_bench/tune_clips.h"

enum class capture_encoder { hacktv, own };

struct capture_recipe {
    std::string name;
    std::string picture; // a picture's name or path, "bars" or "pattern"
    bool grey = false;   // the picture's luma alone
    capture_encoder encoder = capture_encoder::hacktv;
    int32_t width = 720;
    ntsc_channel channel;
    ntsc_decoder decoder = ntsc_decoder::comb2d;
    int32_t frames = 4, pan = 3;
    uint64_t seed = 1;
};

// Reads a clip's name. Returns "" or what is wrong with it.
std::string parse_capture_recipe(const std::string &name, capture_recipe &recipe);

// Makes the clip: its reference and the damaged clip, `recipe.frames` frames each. With a
// non-empty `cache_dir`, hacktv's samples and the clips made are kept there (clips of a picture
// given by its path are made afresh) and taken from there the next time. Returns "" or what went
// wrong (a missing hacktv, ffmpeg or picture package is said so).
std::string make_capture_clip(const capture_recipe &recipe, const std::string &cache_dir, clip_pair &out);

// A name for the clip's kind, for the bench's figures per group: the decoder, and whether the
// picture is a photograph, a grey one or a synthetic one.
std::string capture_group(const capture_recipe &recipe);

// The bench's clips; the hold-out clips (other pictures and parameters), which the estimator is
// checked on but never tuned on.
std::vector<std::string> capture_bench_names();
std::vector<std::string> capture_holdout_names();

// `count` clips drawn at random (from `seed`) from pictures that neither set uses, or from
// `pictures` when given, and parameters anywhere in their ranges: for a check out of sample.
std::vector<std::string> capture_random_names(int32_t count, uint64_t seed, const std::vector<std::string> &pictures);
