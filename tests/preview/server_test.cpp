// velmadra2 preview's server spoken to over its socket: who is refused (403), what is refused (400,
// with a message), what is served, the input left as it was, Ctrl-C, a port another preview holds;
// and how the command refuses what it cannot preview, with the next step.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cli/pictures/text.h"

// Starts the real program as a child process and checks it from outside, through its exit code,
// its two output streams and HTTP requests. Each test makes a temp_dir and writes a small clip
// whose bytes are computed. It then either lets run wait for a command to end, or keeps a preview
// object alive and sends it requests with the token read from its output. Frames served over HTTP
// are compared with those filtered_frames gets by running the same program as a plain filter. The
// directory has to be declared before the preview, so that the child is stopped before its files
// are removed.
extern char **environ;

namespace {

// Used both inside a shell command and by posix_spawn, which does not search PATH, so it has to be
// a path to the binary.
const std::string velmadra2 = VELMADRA2_BIN;

// One "M x y h n v1 h -n z" run of a glyph path: a row of n lit pixels at (x, y).
struct path_run {
    // The n read from "h n" and the back read from "h -n" are kept apart so that a caller can
    // check they agree.
    int x, y, n, back;
};

// A run such as "M3 5h4v1h-4z" gives x 3, y 5, n 4 and back 4. One that does not yield all four
// numbers is left out, so the caller sees it as pixels that were never lit.
std::vector<path_run> path_runs(const std::string &path)
{
    std::vector<path_run> runs;
    for (size_t at = path.find('M'); at != std::string::npos; at = path.find('M', at + 1)) {
        path_run r{};
        if (std::sscanf(path.c_str() + at, "M%d %dh%dv1h-%dz", &r.x, &r.y, &r.n, &r.back) == 4)
            runs.push_back(r);
    }
    return runs;
}

// Owns a fresh directory for one test and removes it with all its contents at the end of the
// scope.
struct temp_dir {
    std::filesystem::path path;
    temp_dir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "velmadra2-preview-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, which is why it gets the
        // string's own buffer and the path is taken from it afterwards.
        if (mkdtemp(t.data()))
            path = t;
    }
    ~temp_dir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};

// Reads in binary, so that sample bytes come back unchanged. A file that cannot be opened gives an
// empty string rather than an error.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // program started next sees the whole file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A 4:2:2 8-bit clip of `frames` frames, 64x16, each frame's chroma a different ramp; frame
// headers of different lengths (one carries a parameter), as the index must cope with.
std::string make_clip(const temp_dir &dir, int frames)
{
    // At 64x16 in 4:2:2 a frame holds 1024 luma bytes and two chroma planes of 32x16, 2048 bytes
    // in all. Tests further down rely on that size.
    std::string s = "YUV4MPEG2 W64 H16 F25:1 Ip A1:1 C422\n";
    for (int n = 0; n < frames; ++n) {
        // Only the second frame gets the longer header, 11 bytes instead of 6, so frame 3 cannot
        // be found by multiplying a fixed frame length.
        s += n == 1 ? "FRAME Ixyz\n" : "FRAME\n";
        for (int i = 0; i < 64 * 16; ++i)
            s += static_cast<char>(16 + (i * 7 + n * 13) % 200);
        // Both chroma planes are written as one run of 1024 values from 60 to 195. The n * 29 term
        // shifts the ramp per frame, so serving the wrong frame shows up as different bytes.
        for (int i = 0; i < 2 * 32 * 16; ++i)
            s += static_cast<char>(60 + (i * 11 + n * 29) % 136);
    }
    const std::string path = dir / "clip.y4m";
    write_file(path, s);
    return path;
}

struct run_result {
    // Stays -1 when the command did not exit normally, so it cannot pass for a real exit code.
    int code = -1;
    std::string out, err;
};

