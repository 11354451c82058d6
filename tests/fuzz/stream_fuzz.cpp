// Fuzz target: the command-line filter's whole run, run_filter_stream, on arbitrary bytes as the
// INPUT file, writing to an OUTPUT file that already exists (so the temporary file, the rename
// and the clean-up after a failure are all in play).
//
// Checked for every input:
// - the run succeeds exactly when the reader accepts the whole stream, else it exits 1;
// - a successful run writes exactly as many bytes as it read (headers verbatim, planes the same
//   size), with the stream header unchanged, mono streams bit for bit, and says nothing (--quiet);
// - a failed run says why in one message that names the input; when the stream breaks off after
//   whole frames, OUTPUT becomes exactly those frames (a complete stream, as from a pipe), and
//   otherwise the earlier OUTPUT file stays exactly as it was;
// - no temporary file is left beside OUTPUT either way.
//
// Streams whose frames exceed 1 MiB are skipped: they cannot be whole in an input of fuzzing
// size, and a header alone makes the run reserve two frames (the frame fuzzer and the reader
// fuzzer cover those headers; the fault-injection tests cover frames too large to allocate).
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/stream/filter_stream.h"
#include "cli/io/frame_source.h"
#include "cli/io/y4m.h"
#include "fuzz_support.h"

namespace {

const std::string &work_dir();

void remove_work_dir()
{
    const std::string &dir = work_dir();
    unlink((dir + "/in.y4m").c_str());
    unlink((dir + "/out.y4m").c_str());
    rmdir(dir.c_str());
}

const std::string &work_dir()
{
    static const std::string dir = [] {
        // A RAM-backed folder when there is one: the run ends with an fsync of its output.
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        std::string tmpl = std::string(base) + "/velmadra2-stream-fuzz.XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "cannot make a folder in %s", base);
        return std::string(name.data());
    }();
    static const bool cleanup = [] {
        std::atexit(remove_work_dir);
        return true;
    }();
    (void)cleanup;
    return dir;
}

void write_file(const std::string &path, const uint8_t *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good(), "cannot write %s", path.c_str());
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// The whole frames before the first fault: how many, and the offset of the byte after the last.
// `too_large` marks the streams skipped here.
struct stream_walk {
    bool too_large = false;
    int64_t whole = 0;
    size_t whole_end = 0;
};

stream_walk walk_stream(const uint8_t *data, size_t size)
{
    stream_walk w;
    y4m_memory_source src{data, size, 0};
    auto r = std::make_unique<y4m_reader>();
    y4m_reader_init(*r, y4m_read_memory, &src);
    y4m_stream_header h;
    std::string e, line;
    if (y4m_read_stream_header(*r, h, e) != y4m_ok)
        return w;
    w.too_large = h.format.frame_bytes > (size_t{1} << 20);
    w.whole_end = static_cast<size_t>(r->offset);
    while (!w.too_large && y4m_read_frame_header(*r, line, e) == y4m_ok &&
           y4m_skip_bytes(*r, h.format.frame_bytes) == h.format.frame_bytes) {
        ++w.whole;
        w.whole_end = static_cast<size_t>(r->offset);
    }
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // What the reader makes of the stream: the header, and the whole frames or the first fault.
    y4m_stream_header h;
    std::string scan_error;
    const int64_t frames = y4m_scan_memory(data, size, h, scan_error);
    const stream_walk walk = walk_stream(data, size);
    if (walk.too_large)
        return 0;

    const std::string dir = work_dir();
    const std::string in_path = dir + "/in.y4m", out_path = dir + "/out.y4m";
    write_file(in_path, data, size);
    static const uint8_t earlier[] = "an earlier result that must survive a failed run\n";
    write_file(out_path, earlier, sizeof earlier - 1);

    filter_options opts;
    opts.quiet = true;
    opts.threads = 1 + static_cast<int>(size % 3);
    if (size >= 2) {
        const uint8_t a = data[size - 1], b = data[size - 2];
        opts.settings.track[track_strength0] = a - 128;
        opts.settings.track[track_strength1] = 128 - b;
        opts.settings.track[track_noise] = (a ^ b) & 127;
        opts.settings.track[track_phase] = (a + 2 * b) % 361 - 180;
        opts.settings.check[check_use_mmx] = a & 1;
        opts.settings.check[check_uv_axes] = (a >> 1) & 1;
        opts.settings.check[check_mode_411] = b & 1;
    }
    std::ostringstream err;
    const int code = run_filter_stream(opts, in_path, out_path, err);
    const std::string out = read_file(out_path);
    const std::string message = err.str();

    if (frames >= 0) {
        FUZZ_CHECK(code == 0, "a good stream of %lld frames failed with %d: %s", static_cast<long long>(frames),
                   code, message.c_str());
        FUZZ_CHECK(message.empty(), "a quiet run said: %s", message.c_str());
        FUZZ_CHECK(out.size() == size, "wrote %zu bytes for %zu read", out.size(), size);
        const std::string header = y4m_serialise_stream_header(h);
        FUZZ_CHECK(out.compare(0, header.size(), header) == 0, "the stream header changed");
        if (h.format.layout == y4m_mono)
            FUZZ_CHECK(out.compare(0, out.size(), reinterpret_cast<const char *>(data), size) == 0,
                       "a mono stream changed");
    } else {
        FUZZ_CHECK(code == exit_failure, "a bad stream (%s) ended with %d", scan_error.c_str(), code);
        const std::string named = "velmadra2: " + in_path + ": ";
        FUZZ_CHECK(message.compare(0, named.size(), named) == 0 && message.size() > named.size() &&
                       message.find('\n') == message.size() - 1,
                   "the message does not name the input in one line: %s", message.c_str());
        if (walk.whole > 0) {
            // The whole frames before the fault replace the earlier file, as a complete stream.
            FUZZ_CHECK(out.size() == walk.whole_end, "after %lld whole frames OUTPUT holds %zu bytes, not %zu",
                       static_cast<long long>(walk.whole), out.size(), walk.whole_end);
            const std::string header = y4m_serialise_stream_header(h);
            FUZZ_CHECK(out.compare(0, header.size(), header) == 0, "the stream header changed");
        } else {
            FUZZ_CHECK(out == std::string(reinterpret_cast<const char *>(earlier), sizeof earlier - 1),
                       "a failed run changed the earlier output (%zu bytes now)", out.size());
        }
    }
    const std::vector<std::string> left = folder_entries(dir);
    FUZZ_CHECK(left.size() == 2, "%zu files beside the output after the run (a temporary file left?)", left.size());
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    return 0;
}
