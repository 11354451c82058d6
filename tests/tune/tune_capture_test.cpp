// Clips closer to a real capture: their names, hacktv's signal read back as a capture card reads it
// (lines, frames, levels, burst) through every kind of channel, a plain error when hacktv or the
// photographs are missing, and the estimator on a few of the bench's clips against the best
// settings the bench stored.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

#include "cli/tune/tune.h"
#include "tests/tune/tune_test_support.h"
#include "tools/tune_bench/capture_clips.h"
#include "tools/tune_bench/hacktv_capture.h"

namespace {

uint8_t code(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Frame `k` of a fixture: four colour blocks on the left (the third one's colour moves on from
// frame to frame), and on the right grey rows alternating dark and light, which only the right
// rows in the right order give back.
struct block {
    double cb, cr;
};
block block_colour(int b, int32_t k)
{
    // Colours within RGB's range at luma 110 (hacktv goes through RGB).
    static const block fixed[4] = {{80, 185}, {100, 165}, {0, 0}, {180, 95}};
    return b == 2 ? block{128.0 + 30.0 * k, 90.0} : fixed[b];
}

picture422 fixture_frame(int32_t width, int32_t k)
{
    picture422 p;
    p.width = width, p.height = 480, p.chroma_width = width / 2;
    p.y.assign(static_cast<size_t>(width) * 480, 110);
    p.cb.assign(static_cast<size_t>(p.chroma_width) * 480, 128);
    p.cr.assign(p.cb.size(), 128);
    for (int32_t row = 0; row < 480; ++row) {
        for (int32_t x = width / 2; x < width; ++x)
            p.y[static_cast<size_t>(row) * width + x] = row % 2 ? 200 : 40;
        for (int32_t j = 0; j < p.chroma_width / 2; ++j) {
            const block c = block_colour(j * 4 / (p.chroma_width / 2), k);
            p.cb[static_cast<size_t>(row) * p.chroma_width + j] = code(c.cb);
            p.cr[static_cast<size_t>(row) * p.chroma_width + j] = code(c.cr);
        }
    }
    return p;
}

// The mean chroma of block `b` away from its edges and the picture's top and bottom.
block mean_block(const picture422 &p, int b)
{
    const int32_t bw = p.chroma_width / 8; // four blocks over the left half
    double cb = 0, cr = 0;
    int n = 0;
    for (int32_t row = 100; row < 380; ++row)
        for (int32_t j = b * bw + bw / 4; j < (b + 1) * bw - bw / 4; ++j, ++n) {
            cb += p.cb[static_cast<size_t>(row) * p.chroma_width + j];
            cr += p.cr[static_cast<size_t>(row) * p.chroma_width + j];
        }
    return {cb / n, cr / n};
}

// Decodes frames 1.. of a captured stream with the band-pass decoder (rows kept apart).
std::vector<picture422> capture_and_decode(const std::vector<float> &stream, const ntsc_sampling &s, int32_t width,
                                           int32_t frames)
{
    std::vector<composite_frame> got;
    EXPECT_EQ(capture_frames(stream, s, width, frames, got), "");
    std::vector<picture422> out;
    for (const composite_frame &f : got)
        out.push_back(decode_composite(f, nullptr, ntsc_decoder::bandpass, s.sample_mhz));
    return out;
}

void expect_fixture(const std::vector<picture422> &decoded, double tolerance, const std::string &what)
{
    ASSERT_EQ(decoded.size(), 3u) << what;
    for (int32_t k = 0; k < 3; ++k) {
        const picture422 &p = decoded[static_cast<size_t>(k)];
        for (int b = 0; b < 4; ++b) {
            const block got = mean_block(p, b), want = block_colour(b, k);
            EXPECT_NEAR(got.cb, want.cb, tolerance) << what << ": frame " << k << ", block " << b;
            EXPECT_NEAR(got.cr, want.cr, tolerance) << what << ": frame " << k << ", block " << b;
        }
        for (int32_t row = 100; row < 104; ++row) {
            const uint8_t y = p.y[static_cast<size_t>(row) * p.width + p.width * 3 / 4];
            EXPECT_TRUE(row % 2 ? y > 170 : y < 70) << what << ": frame " << k << ", row " << row << " luma " << int{y};
        }
    }
}

} // namespace

TEST(CaptureRecipe, NamesReadBackAndMistakesAreSaid)
{
    capture_recipe r;
    ASSERT_EQ(parse_capture_recipe("grey:coffee,own,758,vhs+tilt-0.4+n0.008,3d,f2,pan5,s9", r), "");
    EXPECT_EQ(r.picture, "coffee");
    EXPECT_TRUE(r.grey);
    EXPECT_EQ(r.encoder, capture_encoder::own);
    EXPECT_EQ(r.width, 758);
    EXPECT_TRUE(r.channel.colour_under);
    EXPECT_FALSE(r.channel.on_air);
    EXPECT_DOUBLE_EQ(r.channel.tilt, -0.4);
    EXPECT_DOUBLE_EQ(r.channel.noise_rms, 0.008);
    EXPECT_EQ(r.decoder, ntsc_decoder::comb3d);
    EXPECT_EQ(r.frames, 2);
    EXPECT_EQ(r.pan, 5);
    EXPECT_EQ(r.seed, 9u);
    ASSERT_EQ(parse_capture_recipe("/some/picture.jpg,hacktv,720,air+disp40,bp", r), "");
    EXPECT_EQ(r.picture, "/some/picture.jpg");
    EXPECT_TRUE(r.channel.on_air);
    EXPECT_DOUBLE_EQ(r.channel.delay_ramp, 40.0);
    EXPECT_DOUBLE_EQ(r.channel.noise_rms, 0.004); // when not given
    capture_recipe other;
    ASSERT_EQ(parse_capture_recipe("/some/picture.jpg,hacktv,720,air+disp40,comb", other), "");
    EXPECT_NE(r.seed, other.seed); // each name its own noise
    const struct {
        const char *name, *said;
    } wrong[] = {
        {"coffee,hacktv,720,perfect", "PICTURE,ENCODER,WIDTH,CHANNEL,DECODER"},
        {"coffee,vhs,720,perfect,bp", "unknown encoder \"vhs\""},
        {"coffee,own,740,perfect,bp", "the width is 720"},
        {"coffee,own,759,perfect,bp", "the width is 720"},
        {"coffee,own,720,tilt+0.3,bp", "unknown channel term \"tilt\""},
        {"coffee,own,720,perfect,4d", "unknown decoder \"4d\""},
        {"coffee,own,720,perfect,bp,f0", "unknown option \"f0\""},
        {",own,720,perfect,bp", "no picture"},
    };
    for (const auto &w : wrong) {
        const std::string e = parse_capture_recipe(w.name, r);
        EXPECT_NE(e.find(w.said), std::string::npos) << w.name << ": " << e;
        EXPECT_NE(e.find(w.name), std::string::npos) << e; // the name is quoted
    }
}

// hacktv's signal captured as a card does: each block's colour (burst phase and colour gain, black
// level and gain from the blanking and sync), the frames in their order and the rows of both
// fields in theirs, at 13.5 MHz and at four times the subcarrier.
TEST(HacktvCapture, ColoursFramesAndRowsComeBackAsTheyWentIn)
{
    for (const auto &[sampling, width] : {std::pair{ntsc_13m5, 720}, std::pair{ntsc_4fsc, 758}}) {
        std::vector<picture422> clean;
        for (int32_t k = 0; k < 3; ++k)
            clean.push_back(fixture_frame(width, k));
        std::vector<float> stream;
        ASSERT_EQ(hacktv_composite(clean, sampling, "", stream), "");
        expect_fixture(capture_and_decode(stream, sampling, width, 3), 3.0, std::to_string(width) + " wide");
    }
}

// Where along a row the decoded chroma of a plane (cb or cr) centres, about chroma column `at`.
double chroma_centre(const std::vector<uint8_t> &plane, int32_t chroma_width, int32_t row, int32_t at)
{
    double sum = 0.0, moment = 0.0;
    for (int32_t j = at - 6; j <= at + 6; ++j) {
        const double d = std::fabs(plane[static_cast<size_t>(row) * chroma_width + j] - 128.0);
        sum += d, moment += d * j;
    }
    return moment / sum;
}

// A narrow detail in U and the same one in V come back at the same place at either rate: a capture
// locked sample for sample to an encoder that does not band-limit its chroma would hold U half a
// chroma pixel off V at four times the subcarrier, which tune takes for a channel's tilt.
TEST(HacktvCapture, UAndVComeBackInStep)
{
    for (const auto &[sampling, width] : {std::pair{ntsc_13m5, 720}, std::pair{ntsc_4fsc, 758}}) {
        picture422 p = fixture_frame(width, 0);
        std::fill(p.y.begin(), p.y.end(), 110);
        std::fill(p.cb.begin(), p.cb.end(), 128), std::fill(p.cr.begin(), p.cr.end(), 128);
        const int32_t cw = p.chroma_width, at = cw / 2;
        for (int32_t row = 0; row < 480; ++row)
            for (int32_t j = at - 1; j <= at + 1; ++j)
                (row < 240 ? p.cb : p.cr)[static_cast<size_t>(row) * cw + j] = 200;
        std::vector<float> stream;
        ASSERT_EQ(hacktv_composite({p, p, p}, sampling, "", stream), "");
        const std::vector<picture422> got = capture_and_decode(stream, sampling, width, 3);
        ASSERT_EQ(got.size(), 3u);
        const double u = chroma_centre(got[1].cb, cw, 120, at), v = chroma_centre(got[1].cr, cw, 360, at);
        EXPECT_NEAR(u, v, 0.15) << width << " wide";
    }
}

// The capture still locks where a channel has shifted the sync (dispersion), rounded its edges
// (on air, colour-under) or added noise; a flat colour stays what it was.
TEST(HacktvCapture, LocksThroughEveryChannel)
{
    std::vector<picture422> clean;
    for (int32_t k = 0; k < 3; ++k)
        clean.push_back(fixture_frame(758, k));
    std::vector<float> stream;
    ASSERT_EQ(hacktv_composite(clean, ntsc_4fsc, "", stream), "");
    for (const char *channel : {"disp60+n0.006", "air+tilt0.3+n0.006", "vhs+tilt-0.5+n0.01"}) {
        capture_recipe r;
        ASSERT_EQ(parse_capture_recipe(std::string("bars,hacktv,758,") + channel + ",bp", r), "");
        std::vector<float> sent = stream;
        transmit_stream(sent, ntsc_4fsc, r.channel, 7);
        expect_fixture(capture_and_decode(sent, ntsc_4fsc, 758, 3), 5.0, channel);
    }
}

TEST(CaptureClips, MissingProgramsAndPicturesAreSaidPlainly)
{
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    scratch_dir empty;
    setenv("PATH", empty.path.c_str(), 1);
    capture_recipe r;
    clip_pair c;
    ASSERT_EQ(parse_capture_recipe("bars,hacktv,720,perfect,bp,f1", r), "");
    const std::string no_hacktv = make_capture_clip(r, "", c);
    ASSERT_EQ(parse_capture_recipe("astronaut,own,720,perfect,bp,f1", r), "");
    const std::string no_pictures = make_capture_clip(r, "", c);
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(no_hacktv.find("hacktv is not installed"), std::string::npos) << no_hacktv;
    EXPECT_NE(no_hacktv.find("Debian package hacktv"), std::string::npos) << no_hacktv;
    EXPECT_NE(no_pictures.find("python3-skimage, which is not installed"), std::string::npos) << no_pictures;
    ASSERT_EQ(parse_capture_recipe("no_such_picture,own,720,perfect,bp,f1", r), "");
    const std::string unknown = make_capture_clip(r, "", c);
    EXPECT_NE(unknown.find("no_such_picture: no such picture in "), std::string::npos) << unknown;
}

namespace {

// What a suggestion is held to on a clip (the suggestion applied whole, whatever its status).
enum rule : unsigned {
    never_worse = 1, // no more than 0.1 dB below the unfiltered clip
    near_best = 2,   // "correct" and within 1.5 dB of the stored best (which gains 1 dB or more)
    says_none = 4,   // "none": nothing to correct
    same_411 = 8,    // "411" as in the stored best (on and off differ by more than 0.1 dB there)
};

struct capture_case {
    const char *name;
    unsigned rules;
};

// The bench's clips closer to a real capture, against the best settings the bench stored: a
// perfect channel (whose decoder's cross-colour and the picture's own imbalance of the sidebands
// are no crosstalk), tilts where the best gains several dB ("411" off where the decoder's chroma
// has detail above half its band, on where there is only noise), an on-air channel.
const capture_case capture_cases[] = {
    {"bars,hacktv,758,perfect,bp", never_worse | says_none},
    {"astronaut,hacktv,758,perfect,2d", never_worse | says_none | same_411},
    {"coffee,hacktv,758,tilt-0.3,2d", never_worse | near_best | same_411},
    {"chelsea,hacktv,720,tilt-0.3,bp", never_worse | near_best | same_411},
    {"astronaut,hacktv,758,air,2d", never_worse},
    {"pattern,own,720,tilt0.3,bp", never_worse | near_best},
    // From the hold-out: a perfect channel at four times the subcarrier, and a strong tilt on a
    // picture whose own colour fringes bend its sharpest edges the same way.
    {"rocket,hacktv,758,perfect,2d,pan4", never_worse | says_none},
    {"retina,hacktv,720,tilt-0.35,3d", never_worse},
    // A steady pan of two samples a frame at four times the subcarrier: no pair of frames turns
    // the cross-colour over, and the tilt comes from the frames' own colour where the luma shows none.
    {"coffee,hacktv,764,tilt0.4,3d,pan2", never_worse | near_best},
};

void PrintTo(const capture_case &c, std::ostream *os) { *os << c.name; }

class TuneCapture : public testing::TestWithParam<capture_case> {};

// The bench's clip of recipe `name`.
void make_clip(const char *name, clip_pair &clip)
{
    capture_recipe r;
    ASSERT_EQ(parse_capture_recipe(name, r), "");
    ASSERT_EQ(make_capture_clip(r, "", clip), "");
}

// What `tune` says of 16 frames of the clip's degraded pictures, written as a stream.
void tune_clip(const clip_pair &clip, tune_result &t)
{
    scratch_dir dir;
    const std::string path = dir.file("clip.y4m");
    ASSERT_EQ(write_clip(path, clip.degraded), "");
    std::ostringstream err;
    ASSERT_EQ(tune_estimate(path, 16, t, err), 0) << err.str();
}

std::string case_name(const testing::TestParamInfo<capture_case> &info)
{
    std::string n = info.param.name;
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

} // namespace

TEST_P(TuneCapture, SuggestionAgainstTheStoredBestSettings)
{
    const capture_case &k = GetParam();
    auto stored = read_stored_best(TUNE_REAL_BEST);
    stored.merge(read_stored_best(TUNE_REAL_HOLDOUT_BEST));
    ASSERT_TRUE(stored.count(k.name)) << TUNE_REAL_BEST << " and " << TUNE_REAL_HOLDOUT_BEST << " have no " << k.name;
    const stored_best &b = stored.at(k.name);
    clip_pair clip;
    ASSERT_NO_FATAL_FAILURE(make_clip(k.name, clip));
    // The clip is the one the bench measured, and the stored best gives what was stored. (ffmpeg's
    // scaler may round differently on another processor: a little room.)
    const double unfiltered = chroma_psnr(clip.reference, clip.degraded);
    ASSERT_NEAR(unfiltered, b.unfiltered_psnr, 0.02) << k.name << ": the clip is not the one the bench measured";
    EXPECT_NEAR(chroma_psnr(clip.reference, filter_pictures(clip.degraded, b.best)), b.best_psnr, 0.02) << k.name;
    if (k.rules & near_best) {
        ASSERT_GE(b.best_psnr, unfiltered + 1.0) << k.name << ": the stored best gains too little to test";
    }
    if (k.rules & same_411) {
        ASSERT_GT(std::fabs(b.best_psnr_411[1] - b.best_psnr_411[0]), 0.1) << k.name << ": 411 makes no difference";
    }
    tune_result t;
    ASSERT_NO_FATAL_FAILURE(tune_clip(clip, t));
    const double tuned = chroma_psnr(clip.reference, filter_pictures(clip.degraded, t.suggestion));
    const int best_411 = b.best_psnr_411[1] > b.best_psnr_411[0] ? 1 : 0;
    const struct {
        rule which;
        bool met;
        const char *what;
    } checks[] = {
        {never_worse, tuned >= unfiltered - 0.1, "no more than 0.1 dB below the unfiltered clip"},
        {near_best, t.status == tune_status::correct && tuned >= b.best_psnr - 1.5, "\"correct\", within 1.5 dB of the best"},
        {says_none, t.status == tune_status::none, "\"none\""},
        {same_411, t.suggestion.check[check_mode_411] == best_411, "\"411\" as in the best settings"},
    };
    for (const auto &c : checks) {
        if (!(k.rules & c.which))
            continue;
        std::ostringstream figures;
        figures << k.name << ": " << tune_status_name(t.status) << ", " << tuned << " dB (unfiltered " << unfiltered
                << ", best " << b.best_psnr << "), 411 " << t.suggestion.check[check_mode_411] << ": " << t.reason;
        EXPECT_TRUE(c.met) << c.what << " - " << figures.str();
    }
}

// On a steady pan at which no pair of frames turns the cross-colour over, what the frames' own
// colour keeps of it bends edges as a strong tilt would (the luma's detail lies mostly below the
// subcarrier, so its cross-colour reads as one sideband): through a perfect channel, and on a
// picture without colour of its own, nothing is corrected (under the sanitizers, the first says as
// much about memory as both).
TEST(TuneSteadyPan, CrossColourIsNotTakenForATilt)
{
    const char *names[] = {"coffee,hacktv,764,perfect,3d,pan2", "grey:coffee,hacktv,764,perfect,3d,pan2"};
    for (const char *name : VELMADRA2_SANITIZED ? std::span(names, 1) : std::span(names)) {
        clip_pair clip;
        ASSERT_NO_FATAL_FAILURE(make_clip(name, clip));
        tune_result t;
        ASSERT_NO_FATAL_FAILURE(tune_clip(clip, t));
        EXPECT_NE(t.status, tune_status::correct) << name << ": " << t.suggestion.track[track_strength0] << " "
                                                  << t.suggestion.track[track_strength1];
    }
}

// On a grey picture the only colour is the decoder's cross-colour, which a capture of the same scene
// through a perfect channel has too: the half-band would take it with the noise, so "411" stays off
// where the estimator declines on it, and the suggestion leaves the clip as it was (with "411" on it
// cost 0.2 dB).
TEST(TuneCrossColour, AGreyPicturesCrossColourKeeps411Off)
{
    clip_pair clip;
    ASSERT_NO_FATAL_FAILURE(make_clip("grey:ihc,own,764,air+tilt0.18+n0.0037,2d,pan1,s5", clip));
    tune_result t;
    ASSERT_NO_FATAL_FAILURE(tune_clip(clip, t));
    EXPECT_EQ(t.status, tune_status::unreliable) << t.reason;
    EXPECT_EQ(t.suggestion.check[check_mode_411], 0) << t.reason_411;
    const double unfiltered = chroma_psnr(clip.reference, clip.degraded);
    EXPECT_GE(chroma_psnr(clip.reference, filter_pictures(clip.degraded, t.suggestion)), unfiltered - 0.1);
}

// Each clip runs hacktv and a capture and decoding of five frames twice: under the sanitizers the
// first two say as much about memory as all of them.
INSTANTIATE_TEST_SUITE_P(RealClips, TuneCapture,
                         testing::ValuesIn(std::begin(capture_cases),
                                           VELMADRA2_SANITIZED ? std::begin(capture_cases) + 2 : std::end(capture_cases)),
                         case_name);