// Runs velmadra2 with `args` (stdin from /dev/null), to the end.
run_result run(const temp_dir &dir, const std::vector<std::string> &args)
{
    // Every call in the same directory overwrites these two files, so calls sharing a directory
    // must not overlap. The contents are copied into the result before returning.
    const std::string out = dir / "run.out", err = dir / "run.err";
    std::string command = "'" + velmadra2 + "'";
    // Single quotes keep spaces and shell characters literal. An argument must not contain a
    // single quote itself, as that would end the quoting.
    for (const std::string &a : args)
        command += " '" + a + "'";
    const int status = std::system((command + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

// A running `velmadra2 preview CLIP --no-open [MORE]`, its address read from its one line of output.
struct preview {
    // -1 means there is no child to signal or wait for.
    pid_t pid = -1;
    int port = 0;
    std::string token, first_line, err_path;

    preview(const temp_dir &dir, const std::string &clip, const std::vector<std::string> &more = {})
    {
        // Numbers the error files across all instances, so two previews in one directory do not
        // write over each other's messages.
        static int started = 0;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        err_path = dir / ("preview" + std::to_string(++started) + ".err");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        // The child gets the pipe's write end as its standard output and has no use for the read
        // end.
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> args = {velmadra2, "preview", clip, "--no-open"};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char *> argv;
        // These pointers refer to the strings in args, which must not change or go away before
        // posix_spawn has returned.
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&pid, velmadra2.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent must drop its copy of the write end before reading. Otherwise a child that
        // exits without printing a line would never cause an end of file, and the loop below would
        // wait forever.
        close(fds[1]);
        char c;
        // Blocks until the address line is complete, or until the child closes its output. In the
        // second case first_line holds whatever came, which is empty for a preview that refuses to
        // start.
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            first_line += c;
        // Anything more on standard output would break the one-line promise: keep reading it.
        close(fds[0]);
        const std::string prefix = "http://127.0.0.1:";
        // With any other first line the port stays 0 and the token empty, which is what the tests
        // check before sending a request.
        if (first_line.rfind(prefix, 0) == 0) {
            // atoi stops at the slash after the port.
            port = std::atoi(first_line.c_str() + prefix.size());
            const size_t at = first_line.find("/?token=");
            // 8 is the length of "/?token=", so the token is everything from there to the end of
            // the line.
            if (at != std::string::npos)
                token = first_line.substr(at + 8);
        }
    }
    // Ctrl-C; the exit code.
    int stop()
    {
        if (pid < 0)
            return -1;
        // A child that has already ended by itself is not affected by the signal, and waitpid
        // still returns its own exit code. That is how a refused start is seen to give 1.
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        // Makes a second call, such as the one from the destructor, return at once instead of
        // signalling a process id that has been reaped and may belong to another process.
        pid = -1;
        // Death by a signal is reported the way shells do it, so SIGKILL (9) gives 137 and cannot
        // be taken for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~preview() { stop(); }

    httplib::Result get(const std::string &path_and_query, const std::string &host = "") const
    {
        // A new client for each call means no connection is shared, so several threads can call
        // this on the same preview.
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60, 0);
        httplib::Headers headers;
        // With an empty host the library fills in its own Host header for the address it connects
        // to.
        if (!host.empty())
            headers.emplace("Host", host);
        return client.Get(path_and_query, headers);
    }
    std::string with_token(const std::string &path, const std::string &query = "") const
    {
        // The token comes first and the query is appended as given, so a caller can repeat a
        // parameter on purpose.
        return path + "?token=" + token + (query.empty() ? "" : "&" + query);
    }
};

std::string error_of(const httplib::Result &r)
{
    // The false turns parse exceptions off: a body that is not JSON gives a discarded value, which
    // is_object rejects. The result must hold a response, so callers assert that first.
    const auto j = nlohmann::json::parse(r->body, nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "(no JSON error: " + r->body + ")";
}

TEST(PreviewServer, PrintsOneAddressWithAFreshToken)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 3);
    // Both run at the same time on the same clip, so the ports have to differ and the tokens can
    // be compared.
    preview a(dir, clip), b(dir, clip);
    ASSERT_GT(a.port, 0) << a.first_line;
    EXPECT_EQ(a.token.size(), 32u) << a.first_line;
    EXPECT_NE(a.token, b.token);
    EXPECT_NE(a.port, b.port);
    EXPECT_EQ(a.stop(), 0) << read_file(a.err_path);
}

// A port another preview listens on is refused: were both to listen, the system would hand each
// connection to either of them, and the page's requests would meet the other one's token.
TEST(PreviewServer, RefusesAPortInUse)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 3);
    preview first(dir, clip);
    ASSERT_GT(first.port, 0) << first.first_line;
    const std::string port = std::to_string(first.port);
    preview second(dir, clip, {"--port", port});
    // Waiting for this line also waits for the second preview to give up, since its output then
    // ends with nothing written.
    EXPECT_EQ(second.first_line, "");
    EXPECT_EQ(second.stop(), 1);
    EXPECT_EQ(read_file(second.err_path), "velmadra2 preview: cannot listen on 127.0.0.1:" + port +
                                              " (is the port in use? --port 0 picks a free one)\n");
    // Each request opens its own connection and carries the first preview's token, so eight
    // answers of 200 show that the first one still holds the port undisturbed.
    for (int i = 0; i < 8; ++i) {
        const auto r = first.get(first.with_token("/info"));
        ASSERT_TRUE(r) << "request " << i;
        EXPECT_EQ(r->status, 200) << "request " << i;
    }
    EXPECT_EQ(first.stop(), 0) << read_file(first.err_path);
}

