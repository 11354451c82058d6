// velmadra2 as a user runs it: real ffmpeg streams in and out, bad input, the safety of an earlier
// OUTPUT, full devices, signals and closed pipes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands/filter_options.h"
#include "cli/io/y4m.h"
#include "stages/dispatch.h"

extern char **environ;

namespace {

const std::string velmadra2 = VELMADRA2_BIN;
const std::string ffmpeg = FFMPEG_BIN; // "" when ffmpeg is not installed

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::set<std::string> files_in(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The closing line of a successful run: "velmadra2: N frames in T s (F fps) -> OUTPUT".
bool is_summary(const std::string &err, int frames, const std::string &output)
{
    const std::string head = "velmadra2: " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " in ";
    const std::string tail = " fps) -> " + output + "\n";
    if (err.size() < head.size() + tail.size() || err.compare(0, head.size(), head) != 0 ||
        err.compare(err.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // Between the two: "T s (F", the seconds and the frames per second, each with its decimals.
    const std::string middle = err.substr(head.size(), err.size() - head.size() - tail.size());
    double seconds = -1.0, fps = -1.0;
    int used = 0;
    return std::sscanf(middle.c_str(), "%lf s (%lf%n", &seconds, &fps, &used) == 2 &&
           static_cast<size_t>(used) == middle.size() && middle.find('.') < middle.find(' ') && seconds >= 0.0 &&
           fps >= 0.0;
}

struct result {
    int status = -1; // exit code, or 128 + signal
    std::string out, err;
};

// Starts argv with stdin from `in` (a path, or /dev/null; or the descriptor in_fd when >= 0),
// stdout and stderr into files.
pid_t spawn(const std::vector<std::string> &argv, const std::string &in, const std::string &out_path,
            const std::string &err_path, int in_fd = -1)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int wait_status(pid_t pid)
{
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

class Cli : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/velmadra2-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        for (const std::string &n : files_in(dir))
            unlink((dir + "/" + n).c_str());
        rmdir(dir.c_str());
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Runs velmadra2 with args; stdout is captured into a file of the fixture's directory.
    result run(std::vector<std::string> args, const std::string &stdin_path = "/dev/null",
               const std::string &stdout_path = "")
    {
        args.insert(args.begin(), velmadra2);
        const std::string out = stdout_path.empty() ? path(".stdout") : stdout_path;
        const pid_t pid = spawn(args, stdin_path, out, path(".stderr"));
        result r;
        if (pid < 0)
            return r;
        r.status = wait_status(pid);
        if (stdout_path.empty())
            r.out = read_file(out);
        r.err = read_file(path(".stderr"));
        unlink(path(".stdout").c_str());
        unlink(path(".stderr").c_str());
        return r;
    }
    result run_shell(const std::string &script)
    {
        return run_argv({"/bin/bash", "-c", script, velmadra2});
    }
    result run_argv(const std::vector<std::string> &argv)
    {
        const pid_t pid = spawn(argv, "/dev/null", path(".stdout"), path(".stderr"));
        result r;
        r.status = wait_status(pid);
        r.out = read_file(path(".stdout"));
        r.err = read_file(path(".stderr"));
        unlink(path(".stdout").c_str());
        unlink(path(".stderr").c_str());
        return r;
    }
    // A testsrc2 stream from ffmpeg.
    std::string make_stream(const std::string &name, const std::string &pix_fmt, const std::string &size, int frames,
                            const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> argv = {ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25",
                                         "-frames:v", std::to_string(frames), "-pix_fmt", pix_fmt, "-strict", "-1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {"-y", path(name)});
        const result r = run_argv(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        return path(name);
    }
};

#define NEED_FFMPEG()                                   \
    do {                                                \
        if (ffmpeg.empty())                             \
            GTEST_SKIP() << "ffmpeg is not installed";  \
    } while (0)

// A stream split into its header line and frames (header line, payload).
struct parsed_stream {
    std::string header;
    y4m_format format;
    std::vector<std::pair<std::string, std::string>> frames;
};

parsed_stream parse(const std::string &bytes)
{
    parsed_stream p;
    y4m_memory_source src{reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0};
    auto r = std::make_unique<y4m_reader>();
    y4m_reader_init(*r, y4m_read_memory, &src);
    y4m_stream_header h;
    std::string error;
    EXPECT_EQ(y4m_read_stream_header(*r, h, error), y4m_ok) << error;
    p.header = h.line;
    p.format = h.format;
    std::string line;
    while (y4m_read_frame_header(*r, line, error) == y4m_ok) {
        std::string payload(h.format.frame_bytes, '\0');
        EXPECT_EQ(y4m_read_bytes(*r, reinterpret_cast<uint8_t *>(payload.data()), payload.size()), payload.size());
        p.frames.emplace_back(line, payload);
    }
    return p;
}

// ---- Real peers ------------------------------------------------------------------------------

struct peer_case {
    const char *name;
    const char *pix_fmt;
    const char *size;
    std::vector<std::string> extra;
};

const peer_case peer_cases[] = {
    {"yuv420p_odd", "yuv420p", "162x92", {"-vf", "scale=163:93"}},
    {"yuv422p", "yuv422p", "160x90", {}},
    {"yuv444p", "yuv444p", "160x90", {}},
    {"yuv411p", "yuv411p", "160x90", {}},
    {"gray", "gray", "160x90", {}},
    {"yuv422p10le", "yuv422p10le", "160x90", {}},
    {"yuv420p12le", "yuv420p12le", "160x90", {}},
    {"yuv444p16le", "yuv444p16le", "64x36", {}},
    {"interlaced", "yuv420p", "160x90", {"-vf", "setfield=tff"}}, // "It" in the header
};

class Peers : public Cli, public ::testing::WithParamInterface<peer_case> {};

TEST_P(Peers, FfmpegStreamGoesThroughAndBackWithLumaIntact)
{
    NEED_FFMPEG();
    const peer_case &k = GetParam();
    const std::string src = make_stream("src.y4m", k.pix_fmt, k.size, 4, k.extra);
    for (const std::vector<std::string> &settings :
         {std::vector<std::string>{}, {"--strength0", "150", "--strength1", "-200", "--phase", "45", "--noise", "2"},
          {"--no-mmx", "--no-uv", "--no-411", "--strength0=256", "--phase=-180"}}) {
        std::vector<std::string> args = settings;
        args.insert(args.end(), {src, path("out.y4m")});
        const result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // A mono stream is said to pass through unfiltered, on a line before the summary.
        const std::string mono_note = "velmadra2: " + src + ": the stream is mono (Cmono): it has no chroma, so it "
                                      "passes through unfiltered\n";
        const bool mono = std::string(k.pix_fmt) == "gray";
        EXPECT_EQ(r.err.rfind(mono_note, 0) == 0, mono) << r.err;
        EXPECT_TRUE(is_summary(r.err.substr(mono ? mono_note.size() : 0), 4, path("out.y4m"))) << r.err;
        EXPECT_EQ(r.out, "");

        // ffmpeg reads the result without complaint, frame for frame.
        const result back = run_argv({ffmpeg, "-v", "error", "-i", path("out.y4m"), "-f", "null", "-"});
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(back.err, "");

        const parsed_stream a = parse(read_file(src)), b = parse(read_file(path("out.y4m")));
        EXPECT_EQ(b.header, a.header);
        ASSERT_EQ(b.frames.size(), 4u);
        ASSERT_EQ(b.frames.size(), a.frames.size());
        for (size_t i = 0; i < a.frames.size(); ++i) {
            EXPECT_EQ(b.frames[i].first, a.frames[i].first);
            ASSERT_EQ(b.frames[i].second.substr(0, a.format.luma_bytes),
                      a.frames[i].second.substr(0, a.format.luma_bytes))
                << "luma of frame " << i + 1;
            if (a.format.layout == y4m_mono) {
                EXPECT_EQ(b.frames[i].second, a.frames[i].second);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Peers, ::testing::ValuesIn(peer_cases),
                         [](const ::testing::TestParamInfo<peer_case> &i) { return std::string(i.param.name); });

TEST_F(Cli, NeutralSettingsReturnSubsampledStreamsByteIdentical)
{
    NEED_FFMPEG();
    // Odd sizes; ffmpeg writes high-depth chroma rows of odd widths a byte short, so those stay even.
    for (const std::string pix_fmt : {"yuv420p", "yuv411p", "yuv422p", "yuv420p9le", "yuv422p10le", "yuv420p12le",
                                      "yuv422p12le"}) {
        const std::string scale = pix_fmt.find("le") != std::string::npos ? "scale=162:93" : "scale=163:93";
        const std::string src = make_stream("src.y4m", pix_fmt, "162x92", 3, {"-vf", scale});
        const result r = run({"--phase", "0", "--no-uv", "--strength0", "0", "--strength1", "0", "--no-411",
                              src, path("out.y4m")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(path("out.y4m")), read_file(src)) << pix_fmt;
    }
}

TEST_F(Cli, PipesAndThreadCountsGiveTheSameBytes)
{
    NEED_FFMPEG();
    const std::string src = make_stream("src.y4m", "yuv422p", "320x180", 5);
    const result one = run({"--threads", "1", src, path("one.y4m")});
    ASSERT_EQ(one.status, 0) << one.err;
    const result many = run({"--threads", "7", "-", "-"}, src);
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, read_file(path("one.y4m")));
    EXPECT_NE(many.out, read_file(src));
}

// A packed 4:2:2 capture (YUY2), as most capture devices give it: ffmpeg cannot write it as
// YUV4MPEG2 without -pix_fmt, and the empty pipe (or the empty file) that follows names what to
// give it; with the README's -pix_fmt yuv422p the pipeline runs.
TEST_F(Cli, PackedCaptureNeedsPixFmtAndTheEmptyInputSaysSo)
{
    NEED_FFMPEG();
    const std::string capture = make_stream("cap_yuyv.avi", "yuyv422", "64x36", 3, {"-c:v", "rawvideo"});
    const std::string decode = "\"" + ffmpeg + "\" -v error -nostdin -i " + capture;
    const result plain = run_shell(decode + " -f yuv4mpegpipe - | \"$0\" - " + path("out.y4m"));
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("velmadra2: standard input: empty input: no YUV4MPEG2 stream header; the program before "
                             "this one in the pipe may have failed (see its message above)"),
              std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find("a YUY2 or UYVY capture needs -pix_fmt yuv422p"), std::string::npos) << plain.err;
    EXPECT_FALSE(exists(path("out.y4m")));
    const result fixed =
        run_shell(decode + " -pix_fmt yuv422p -f yuv4mpegpipe - | \"$0\" --quiet - " + path("out.y4m"));
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(parse(read_file(path("out.y4m"))).frames.size(), 3u);
    // Cut to a sample file instead, the failure leaves an empty file: the same advice for it, on
    // every command that reads it.
    const result cut = run_shell(decode + " -t 30 -f yuv4mpegpipe -y " + path("sample.y4m") + " 2>/dev/null");
    ASSERT_NE(cut.status, 0);
    ASSERT_TRUE(exists(path("sample.y4m")));
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {path("sample.y4m"), path("new.y4m")}, {"tune", path("sample.y4m")}}) {
        const result file = run(args);
        EXPECT_EQ(file.status, 1);
        EXPECT_NE(file.err.find(path("sample.y4m") + ": empty input: no YUV4MPEG2 stream header; the program "
                                "that wrote it may have failed: ffmpeg writes YUV4MPEG2 only from planar formats, "
                                "and a YUY2 or UYVY capture needs -pix_fmt yuv422p"),
                  std::string::npos)
            << file.err;
    }
}

// ---- Option errors: exit 2 before any output --------------------------------------------------

TEST_F(Cli, BadOptionValuesAreRefusedBeforeAnyOutput)
{
    write_file(path("in.y4m"), "YUV4MPEG2 W4 H2\nFRAME\n" + std::string(12, '\x80'));
    struct option_case {
        std::vector<std::string> args;
        std::vector<std::string> said; // every piece must appear in the message
    };
    const option_case cases[] = {
        {{"--strength0", "257"}, {"--strength0", "-256", "256", "'257'"}},
        {{"--strength1=-300"}, {"--strength1", "-256", "256", "'-300'"}},
        {{"--noise", "-1"}, {"--noise", "0", "128", "'-1'"}},
        {{"--phase", "12.5"}, {"--phase", "-180", "180", "'12.5'"}},
        {{"--phase", "ten"}, {"--phase", "'ten'"}},
        {{"--threads", "0"}, {"--threads", "'0'"}},
        {{"--bogus"}, {"--bogus"}},
    };
    for (const option_case &k : cases) {
        std::vector<std::string> args = k.args;
        args.insert(args.end(), {path("in.y4m"), path("new.y4m")});
        const result r = run(args);
        EXPECT_EQ(r.status, 2) << k.args[0];
        for (const std::string &piece : k.said)
            EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
        EXPECT_FALSE(exists(path("new.y4m"))) << k.args[0];
    }
    EXPECT_EQ(files_in(dir), std::set<std::string>{"in.y4m"});
}

TEST_F(Cli, HelpAndVersion)
{
    const result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *opt : {"--strength0", "--strength1", "--noise", "--phase", "--mmx", "--no-mmx", "--uv", "--no-uv",
                            "--411", "--no-411", "--threads", "--cpu", "--quiet", "--version", "-256 to 256", "0 to 128",
                            "-180 to 180", "--help-all"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    // The usage names the commands first, then the filter's own form.
    EXPECT_EQ(help.out.find("Usage: velmadra2 demo"), help.out.find("Usage:")) << help.out;
    EXPECT_LT(help.out.find("velmadra2 scope"), help.out.find("velmadra2 [OPTIONS] [INPUT [OUTPUT]]"));
    // Each default once, and said in words: no CLI11 flag defaults ("{false}") beside "Default: on".
    EXPECT_EQ(help.out.find('{'), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("=0"), std::string::npos) << help.out;
    for (const std::string name : {"--strength0", "--strength1", "--noise", "--phase", "--mmx", "--uv", "--411",
                                   "--threads"}) {
        // The option's entry: from its line to the next option's.
        const size_t start = help.out.find("\n  " + name);
        ASSERT_NE(start, std::string::npos) << name;
        const std::string entry = help.out.substr(start, help.out.find("\n  -", start + 1) - start);
        size_t defaults = 0;
        for (size_t at = entry.find("efault"); at != std::string::npos; at = entry.find("efault", at + 1))
            ++defaults;
        EXPECT_EQ(defaults, 1u) << entry;
    }
    EXPECT_NE(help.out.find("--phase 33"), std::string::npos) << "the example has NTSC settings";
    // The help (and the manual page made from it) is the same on every machine.
    EXPECT_EQ(help.out.find("(here"), std::string::npos) << help.out;
    for (const std::string flag : {"--version", "-V"}) {
        const result version = run({flag});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, version_line() + "\n");
        bool names_a_form = false;
        for (const char *form : packed_isa_names)
            names_a_form |= version.out == std::string("velmadra2 " VELMADRA2_VERSION " (") + form + ")\n";
        EXPECT_TRUE(names_a_form) << version.out;
    }
    // The full help holds every command's options.
    const result all = run({"--help-all"});
    EXPECT_EQ(all.status, 0);
    for (const char *piece : {"--strength0", "velmadra2 demo [OPTIONS]:", "--out DIR", "velmadra2 scope [OPTIONS] INPUT:",
                              "--frame N", "-o, --output FILE.png"})
        EXPECT_NE(all.out.find(piece), std::string::npos) << piece;
}

// --cpu: a name it does not know, or a form this CPU lacks, is refused naming the forms it has;
// every form it has gives the same bytes (tests/cli/identity_test.py holds them to 1.0.0's).
TEST_F(Cli, CpuOptionRefusesUnknownFormsAndNamesTheAvailableOnes)
{
    std::string known, available;
    for (int isa = 0; isa < packed_isa_count; ++isa) {
        known += (isa ? "|" : "") + std::string(packed_isa_names[isa]);
        if (packed_stages_for(static_cast<packed_isa>(isa)))
            available += (available.empty() ? "" : ", ") + std::string(packed_isa_names[isa]);
    }
    EXPECT_EQ(known.rfind("portable|sse2|", 0), 0u) << known;
    const result r = run({"--cpu", "mmx", "-"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--cpu takes one of " + known + ", not 'mmx'; this CPU runs " + available), std::string::npos)
        << r.err;
    for (int isa = 0; isa < packed_isa_count; ++isa) {
        write_file(path("in.y4m"), "YUV4MPEG2 W4 H2 C420jpeg\n");
        const result f = run({"--cpu", packed_isa_names[isa], "--quiet", path("in.y4m"), "-"});
        if (packed_stages_for(static_cast<packed_isa>(isa))) {
            EXPECT_EQ(f.status, 0) << f.err;
        } else {
            EXPECT_EQ(f.status, 2);
            EXPECT_NE(f.err.find("it runs " + available), std::string::npos) << f.err;
        }
    }
}

// The closing summary goes to standard error also when it is not a terminal, naming the output;
// --quiet leaves it out.
TEST_F(Cli, SummaryNamesTheOutputUnlessQuiet)
{
    const std::string stream = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\nFRAME\n" + std::string(12, '\x70');
    write_file(path("in.y4m"), stream);
    const result to_file = run({path("in.y4m"), path("out.y4m")});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_TRUE(is_summary(to_file.err, 1, path("out.y4m"))) << to_file.err;
    EXPECT_EQ(to_file.err.find("1 frames"), std::string::npos) << to_file.err;
    write_file(path("two.y4m"), stream + "FRAME\n" + std::string(12, '\x70'));
    const result to_pipe = run({"-", "-"}, path("two.y4m"));
    EXPECT_EQ(to_pipe.status, 0);
    EXPECT_TRUE(is_summary(to_pipe.err, 2, "standard output")) << to_pipe.err;
    const result quiet = run({"--quiet", path("in.y4m"), path("out.y4m")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// ---- Messages: every mistake gets its words and its exit status --------------------------------

// "{dir}" in args and in the expected words stands for the fixture's folder. The folder holds
// in.y4m (two frames of 4:2:0), mono.y4m (two frames without chroma), clip.avi (text: neither
// YUV4MPEG2 nor a container), header.avi (an AVI cut off inside its header) and cut.y4m (one whole
// frame, then a cut-off one).
// The table holds only pointers to literals, so that it is constant data rather than code that
// builds strings at start-up (which the sanitizer build compiles very slowly).
struct mistake {
    const char *args[8];
    int status;
    const char *said[4];     // each appears on standard error
    const char *not_said[2]; // none appears; "" = standard error must be empty
};

const mistake mistakes[] = {
    {{"--strenght0", "64", "{dir}/in.y4m", "{dir}/new.y4m"}, 2,
     {"velmadra2: unknown option '--strenght0'; did you mean '--strength0'?\n"}, {}},
    {{"--nosie=32", "{dir}/in.y4m"}, 2, {"velmadra2: unknown option '--nosie'; did you mean '--noise'?\n"}, {}},
    {{"--no-41", "{dir}/in.y4m"}, 2, {"did you mean '--no-411'?"}, {}},
    {{"--bogus"}, 2, {"velmadra2: unknown option '--bogus' (see velmadra2 --help)\n"}, {}},
    {{"scpoe", "{dir}/in.y4m"}, 2, {"velmadra2: unknown command 'scpoe'; did you mean 'scope'?\n"}, {}},
    {{"demoo"}, 2, {"velmadra2: unknown command 'demoo'; did you mean 'demo'?\n"}, {}},
    {{"scope", "{dir}/in.y4m", "--fram", "2"}, 2,
     {"velmadra2 scope: unknown option '--fram'; did you mean '--frame'?\n"}, {}},
    {{"demo", "--outt", "{dir}/d"}, 2, {"velmadra2 demo: unknown option '--outt'; did you mean '--out'?\n"}, {}},
    {{"{dir}/in.y4m", "{dir}/new.y4m", "extra"}, 2, {"velmadra2: unexpected argument 'extra'"}, {}},
    {{"--strength0", "300", "{dir}/in.y4m"}, 2, {"--strength0 takes a whole number from -256 to 256, not '300'"}, {}},
    {{"--strength0", "5", "demo"}, 2, {"--strength0 belongs to filtering"}, {}},
    {{"{dir}/clip.avi", "{dir}/new.y4m"}, 1,
     {"velmadra2: {dir}/clip.avi: not a YUV4MPEG2 stream", "ffmpeg -i ", " -f yuv4mpegpipe -",
      "a YUY2 or UYVY capture needs -pix_fmt yuv422p, an NV12 one -pix_fmt yuv420p, a 10-bit v210 or P210 one "
      "-pix_fmt yuv422p10le -strict -1"}, {}},
    {{"scope", "{dir}/clip.avi", "-o", "{dir}/s.png"}, 1, {"not a YUV4MPEG2 stream", "-f yuv4mpegpipe -"}, {}},
    {{"{dir}/header.avi", "{dir}/new.y4m"}, 1, {"velmadra2: {dir}/header.avi: cannot be read as AVI"}, {"ffmpeg -i"}},
    {{"--quiet", "{dir}/in.y4m", "{dir}/new.y4m"}, 0, {}, {""}},
    {{"{dir}/in.y4m", "{dir}/new.y4m"}, 0, {"velmadra2: 2 frames in ", " fps) -> {dir}/new.y4m\n"}, {}},
    {{"{dir}/cut.y4m", "{dir}/new.y4m"}, 1, {"the stream ends inside frame 2", "1 whole frame "}, {"1 whole frames"}},
    {{"scope", "{dir}/mono.y4m", "-o", "{dir}/s.png"}, 1, {"{dir}/mono.y4m", "no chroma"}, {}},
    {{"scope", "{dir}/in.y4m", "-o", "{dir}/s.jpg"}, 2, {"s.jpg", ".png"}, {}},
    {{"--cpu", "sse9", "{dir}/in.y4m"}, 2, {"--cpu", "'sse9'"}, {}},
    {{"tune", "{dir}/in.y4m", "--frame", "3"}, 2, {"velmadra2 tune: unknown option '--frame'; did you mean '--frames'?"}, {}},
    {{"preview", "{dir}/in.y4m", "--prot", "8080"}, 2,
     {"velmadra2 preview: unknown option '--prot'; did you mean '--port'?"}, {}},
    // Caps Lock is no reason to miss the suggestion.
    {{"--PHASE", "33", "{dir}/in.y4m"}, 2, {"velmadra2: unknown option '--PHASE'; did you mean '--phase'?\n"}, {}},
    {{"SCOPE", "{dir}/in.y4m"}, 2, {"velmadra2: unknown command 'SCOPE'; did you mean 'scope'?\n"}, {}},
    // An option without its value, a command without its INPUT: the command's own name and help.
    {{"{dir}/in.y4m", "--phase"}, 2, {"velmadra2: --phase needs a value after it (see velmadra2 --help)\n"}, {"required"}},
    {{"scope", "{dir}/in.y4m", "--gain"}, 2, {"velmadra2 scope: --gain needs a value after it (see velmadra2 scope --help)\n"}, {}},
    {{"tune"}, 2, {"velmadra2 tune: INPUT is required (see velmadra2 tune --help)\n"}, {}},
    {{"scope"}, 2, {"velmadra2 scope: INPUT is required (see velmadra2 scope --help)\n"}, {}},
    {{"preview"}, 2, {"velmadra2 preview: INPUT is required (see velmadra2 preview --help)\n"}, {}},
    // Every bad value in the same words: the option, what it takes, not what was given.
    {{"tune", "{dir}/in.y4m", "--frames", "0"}, 2, {"velmadra2 tune: --frames takes a whole number from 1 to 1000, not '0'\n"}, {}},
    {{"tune", "{dir}/in.y4m", "--method", "fast"}, 2, {"velmadra2 tune: --method takes level or difference, not 'fast'\n"}, {}},
    {{"scope", "{dir}/in.y4m", "--frame", "0"}, 2, {"velmadra2 scope: --frame takes a whole number, 1 or more, not '0'\n"}, {}},
    {{"scope", "{dir}/in.y4m", "--gain", "9"}, 2, {"velmadra2 scope: --gain takes a whole number from 1 to 8, not '9'\n"}, {}},
    {{"scope", "{dir}/in.y4m", "--noise", "x"}, 2, {"velmadra2 scope: --noise takes a whole number from 0 to 128, not 'x'\n"}, {}},
    {{"preview", "{dir}/in.y4m", "--port", "http"}, 2, {"velmadra2 preview: --port takes a whole number from 0 to 65535, not 'http'\n"}, {}},
    // A mono stream passes through, and the user hears that nothing was filtered.
    {{"{dir}/mono.y4m", "{dir}/new.y4m"}, 0,
     {"velmadra2: {dir}/mono.y4m: the stream is mono (Cmono): it has no chroma, so it passes through unfiltered\n",
      "velmadra2: 2 frames in "}, {}},
    {{"--quiet", "{dir}/mono.y4m", "{dir}/new.y4m"}, 0, {}, {""}},
};

std::string with_dir(std::string text, const std::string &dir)
{
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size()))
        text.replace(at, 5, dir);
    return text;
}

class Messages : public Cli {
protected:
    template <size_t N>
    void check(const mistake (&cases)[N])
    {
        const std::string hdr = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\n", frame = "FRAME\n" + std::string(12, '\x80');
        write_file(path("in.y4m"), hdr + frame + frame);
        write_file(path("mono.y4m"), "YUV4MPEG2 W4 H2 Cmono\nFRAME\n" + std::string(8, '\x80') + "FRAME\n" +
                                         std::string(8, '\x80'));
        write_file(path("clip.avi"), "this is no video, only a note\n");
        write_file(path("header.avi"), std::string("RIFF\x10\0\0\0AVI LIST", 16));
        write_file(path("cut.y4m"), hdr + frame + "FRAME\n" + std::string(5, '\x80'));
        for (const mistake &k : cases) {
            std::vector<std::string> args;
            std::string shown;
            for (const char *a : k.args) {
                if (!a)
                    break;
                args.push_back(with_dir(a, dir));
                shown += std::string(" ") + a;
            }
            SCOPED_TRACE("velmadra2" + shown);
            const result r = run(args);
            EXPECT_EQ(r.status, k.status) << r.err;
            for (const char *piece : k.said) {
                if (piece) {
                    EXPECT_NE(r.err.find(with_dir(piece, dir)), std::string::npos) << r.err;
                }
            }
            for (const char *piece : k.not_said) {
                if (!piece)
                    break;
                if (*piece == '\0') {
                    EXPECT_EQ(r.err, "");
                } else {
                    EXPECT_EQ(r.err.find(piece), std::string::npos) << r.err;
                }
            }
            if (k.status == 2) {
                EXPECT_FALSE(exists(path("new.y4m"))) << "a refused invocation wrote its output";
            }
            unlink(path("new.y4m").c_str());
            unlink(path("s.png").c_str());
        }
    }
};

TEST_F(Messages, MistakesGetTheirWordsAndExitStatus) { check(mistakes); }

// OUTPUT may be given as -o, as scope takes it; given both ways, or with ffmpeg's -i before INPUT,
// nothing runs and the message says how it goes.
TEST_F(Cli, OutputMayBeGivenWithDashO)
{
    write_file(path("in.y4m"), "YUV4MPEG2 W4 H2 F25:1 C420jpeg\nFRAME\n" + std::string(6, '\x40') +
                                   std::string(6, '\xa0'));
    ASSERT_EQ(run({"--quiet", "--strength0", "90", path("in.y4m"), path("positional.y4m")}).status, 0);
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--quiet", "--strength0", "90", path("in.y4m"), "-o", path("out.y4m")},
             {"-o", path("out.y4m"), "--quiet", "--strength0", "90", path("in.y4m")},
             {"--quiet", "--strength0", "90", "--output=" + path("out.y4m"), path("in.y4m")}}) {
        const result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(path("out.y4m")), read_file(path("positional.y4m")));
        unlink(path("out.y4m").c_str());
    }
    const result summary = run({path("in.y4m"), "-o", path("out.y4m")});
    EXPECT_NE(summary.err.find(" -> " + path("out.y4m") + "\n"), std::string::npos) << summary.err;
    unlink(path("out.y4m").c_str());
    const struct {
        std::vector<std::string> args;
        std::string said;
    } refused[] = {
        {{path("in.y4m"), "-o", path("out.y4m"), path("other.y4m")},
         "velmadra2: OUTPUT is given twice, as -o '" + path("out.y4m") + "' and as the second argument '" +
             path("other.y4m") + "'; give one of them\n"},
        {{path("in.y4m"), "-o", path("out.y4m"), "-o", path("other.y4m")},
         "velmadra2: --output is given more than once; give it once (see velmadra2 --help)\n"},
        {{"-i", path("in.y4m"), path("out.y4m")},
         "velmadra2: there is no -i: INPUT is the first argument, without an option before it: velmadra2 [OPTIONS] "
         "[INPUT [OUTPUT]]\n"},
        {{"tune", "-i", path("in.y4m")},
         "velmadra2 tune: there is no -i: INPUT is the first argument, without an option before it: velmadra2 tune "
         "[OPTIONS] INPUT\n"},
    };
    for (const auto &c : refused) {
        const result r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.y4m", "positional.y4m"}));
    }
}

// A path with spaces typed without quotes reaches the program as several words: where they join
// into a path that exists (or a new file in a folder that does), the message gives it in quotes.
TEST_F(Cli, NameSplitAtItsSpacesGetsItInQuotes)
{
    const std::string folder = path("My Captures");
    mkdir(folder.c_str(), 0755);
    write_file(folder + "/tape.y4m", "YUV4MPEG2 W4 H2 F25:1 C420jpeg\nFRAME\n" + std::string(12, '\x80'));
    const std::string quoted = "'" + folder + "/tape.y4m'";
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"tune", path("My"), "Captures/tape.y4m"},
         "velmadra2 tune: unexpected argument 'Captures/tape.y4m'; a name with spaces goes in quotes: " + quoted},
        {{path("My"), "Captures/tape.y4m", path("new.y4m")},
         "velmadra2: unexpected argument '" + path("new.y4m") + "'; a name with spaces goes in quotes: " + quoted},
        {{path("My"), "Captures/tape.y4m"}, "velmadra2: " + path("My") + " does not exist; a name with spaces goes "
                                            "in quotes: " + quoted},
        {{folder + "/tape.y4m", path("My"), "Captures/new.y4m"},
         "velmadra2: unexpected argument 'Captures/new.y4m'; a name with spaces goes in quotes: '" + folder +
             "/new.y4m'"},
        // Words that join into nothing there is: the plain message.
        {{folder + "/tape.y4m", path("new.y4m"), "extra"},
         "velmadra2: unexpected argument 'extra' (see velmadra2 --help)"},
    };
    for (const auto &c : cases) {
        const result r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, c.said + "\n");
    }
    EXPECT_EQ(files_in(folder), std::set<std::string>{"tape.y4m"});
    unlink((folder + "/tape.y4m").c_str());
    rmdir(folder.c_str());
}

// A stream that breaks off before its first whole frame leaves nothing to write: an earlier OUTPUT
// stays as it was, and an OUTPUT that was not there is not made; the message says which.
TEST_F(Cli, StreamCutOffBeforeItsFirstFrameSaysWhatBecameOfOutput)
{
    write_file(path("cut.y4m"), "YUV4MPEG2 W4 H2 F25:1 C420jpeg\nFRAME\n" + std::string(5, '\x80'));
    write_file(path("old.y4m"), "earlier result");
    const std::string cut = "velmadra2: " + path("cut.y4m") + ": the stream ends inside frame 1: 7 of its 12 bytes "
                                                                "are missing; ";
    const result old = run({path("cut.y4m"), path("old.y4m")});
    EXPECT_EQ(old.status, 1);
    EXPECT_EQ(old.err, cut + path("old.y4m") + " was left as it was\n");
    EXPECT_EQ(read_file(path("old.y4m")), "earlier result");
    const result fresh = run({path("cut.y4m"), path("new.y4m")});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.err, cut + path("new.y4m") + " was not written\n");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"cut.y4m", "old.y4m"}));
}

