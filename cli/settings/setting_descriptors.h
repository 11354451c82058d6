// One account of each of the filter's settings for the command, fixed at compile time: its option
// (the name after "--" is also its JSON key, the preview's id and its request parameter), the
// English of its host label, its range and default (the host table's own numbers, so the command
// and the plug-in cannot disagree) and its help. The option parser, the JSON writers, the
// preview's /info and its request parsing all read it; nothing keeps a list of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "plugin/parameter_block.h"

struct track_descriptor {
    track_slot slot;
    std::string_view option;  // "--strength0"
    std::string_view english; // the host label in English ("Strength 0" for 強度0)
    int32_t minimum, maximum, initial;
    std::string_view help;    // without the range and default, which the parser adds
    constexpr std::string_view key() const { return option.substr(2); }
};

struct check_descriptor {
    check_slot slot;
    std::string_view option; // "--mmx"; "--no-mmx" turns it off
    int32_t initial;
    std::string_view help;   // without the default, which the parser adds
    constexpr std::string_view key() const { return option.substr(2); }
};

// The sliders, in the host table's slot order.
inline constexpr track_descriptor track_settings[track_count] = {
    {track_strength0, "--strength0", "Strength 0", track_minimums[track_strength0], track_maximums[track_strength0],
     track_defaults[track_strength0],
     "How much of the first working axis's quadrature response is added to the second axis (host slider "
     "\"強度0\"): 128 adds it at weight 1, 256 at weight 2, a negative value subtracts it. With --phase 33 and "
     "--uv the axes are I and Q, and this corrects I leaking into Q"},
    {track_strength1, "--strength1", "Strength 1", track_minimums[track_strength1], track_maximums[track_strength1],
     track_defaults[track_strength1],
     "The same from the second working axis into the first (host slider \"強度1\"): with --phase 33 and --uv, "
     "Q leaking into I"},
    {track_noise, "--noise", "Noise", track_minimums[track_noise], track_maximums[track_noise],
     track_defaults[track_noise],
     "Coring (host slider \"NOISE\"): responses up to N are dropped and those up to 2N faded in, so that grain "
     "is not carried across. One 8-bit code value is about 18 on this scale; 16 to 48 suits most captures, 0 "
     "turns coring off"},
    {track_phase, "--phase", "Phase", track_minimums[track_phase], track_maximums[track_phase],
     track_defaults[track_phase],
     "Angle in degrees of the working axes (host slider \"位相\"): the chroma is turned into them before the "
     "correction and back after it. 0 keeps the V and U axes (Cr and Cb with --no-uv); 33 gives NTSC's I and Q"},
};

// The check boxes, in the host table's slot order.
inline constexpr check_descriptor check_settings[check_count] = {
    {check_use_mmx, "--mmx", check_defaults[check_use_mmx],
     "Filter rows in pairs through the packed path, with saturating 16-bit arithmetic (host box \"MMX\"); "
     "--no-mmx uses the single-row path, which gives the same rows unless values come near the 16-bit limits"},
    {check_uv_axes, "--uv", check_defaults[check_uv_axes],
     "Rescale Cr and Cb to the proportions of the analog V and U signals before turning the axes, and back after, "
     "so that --phase is an angle on the analog vectorscope (host box \"UV\")"},
    {check_mode_411, "--411", check_defaults[check_mode_411],
     "Low-pass both working lines with a half-band filter (flat to 0.15 of the chroma rate) before turning them "
     "back (host box \"411\"); --no-411 only for sources whose chroma is wider than about 1 MHz"},
};

// Every slider and box in the order the command writes them (options, tune's report): the working
// axes first, then the strengths, the coring and the boxes that shape the output.
struct setting_ref {
    bool slider; // a slider (track_settings[slot]) or a box (check_settings[slot])
    int slot;
};
inline constexpr setting_ref settings_as_written[int{track_count} + int{check_count}] = {
    {true, track_phase},     {false, check_uv_axes}, {true, track_strength0}, {true, track_strength1},
    {true, track_noise},     {false, check_mode_411}, {false, check_use_mmx},
};

namespace setting_descriptor_checks {
constexpr bool in_slot_order()
{
    for (int i = 0; i < track_count; ++i)
        if (track_settings[i].slot != i || !track_settings[i].option.starts_with("--"))
            return false;
    for (int i = 0; i < check_count; ++i)
        if (check_settings[i].slot != i || !check_settings[i].option.starts_with("--"))
            return false;
    return true;
}
static_assert(in_slot_order(), "each descriptor sits at its host slot and its option starts with --");
constexpr bool written_once_each()
{
    int sliders = 0, boxes = 0;
    for (const setting_ref &r : settings_as_written)
        (r.slider ? sliders : boxes) |= 1 << r.slot;
    return sliders == (1 << track_count) - 1 && boxes == (1 << check_count) - 1;
}
static_assert(written_once_each(), "settings_as_written names every slider and box once");
} // namespace setting_descriptor_checks