// GET `target` on 127.0.0.1:`port` asking the server to close, read to the end of the
// connection, then closed here: the server closed first, so the connection waits out TIME_WAIT on
// the server's side. Returns the status line.
std::string get_and_let_the_server_close(int port, const std::string &target)
{
    // A raw socket is used because the order of closing matters here: the side that closes first
    // is the one left with TIME_WAIT.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // Reading until 0 is what waits for the server's close. Stopping once the status line
            // had arrived would let this side close first.
            for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(s);
    // If connecting or writing failed the answer is empty, and so is the returned line, which
    // fails the caller's comparison.
    return answer.substr(0, answer.find("\r\n"));
}

// A preview started on the port of one that just stopped takes it, although the connections that
// one served still wait out TIME_WAIT.
TEST(PreviewServer, TakesThePortOfOneThatStopped)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 3);
    preview first(dir, clip);
    ASSERT_GT(first.port, 0) << first.first_line;
    // Leaves three connections in TIME_WAIT on the port, which would make a plain bind to it fail.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get_and_let_the_server_close(first.port, first.with_token("/info")), "HTTP/1.1 200 OK");
    EXPECT_EQ(first.stop(), 0) << read_file(first.err_path);
    // stop resets only the process id, so the port of the first preview can still be read here.
    preview again(dir, clip, {"--port", std::to_string(first.port)});
    EXPECT_EQ(again.port, first.port) << read_file(again.err_path);
    EXPECT_EQ(get_and_let_the_server_close(again.port, again.with_token("/info")), "HTTP/1.1 200 OK");
    EXPECT_EQ(again.stop(), 0) << read_file(again.err_path);
}

TEST(PreviewServer, RefusesStrangersWith403)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 3);
    preview p(dir, clip);
    ASSERT_GT(p.port, 0) << p.first_line;
    // An empty host means the request goes out with its normal Host header, so the first five
    // cases fail on the token alone. The others carry the right token and fail on the host alone.
    const struct {
        std::string target, host;
    } refused[] = {
        {"/", ""},                                         // no token
        {"/frame.y4m?frame=1", ""},                        // no token
        {"/?token=0123456789abcdef0123456789abcdef", ""},  // a wrong token
        {"/?token=" + p.token.substr(0, 31), ""},          // a prefix of it
        {"/?token=" + p.token + "&token=x", ""},           // and another
        {p.with_token("/"), "evil.example"},               // a foreign Host
        {p.with_token("/"), "evil.example:" + std::to_string(p.port)},
        {p.with_token("/"), "127.0.0.1.evil.example"},
        {p.with_token("/"), "localhost.evil.example:80"},
        {p.with_token("/"), "[::2]:80"},
        {p.with_token("/"), "127.0.0.1:80x"},
        {p.with_token("/favicon.svg"), "192.168.1.2"},
    };
    for (const auto &c : refused) {
        const auto r = p.get(c.target, c.host);
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, 403) << c.target << " Host " << c.host;
        EXPECT_NE(error_of(r), "") << c.target;
    }
    // The host is accepted in upper case, and its port may be any number, not just the one being
    // listened on.
    for (const std::string &host : std::vector<std::string>{"127.0.0.1", "localhost:8080", "LOCALHOST", "[::1]:1",
                                                            "127.0.0.1:" + std::to_string(p.port)}) {
        const auto r = p.get(p.with_token("/"), host);
        ASSERT_TRUE(r) << host;
        EXPECT_EQ(r->status, 200) << host;
    }
}

