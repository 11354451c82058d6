// The demo end to end through the executable: every file it names is there and readable (PNG by
// libpng, Y4M by ffmpeg and by our own reader), the filter really lowers the chroma error, and the
// printed command reproduces the filtered clip byte for byte.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/pictures/png_io.h"
#include "cli/io/frame_source.h"
#include "cli/io/y4m.h"
#include "demo_test_support.h"

namespace {

using namespace demo_test;

// The text after `"key": ` in the flat summary file, or npos when the key is missing.
size_t json_value_at(const std::string &json, const std::string &key)
{
    const std::string tag = "\"" + key + "\": ";
    const size_t at = json.find(tag);
    return at == std::string::npos ? at : at + tag.size();
}

double json_number(const std::string &json, const std::string &key)
{
    const size_t at = json_value_at(json, key);
    return at == std::string::npos ? -1e9 : std::strtod(json.c_str() + at, nullptr);
}

// A quoted string starting at `at` (at the opening quote), with its escapes undone; `at` moves
// past the closing quote.
std::string json_string_at(const std::string &json, size_t &at)
{
    std::string s;
    if (at >= json.size() || json[at] != '"')
        return s;
    for (++at; at < json.size() && json[at] != '"'; ++at)
        s += json[at] == '\\' && at + 1 < json.size() ? json[++at] : json[at];
    ++at;
    return s;
}

std::string json_text(const std::string &json, const std::string &key)
{
    size_t at = json_value_at(json, key);
    return at == std::string::npos ? "" : json_string_at(json, at);
}

std::vector<std::string> json_files(const std::string &json)
{
    std::vector<std::string> names;
    size_t at = json_value_at(json, "files");
    if (at == std::string::npos || json[at] != '[')
        return names;
    for (++at; at < json.size() && json[at] != ']'; ++at)
        if (json[at] == '"')
            names.push_back(json_string_at(json, at)), --at;
    return names;
}

class DemoRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new temp_dir;
        folder = *dir / "demo out"; // a space, so the printed command must quote it
        result = new run_result(run(exe() + " demo --out " + shell_quoted(folder), *dir));
        summary = read_file(folder + "/summary.json");
    }
    static void TearDownTestSuite()
    {
        delete result;
        delete dir;
    }
    static temp_dir *dir;
    static std::string folder, summary;
    static run_result *result;
};
temp_dir *DemoRun::dir = nullptr;
std::string DemoRun::folder, DemoRun::summary;
run_result *DemoRun::result = nullptr;

TEST_F(DemoRun, EveryFileItNamesIsThereAndReadable)
{
    ASSERT_EQ(result->code, 0) << result->err;
    const std::vector<std::string> files = json_files(summary);
    ASSERT_GE(files.size(), 5u) << summary;
    int pngs = 0, clips = 0;
    for (const std::string &name : files) {
        const std::string path = folder + "/" + name;
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_NE(result->out.find(name), std::string::npos) << "the report does not mention " << name;
        if (name.ends_with(".png")) {
            rgb_image img;
            EXPECT_EQ(read_png(path, img), "");
            EXPECT_GE(img.width, 256) << name;
            EXPECT_GE(img.height, 256) << name;
            ++pngs;
        } else {
            ASSERT_TRUE(name.ends_with(".y4m")) << name;
            const run_result ff = run("ffmpeg -v error -nostdin -i " + shell_quoted(path) + " -f null -", *dir);
            EXPECT_EQ(ff.code, 0) << name << ": " << ff.err;
            EXPECT_EQ(ff.err, "") << name;
            const std::string bytes = read_file(path);
            y4m_stream_header h;
            std::string error;
            EXPECT_EQ(y4m_scan_memory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), h, error), 4)
                << name << ": " << error;
            EXPECT_EQ(h.format.width, 720);
            EXPECT_EQ(h.format.height, 480);
            EXPECT_EQ(h.format.layout, y4m_422);
            ++clips;
        }
    }
    EXPECT_GE(pngs, 4);
    EXPECT_EQ(clips, 3);
}

TEST_F(DemoRun, FilteringLowersTheChromaError)
{
    ASSERT_EQ(result->code, 0) << result->err;
    const double before = json_number(summary, "before_psnr_db"), after = json_number(summary, "after_psnr_db");
    const double worst_before = json_number(summary, "before_max_error");
    const double worst_after = json_number(summary, "after_max_error");
    ASSERT_GT(before, 0.0) << summary;
    EXPECT_GT(after, before + 6.0) << summary;
    EXPECT_LT(worst_after, worst_before) << summary;
}

TEST_F(DemoRun, SuggestedSettingsDoAsWellAsTheHandSettings)
{
    ASSERT_EQ(result->code, 0) << result->err;
    const size_t at = summary.find("\"tune\": {");
    ASSERT_NE(at, std::string::npos) << summary;
    const std::string tune = summary.substr(at);
    EXPECT_EQ(json_text(tune, "status"), "correct") << tune;
    const double after = json_number(summary, "after_psnr_db"), tuned = json_number(tune, "psnr_after_db");
    EXPECT_GT(tuned, after - 0.5) << summary;
    EXPECT_NE(result->out.find("after, tune's"), std::string::npos) << result->out;
}

// The hand settings in the summary under the keys, and in the form, of `velmadra2 tune --json`
// (its object is in the summary too), so that a script reads both the same way.
TEST_F(DemoRun, SummaryGivesTheSettingsAsTuneDoes)
{
    ASSERT_EQ(result->code, 0) << result->err;
    const size_t at = summary.find("\"tune\": {");
    ASSERT_NE(at, std::string::npos) << summary;
    const std::string hand = summary.substr(0, at), tune = summary.substr(at);
    for (const char *key : {"strength0", "strength1", "noise", "phase", "mmx", "uv", "411"}) {
        for (const std::string *part : {&hand, &tune}) {
            const size_t value = json_value_at(*part, key);
            ASSERT_NE(value, std::string::npos) << key << " missing in " << *part;
            const char c = (*part)[value];
            EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9')) << key << " is not a number in " << *part;
        }
    }
    EXPECT_EQ(json_number(hand, "mmx"), 1);
    EXPECT_EQ(json_number(hand, "uv"), 1);
    EXPECT_EQ(json_number(hand, "411"), 1);
    EXPECT_EQ(summary.find("mode_411"), std::string::npos) << summary;
}

TEST_F(DemoRun, PrintedCommandReproducesTheOutput)
{
    ASSERT_EQ(result->code, 0) << result->err;
    const std::string command = json_text(summary, "command");
    ASSERT_NE(command, "") << summary;
    EXPECT_NE(result->out.find(command), std::string::npos) << result->out;
    const std::string output = folder + "/output.y4m";
    const std::string first = read_file(output);
    std::filesystem::remove(output);
    const run_result again = run(command, *dir);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(read_file(output) == first) << "the printed command wrote different bytes";
}

TEST(DemoCommand, RefusesAFolderThatIsAFile)
{
    temp_dir dir;
    const std::string file = dir / "taken";
    {
        std::FILE *f = std::fopen(file.c_str(), "wb");
        std::fclose(f);
    }
    const run_result r = run(exe() + " demo --out " + shell_quoted(file), dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// The demo brings its own settings; a filter option beside it is refused, not silently ignored.
TEST(DemoCommand, RefusesFilterOptions)
{
    temp_dir dir;
    const run_result r = run(exe() + " --noise 5 demo --out " + shell_quoted(dir / "d"), dir);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--noise"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "d"));
}

} // namespace
