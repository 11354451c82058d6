#include "cli/filter_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/y4m.h"

namespace {

// ---- Signals -------------------------------------------------------------------------------
// The handler records the signal and removes the temporary output at once (unlink is
// async-signal-safe); the main loop sees the flag between frames or as an interrupted read or
// write, and ends with 128 + signal. A second signal ends the program on the spot.

volatile std::sig_atomic_t caught_signal = 0;
volatile std::sig_atomic_t temp_armed = 0;
char temp_path_for_signal[PATH_MAX + 64];

extern "C" void on_stop_signal(int sig)
{
    if (temp_armed)
        unlink(temp_path_for_signal);
    if (caught_signal)
        _exit(128 + sig);
    caught_signal = sig;
}

struct signal_scope {
    struct sigaction old_int {}, old_term {}, old_pipe {}, old_xfsz {};
    signal_scope()
    {
        caught_signal = 0;
        temp_armed = 0;
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: a blocked read or write returns EINTR
        sigaction(SIGINT, &sa, &old_int);
        sigaction(SIGTERM, &sa, &old_term);
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGPIPE, &ign, &old_pipe);
        // A file-size limit makes write fail with EFBIG (reported) instead of killing the run.
        sigaction(SIGXFSZ, &ign, &old_xfsz);
    }
    ~signal_scope()
    {
        temp_armed = 0;
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        sigaction(SIGPIPE, &old_pipe, nullptr);
        sigaction(SIGXFSZ, &old_xfsz, nullptr);
    }
};

// Blocks SIGINT and SIGTERM in this thread while alive (worker threads inherit the mask; the
// commit's rename must not race the handler's unlink).
struct signals_blocked {
    sigset_t old;
    signals_blocked()
    {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGINT);
        sigaddset(&s, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &s, &old);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// ---- Output ----------------------------------------------------------------------------------

struct output_file {
    int fd = -1;
    bool owns_fd = false;
    std::string temp;   // temporary file to rename, or "" when writing in place
    std::string target; // where the temporary file goes
    ~output_file() { discard(); }
    void discard()
    {
        if (owns_fd && fd >= 0)
            close(fd);
        fd = -1;
        if (!temp.empty()) {
            temp_armed = 0;
            unlink(temp.c_str());
            temp.clear();
        }
    }
};

std::string message_prefix() { return "velmadra2: "; }

// A frame moves through a pipe in fewer, larger pieces when the pipe holds more than the usual
// 64 KiB (Linux; anything else, or a refusal, leaves the pipe as it is).
void widen_pipe(int fd)
{
#if defined(F_SETPIPE_SZ)
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
    (void)fd;
#endif
}

// Writes all n bytes. Returns 0, or the errno of the failure (EINTR when a stop signal came).
int write_all(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        const ssize_t put = write(fd, p, std::min<size_t>(n, size_t{1} << 30));
        if (put < 0) {
            if (errno == EINTR && !caught_signal)
                continue;
            return errno;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return 0;
}

std::string dir_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Progress --------------------------------------------------------------------------------

struct progress_line {
    bool on = false;
    std::ostream *err = nullptr;
    std::chrono::steady_clock::time_point start, last;
    int64_t total = 0; // 0 when unknown
    bool drawn = false;

    void update(int64_t done, bool force = false)
    {
        if (!on)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last < std::chrono::milliseconds(250))
            return;
        last = now;
        const double secs = std::chrono::duration<double>(now - start).count();
        const double fps = secs > 0 ? static_cast<double>(done) / secs : 0.0;
        char text[160];
        if (total > 0 && fps > 0) {
            const double left = static_cast<double>(std::max<int64_t>(0, total - done)) / fps;
            std::snprintf(text, sizeof text, "\rvelmadra2: frame %lld of %lld, %.1f fps, %.0f s left   ",
                          static_cast<long long>(done), static_cast<long long>(total), fps, left);
        } else {
            std::snprintf(text, sizeof text, "\rvelmadra2: frame %lld, %.1f fps   ", static_cast<long long>(done),
                          fps);
        }
        *err << text << std::flush;
        drawn = true;
    }
    void clear()
    {
        if (on && drawn)
            *err << "\r\033[K" << std::flush;
        drawn = false;
    }
};

// Releases the run's resources in the right order whatever the exit path.
struct frame_slot {
    std::unique_ptr<uint8_t[]> data;
    std::string header;
};

} // namespace