TEST(PreviewServer, RefusesBadParametersWith400)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 3);
    preview p(dir, clip);
    ASSERT_GT(p.port, 0) << p.first_line;
    // says is a piece of text the error message must contain. Where it is just a parameter's name,
    // the exact wording is left open.
    const struct {
        std::string path, query, says;
    } cases[] = {
        {"/frame.y4m", "strength0=257", "strength0 takes a whole number from -256 to 256"},
        {"/frame.y4m", "strength1=-257", "strength1"},
        {"/frame.y4m", "noise=-1", "noise takes a whole number from 0 to 128"},
        {"/frame.y4m", "phase=181", "phase takes a whole number from -180 to 180"},
        {"/frame.y4m", "phase=1.5", "phase"},
        {"/frame.y4m", "strength0=abc", "not 'abc'"},
        {"/frame.y4m", "strength0=", "strength0"},
        {"/frame.y4m", "strength0=99999999999999999999999", "strength0"},
        {"/frame.y4m", "mmx=2", "mmx takes a whole number from 0 to 1"},
        {"/frame.y4m", "411=yes", "411"},
        {"/frame.y4m", "frame=0", "frame takes a whole number"},
        {"/frame.y4m", "frame=4", "frame 4 is past the end: the clip has 3 frames"},
        {"/frame.y4m", "frame=-1", "frame"},
        {"/frame.y4m", "frame=1&frame=2", "frame is given more than once"},
        {"/frame.y4m", "gain=2", "unknown parameter 'gain'"},
        {"/frame.y4m", "strenght0=1", "unknown parameter 'strenght0'"},
        {"/update", "gain=9", "gain takes a whole number from 1 to 8"},
        {"/update", "gain=0", "gain"},
        {"/update", "frame=99", "past the end"},
        {"/picture", "id=x&which=after", "id takes a whole number"},
        {"/picture", "id=1&which=sideways", "which takes before, after"},
    };
    for (const auto &c : cases) {
        const auto r = p.get(p.with_token(c.path, c.query));
        ASSERT_TRUE(r) << c.query;
        EXPECT_EQ(r->status, 400) << c.path << "?" << c.query << ": " << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.query;
        EXPECT_NE(error_of(r).find(c.says), std::string::npos) << c.path << "?" << c.query << ": " << error_of(r);
    }
    // Still serving after all of that.
    const auto r = p.get(p.with_token("/frame.y4m"));
    // No parameter besides the token is given, so this also shows that the frame and every setting
    // have defaults.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(p.stop(), 0) << read_file(p.err_path);
}