// tune reads its frames from a pipe and stops reading; the program before it then meets a broken
// pipe. One line after the result says that this may come and why.
TEST_F(Cli, TuneFromAPipeSaysWhyTheProgramBeforeItMayReportABrokenPipe)
{
    NEED_FFMPEG();
    const std::string endless = "\"" + ffmpeg + "\" -v error -nostdin -f lavfi -i testsrc2=size=64x36:rate=25 "
                                                "-pix_fmt yuv422p -f yuv4mpegpipe - | ";
    const std::string note = "velmadra2 tune: read the first 2 frames and stopped reading; the program before it in "
                             "the pipe may now report a broken pipe, since the rest of its stream has no reader: that "
                             "is expected\n";
    const result piped = run_shell(endless + "\"$0\" tune - --frames 2");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("--phase"), std::string::npos) << piped.out;
    const size_t said = piped.err.find(note), broken = piped.err.find("Broken pipe");
    EXPECT_NE(said, std::string::npos) << piped.err;
    EXPECT_LT(said, broken) << piped.err;
    // A file, or a pipe that ends before tune has its frames: nothing more to say.
    const std::string four = make_stream("four.y4m", "yuv422p", "64x36", 4);
    EXPECT_EQ(run({"tune", four, "--frames", "2"}).err, "");
    EXPECT_EQ(run_shell("cat " + four + " | \"$0\" tune - --frames 8").err, "");
}

