// The modelled NTSC chain: a perfect channel gives colours back as they went in through every
// decoder at both sampling rates, the subcarrier's phase turns over from one line of a field to the
// next (so a comb cancels cross-colour that a band-pass decoder shows), the adaptive combs lean on
// the line or the frame that matches, and a channel's damage is the channel's alone.
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "cli/demo/analog_chain.h"

namespace {

constexpr double pi = 3.141592653589793;

picture422 flat(int32_t w, int32_t h, uint8_t y, uint8_t cb, uint8_t cr)
{
    picture422 p;
    p.width = w, p.height = h, p.chroma_width = w / 2;
    p.y.assign(static_cast<size_t>(w) * h, y);
    p.cb.assign(static_cast<size_t>(p.chroma_width) * h, cb);
    p.cr.assign(p.cb.size(), cr);
    return p;
}

// Grey with vertical luma stripes at `mhz` (13.5 MHz sampling): luma detail a decoder may read as colour.
picture422 stripes(int32_t w, int32_t h, double mhz)
{
    picture422 p = flat(w, h, 128, 128, 128);
    for (int32_t row = 0; row < h; ++row)
        for (int32_t x = 0; x < w; ++x)
            p.y[static_cast<size_t>(row) * w + x] =
                static_cast<uint8_t>(std::lround(126.0 + 60.0 * std::sin(2.0 * pi * mhz / 13.5 * x)));
    return p;
}

// Largest distance of the chroma from `cb`, `cr` in the middle half of the rows (the filters'
// responses reach far along a row, and the mirrored row ends are not a real line's).
int worst_chroma(const picture422 &p, int cb, int cr)
{
    int worst = 0;
    for (int32_t row = 4; row < p.height - 4; ++row)
        for (int32_t x = p.chroma_width / 4; x < p.chroma_width * 3 / 4; ++x) {
            const size_t at = static_cast<size_t>(row) * p.chroma_width + x;
            worst = std::max({worst, std::abs(p.cb[at] - cb), std::abs(p.cr[at] - cr)});
        }
    return worst;
}

} // namespace

TEST(AnalogChain, PerfectChannelGivesFlatColoursBack)
{
    const struct {
        uint8_t y, cb, cr;
    } colours[] = {{128, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {170, 166, 16}};
    for (const ntsc_sampling sampling : {ntsc_13m5, ntsc_4fsc})
        for (const ntsc_decoder decoder :
             {ntsc_decoder::bandpass, ntsc_decoder::comb, ntsc_decoder::comb2d, ntsc_decoder::comb3d})
            for (const auto &c : colours) {
                ntsc_chain chain;
                chain.decoder = decoder, chain.sampling = sampling;
                const picture422 in = flat(480, 12, c.y, c.cb, c.cr);
                const std::vector<picture422> out = ntsc_chain_pictures({in, in}, chain); // the 3D comb's second
                ASSERT_EQ(out.size(), 2u);
                for (const picture422 &p : out) {
                    EXPECT_LE(worst_chroma(p, c.cb, c.cr), 1)
                        << int{c.cb} << "," << int{c.cr} << " decoder " << int(decoder) << " at " << sampling.sample_mhz;
                    int worst_luma = 0;
                    for (int32_t row = 4; row < 8; ++row)
                        for (int32_t x = 120; x < 360; ++x)
                            worst_luma = std::max(worst_luma, std::abs(p.y[static_cast<size_t>(row) * 480 + x] - c.y));
                    EXPECT_LE(worst_luma, 1) << int{c.y};
                }
            }
}

TEST(AnalogChain, SubcarrierTurnsOverFromLineToLineOfAField)
{
    // Stripes at the subcarrier: a band-pass decoder reads them as strong colour; a comb, which
    // takes the difference of two lines of a field, cancels them (the subcarrier has turned over).
    const picture422 p = stripes(480, 12, 315.0 / 88.0);
    ntsc_chain bandpass, comb;
    comb.decoder = ntsc_decoder::comb;
    EXPECT_GE(worst_chroma(ntsc_chain_pictures({p}, bandpass)[0], 128, 128), 20);
    EXPECT_LE(worst_chroma(ntsc_chain_pictures({p}, comb)[0], 128, 128), 1);
    // Frame after frame the phase runs on: the next frame's cross-colour is the opposite colour.
    bandpass.first_frame = 1;
    const picture422 a = ntsc_chain_pictures({p}, ntsc_chain{})[0], b = ntsc_chain_pictures({p}, bandpass)[0];
    const size_t mid = 6 * 240 + 120;
    EXPECT_NEAR(a.cb[mid] - 128, -(b.cb[mid] - 128), 1);
    EXPECT_NEAR(a.cr[mid] - 128, -(b.cr[mid] - 128), 1);
}

TEST(AnalogChain, DamageIsTheChannelsAlone)
{
    // A flat colour has no chroma detail for a channel to bend: every channel gives it back; the
    // reference chain of any chain is the perfect one, and the same chain gives the same pictures.
    const picture422 p = flat(480, 12, 100, 60, 200);
    ntsc_chain chain;
    chain.channel.tilt = 0.4, chain.channel.delay_ramp = 40.0, chain.channel.on_air = true;
    EXPECT_LE(worst_chroma(ntsc_chain_pictures({p}, chain)[0], 60, 200), 1);
    const ntsc_chain ref = ntsc_reference_chain(chain);
    EXPECT_EQ(ref.channel.tilt, 0.0);
    EXPECT_FALSE(ref.channel.on_air);
    chain.channel.noise_rms = 0.01;
    const picture422 e = stripes(480, 12, 2.0);
    EXPECT_EQ(ntsc_chain_pictures({e}, chain)[0].cb, ntsc_chain_pictures({e}, chain)[0].cb);
    EXPECT_NE(ntsc_chain_pictures({e}, chain)[0].cb, ntsc_chain_pictures({e}, ref)[0].cb);
}

namespace {

// Stripes at `mhz` on the first `rows` rows, each row's stripes moved `slant` samples on from the
// row above; the rows below them flat at luma 60 (well apart from the stripes' mean).
picture422 stripes_over_flat(int32_t w, int32_t h, int32_t rows, double mhz, double slant, int32_t shift = 0)
{
    picture422 p = flat(w, h, 60, 128, 128);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t x = 0; x < w; ++x)
            p.y[static_cast<size_t>(row) * w + x] = static_cast<uint8_t>(
                std::lround(126.0 + 60.0 * std::sin(2.0 * pi * mhz / 13.5 * (x + shift + slant * row))));
    return p;
}

std::vector<picture422> decoded(const std::vector<picture422> &clean, ntsc_decoder decoder)
{
    ntsc_chain chain;
    chain.decoder = decoder;
    return ntsc_chain_pictures(clean, chain);
}

} // namespace