// The filter's output for `clip` and the options, split into the stream header and the frames.
std::vector<std::string> filtered_frames(const temp_dir &dir, const std::string &clip, std::vector<std::string> options)
{
    // options is taken by value because it is turned into the full command line here, with the
    // clip and the output file last.
    options.insert(options.begin(), "-q");
    options.push_back(clip);
    options.push_back(dir / "filtered.y4m");
    const run_result r = run(dir, options);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string all = read_file(dir / "filtered.y4m");
    std::vector<std::string> parts;
    // The stream header becomes element 0, so element n is frame n counted from 1 and a clip of 3
    // frames gives 4 elements.
    size_t at = all.find('\n') + 1;
    parts.push_back(all.substr(0, at));
    // Fits only clips of the size make_clip writes: 1024 luma bytes plus 1024 chroma bytes.
    const size_t planes = 64 * 16 * 2;
    while (at < all.size()) {
        // The newline is looked for only in the frame's header, and the planes are skipped by
        // size, because a sample may itself have the value of a newline. An 11-byte header thus
        // gives a part of 2059 bytes.
        const size_t end = all.find('\n', at) + 1 + planes;
        parts.push_back(all.substr(at, end - at));
        at = end;
    }
    return parts;
}

TEST(PreviewServer, ServesWhatTheFilterWritesAndLeavesTheInputAlone)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 3);
    const std::string original = read_file(clip);
    preview p(dir, clip);
    ASSERT_GT(p.port, 0) << p.first_line;

    // These options and the query below must stay equal setting by setting: --no-uv matches uv=0
    // and --no-411 matches 411=0.
    const auto frames = filtered_frames(dir, clip, {"--strength0", "-90", "--strength1", "35", "--noise", "3",
                                                    "--phase", "-20", "--no-uv", "--no-411"});
    ASSERT_EQ(frames.size(), 4u);
    // Frame 2 carries a parameter in its header: it comes back verbatim.
    const auto r = p.get(p.with_token("/frame.y4m", "frame=2&strength0=-90&strength1=35&noise=3&phase=-20&uv=0&411=0"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The reply is a complete one-frame stream, the stream header followed by the frame. Comparing
    // inside EXPECT_TRUE keeps a failure from printing kilobytes of binary data.
    EXPECT_TRUE(r->body == frames[0] + frames[2]) << "/frame.y4m differs from velmadra2's frame 2";

    const auto page = p.get(p.with_token("/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "default-src 'self'");
    EXPECT_NE(page->body.find("/page.js?token=" + p.token), std::string::npos);
    for (const std::string asset : {"/page.js", "/page.css", "/favicon.svg"}) {
        const auto a = p.get(p.with_token(asset));
        ASSERT_TRUE(a) << asset;
        EXPECT_EQ(a->status, 200) << asset;
    }
    // An update's four pictures are PNG files.
    const auto u = p.get(p.with_token("/update", "frame=3&gain=4&strength0=100"));
    ASSERT_TRUE(u);
    ASSERT_EQ(u->status, 200) << u->body;
    const auto answer = nlohmann::json::parse(u->body);
    // Only strength0 was given, so the rest are the defaults. frame and gain are not filter
    // settings and do not appear.
    EXPECT_EQ(answer["options"], "--phase 0 --uv --strength0 100 --strength1 0 --noise 0 --411 --mmx");
    for (const std::string which : {"before", "after", "before_scope", "after_scope"}) {
        // The pictures are fetched by the id the update returned, so the update has to come first.
        const auto pic = p.get(p.with_token("/picture", "id=" + std::to_string(answer["id"].get<int>()) + "&which=" + which));
        ASSERT_TRUE(pic) << which;
        EXPECT_EQ(pic->status, 200) << which;
        // Compares the 8-byte signature that every PNG file starts with.
        EXPECT_EQ(pic->body.substr(0, 8), "\x89PNG\r\n\x1a\n") << which;
    }
    EXPECT_EQ(p.stop(), 0) << read_file(p.err_path);
    EXPECT_TRUE(read_file(clip) == original) << "the input file changed";
}

// A file that breaks off inside a frame is served up to its whole frames (frame headers of other
// lengths before the cut), and the preview says where it breaks and how many it serves.
TEST(PreviewServer, ServesTheWholeFramesOfACutOffFile)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 3);
    const std::string cut = dir / "cut.y4m";
    // The fourth frame gets 100 of its 2048 bytes, so 1948 are missing, as the message below says.
    write_file(cut, read_file(clip) + "FRAME\n" + std::string(100, '\x80'));
    preview p(dir, cut);
    ASSERT_GT(p.port, 0) << p.first_line << read_file(p.err_path);
    const auto info = p.get(p.with_token("/info"));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->status, 200) << info->body;
    EXPECT_EQ(nlohmann::json::parse(info->body)["frames"], 3);
    // The expected frames come from the uncut clip, whose three frames are the same bytes as those
    // before the cut.
    const auto frames = filtered_frames(dir, clip, {});
    ASSERT_EQ(frames.size(), 4u);
    const auto last = p.get(p.with_token("/frame.y4m", "frame=3"));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->status, 200) << last->body;
    EXPECT_TRUE(last->body == frames[0] + frames[3]) << "/frame.y4m differs from velmadra2's frame 3";
    const auto past = p.get(p.with_token("/frame.y4m", "frame=4"));
    ASSERT_TRUE(past);
    EXPECT_EQ(past->status, 400);
    EXPECT_EQ(p.stop(), 0);
    const std::string said = read_file(p.err_path);
    // Only the first line of the error output is compared, so later messages do not matter.
    EXPECT_EQ(said.substr(0, said.find('\n') + 1),
              "velmadra2 preview: " + cut + ": the stream ends inside frame 4: 1948 of its 2048 bytes are missing; "
                                            "serving the 3 whole frames before it\n");
}