// An OUTPUT named like a video file would get a raw YUV4MPEG2 stream under a name that promises
// something else: refused before anything is read, with the pipeline that makes one. A .mkv name
// is the archival master (FFV1 in Matroska), not one of them.
TEST_F(Cli, OutputNamedLikeAVideoFileIsRefusedWithThePipelineThatMakesOne)
{
    write_file(path("in.y4m"), "YUV4MPEG2 W4 H2\nFRAME\n" + std::string(12, '\x80'));
    for (const std::string name : {"clean.mp4", "clean.webm", "tape.Avi", "x.mov", "x.qt", "x.ts",
                                   "x.m2ts", "x.mts", "x.mpg", "x.mpeg", "x.vob", "x.flv", "x.wmv", "x.asf",
                                   "x.ogv", "x.mxf", "x.dv", "x.3gp", "x.m4v"}) {
        SCOPED_TRACE(name);
        const result r = run({path("in.y4m"), path(name)});
        EXPECT_EQ(r.status, 2);
        const std::string ext = name.substr(name.rfind('.'));
        EXPECT_EQ(r.err, "velmadra2: " + path(name) + ": velmadra2 writes a YUV4MPEG2 stream or an MKV master, not "
                             "a " + ext + " video file; let ffmpeg encode the stream into it: velmadra2 [OPTIONS] "
                             "[INPUT] | ffmpeg -f yuv4mpegpipe -i - [ENCODER OPTIONS] " + path(name) + "\n");
        EXPECT_EQ(files_in(dir), std::set<std::string>{"in.y4m"});
    }
    // Only the end of the name counts.
    for (const std::string name : {"clean.mp4.y4m", "mkv", "clean.mp4x", "movie"}) {
        const result r = run({"--quiet", path("in.y4m"), path(name)});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(exists(path(name))) << name;
    }
}

