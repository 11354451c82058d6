// Input the estimator cannot use or can barely use, and the command as a user runs it.
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "cli/tune/tune.h"
#include "cli/commands/tune_command.h"
#include "cli/tune/tune_report.h"
#include "tests/tune/tune_test_support.h"

namespace {

// Drives the tune command with clips it must refuse, clips it can barely measure and clips it
// should handle, in process through run_command and as a real executable through run_shell. Both
// give back exit code, output and error text in one run_result, so the tests check either in the
// same way. Each test first writes its clips into its own scratch folder, then runs the command
// and reads the JSON. The tests expect 1 for unusable input, 2 for bad options, and 0 with status
// "unreliable" for a picture that can be read but not measured.
std::string y4m_bytes(int32_t w, int32_t h, const std::string &tag, int frames, uint8_t fill = 128)
{
    y4m_format f;
    y4m_format_for(w, h, tag, f);
    std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 C" + tag + "\n";
    // Each byte of a frame, luma and chroma, gets the same fill. At 8 bits 128 is neutral chroma,
    // so the default pictures are plain grey without a colour edge.
    for (int i = 0; i < frames; ++i)
        s += "FRAME\n" + std::string(f.frame_bytes, static_cast<char>(fill));
    return s;
}

// The code is the command's return value or the process's exit status; -1 stands for a process
// that did not exit by itself.
struct run_result {
    int code;
    std::string out, err;
};

run_result run_command(const std::string &input, int frames = 16, bool json = true)
{
    tune_command_values v;
    // The frame count goes in as text, as it does from a command line, so the command's own number
    // parsing runs too.
    v.input = input, v.frames = std::to_string(frames), v.json = json;
    std::ostringstream out, err;
    const int code = run_tune_command(v, out, err);
    return {code, out.str(), err.str()};
}

// Runs the executable through the shell; standard output captured, standard error to `err_path`.
run_result run_shell(const std::string &command, const std::string &err_path)
{
    // In a pipeline the appended redirection binds to the last command. With "cat clip | program"
    // the error file thus holds the program's messages, and the exit status is the program's as
    // well.
    FILE *p = popen((command + " 2>" + err_path).c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    size_t got;
    // Output is drained before pclose, which waits for the child: a child stuck on a full pipe
    // would not end.
    while ((got = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), got);
    const int status = pclose(p);
    std::string err;
    // Read after pclose, when the shell has ended and the messages are complete.
    if (FILE *e = std::fopen(err_path.c_str(), "rb")) {
        while ((got = std::fread(buf.data(), 1, buf.size(), e)) > 0)
            err.append(buf.data(), got);
        std::fclose(e);
    }
    // A process killed by a signal has no exit status. The -1 differs from every code the tests
    // expect, so a crash cannot pass as a refusal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

} // namespace

TEST(TuneInput, UnusableInputIsRefusedWithItsName)
{
    scratch_dir dir;
    // The cut case keeps 200 bytes: 28 of stream header, 6 of "FRAME" line and 166 of the 1024
    // that a 64x8 4:2:2 frame needs, so not even one frame is whole.
    const struct {
        const char *file;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"mono.y4m", y4m_bytes(64, 8, "mono", 2), "no chroma"},
        {"text.y4m", "hello, world\n", "not a YUV4MPEG2 stream"},
        {"empty.y4m", "", "mono"}, // replaced below: an empty file
        {"noframes.y4m", "YUV4MPEG2 W64 H8 F25:1 C422\n", "has no frames"},
        {"cut.y4m", y4m_bytes(64, 8, "422", 1).substr(0, 200), "no whole frame"},
    };
    for (const auto &c : cases) {
        write_bytes(dir.file(c.file), c.bytes);
        const run_result r = run_command(dir.file(c.file));
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        EXPECT_NE(r.err.find(dir.file(c.file)), std::string::npos) << r.err;
        // The empty file's message column is not compared. For that case the exit code, the silent
        // output and the path in the error text are what counts.
        if (std::string(c.file) != "empty.y4m") {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
    const run_result missing = run_command(dir.file("missing.y4m"));
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
    EXPECT_EQ(run_command(dir.path.string()).code, 1); // a folder
}

TEST(TuneInput, CutOffStreamUsesItsWholeFramesAndWarns)
{
    scratch_dir dir;
    const clip_pair c = make_clip(bench_recipe("patches-p-20-s-40_12-band-n2"));
    const std::string whole = dir.file("whole.y4m");
    ASSERT_EQ(write_clip(whole, c.degraded), "");
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string cut = dir.file("cut.y4m");
    // A frame header and 1000 bytes follow the two whole frames, so the stream stops inside the
    // third. The warning counts frames from 1.
    write_bytes(cut, bytes + "FRAME\n" + std::string(1000, '\x80'));
    const run_result r = run_command(cut);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("ends inside frame 3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("using the 2 whole frames"), std::string::npos) << r.err;
    // The warning goes to the error stream, so the output still parses as JSON.
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["frames"], 2);
    EXPECT_EQ(j["status"], "correct");
}

TEST(TuneInput, MarginalPicturesGetAStatusNotAGuess)
{
    scratch_dir dir;
    // The limit lies between 39 and 40 chroma samples a line. Width 78 gives 39 in 4:2:2, and also
    // in 4:4:4, where every second sample is used; width 80 gives 40 and passes the length check,
    // to fail on the missing edges instead.
    const struct {
        const char *file;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"one-pixel.y4m", y4m_bytes(1, 1, "420", 3), "too short: 1 chroma samples"},
        {"short-rows.y4m", y4m_bytes(78, 64, "422", 2), "too short: 39 chroma samples"},
        {"short-444.y4m", y4m_bytes(78, 64, "444", 2), "too short: 39 chroma samples"},
        {"grey.y4m", y4m_bytes(80, 64, "422", 2), "no colour edges"}, // 40 samples: windows, but no edge
    };
    for (const auto &c : cases) {
        write_bytes(dir.file(c.file), c.bytes);
        const run_result r = run_command(dir.file(c.file));
        // An assertion, since parsing the output of a failed run would throw and hide the error
        // text.
        ASSERT_EQ(r.code, 0) << c.file << ": " << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["status"], "unreliable") << c.file;
        EXPECT_NE(j["reason"].get<std::string>().find(c.reason), std::string::npos) << j["reason"];
        // Strengths of 0 mean no correction, so settings copied from an unreliable result add
        // none. The estimate itself is null, which keeps "not measured" apart from "measured as
        // 0".
        EXPECT_EQ(j["strength0"], 0);
        EXPECT_EQ(j["strength1"], 0);
        EXPECT_TRUE(j["estimate"]["strength0"].is_null()) << c.file;
    }
    // Flat colour with noise: still no colour edges.
    const clip_pair flat = make_clip(bench_recipe("flat-n1"));
    ASSERT_EQ(write_clip(dir.file("flat.y4m"), flat.degraded), "");
    const auto j = nlohmann::json::parse(run_command(dir.file("flat.y4m")).out);
    EXPECT_EQ(j["status"], "unreliable");
    EXPECT_NE(j["reason"].get<std::string>().find("cannot tell: no colour edges"), std::string::npos) << j["reason"];
}

TEST(TuneInput, FewerFramesThanAskedUsesThemAll)
{
    scratch_dir dir;
    const clip_pair c = make_clip(bench_recipe("patches-p-20-s-40_12-band-n2"));
    ASSERT_EQ(write_clip(dir.file("two.y4m"), c.degraded), "");
    // 1000 is the largest count accepted, as 1001 is refused with exit code 2 further down. On a
    // two-frame clip it yields 2, while asking for 1 yields 1.
    EXPECT_EQ(nlohmann::json::parse(run_command(dir.file("two.y4m"), 1000).out)["frames"], 2);
    EXPECT_EQ(nlohmann::json::parse(run_command(dir.file("two.y4m"), 1).out)["frames"], 1);
}

// The executable: --json prints one object and nothing else, from a file or a pipe; bad options exit 2.
TEST(TuneCommand, JsonOutputFromFileAndPipe)
{
    scratch_dir dir;
    const clip_pair c = make_clip(bench_recipe("sharp-p85-s-80_-50-full-n2"));
    const std::string clip = dir.file("clip.y4m");
    ASSERT_EQ(write_clip(clip, c.degraded), "");
    const std::string bin = VELMADRA2_BIN;
    const run_result file = run_shell(bin + " tune " + clip + " --json", dir.file("err1"));
    // This run asks for 5 frames and the file run takes the default. The clip has two, so both
    // runs use the same frames and their outputs can be compared byte for byte below.
    const run_result pipe = run_shell("cat " + clip + " | " + bin + " tune - --json --frames 5", dir.file("err2"));
    for (const run_result *r : {&file, &pipe}) {
        ASSERT_EQ(r->code, 0) << r->err;
        EXPECT_EQ(r->err, "");
        const auto j = nlohmann::json::parse(r->out); // throws unless the whole output is one JSON value
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["status"], "correct");
        // Settings must be JSON integers, because they are used as option values; the estimates
        // further down may have fractions.
        for (const char *key : {"phase", "strength0", "strength1", "noise", "uv", "mmx", "411", "frames"})
            EXPECT_TRUE(j[key].is_number_integer()) << key;
        EXPECT_TRUE(j["reason"].is_string());
        for (const char *key : {"phase", "phase_se", "strength0", "strength0_se", "strength1", "strength1_se",
                                "magnitude", "magnitude_se", "noise_sigma"})
            EXPECT_TRUE(j["estimate"][key].is_number()) << key;
        EXPECT_EQ(j["411"], 0); // full-band chroma: the half-band low-pass would blur it
        EXPECT_EQ(j["frames"], 2);
    }
    EXPECT_EQ(file.out, pipe.out);
    const auto j = nlohmann::json::parse(file.out);
    EXPECT_EQ(j["phase"], 85); // the clip's crosstalk lies at phase 85
    EXPECT_EQ(j["method"], "level");
    const run_result text = run_shell(bin + " tune " + clip, dir.file("err3"));
    EXPECT_EQ(text.code, 0);
    // The expected command line is rebuilt from the JSON values, so the text report and the JSON
    // must agree on phase, strengths and noise.
    const std::string options = "velmadra2 --phase " + std::to_string(j["phase"].get<int>()) + " --uv --strength0 " +
                                std::to_string(j["strength0"].get<int>()) + " --strength1 " +
                                std::to_string(j["strength1"].get<int>()) + " --noise " +
                                std::to_string(j["noise"].get<int>()) + " --no-411 --mmx\n";
    EXPECT_NE(text.out.find(options), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Crosstalk found: these settings correct it."), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("411 off"), std::string::npos) << text.out;
    const run_result prototype = run_shell(bin + " tune " + clip + " --json --method difference", dir.file("err5"));
    EXPECT_EQ(nlohmann::json::parse(prototype.out)["method"], "difference");
    for (const char *bad : {"--frames 0", "--frames 1001", "--frames x", "--strength0 5", "--method other", ""}) {
        // The empty entry runs the command with no clip at all. Input from /dev/null makes a read
        // of standard input end at once instead of waiting for a terminal.
        const run_result r = run_shell(bin + " tune " + (std::string(bad).empty() ? "" : clip + " ") + bad + " </dev/null",
                                       dir.file("err4"));
        EXPECT_EQ(r.code, 2) << bad << ": " << r.err;
        EXPECT_EQ(r.out, "") << bad;
    }
}

TEST(TuneCommand, TuneJsonIsWhatTheCommandPrints)
{
    scratch_dir dir;
    const clip_pair c = make_clip(bench_recipe("bars-p60-s30_-24-band-n0.7"));
    const std::string clip = dir.file("clip.y4m");
    ASSERT_EQ(write_clip(clip, c.degraded), "");
    std::string json;
    std::ostringstream err;
    ASSERT_EQ(tune_json(clip, 16, json, err), 0);
    // The command adds one newline to the string. Both sides use 16 frames, here by argument and
    // in run_command by default.
    EXPECT_EQ(json + "\n", run_command(clip).out);
    // On failure the caller's string must keep its old content, which the marker shows.
    std::string untouched = "x";
    EXPECT_EQ(tune_json(dir.file("missing.y4m"), 16, untouched, err), 1);
    EXPECT_EQ(untouched, "x");
}