// The host's Japanese labels come drawn, each as an SVG path whose runs light exactly the pixels of
// the label in the pictures' glyphs (the page draws them, with or without Japanese fonts); the
// ASCII ones need no drawing.
TEST(PreviewServer, InfoDrawsTheJapaneseHostLabels)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 1);
    preview p(dir, clip);
    ASSERT_GT(p.port, 0) << p.first_line;
    const auto info = p.get(p.with_token("/info"));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->status, 200) << info->body;
    const nlohmann::json drawn = nlohmann::json::parse(info->body)["drawn"];
    std::vector<std::string> labels;
    for (const auto &[label, value] : drawn.items())
        labels.push_back(label);
    // The JSON object hands out its keys sorted by their bytes, so this order does not depend on
    // the order in which the server added them.
    EXPECT_EQ(labels, (std::vector<std::string>{"位相", "強度0", "強度1"}));
    for (const auto &[label, value] : drawn.items()) {
        const text_mask want = text_pixels(label, text_size::small);
        ASSERT_EQ(value["width"], want.width) << label;
        ASSERT_EQ(value["height"], want.height) << label;
        const std::string path = value["path"].get<std::string>();
        // Counts how often each pixel is drawn instead of just marking it, so overlapping runs
        // give 2 and do not pass for a single lit pixel.
        std::vector<uint8_t> lit(want.lit.size(), 0);
        for (const path_run &m : path_runs(path)) {
            const int x = m.x, y = m.y, n = m.n;
            // The way back must be as long as the way out, or the closed outline would not be a
            // rectangle one pixel high.
            ASSERT_EQ(n, m.back) << label;
            // This check and the next keep the index into lit within the mask.
            ASSERT_LE(x + n, want.width) << label;
            ASSERT_LT(y, want.height) << label;
            for (int i = 0; i < n; ++i)
                lit[static_cast<size_t>(y) * want.width + x + i] += 1;
        }
        EXPECT_TRUE(lit == want.lit) << label << ": the path's pixels differ from the glyphs'";
    }
    EXPECT_EQ(p.stop(), 0);
}

// Requests with different settings at the same time each get their own frame: the server filters
// on several threads with buffers per request.
TEST(PreviewServer, ConcurrentRequestsEachGetTheirOwnSettings)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 3);
    preview p(dir, clip);
    ASSERT_GT(p.port, 0) << p.first_line;
    const std::vector<std::string> strengths = {"-200", "-60", "0", "45", "130", "256"};
    std::vector<std::string> expected;
    // Run one after another before any thread starts, because each run rewrites the same output
    // file in dir.
    for (const std::string &st : strengths)
        expected.push_back(filtered_frames(dir, clip, {"--strength0", st, "--phase", "20"})[3]);
    // Four requests for each of the 6 strengths, 24 in all. The vector has its full size from the
    // start and each thread writes only its own element, so no lock is needed.
    std::vector<std::string> got(strengths.size() * 4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            const auto r = p.get(p.with_token("/frame.y4m", "frame=3&phase=20&strength0=" + strengths[i % strengths.size()]));
            // A failed request leaves its element empty, which the comparison after the joins
            // reports. The stream header is cut off because the expected part is the frame alone.
            if (r && r->status == 200)
                got[i] = r->body.substr(r->body.find('\n') + 1);
        });
    for (std::thread &t : threads)
        t.join();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == expected[i % strengths.size()]) << "request " << i << ", strength0 " << strengths[i % strengths.size()];
}