// ---- Bad input: exit 1, a message naming the input, the earlier OUTPUT untouched --------------

TEST_F(Cli, BadInputIsReportedAndTheEarlierOutputSurvives)
{
    const std::string hdr = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\n";
    const std::string frame = "FRAME\n" + std::string(12, '\x70');
    struct input_case {
        std::string bytes;
        std::string said;
    };
    const input_case cases[] = {
        {"", "empty input"},
        {"RIFF\x10\0\0\0AVI LIST", "not a YUV4MPEG2 stream"},
        {"YUV4MPEG2 H2 C420\n", "no width (W tag)"},
        {"YUV4MPEG2 W4 C420\n", "no height (H tag)"},
        {"YUV4MPEG2 W4x H2\n", "malformed width 'W4x'"},
        {"YUV4MPEG2 W4 H0\n", "height 0 is out of range (1..32768)"},
        {"YUV4MPEG2 W40000 H2\n", "width 40000 is out of range (1..32768)"},
        {"YUV4MPEG2 W4 H2 Cyuva444\n", "unsupported colourspace 'yuva444'"},
        {"YUV4MPEG2 W4 H2", "ends without a newline"},
        {hdr + "FRAME_X\n" + std::string(12, '\x70'), "frame 1: bad frame header 'FRAME_X'"},
        {hdr + "FRAME\n" + std::string(5, '\x70'), "the stream ends inside frame 1: 7 of its 12 bytes are missing"},
    };
    for (const input_case &k : cases) {
        SCOPED_TRACE(k.said);
        write_file(path("in.y4m"), k.bytes);
        write_file(path("old.y4m"), "earlier result");
        const result r = run({path("in.y4m"), path("old.y4m")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(path("in.y4m") + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(k.said), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read_file(path("old.y4m")), "earlier result");
        EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.y4m", "old.y4m"}));
    }
}

// A stream that breaks off after whole frames keeps them, in a file OUTPUT too (it replaces the
// earlier file only as a complete stream of whole frames), and still fails.
TEST_F(Cli, BrokenFrameKeepsTheWholeFramesBeforeItInAFile)
{
    const std::string hdr = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\n";
    const std::string frame = "FRAME\n" + std::string(12, '\x80');
    const struct {
        std::string bytes, said;
    } cases[] = {
        {hdr + frame + "FRAME_X\n" + std::string(12, '\x80'), "frame 2: bad frame header 'FRAME_X'"},
        {hdr + frame + frame + "FRAME\n" + std::string(5, '\x80'), "the stream ends inside frame 3: 7 of its 12 bytes are missing"},
    };
    const std::string kept[] = {hdr + frame, hdr + frame + frame};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].said);
        write_file(path("in.y4m"), cases[i].bytes);
        write_file(path("old.y4m"), "earlier result");
        const result r = run({path("in.y4m"), path("old.y4m")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(path("in.y4m") + ": " + cases[i].said), std::string::npos) << r.err;
        const std::string outcome = i == 0 ? "the 1 whole frame before it was written to "
                                           : "the 2 whole frames before it were written to ";
        EXPECT_NE(r.err.find(outcome + path("old.y4m")), std::string::npos) << r.err;
        EXPECT_EQ(read_file(path("old.y4m")), kept[i]); // neutral content: 0x80 is the centre
        EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.y4m", "old.y4m"}));
    }
}

