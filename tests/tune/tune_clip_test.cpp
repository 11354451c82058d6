// Clips with a known crosstalk: the prototype's suggestions (kept from one run by hand), the same
// answer at every layout and depth, and the bench's stored best settings.
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "cli/demo/synth.h"
#include "cli/tune/tune.h"
#include "tests/tune/tune_test_support.h"

namespace {

tune_result tune_pictures(const scratch_dir &dir, const std::vector<picture422> &pictures,
                          tune_statistic statistic = tune_statistic::level)
{
    const std::string path = dir.file("clip.y4m");
    EXPECT_EQ(write_clip(path, pictures), "");
    tune_result r;
    std::ostringstream err;
    EXPECT_EQ(tune_estimate(path, 16, r, err, statistic), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    return r;
}

struct expected_suggestion {
    const char *status;
    int32_t phase, strength0, strength1, noise;
};

void expect_suggestion(const tune_result &r, const expected_suggestion &want, const std::string &what)
{
    EXPECT_STREQ(tune_status_name(r.status), want.status) << what << ": " << r.reason;
    const filter_settings &s = r.suggestion;
    EXPECT_LE(std::abs(s.track[track_phase] - want.phase), 1) << what;
    EXPECT_LE(std::abs(s.track[track_strength0] - want.strength0), 1) << what;
    EXPECT_LE(std::abs(s.track[track_strength1] - want.strength1), 1) << what;
    EXPECT_LE(std::abs(s.track[track_noise] - want.noise), 1) << what;
}

} // namespace

// `python3 tune.py CLIP.y4m` of the prototype on each clip (written by velmadra2_tune_bench --write),
// against the estimator with the prototype's statistic (the difference form).
TEST(TunePrototype, SameSuggestionsWithinOneSliderStep)
{
    const std::map<std::string, expected_suggestion> cases = {
        {"patches-p-20-s-40_12-band-n2", {"correct", -21, -38, 11, 49}},
        {"bars-p60-s30_-24-band-n0.7", {"correct", 66, 29, -23, 19}},
        {"sharp-p85-s-80_-50-full-n2", {"correct", 85, -85, -52, 61}},
        {"patches-clean", {"none", 0, 0, 0, 0}},
        {"bars-clean", {"none", 0, 0, 0, 0}},
        {"fractal-clean", {"unreliable", 0, 0, 0, 0}},
        {"fractal-p33-s64_0-band-n1", {"unreliable", 0, 0, 0, 0}},
    };
    scratch_dir dir;
    for (const auto &[name, want] : cases)
        expect_suggestion(tune_pictures(dir, make_clip(bench_recipe(name)).degraded, tune_statistic::difference), want,
                          name);
}

TEST(TunePrototype, DemoInput)
{
    // The demo's own input.y4m: the prototype suggests --phase 33 --strength0 62 --strength1 1 --noise 26.
    std::vector<picture422> frames;
    for (int32_t i = 0; i < demo_frames; ++i)
        frames.push_back(degrade_frame(make_reference_frame(i), crosstalk_model{}, i));
    scratch_dir dir;
    const tune_result r = tune_pictures(dir, frames, tune_statistic::difference);
    expect_suggestion(r, {"correct", 33, 62, 1, 26}, "demo");
    EXPECT_NEAR(r.magnitude, 74.3, 0.1);
    EXPECT_NEAR(r.se_magnitude, 0.5, 0.1);
    EXPECT_EQ(r.suggestion.check[check_mode_411], 1); // band-limited analog chroma
}

namespace {

void put16(std::string &s, uint32_t v)
{
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}

// The pictures' chroma rows as the working lines of another layout and depth.
std::string as_layout(const std::vector<picture422> &pictures, const std::string &tag)
{
    const picture422 &p0 = pictures[0];
    const int32_t n = p0.chroma_width;
    y4m_format f;
    const bool ok = y4m_format_for(0, 0, tag, f);
    EXPECT_TRUE(ok);
    const int shift = f.bits - 8;
    const int32_t width = f.layout == y4m_411 ? 4 * n : 2 * n;
    const int32_t height = f.layout == y4m_420 ? 2 * p0.height : p0.height;
    std::string s = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F25:1 C" + tag + "\n";
    for (const picture422 &p : pictures) {
        s += "FRAME\n";
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
            f.bits > 8 ? put16(s, 100u << shift) : void(s += static_cast<char>(100));
        for (const std::vector<uint8_t> *plane : {&p.cb, &p.cr})
            for (int32_t row = 0; row < p.height; ++row)
                for (int32_t x = 0; x < (f.layout == y4m_444 ? 2 * n : n); ++x) {
                    // 4:4:4: the working line is the even columns; the odd ones carry other values.
                    const uint32_t v = f.layout == y4m_444 && x % 2 ? 255 - (*plane)[row * n + x / 2]
                                                                    : (*plane)[row * n + (f.layout == y4m_444 ? x / 2 : x)];
                    f.bits > 8 ? put16(s, v << shift) : void(s += static_cast<char>(v));
                }
    }
    return s;
}

} // namespace

TEST(TuneLayouts, EveryLayoutAndDepthGivesTheSameAnswer)
{
    const clip_pair c = make_clip(bench_recipe("patches-p-20-s-40_12-band-n2"));
    scratch_dir dir;
    const tune_result base = tune_pictures(dir, c.degraded);
    ASSERT_EQ(base.status, tune_status::correct);
    for (const char *tag : {"420", "411", "444", "422p10", "420p16", "444p12"}) {
        const std::string path = dir.file(std::string("clip-") + tag + ".y4m");
        write_bytes(path, as_layout(c.degraded, tag));
        tune_result r;
        std::ostringstream err;
        ASSERT_EQ(tune_estimate(path, 16, r, err), 0) << tag << ": " << err.str();
        const bool exact = std::string(tag).size() == 3; // 8 bits: the very same host values
        const double tol = exact ? 1e-9 : 0.3;
        EXPECT_EQ(r.status, base.status) << tag;
        EXPECT_NEAR(r.estimate.phase, base.estimate.phase, exact ? 1e-9 : 1.0) << tag;
        EXPECT_NEAR(r.estimate.strength0, base.estimate.strength0, tol) << tag;
        EXPECT_NEAR(r.estimate.strength1, base.estimate.strength1, tol) << tag;
        EXPECT_NEAR(r.noise_sigma, base.noise_sigma, exact ? 1e-9 : 0.5) << tag;
        EXPECT_EQ(r.suggestion.check[check_mode_411], base.suggestion.check[check_mode_411]) << tag;
    }
}


// The bench's rules on a few of its clips, against the best settings its grid search stored.
TEST(TuneBench, SuggestionsAgainstTheStoredBestSettings)
{
    const auto stored = read_stored_best(TUNE_BENCH_BEST);
    ASSERT_FALSE(stored.empty()) << TUNE_BENCH_BEST;
    scratch_dir dir;
    for (const char *name : {"patches-p-20-s-40_12-band-n2", "bars-p60-s30_-24-band-n0.7", "sharp-p85-s-80_-50-full-n2",
                             "sharp-p33-s64_0-band-n0.7", "patches-clean", "sharp-clean", "fractal-clean",
                             "fractal-p33-s64_0-band-n1"}) {
        ASSERT_TRUE(stored.count(name)) << name;
        const stored_best &b = stored.at(name);
        const clip_pair c = make_clip(bench_recipe(name));
        const tune_result r = tune_pictures(dir, c.degraded);
        const double unfiltered = chroma_psnr(c.reference, c.degraded);
        EXPECT_NEAR(unfiltered, b.unfiltered_psnr, 1e-3) << name << ": the clip is not the one the bench measured";
        const double tuned = chroma_psnr(c.reference, filter_pictures(c.degraded, r.suggestion));
        const bool clean = std::string(name).find("clean") != std::string::npos;
        if (clean && std::string(name).rfind("fractal", 0) != 0) {
            EXPECT_NE(r.status, tune_status::correct) << name;
        }
        if (r.status == tune_status::correct) {
            EXPECT_GE(tuned, b.best_psnr - 1.0) << name;
            EXPECT_GE(tuned, unfiltered) << name;
        }
        // The stored best is what the real filter gives at those settings.
        if (std::string(name) == "patches-p-20-s-40_12-band-n2") {
            EXPECT_NEAR(chroma_psnr(c.reference, filter_pictures(c.degraded, b.best)), b.best_psnr, 1e-3);
        }
    }
}

// Clips from the modelled NTSC chain, against the best settings the bench's grid search stored:
// where correcting gains, the suggestion comes close to the best; it never costs picture; a perfect
// channel and a grey picture (all of its colour is the decoder's cross-colour) are not "correct".
TEST(TuneChain, SuggestionsAgainstTheStoredBestSettings)
{
    const auto stored = read_stored_best(TUNE_CHAIN_BEST);
    ASSERT_FALSE(stored.empty()) << TUNE_CHAIN_BEST;
    enum class expect { gain, no_correction, no_loss };
    const struct {
        const char *name;
        expect what;
        double below_best = 1.5; // how far below the stored best the suggestion may stay
    } cases[] = {
        {"chain-leaves-tilt+0.3-bp", expect::gain},
        {"chain-leaves-perfect-bp", expect::no_correction},
        {"chain-grey-tilt+0.3-bp", expect::no_correction},
        {"chain-bars-tilt-0.3-comb", expect::gain},
        {"chain-bars-air-bp", expect::gain, 0.5}, // I's lost upper sideband given back, not only the leak undone
        {"chain-leaves-disp40-bp", expect::no_loss},
        {"chain-bars-perfect-bp", expect::no_correction},
        {"chain-pattern-air-bp", expect::no_loss}, // little to give back: Q's own response would cost more
        {"chain-pattern-tilt-0.2+disp30-bp-qwide", expect::gain},
    };
    // Each clip runs a frame pass of the chain four times: under the sanitizers the first three
    // (one of each kind) say as much about memory as all of them.
    const size_t count = VELMADRA2_SANITIZED ? 3 : std::size(cases);
    scratch_dir dir;
    for (size_t k = 0; k < count; ++k) {
        const auto &c = cases[k];
        ASSERT_TRUE(stored.count(c.name)) << c.name;
        const stored_best &b = stored.at(c.name);
        const clip_pair clip = make_clip(bench_recipe(c.name));
        const double unfiltered = chroma_psnr(clip.reference, clip.degraded);
        ASSERT_NEAR(unfiltered, b.unfiltered_psnr, 1e-3) << c.name << ": the clip is not the one the bench measured";
        const tune_result r = tune_pictures(dir, clip.degraded);
        const double tuned = chroma_psnr(clip.reference, filter_pictures(clip.degraded, r.suggestion));
        EXPECT_GE(tuned, unfiltered - 0.1) << c.name << ": " << r.reason;
        if (c.what == expect::gain) {
            ASSERT_GE(b.best_psnr, unfiltered + 1.0) << c.name << ": the stored best gains too little to test";
            EXPECT_EQ(r.status, tune_status::correct) << c.name << ": " << r.reason;
            EXPECT_GE(tuned, b.best_psnr - c.below_best) << c.name;
        }
        if (c.what == expect::no_correction) {
            EXPECT_NE(r.status, tune_status::correct) << c.name;
        }
    }
}