// A capture is previewed as it is: packed 4:2:2 in an AVI, as most capture devices give it, with
// no sample file cut first.
TEST(PreviewCommand, ACaptureIsPreviewedAsItIs)
{
    // The capture is generated with ffmpeg, so without it the test is skipped rather than failed.
    if (std::system("command -v ffmpeg >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    temp_dir dir;
    const std::string capture = dir / "capture.avi";
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x36:rate=25 -frames:v 3 -pix_fmt "
                           "yuyv422 -c:v rawvideo '" + capture + "'").c_str()),
              0);
    preview p(dir, capture);
    ASSERT_GT(p.port, 0) << read_file(p.err_path);
    const auto info = p.get(p.with_token("/info"));
    ASSERT_TRUE(info);
    EXPECT_EQ(nlohmann::json::parse(info->body)["frames"], 3);
}

TEST(PreviewCommand, RefusesWhatItCannotPreview)
{
    temp_dir dir;
    const std::string clip = make_clip(dir, 2);
    // The 8 bytes are one whole 4x2 mono frame, so the refusal can only be about the missing
    // chroma and not about a short file.
    write_file(dir / "mono.y4m", "YUV4MPEG2 W4 H2 F25:1 Cmono\nFRAME\n12345678");
    write_file(dir / "empty.y4m", "YUV4MPEG2 W4 H2 F25:1 C444\n");
    // A 4x2 frame in 4:4:4 takes 24 bytes and 4 are present, which gives the 20 missing bytes
    // expected below.
    write_file(dir / "cut.y4m", "YUV4MPEG2 W4 H2 F25:1 C444\nFRAME\n1234");
    // Nothing ever writes to this pipe, so a program that simply opened it for reading would wait
    // forever.
    mkfifo((dir / "fifo").c_str(), 0600);
    // Code 2 goes with arguments that cannot be used as given, such as standard input, a pipe or a
    // bad option. Code 1 goes with a named file that cannot be opened or holds nothing to preview.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"preview", "-"}, 2, "not standard input: give it the capture file itself (velmadra2 preview capture.avi), "
                              "or cut a sample of the capture to a file with ffmpeg first: ffmpeg -i CAPTURE -t 30 "
                              "-pix_fmt yuv422p -f yuv4mpegpipe sample.y4m ("},
        {{"preview", dir / "fifo"}, 2, "not a regular file"},
        {{"preview", dir / "missing.y4m"}, 1, "cannot open"},
        {{"preview", dir / "mono.y4m"}, 1, "no chroma"},
        {{"preview", dir / "empty.y4m"}, 1, "no frame"},
        {{"preview", dir / "cut.y4m"}, 1, "ends inside frame 1: 20 of its 24 bytes are missing; no whole frame"},
        {{"preview", clip, "--port", "70000"}, 2, "--port takes a whole number from 0 to 65535"},
        {{"preview", clip, "--strength0", "3"}, 2, "--strength0"},
        {{"preview"}, 2, "INPUT"},
    };
    for (const auto &c : cases) {
        // run waits for the command to end, so each case has to be one that is refused; a preview
        // that started would keep the test waiting.
        const run_result r = run(dir, c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args.back() << ": " << r.err;
        // Standard output is reserved for the address, so a refusal must leave it empty.
        EXPECT_EQ(r.out, "") << c.args.back();
    }
}

} // namespace