TEST(AnalogChain, AdaptiveCombLeansOnTheLineThatMatches)
{
    // Grey stripes near the subcarrier above flat grey: the band-pass decoder reads the stripes as
    // colour; the 1H comb cancels them but not on the first flat rows, whose line above is striped;
    // the adaptive comb takes the line below there (and the line above on the last striped rows).
    const picture422 p = stripes_over_flat(480, 24, 12, 3.0, 0.0);
    EXPECT_GE(worst_chroma(decoded({p}, ntsc_decoder::bandpass)[0], 128, 128), 10);
    EXPECT_GE(worst_chroma(decoded({p}, ntsc_decoder::comb)[0], 128, 128), 10);
    EXPECT_LE(worst_chroma(decoded({p}, ntsc_decoder::comb2d)[0], 128, 128), 1);
}

TEST(AnalogChain, FrameCombOnStillPartsTwoDimensionalWhereThePictureMoves)
{
    // Slanted stripes differ from line to line, so no line comb cancels them; a frame apart a still
    // picture's stripes are the same and the frame comb cancels them. Where the picture moves, the
    // 3D comb gives what the 2D comb gives.
    const picture422 slanted = stripes_over_flat(480, 24, 24, 3.2, 1.3);
    EXPECT_GE(worst_chroma(decoded({slanted, slanted}, ntsc_decoder::comb2d)[1], 128, 128), 8);
    EXPECT_LE(worst_chroma(decoded({slanted, slanted}, ntsc_decoder::comb3d)[1], 128, 128), 1);
    const std::vector<picture422> moving = {stripes_over_flat(480, 24, 12, 0.4, 0.0),
                                            stripes_over_flat(480, 24, 12, 0.4, 0.0, 6)};
    const picture422 a = decoded(moving, ntsc_decoder::comb2d)[1], b = decoded(moving, ntsc_decoder::comb3d)[1];
    EXPECT_EQ(a.cb, b.cb);
    EXPECT_EQ(a.cr, b.cr);
}

TEST(AnalogChain, ColourUnderKeepsTheChromaNearItsCarrier)
{
    // Cr swinging at 0.2 MHz and at 0.8 MHz (Q as wide as I): a colour-under deck keeps the chroma
    // within about 0.5 MHz of the subcarrier, so the first passes and the second hardly does.
    for (const double mhz : {0.2, 0.8}) {
        picture422 p = flat(720, 12, 128, 128, 128);
        for (int32_t row = 0; row < 12; ++row)
            for (int32_t j = 0; j < 360; ++j)
                p.cr[static_cast<size_t>(row) * 360 + j] =
                    static_cast<uint8_t>(std::lround(128.0 + 50.0 * std::sin(2.0 * pi * mhz / 6.75 * j)));
        ntsc_chain chain;
        chain.q_wide = true;
        chain.decoder = ntsc_decoder::comb;
        chain.channel.colour_under = true;
        const int swing = worst_chroma(ntsc_chain_pictures({p}, chain)[0], 128, 128);
        if (mhz < 0.5)
            EXPECT_GE(swing, 40) << mhz;
        else
            EXPECT_LE(swing, 12) << mhz;
    }
}

TEST(AnalogChain, ASignalWithItsSyncKeepsItsLevelThroughDispersion)
{
    // The chain's own rows count the dispersion's phase from the subcarrier; a whole signal (sync,
    // blanking) counts it from DC, so that its levels stay where they are.
    ntsc_channel c;
    c.delay_ramp = 60.0;
    std::vector<double> row(858, 0.3);
    uint64_t state = 1;
    ntsc_transmit_rows(row.data(), 858, 1, c, 13.5, 1.0, true, state);
    for (const double v : row)
        ASSERT_NEAR(v, 0.3, 1e-9);
}