int run_filter_stream(const filter_options &opts, const std::string &input, const std::string &output,
                      std::ostream &err)
{
    const bool from_stdin = input.empty() || input == "-";
    const bool to_stdout = output.empty() || output == "-";
    const std::string in_name = from_stdin ? "standard input" : input;
    const std::string out_name = to_stdout ? "standard output" : output;
    const std::string pre = message_prefix();

    auto fail_in = [&](const std::string &what) {
        err << pre << in_name << ": " << what << "\n";
        return int{exit_failure};
    };
    auto fail_out = [&](const std::string &what) {
        err << pre << out_name << ": " << what << "\n";
        return int{exit_failure};
    };

    if (from_stdin && isatty(STDIN_FILENO)) {
        err << pre << "no input: give INPUT, or pipe a YUV4MPEG2 stream into standard input (see --help)\n";
        return exit_usage;
    }
    if (to_stdout && isatty(STDOUT_FILENO)) {
        err << pre << "standard output is a terminal: give OUTPUT, or redirect into a file or a pipe (see --help)\n";
        return exit_usage;
    }

    signal_scope signals;

    // ---- Input ----
    int in_fd = STDIN_FILENO;
    struct fd_closer {
        int fd = -1;
        ~fd_closer()
        {
            if (fd >= 0)
                close(fd);
        }
    } in_closer;
    if (!from_stdin) {
        in_fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (in_fd < 0)
            return fail_in(std::string("cannot open: ") + std::strerror(errno));
        in_closer.fd = in_fd;
    }
    struct stat in_st {};
    if (fstat(in_fd, &in_st) != 0)
        return fail_in(std::string("cannot read: ") + std::strerror(errno));
    if (S_ISDIR(in_st.st_mode))
        return fail_in("is a directory");

    // ---- The output may not be the input (same device and inode, also through links) ----
    struct stat out_st {};
    bool out_exists = false;
    std::string target = output;
    if (to_stdout) {
        out_exists = fstat(STDOUT_FILENO, &out_st) == 0;
    } else {
        struct stat link_st {};
        if (lstat(output.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
            // Write through a symbolic link into the file it names, leaving the link itself.
            char resolved[PATH_MAX];
            if (realpath(output.c_str(), resolved))
                target = resolved;
        }
        out_exists = stat(target.c_str(), &out_st) == 0;
        if (out_exists && S_ISDIR(out_st.st_mode))
            return fail_out("is a directory");
    }
    if (out_exists && S_ISREG(in_st.st_mode) && S_ISREG(out_st.st_mode) && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino) {
        err << pre << out_name << ": is the same file as the input " << in_name
            << "; refusing to overwrite it (write to another file, then rename)\n";
        return exit_failure;
    }

    // ---- Stream header (nothing is written before it is known to be good) ----
    std::unique_ptr<y4m_reader> reader(new (std::nothrow) y4m_reader);
    if (!reader)
        return fail_in("not enough memory");
    y4m_fd_source src{in_fd, &caught_signal};
    y4m_reader_init(*reader, y4m_read_fd, &src);
    y4m_stream_header header;
    std::string why;
    if (y4m_read_stream_header(*reader, header, why) != y4m_ok) {
        if (caught_signal)
            return 128 + caught_signal;
        return fail_in(why);
    }
    const y4m_format &fmt = header.format;
    widen_pipe(in_fd);

    // ---- Memory for the run: two frames and the pool; nothing more per frame ----
    frame_slot slots[2];
    frame_filter_ptr pool;
    try {
        for (frame_slot &s : slots)
            s.data.reset(new uint8_t[fmt.frame_bytes]);
        if (fmt.layout != y4m_mono) {
            int threads = opts.threads;
            if (threads <= 0)
                threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            signals_blocked blocked; // workers never take the stop signals
            pool = create_frame_filter(fmt, opts.settings, threads);
        }
    } catch (const std::bad_alloc &) {
        return fail_in("not enough memory for frames of " + y4m_describe(fmt) + " (" +
                       std::to_string(fmt.frame_bytes) + " bytes each)");
    } catch (const std::system_error &e) {
        return fail_in(std::string("cannot start the worker threads: ") + e.what());
    }

    // ---- Output ----
    output_file out;
    if (to_stdout) {
        out.fd = STDOUT_FILENO;
    } else if (out_exists && !S_ISREG(out_st.st_mode)) {
        // A device or a pipe by name: written in place.
        out.fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (out.fd < 0)
            return fail_out(std::string("cannot open: ") + std::strerror(errno));
        out.owns_fd = true;
    } else {
        std::string tmpl = dir_of(target) + "/." + base_of(target) + ".velmadra2-XXXXXX";
        if (tmpl.size() >= sizeof temp_path_for_signal)
            return fail_out("the name is too long");
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        {
            signals_blocked blocked; // the name is armed for the handler in one step with its creation
            const int fd = mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0)
                return fail_out(std::string("cannot create a temporary file in ") + dir_of(target) + ": " +
                                std::strerror(errno));
            out.fd = fd;
            out.owns_fd = true;
            out.temp = name.data();
            out.target = target;
            std::memcpy(temp_path_for_signal, name.data(), name.size());
            temp_armed = 1;
        }
        mode_t mode;
        if (out_exists) {
            mode = out_st.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(out.fd, mode);
    }

    widen_pipe(out.fd);

    auto interrupted = [&]() {
        out.discard();
        return 128 + static_cast<int>(caught_signal);
    };
    // A failed write: quiet for a reader that went away, reported otherwise.
    auto write_failed = [&](int e) {
        if (caught_signal)
            return interrupted();
        out.discard();
        if (e == EPIPE)
            return int{exit_broken_pipe};
        return fail_out(std::string("cannot write: ") + std::strerror(e));
    };

    {
        const std::string line = y4m_serialise_stream_header(header);
        if (const int e = write_all(out.fd, reinterpret_cast<const uint8_t *>(line.data()), line.size()))
            return write_failed(e);
    }

    // ---- Frames: read the next while the pool filters the current, write while it filters the next ----
    progress_line progress;
    progress.on = !opts.quiet && isatty(STDERR_FILENO);
    progress.err = &err;
    progress.start = progress.last = std::chrono::steady_clock::now();
    const uint64_t header_bytes = reader->offset;

    int64_t done = 0;
    enum { got_frame, no_more, bad_frame, read_failed } state;
    std::string frame_error;

    auto read_frame = [&](frame_slot &s, int64_t number) {
        std::string e;
        const y4m_result r = y4m_read_frame_header(*reader, s.header, e);
        if (r == y4m_end)
            return no_more;
        if (r == y4m_error) {
            if (reader->failed) {
                frame_error = e;
                return read_failed;
            }
            frame_error = "frame " + std::to_string(number) + ": " + e;
            return bad_frame;
        }
        const size_t got = y4m_read_bytes(*reader, s.data.get(), fmt.frame_bytes);
        if (reader->failed) {
            frame_error = std::string("cannot read: ") + std::strerror(reader->error_code);
            return read_failed;
        }
        if (got < fmt.frame_bytes) {
            frame_error = "the stream ends inside frame " + std::to_string(number) + ": " +
                          std::to_string(fmt.frame_bytes - got) + " of its " + std::to_string(fmt.frame_bytes) +
                          " bytes are missing";
            return bad_frame;
        }
        if (number == 1 && S_ISREG(in_st.st_mode)) {
            const uint64_t per_frame = s.header.size() + 1 + fmt.frame_bytes;
            if (static_cast<uint64_t>(in_st.st_size) > header_bytes)
                progress.total = static_cast<int64_t>((static_cast<uint64_t>(in_st.st_size) - header_bytes) / per_frame);
        }
        return got_frame;
    };

    int cur = 0;
    state = read_frame(slots[cur], 1);
    if (state == got_frame && pool)
        filter_frame_start(*pool, slots[cur].data.get());
    while (state == got_frame) {
        if (caught_signal)
            break;
        const auto next = read_frame(slots[1 - cur], done + 2);
        if (pool)
            filter_frame_wait(*pool);
        if (next == got_frame && pool)
            filter_frame_start(*pool, slots[1 - cur].data.get());
        const frame_slot &s = slots[cur];
        const std::string line = s.header + "\n";
        int e = write_all(out.fd, reinterpret_cast<const uint8_t *>(line.data()), line.size());
        if (e == 0)
            e = write_all(out.fd, s.data.get(), fmt.frame_bytes);
        if (e != 0) {
            progress.clear();
            return write_failed(e);
        }
        ++done;
        progress.update(done);
        cur = 1 - cur;
        state = next;
    }
    if (pool)
        filter_frame_wait(*pool);
    progress.clear();

    if (caught_signal)
        return interrupted();
    if (state == read_failed)
        return (out.discard(), fail_in(frame_error));
    // ---- Commit: a regular OUTPUT replaces the old file only now, once every frame written is
    // whole. A stream that breaks off inside a frame still keeps the whole frames before it: they
    // are what an archivist salvages from a cut-off capture, and the exit status says it failed.
    // With no whole frame there is nothing to salvage, and an earlier file stays as it was.
    if (state == bad_frame && done == 0) {
        out.discard();
        return fail_in(frame_error + (out_name.empty() || to_stdout ? "" : "; " + out_name + " was left as it was"));
    }
    if (!out.temp.empty()) {
        if (fsync(out.fd) != 0 && errno != EINVAL && errno != EROFS)
            return write_failed(errno);
        const int fd = out.fd;
        out.fd = -1;
        if (close(fd) != 0)
            return write_failed(errno);
        signals_blocked blocked;
        if (caught_signal)
            return interrupted();
        if (rename(out.temp.c_str(), out.target.c_str()) != 0) {
            const int e = errno;
            out.discard();
            return fail_out(std::string("cannot replace it: ") + std::strerror(e));
        }
        temp_armed = 0;
        out.temp.clear();
    }
    if (state == bad_frame) {
        std::string outcome = "the " + std::to_string(done) + " whole frames before it were written";
        if (!to_stdout)
            outcome += " to " + out_name;
        return fail_in(frame_error + "; " + outcome);
    }

    if (progress.on) {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
        char text[200];
        std::snprintf(text, sizeof text, "velmadra2: %lld frames of %s in %.1f s (%.1f fps)\n",
                      static_cast<long long>(done), y4m_describe(fmt).c_str(), secs,
                      secs > 0 ? static_cast<double>(done) / secs : 0.0);
        err << text << std::flush;
    }
    return exit_ok;
}
