// A decoded picture's samples taken out as they are: each component of FFmpeg's pixel format (packed
// as YUY2 and UYVY, semi-planar as NV12 and P210, planar as v210's and DV's decoders give) copied into
// its own plane at the same depth, no value changed.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

// How the samples of one pixel format are taken out.
struct sample_layout {
    const AVPixFmtDescriptor *desc = nullptr;
    int components = 3;      // 1 (luma alone) or 3
    int bits = 8;
    int shift_x = 0, shift_y = 0;
    bool alpha = false;      // the format has an alpha plane (dropped)
    bool planar = false;     // each component in a plane of its own, sample after sample
    bool generic = false;    // read through FFmpeg's own per-line reader (bit-packed or big-endian forms)
};

// The layout of `format`: "", or why it cannot be carried as it is and how to convert it (`word`
// names the input in the ffmpeg command of the advice).
std::string sample_layout_for(AVPixelFormat format, const std::string &word, sample_layout &out);

// The ffmpeg command that converts the input `word` names into a YUV4MPEG2 pipe of `pix_fmt`
// ("yuv422p"), for a source this reader refuses: "convert it with ffmpeg first: ffmpeg -i ...".
std::string convert_advice(const std::string &word, const char *pix_fmt);

// Copies frame `f`'s samples into `planes` (Y, then Cb and Cr, rows without padding).
void take_samples(const sample_layout &l, const AVFrame &f, uint8_t *planes);
