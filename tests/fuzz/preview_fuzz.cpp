// Fuzz target: the preview server's handling of one request, from the raw bytes of an HTTP request
// (its path, query string, token and headers) to the bytes of the answer, through the HTTP
// library's own parser and the preview's routes, without a socket. The server answers from a small
// clip of three frames with a fixed token; the seeds hold that token.
//
// Checked for every request the library parses:
// - it is refused (403) exactly when its token is not the one token given once, or its Host
//   header does not name this machine (127.0.0.1, localhost or [::1], any port or none);
// - no answer is an internal error (500): the clip is good, so every fault is the request's;
// - every answer carries the page's security headers, and none comes in parts (Range is ignored);
// - a JSON answer parses as JSON, and a whole /frame.y4m answer is a stream of the clip's format.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cli/preview/preview_clip.h"
#include "cli/preview/server.h"
#include "fuzz_support.h"

namespace {

const std::string token = "5f0c2a9e7b3d4c1a8e6f0b2d9c7a3e51";
const std::string clip_header = "YUV4MPEG2 W16 H4 F25:1 Ip A1:1 C422\n";

std::string clip_folder;

void remove_clip()
{
    unlink((clip_folder + "/clip.y4m").c_str());
    rmdir(clip_folder.c_str());
}

// Three frames of 4:2:2, 16x4, the second frame's header carrying a parameter.
std::string write_clip()
{
    const char *base = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string folder = std::string(base) + "/velmadra2-preview-fuzz.XXXXXX";
    FUZZ_CHECK(mkdtemp(folder.data()) != nullptr, "cannot make a folder in %s", base);
    clip_folder = folder;
    std::atexit(remove_clip);
    std::string s = clip_header;
    for (int n = 0; n < 3; ++n) {
        s += n == 1 ? "FRAME Ixyz\n" : "FRAME\n";
        for (int i = 0; i < 16 * 4 + 2 * 8 * 4; ++i)
            s += static_cast<char>(40 + (i * 37 + n * 11) % 180);
    }
    const std::string path = folder + "/clip.y4m";
    std::ofstream(path, std::ios::binary) << s;
    return path;
}

// The request's bytes to read, the answer's bytes as written.
class memory_stream : public httplib::Stream {
public:
    memory_stream(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, size_ - at_);
        std::copy(data_ + at_, data_ + at_ + n, ptr);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        written.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 50000;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 8080;
    }
    socket_t socket() const override { return 0; }
    std::string written;

private:
    const uint8_t *data_;
    size_t size_, at_ = 0;
};

// The preview's server with the library's request processing in reach.
class preview_under_test : public httplib::Server {
public:
    preview_under_test()
    {
        std::string error, warning;
        FUZZ_CHECK(open_preview_clip(write_clip(), 0, clip, error, warning) == 0, "the clip: %s", error.c_str());
        site = add_preview_routes(*this, clip, token);
    }
    void answer(memory_stream &s, const std::function<void(httplib::Request &)> &seen)
    {
        bool closed = false;
        process_request(s, true, closed, seen);
    }
    preview_clip clip;
    std::shared_ptr<preview_site> site;
};

// Who may be answered, said here without the server's code: the token once and exactly, and a Host
// header naming this machine.
bool names_this_machine(const std::string &host)
{
    std::string lower;
    for (char c : host)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const std::string name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (lower.compare(0, name.size(), name) != 0)
            continue;
        const std::string port = lower.substr(name.size());
        if (port.empty())
            return true;
        if (port[0] != ':')
            continue;
        return port.find_first_not_of("0123456789", 1) == std::string::npos;
    }
    return false;
}

bool may_be_answered(const httplib::Request &req)
{
    return req.get_param_value_count("token") == 1 && req.get_param_value("token") == token &&
           names_this_machine(req.get_header_value("Host"));
}

// One answer as written: its status, its header block and its body.
struct answer {
    int status = 0;
    std::string headers, body;
};

// The final answer in `written` (a "100 Continue" before it is stepped over).
answer parse_answer(const std::string &written)
{
    answer a;
    size_t at = 0;
    for (;;) {
        FUZZ_CHECK(written.compare(at, 9, "HTTP/1.1 ") == 0 && written.size() >= at + 12,
                   "the answer does not start with a status line: %.80s", written.c_str() + at);
        a.status = std::atoi(written.c_str() + at + 9);
        const size_t end = written.find("\r\n\r\n", at);
        FUZZ_CHECK(end != std::string::npos, "the answer's headers do not end");
        a.headers = written.substr(at, end + 4 - at);
        a.body = written.substr(end + 4);
        if (a.status != 100)
            return a;
        at = end + 4;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static preview_under_test server;
    memory_stream stream(data, size);
    bool parsed = false, allowed = false;
    std::string method, path;
    server.answer(stream, [&](httplib::Request &req) {
        parsed = true;
        allowed = may_be_answered(req);
        method = req.method;
        path = req.path;
    });
    if (stream.written.empty())
        return 0; // no request line at all: nothing is answered
    const answer a = parse_answer(stream.written);
    FUZZ_CHECK(a.headers.find("\r\nContent-Security-Policy: default-src 'self'\r\n") != std::string::npos,
               "an answer (%d) without the security headers", a.status);
    FUZZ_CHECK(a.status != 500, "an internal error for %s %s: %s", method.c_str(), path.c_str(), a.body.c_str());
    if (!parsed)
        return 0; // refused by the library's parser before any route
    FUZZ_CHECK((a.status == 403) == !allowed, "%s %s answered %d, but the request %s be refused", method.c_str(),
               path.c_str(), a.status, allowed ? "must not" : "must");
    FUZZ_CHECK(a.status != 206, "%s %s answered in parts: the preview ignores Range", method.c_str(), path.c_str());
    if (method == "HEAD")
        return 0; // no body
    if (a.headers.find("\r\nContent-Type: application/json") != std::string::npos)
        FUZZ_CHECK(!nlohmann::json::parse(a.body, nullptr, false).is_discarded(), "a JSON answer is no JSON: %s",
                   a.body.c_str());
    if (a.status == 200 && path == "/frame.y4m") {
        // The stream header, a frame header ("FRAME" or the second frame's "FRAME Ixyz") and the planes.
        const size_t planes = 16 * 4 + 2 * 8 * 4, rest = a.body.size() - std::min(a.body.size(), clip_header.size());
        FUZZ_CHECK(a.body.compare(0, clip_header.size(), clip_header) == 0 &&
                       a.body.find("FRAME") == clip_header.size() && (rest == 6 + planes || rest == 11 + planes),
                   "/frame.y4m answered %zu bytes that are not a frame of the clip", a.body.size());
    }
    return 0;
}