TEST_F(Cli, CutOffStreamWritesTheWholeFramesBeforeItToAPipe)
{
    const std::string hdr = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\n";
    const std::string frame = "FRAME\n" + std::string(12, '\x80');
    write_file(path("in.y4m"), hdr + frame + frame + "FRAME\n" + std::string(3, '\x80'));
    const result r = run({"-", "-"}, path("in.y4m"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("standard input: the stream ends inside frame 3: 9 of its 12 bytes are missing"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the 2 whole frames before it were written"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, hdr + frame + frame); // neutral content: 0x80 is the centre
}

// A stream that breaks off inside a frame, read from a file (at positions), from standard input
// redirected from the file (at positions too) and from a pipe (in order): every command says so in
// the same words, keeps the whole frames before it and says how many it kept. (The preview, which
// needs a file, serves them: tests/preview/server_test.cpp.)
TEST_F(Cli, CutOffStreamKeepsItsWholeFramesInEveryCommand)
{
    // 256x16 4:2:2, 8192 bytes a frame: three whole frames (one header with a parameter), then 1000
    // bytes of a fourth.
    std::string whole = "YUV4MPEG2 W256 H16 F25:1 C422\n";
    for (int n = 0; n < 3; ++n)
        whole += (n == 1 ? "FRAME Ixyz\n" : "FRAME\n") + std::string(8192, static_cast<char>(0x70 + 8 * n));
    write_file(path("cut.y4m"), whole + "FRAME\n" + std::string(1000, '\x80'));
    const std::string cut = ": the stream ends inside frame 4: 7192 of its 8192 bytes are missing; ";
    enum how { file, redirected, piped };
    const struct {
        std::vector<std::string> args; // "IN": the input's place
        how in;
        int status;
        std::string kept; // after the cut-off words; "" when the command stops before the cut
    } cases[] = {
        {{"IN", path("out.y4m")}, file, 1, "the 3 whole frames before it were written to " + path("out.y4m")},
        {{"-", path("out.y4m")}, redirected, 1, "the 3 whole frames before it were written to " + path("out.y4m")},
        {{"-", path("out.y4m")}, piped, 1, "the 3 whole frames before it were written to " + path("out.y4m")},
        {{"tune", "IN"}, file, 0, "using the 3 whole frames before it"},
        {{"tune", "-"}, redirected, 0, "using the 3 whole frames before it"},
        {{"tune", "-"}, piped, 0, "using the 3 whole frames before it"},
        {{"scope", "IN", "--frame", "4", "-o", path("s.png")}, file, 1, "--frame 4 is past the 3 whole frames before it"},
        {{"scope", "-", "--frame", "4", "-o", path("s.png")}, piped, 1, "--frame 4 is past the 3 whole frames before it"},
        {{"scope", "IN", "--frame", "3", "-o", path("s.png")}, file, 0, ""},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += (a == "IN" ? path("cut.y4m") : a) + " ";
        SCOPED_TRACE(line + "(input " + std::to_string(c.in) + ")");
        std::vector<std::string> args;
        for (const std::string &a : c.args)
            args.push_back(a == "IN" ? path("cut.y4m") : a);
        result r;
        if (c.in == piped) {
            std::string script = "cat '" + path("cut.y4m") + "' | \"$0\"";
            for (const std::string &a : args)
                script += " '" + a + "'";
            r = run_shell(script);
        } else {
            r = run(args, c.in == redirected ? path("cut.y4m") : "/dev/null");
        }
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string name = c.in == file ? path("cut.y4m") : "standard input";
        if (c.kept.empty()) {
            EXPECT_EQ(r.err.find("ends inside"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(name + cut + c.kept + "\n"), std::string::npos) << r.err;
        }
        if (c.args[0] != "tune" && c.args[0] != "scope") {
            EXPECT_TRUE(read_file(path("out.y4m")) == whole) << "the output is not the whole frames";
        }
    }
}

// The environment under which the preloaded fault cuts FILE to SIZE bytes: at the Nth sendfile
// (WHEN "AT_CALL") or before the first positioned read that reaches byte N ("READ_PAST").
static std::string shrink_env(const std::string &file, const std::string &when, size_t n, size_t size)
{
    return "LD_PRELOAD='" + std::string(SHRINK_PRELOAD) + "' ASAN_OPTIONS=verify_asan_link_order=0 " +
           "VELMADRA2_SHRINK_PATH='" + file + "' VELMADRA2_SHRINK_" + when + "=" + std::to_string(n) +
           " VELMADRA2_SHRINK_SIZE=" + std::to_string(size);
}

// A file that becomes shorter while the command reads it: the luma plane goes from the file to the
// output inside the system after the rest of its frame was read, so the cut shows as that send
// comes short. The run fails with the cut-off words; a file OUTPUT keeps exactly the whole frames
// before the cut (or is not written), and a pipe gets the whole frames and then what went of the
// cut frame, which the message says. The preloaded sendfile cuts the file before it sends frame 3
// (or 1), 1000 bytes into that frame's luma.
TEST_F(Cli, FileThatBecomesShorterWhileItIsReadKeepsTheWholeFramesBeforeTheCut)
{
    // 256x16 4:2:2: 4096 bytes of luma and 8192 in all a frame; six frames, each its own colours.
    const std::string hdr = "YUV4MPEG2 W256 H16 F25:1 C422\n";
    std::string in = hdr;
    for (int n = 0; n < 6; ++n) {
        in += "FRAME\n" + std::string(4096, static_cast<char>(40 + 30 * n));
        for (int i = 0; i < 4096; ++i)
            in += static_cast<char>(96 + (i * 7 + n * 13) % 64);
    }
    write_file(path("full.y4m"), in);
    const std::vector<std::string> settings = {"--phase", "33", "--strength0", "64", "--noise", "32"};
    std::vector<std::string> args = {path("full.y4m"), path("full_out.y4m")};
    args.insert(args.end(), settings.begin(), settings.end());
    ASSERT_EQ(run(args).status, 0);
    const std::string filtered = read_file(path("full_out.y4m"));
    const size_t frame = 6 + 8192;
    auto cut_at = [&](int number) { return hdr.size() + (number - 1) * frame + 6 + 1000; };

    const struct {
        int frame;       // the frame the file is cut inside
        bool to_pipe;    // standard output through a pipe, else a file OUTPUT
        std::string out; // what the output holds at the end ("" for no file)
        std::string said;
    } cases[] = {
        {3, false, filtered.substr(0, hdr.size() + 2 * frame),
         "the 2 whole frames before it were written to " + path("out.y4m") + "\n"},
        {1, false, "", path("out.y4m") + " was not written\n"},
        {3, true, filtered.substr(0, hdr.size() + 2 * frame) + in.substr(hdr.size() + 2 * frame, 6 + 1000),
         "the 2 whole frames before it were written, then frame 3's header and its first 1000 bytes went to "
         "standard output (the file became shorter while it was read)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("cut inside frame " + std::to_string(c.frame) + (c.to_pipe ? " to a pipe" : " to a file"));
        write_file(path("in.y4m"), in);
        const std::string env = shrink_env(path("in.y4m"), "AT_CALL", c.frame, cut_at(c.frame));
        std::string script = env + " \"$0\" '" + path("in.y4m") + "' " + (c.to_pipe ? "-" : "'" + path("out.y4m") + "'");
        for (const std::string &a : settings)
            script += " " + a;
        if (c.to_pipe)
            script += " | cat >'" + path("out.y4m") + "'; exit ${PIPESTATUS[0]}";
        const result r = run_shell(script);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "velmadra2: " + path("in.y4m") + ": the stream ends inside frame " + std::to_string(c.frame) +
                             ": 7192 of its 8192 bytes are missing; " + c.said);
        if (c.out.empty())
            EXPECT_FALSE(exists(path("out.y4m")));
        else
            EXPECT_TRUE(read_file(path("out.y4m")) == c.out) << "the output is not what went before the cut";
        std::set<std::string> left = {"full.y4m", "full_out.y4m", "in.y4m"};
        if (!c.out.empty())
            left.insert("out.y4m");
        EXPECT_EQ(files_in(dir), left); // no temporary file either
        unlink(path("out.y4m").c_str());
    }
}

// The same cut where the program reads the planes from the file itself: a monochrome stream (passed
// through, its one plane read) to a file OUTPUT, and a 4:2:2 stream to a device other than the null
// device (/dev/zero), to which the system passes no file's bytes. The preloaded positioned read cuts
// the file before the first read that reaches 1000 bytes into frame 3's planes.
TEST_F(Cli, FileThatBecomesShorterWhileItsPlanesAreReadEndsWithTheCutOffWords)
{
    const struct {
        std::string colourspace;
        int plane_bytes;   // a frame's planes at 256x16
        bool to_file;      // a file OUTPUT, else /dev/zero
    } cases[] = {{"mono", 4096, true}, {"422", 8192, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colourspace);
        const std::string hdr = "YUV4MPEG2 W256 H16 F25:1 C" + c.colourspace + "\n";
        std::string in = hdr;
        for (int n = 0; n < 6; ++n) {
            in += "FRAME\n";
            for (int i = 0; i < c.plane_bytes; ++i)
                in += static_cast<char>(40 + 30 * n + i % 7);
        }
        write_file(path("full.y4m"), in);
        ASSERT_EQ(run({"--quiet", path("full.y4m"), path("full_out.y4m")}).status, 0);
        const size_t frame = 6 + static_cast<size_t>(c.plane_bytes);
        const size_t cut = hdr.size() + 2 * frame + 6 + 1000;
        write_file(path("in.y4m"), in);
        const std::string out = c.to_file ? path("out.y4m") : "/dev/zero";
        const result r = run_shell(shrink_env(path("in.y4m"), "READ_PAST", cut, cut) + " \"$0\" --quiet '" +
                                   path("in.y4m") + "' '" + out + "'");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "velmadra2: " + path("in.y4m") + ": the stream ends inside frame 3: " +
                             std::to_string(c.plane_bytes - 1000) + " of its " + std::to_string(c.plane_bytes) +
                             " bytes are missing; the 2 whole frames before it were written to " + out + "\n");
        if (c.to_file) {
            EXPECT_TRUE(read_file(out) == read_file(path("full_out.y4m")).substr(0, hdr.size() + 2 * frame))
                << "the output is not the whole frames before the cut";
        }
        unlink(path("out.y4m").c_str());
    }
}

// The program reads captures through a module it loads for the first one (beside it, or where the
// package installs it): a program without it still filters YUV4MPEG2 and says plainly why it
// reads no capture.
TEST_F(Cli, ProgramWithoutItsCaptureModuleSaysWhyItReadsNoCapture)
{
#if !VELMADRA2_CAPTURE_MODULE
    GTEST_SKIP() << "this build links the capture reader into the program";
#else
    const std::string copy = path("velmadra2");
    ASSERT_EQ(run_argv({"/bin/cp", velmadra2, copy}).status, 0);
    write_file(path("in.y4m"), "YUV4MPEG2 W4 H2 F25:1 C420jpeg\nFRAME\n" + std::string(12, '\x80'));
    write_file(path("in.avi"), std::string("RIFF\x10\0\0\0AVI LIST", 16) + std::string(64, '\0'));
    EXPECT_EQ(run_argv({copy, "--quiet", path("in.y4m"), path("out.y4m")}).status, 0);
    const result r = run_argv({copy, path("in.avi"), path("out2.y4m")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("velmadra2: " + path("in.avi") + ": not a YUV4MPEG2 stream, and the part of velmadra2 that "
                         "reads captures (velmadra2-capture.so) cannot be loaded: "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(exists(path("out2.y4m")));
#endif
}

// A file read at positions, the same file as redirected standard input, and the file through a
// pipe give the same bytes: frames larger than the pipe reader's buffer, frame headers of several
// lengths.
TEST_F(Cli, FileAndPipeGiveTheSameBytes)
{
    std::string in = "YUV4MPEG2 W352 H288 F25:1 C420jpeg\n";
    uint32_t x = 12345;
    for (int n = 0; n < 5; ++n) {
        in += n % 2 ? "FRAME Ixyz X" + std::string(static_cast<size_t>(n) * 100, 'p') + "\n" : "FRAME\n";
        for (int i = 0; i < 352 * 288 * 3 / 2; ++i)
            in += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    }
    write_file(path("in.y4m"), in);
    const result from_file = run({"-q", "--strength0", "90", path("in.y4m"), path("file.y4m")});
    const result redirected = run({"-q", "--strength0", "90", "-", path("stdin.y4m")}, path("in.y4m"));
    const result piped = run_shell("cat '" + path("in.y4m") + "' | \"$0\" -q --strength0 90 - '" + path("pipe.y4m") + "'");
    for (const result *r : {&from_file, &redirected, &piped})
        EXPECT_EQ(r->status, 0) << r->err;
    const std::string out = read_file(path("file.y4m"));
    EXPECT_EQ(out.size(), in.size());
    EXPECT_NE(out, in); // filtered
    EXPECT_TRUE(read_file(path("stdin.y4m")) == out);
    EXPECT_TRUE(read_file(path("pipe.y4m")) == out);
}

TEST_F(Cli, OutputNamingTheInputIsRefused)
{
    write_file(path("in.y4m"), "YUV4MPEG2 W4 H2\nFRAME\n" + std::string(12, '\x80'));
    ASSERT_EQ(symlink(path("in.y4m").c_str(), path("link.y4m").c_str()), 0);
    ASSERT_EQ(link(path("in.y4m").c_str(), path("hard.y4m").c_str()), 0);
    const std::string before = read_file(path("in.y4m"));
    for (const std::string &out : {path("in.y4m"), path("link.y4m"), path("hard.y4m"), dir + "/./in.y4m"}) {
        const result r = run({path("in.y4m"), out});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("is the same file as the input"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(path("in.y4m")), before);
    }
    // Standard output redirected into the input file is refused too.
    const result r = run({path("in.y4m")}, "/dev/null", path("hard.y4m"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.y4m", "link.y4m", "hard.y4m"}));
}

TEST_F(Cli, SuccessReplacesTheOutputKeepingItsModeAndLinks)
{
    const std::string stream = "YUV4MPEG2 W4 H2\nFRAME\n" + std::string(12, '\x80');
    write_file(path("in.y4m"), stream);
    write_file(path("old.y4m"), "earlier result");
    chmod(path("old.y4m").c_str(), 0640);
    ASSERT_EQ(symlink("old.y4m", path("alias.y4m").c_str()), 0);
    const result r = run({"--no-uv", "--no-411", path("in.y4m"), path("alias.y4m")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("old.y4m")), stream);
    struct stat st;
    ASSERT_EQ(lstat(path("alias.y4m").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path("old.y4m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.y4m", "old.y4m", "alias.y4m"}));
}

// ---- Failures of the output -------------------------------------------------------------------

TEST_F(Cli, FullDeviceIsReported)
{
    std::string stream = "YUV4MPEG2 W64 H64 C444\n";
    for (int i = 0; i < 20; ++i)
        stream += "FRAME\n" + std::string(64 * 64 * 3, '\x80');
    write_file(path("in.y4m"), stream);
    for (bool named : {true, false}) {
        const result r = named ? run({path("in.y4m"), "/dev/full"}) : run({path("in.y4m")}, "/dev/null", "/dev/full");
        EXPECT_EQ(r.status, 1);
        const std::string who = named ? "/dev/full" : "standard output";
        EXPECT_NE(r.err.find("velmadra2: " + who + ": cannot write: No space left on device"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(files_in(dir), std::set<std::string>{"in.y4m"});
}

// A disk that fills part-way, as a file-size limit: the earlier file stays, no temporary is left.
TEST_F(Cli, OutputThatRunsOutOfRoomPartWayKeepsTheEarlierFile)
{
    std::string stream = "YUV4MPEG2 W64 H64 C444\n";
    for (int i = 0; i < 20; ++i)
        stream += "FRAME\n" + std::string(64 * 64 * 3, '\x80');
    write_file(path("in.y4m"), stream);
    write_file(path("old.y4m"), "earlier result");
    const result r = run_shell("ulimit -f 100; exec \"$0\" " + path("in.y4m") + " " + path("old.y4m"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("velmadra2: " + path("old.y4m") + ": cannot write: File too large"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(path("old.y4m")), "earlier result");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.y4m", "old.y4m"}));
}

// An OUTPUT in a folder that cannot take it: the message names the folder and what is wrong with it.
TEST_F(Cli, UnwritableDirectoryIsReported)
{
    write_file(path("in.y4m"), "YUV4MPEG2 W4 H2\nFRAME\n" + std::string(12, '\x80'));
    const result r = run({path("in.y4m"), path("no/such/dir/out.y4m")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmadra2: " + path("no/such/dir/out.y4m") + ": cannot write it: the folder " +
                         path("no/such/dir") + " does not exist\n");
    write_file(path("file"), "");
    const result in_a_file = run({path("in.y4m"), path("file/out.y4m")});
    EXPECT_EQ(in_a_file.status, 1);
    EXPECT_EQ(in_a_file.err, "velmadra2: " + path("file/out.y4m") + ": cannot write it: " + path("file") +
                                 " is not a folder\n");
}

TEST_F(Cli, ClosedDownstreamPipeEndsQuietlyWithFailure)
{
    std::string stream = "YUV4MPEG2 W320 H240 C422\n";
    for (int i = 0; i < 10; ++i)
        stream += "FRAME\n" + std::string(320 * 240 * 2, '\x80');
    write_file(path("in.y4m"), stream);
    const result r = run_shell("\"$0\" " + path("in.y4m") + " 2>" + path("err") +
                               " | head -c 1000 >/dev/null; echo ${PIPESTATUS[0]}");
    EXPECT_EQ(r.out, "141\n");
    EXPECT_EQ(read_file(path("err")), "");
}

// A slow pipe: the header and a frame, then nothing until the signal comes.
TEST_F(Cli, StopSignalRemovesTheTemporaryFileAndKeepsTheEarlierOutput)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        write_file(path("old.y4m"), "earlier result");
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const pid_t pid = spawn({velmadra2, "-", path("old.y4m")}, "", "/dev/null", path("err"), fds[0]);
        close(fds[0]);
        ASSERT_GT(pid, 0);
        const int w = fds[1];
        const std::string start = "YUV4MPEG2 W8 H8 C444\nFRAME\n" + std::string(8 * 8 * 3, '\x80');
        ASSERT_EQ(write(w, start.data(), start.size()), static_cast<ssize_t>(start.size()));
        // The run is under way once its temporary file exists.
        bool started = false;
        for (int i = 0; i < 500 && !started; ++i) {
            for (const std::string &n : files_in(dir))
                started = started || n.rfind(".old.y4m.", 0) == 0;
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(started);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, sig);
        EXPECT_EQ(wait_status(pid), 128 + sig);
        close(w);
        EXPECT_EQ(read_file(path("old.y4m")), "earlier result");
        EXPECT_EQ(files_in(dir), (std::set<std::string>{"old.y4m", "err"}));
        // The batch log keeps a record of the stop, in one line.
        const std::string err = read_file(path("err"));
        const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_EQ(err.rfind("velmadra2: stopped by " + name + " after ", 0), 0u) << err;
        EXPECT_NE(err.find(" frames; " + path("old.y4m") +
                           " was not written (the earlier file of that name is left as it was)\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// Stopped while writing to standard output: the line says how many whole frames went out, and
// that many are there; --quiet stops it saying anything.
TEST_F(Cli, StopSignalOnStandardOutputCountsTheWholeFramesThatWentOut)
{
    const std::string header = "YUV4MPEG2 W8 H8 C444\n", frame = "FRAME\n" + std::string(8 * 8 * 3, '\x80');
    // Whole frames in the output so far (the last one may still be on its way).
    auto whole_frames = [&] {
        const std::string out = read_file(path("out"));
        return out.size() < header.size() ? size_t{0} : (out.size() - header.size()) / frame.size();
    };
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        std::vector<std::string> argv = {velmadra2, "-", "-"};
        if (quiet)
            argv.push_back("--quiet");
        const pid_t pid = spawn(argv, "", path("out"), path("err"), fds[0]);
        close(fds[0]);
        ASSERT_GT(pid, 0);
        // More frames than are held in flight, so that some go out while the pipe stays open.
        std::string start = header;
        for (int i = 0; i < 12; ++i)
            start += frame;
        ASSERT_EQ(write(fds[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
        size_t written = 0;
        for (int i = 0; i < 500 && written < 8; ++i) {
            written = whole_frames();
            if (written < 8)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(written, 8u);
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_status(pid), 128 + SIGTERM);
        close(fds[1]);
        const size_t went_out = whole_frames();
        EXPECT_EQ(read_file(path("out")).size(), header.size() + went_out * frame.size()) << "a frame cut off";
        const std::string err = read_file(path("err"));
        if (quiet) {
            EXPECT_EQ(err, "");
        } else {
            const std::string count = std::to_string(went_out);
            EXPECT_EQ(err, "velmadra2: stopped by SIGTERM after " + count + " frames; " + count +
                               " whole frames went to standard output\n");
        }
    }
}

TEST_F(Cli, FrameTooLargeToAllocateIsAClearError)
{
#if VELMADRA2_SANITIZED
    GTEST_SKIP() << "an address-space limit and the sanitizers do not mix";
#else
    write_file(path("in.y4m"), "YUV4MPEG2 W32768 H32768 C444p16\nFRAME\n\x01\x02");
    write_file(path("old.y4m"), "earlier result");
    const result r = run_shell("ulimit -v 1000000; exec \"$0\" " + path("in.y4m") + " " + path("old.y4m"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path("in.y4m") + ": not enough memory for frames of 32768x32768 4:4:4 16-bit"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(path("old.y4m")), "earlier result");
#endif
}

} // namespace
