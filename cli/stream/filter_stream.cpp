#include "cli/stream/filter_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include "cli/platform/atomic_file.h"
#include "cli/platform/files.h"
#include "cli/platform/memory.h"
#include "cli/platform/signals.h"
#include "cli/platform/terminal.h"
#include "cli/io/frame_source.h"
#include "cli/platform/shell_word.h"
#include "stages/dispatch.h"

namespace {

// ---- Output ----------------------------------------------------------------------------------

// Standard output or a device or pipe by name is written in place; a regular OUTPUT through an
// atomic file.
struct output_file {
    int fd = -1;
    bool owns_fd = false;
    platform::atomic_file file;
    ~output_file() { discard(); }
    void discard()
    {
        if (owns_fd)
            platform::close_file(fd);
        fd = -1;
        file.discard();
    }
};

int caught_signal() { return platform::stop_signal(); }

std::string message_prefix() { return "velmadra2: "; }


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

// Frames read ahead of the writer: enough that the reader, the workers and the writer all have
// work at once, few enough that memory stays at a few frames whatever the stream's length.
constexpr size_t frames_in_flight = 4;

struct frame_slot {
    platform::frame_buffer data;
    std::string header;
    uint64_t ticket = 0;
};

// The names and the error stream of one run, and its two kinds of failure message.
struct run_context {
    const filter_options &opts;
    std::ostream &err;
    bool from_stdin, to_stdout;
    std::string in_name, out_name;

    int fail_in(const std::string &what) const
    {
        err << message_prefix() << in_name << ": " << what << "\n";
        return exit_failure;
    }
    int fail_out(const std::string &what) const
    {
        err << message_prefix() << out_name << ": " << what << "\n";
        return exit_failure;
    }
};

// ---- Input -----------------------------------------------------------------------------------

// Opens INPUT (nothing is written before its stream header is known to be good). Returns -1 when
// it is open, else the exit code.
int open_input(const run_context &run, const std::string &input, frame_source &in)
{
    source_options o;
    o.stop = platform::stop_signal_flag();
    if (std::string why = open_frame_source(run.from_stdin ? "-" : input, in, o); !why.empty())
        return run.fail_in(why);
    return -1;
}

int read_stream_header(const run_context &run, frame_source &in)
{
    if (std::string why = read_source_header(in); !why.empty()) {
        if (caught_signal())
            return 128 + caught_signal();
        return run.fail_in(why);
    }
    platform::widen_pipe(in.fd);
    return -1;
}

// ---- Output: a regular file is written under a temporary name and renamed at the commit ----------

struct output_target {
    std::string path; // where the output goes (a symbolic link resolved)
    platform::file_status st;
    bool exists = false;
};

// Looks at OUTPUT before anything is read: not a directory, not the input. Returns -1 or the exit code.
int check_output(const run_context &run, const std::string &output, const frame_source &in, output_target &t)
{
    t.path = output;
    if (run.to_stdout) {
        t.exists = platform::status_of(platform::standard_output, t.st) == 0;
    } else {
        // Write through a symbolic link into the file it names, leaving the link itself.
        t.path = platform::through_link(output);
        t.exists = platform::status_of_path(t.path, t.st) == 0;
        if (t.exists && t.st.directory)
            return run.fail_out("is a directory");
    }
    // The output may not be the input (the same file, also through links).
    if (t.exists && platform::same_regular_file(in.file, t.st)) {
        run.err << message_prefix() << run.out_name << ": is the same file as the input " << run.in_name
                << "; refusing to overwrite it (write to another file, then rename)\n";
        return exit_failure;
    }
    return -1;
}

// Why a file cannot be made in `folder`, naming the folder: it is missing, it is no folder, or the
// system's words for what else is wrong (no permission, a read-only disk).
std::string cannot_create_in_folder(const std::string &folder, int e)
{
    const std::string named = folder == "." ? "the current folder" : "the folder " + platform::shell_word(folder);
    platform::file_status st;
    const bool found = platform::status_of_path(folder, st) == 0;
    if (!found && e == ENOENT)
        return "cannot write it: " + named + " does not exist";
    if (found && !st.directory)
        return "cannot write it: " + platform::shell_word(folder) + " is not a folder";
    return "cannot write in " + named + ": " + platform::error_text(e);
}

// Opens the output: standard output, a device or pipe by name in place, or a temporary file beside
// a regular OUTPUT (armed for the signal handler). Returns -1 or the exit code.
int open_output(const run_context &run, const output_target &t, output_file &out)
{
    if (run.to_stdout) {
        out.fd = platform::standard_output;
    } else if (t.exists && !t.st.regular) {
        if (const int e = platform::open_for_writing(t.path, out.fd))
            return run.fail_out("cannot open: " + platform::error_text(e));
        out.owns_fd = true;
    } else {
        if (const int e = out.file.create(t.path)) {
            if (e == ENAMETOOLONG)
                return run.fail_out("the name is too long");
            return run.fail_out(cannot_create_in_folder(platform::folder_of(t.path), e));
        }
        out.fd = out.file.fd();
    }
    platform::widen_pipe(out.fd);
    return -1;
}

int interrupted(output_file &out)
{
    out.discard();
    return 128 + static_cast<int>(caught_signal());
}

// A failed write: quiet for a reader that went away, reported otherwise.
int write_failed(const run_context &run, output_file &out, int e)
{
    if (caught_signal())
        return interrupted(out);
    out.discard();
    if (e == EPIPE)
        return exit_broken_pipe;
    return run.fail_out("cannot write: " + platform::error_text(e));
}

// Makes a temporary OUTPUT the file: flushed, closed, renamed over the target. Returns -1 or the
// exit code.
int commit_output(const run_context &run, output_file &out)
{
    if (!out.file.active())
        return -1;
    out.fd = -1;
    if (const int e = out.file.sync_and_close())
        return write_failed(run, out, e);
    if (const int e = out.file.rename_into_place()) {
        if (e == EINTR && caught_signal())
            return interrupted(out);
        return run.fail_out("cannot replace it: " + platform::error_text(e));
    }
    return -1;
}

// ---- Frames --------------------------------------------------------------------------------------

struct frame_reader {
    frame_source &in;
    progress_line &progress;
    std::string error; // the last failure, for the message
};

frame_read read_next(frame_reader &fr, frame_slot &s)
{
    const frame_read r = read_frame(fr.in, s.header, s.data.get(), fr.error);
    const frame_source &in = fr.in;
    if (r == frame_read::frame && in.frames == 1 && in.positioned && in.size > in.first_frame) {
        const uint64_t per_frame = s.header.size() + 1 + in.header.format.frame_bytes;
        fr.progress.total = static_cast<int64_t>((in.size - in.first_frame) / per_frame);
    }
    return r;
}

// How the frame loop ended: the read state that stopped it, the frames written, and the exit code
// of a failed write or an interrupt (-1 when none).
struct loop_outcome {
    frame_read state = frame_read::end;
    int64_t done = 0;
    int exit = -1;
};

// Reads frames ahead into the slots while the pool filters them, and writes them in order as they
// come back: the reader, the workers and the writer overlap, and at most frames_in_flight frames
// are held.
loop_outcome run_frames(const run_context &run, frame_reader &fr, frame_slot *slots, frame_filter *pool,
                        output_file &out)
{
    const y4m_format &fmt = fr.in.header.format;
    loop_outcome o;
    size_t first = 0, queued = 0; // slots[first .. first + queued) hold frames read and not yet written
    bool more = true;
    for (;;) {
        if (caught_signal()) {
            o.exit = interrupted(out);
            break;
        }
        if (more && queued < frames_in_flight) {
            frame_slot &s = slots[(first + queued) % frames_in_flight];
            o.state = read_next(fr, s);
            more = o.state == frame_read::frame;
            if (more) {
                if (pool)
                    s.ticket = filter_frame_submit(*pool, s.data.get());
                ++queued;
            }
            continue;
        }
        if (queued == 0)
            break;
        frame_slot &s = slots[first];
        if (pool)
            filter_frame_wait_for(*pool, s.ticket);
        const std::string line = s.header + "\n";
        if (const int e = platform::write_all(out.fd, line.data(), line.size(), s.data.get(), fmt.frame_bytes)) {
            fr.progress.clear();
            o.exit = write_failed(run, out, e);
            break;
        }
        first = (first + 1) % frames_in_flight;
        --queued;
        ++o.done;
        fr.progress.update(o.done);
    }
    // The pool finishes the frames it holds before the slots go (it is destroyed first).
    if (pool)
        filter_frame_wait(*pool);
    fr.progress.clear();
    return o;
}

// "1 whole frame", "2 whole frames".
std::string count_of(int64_t n, const char *what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The closing line on standard error.
void print_summary(const run_context &run, int64_t done, std::chrono::steady_clock::time_point start)
{
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[64];
    std::snprintf(text, sizeof text, " in %.2f s (%.1f fps) -> ", secs,
                  secs > 0 ? static_cast<double>(done) / secs : 0.0);
    run.err << message_prefix() << count_of(done, "frame") << text << run.out_name << "\n" << std::flush;
}

// Memory for the run: the frame slots and the pool; nothing more per frame. Returns -1 or the exit code.
int make_frames(const run_context &run, const y4m_format &fmt, frame_slot *slots, frame_filter_ptr &pool)
{
    try {
        for (size_t i = 0; i < frames_in_flight; ++i)
            slots[i].data = platform::alloc_frame_buffer(fmt.frame_bytes);
        if (fmt.layout != y4m_mono) {
            int threads = run.opts.threads;
            if (threads <= 0)
                threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            platform::stop_signals_blocked blocked; // workers never take the stop signals
            pool = create_frame_filter(fmt, run.opts.settings, threads, *run.opts.stages);
        }
    } catch (const std::bad_alloc &) {
        return run.fail_in("not enough memory for frames of " + y4m_describe(fmt) + " (" +
                           std::to_string(fmt.frame_bytes) + " bytes each)");
    } catch (const std::system_error &e) {
        return run.fail_in(std::string("cannot start the worker threads: ") + e.what());
    }
    return -1;
}

// How a run ends once the frames are done: the error of an input that failed, the commit of the
// output with the whole frames written, the message of a stream cut off inside a frame, the summary.
int finish_run(const run_context &run, const loop_outcome &o, const std::string &frame_error, output_file &out,
               bool output_existed, std::chrono::steady_clock::time_point start)
{
    if (o.exit >= 0)
        return o.exit;
    if (caught_signal())
        return interrupted(out);
    if (o.state == frame_read::failed)
        return (out.discard(), run.fail_in(frame_error));
    // ---- Commit: a regular OUTPUT replaces the old file only now, once every frame written is
    // whole. A stream that breaks off inside a frame still keeps the whole frames before it: they
    // are what an archivist salvages from a cut-off capture, and the exit status says it failed.
    // With no whole frame there is nothing to salvage, and an earlier file stays as it was.
    if (o.state == frame_read::broken && o.done == 0) {
        out.discard();
        if (run.to_stdout)
            return run.fail_in(frame_error);
        return run.fail_in(frame_error + "; " + run.out_name +
                           (output_existed ? " was left as it was" : " was not written"));
    }
    if (int code = commit_output(run, out); code >= 0)
        return code;
    if (o.state == frame_read::broken) {
        std::string outcome = y4m_whole_frames_before(o.done) + (o.done == 1 ? " was" : " were") + " written";
        if (!run.to_stdout)
            outcome += " to " + run.out_name;
        return run.fail_in(frame_error + "; " + outcome);
    }
    if (!run.opts.quiet)
        print_summary(run, o.done, start);
    return exit_ok;
}

// What a run got through, for the line that an interrupt leaves.
struct run_progress {
    int64_t frames_written = 0;
    bool in_place = true;        // OUTPUT written as it goes (standard output, a pipe or device)
    bool output_existed = false; // a regular OUTPUT that was there before the run
};

// An interrupted run says how far it got, so that a batch log keeps a record of it.
void report_interrupt(const run_context &run, const run_progress &p, int sig)
{
    run.err << message_prefix() << "stopped by " << platform::stop_signal_name(sig) << " after "
            << count_of(p.frames_written, "frame") << "; ";
    if (p.in_place)
        run.err << count_of(p.frames_written, "whole frame") << " went to " << run.out_name << "\n";
    else
        run.err << run.out_name << " was not written"
                << (p.output_existed ? " (the earlier file of that name is left as it was)" : "") << "\n";
    run.err << std::flush;
}

// A mono stream has no chroma: it passes through as it is, and the user is told so.
void report_mono(const run_context &run, const y4m_stream_header &h)
{
    if (h.format.layout == y4m_mono && !run.opts.quiet)
        run.err << message_prefix() << run.in_name << ": the stream is mono (C" << h.colourspace
                << "): it has no chroma, so it passes through unfiltered\n";
}

// The file name extensions of video containers: an OUTPUT named like one would get a raw
// YUV4MPEG2 stream under a name that promises something else.
bool names_a_video_container(const std::string &output)
{
    static const char *const extensions[] = {".mp4", ".m4v", ".mkv", ".webm", ".avi", ".mov", ".qt",
                                             ".ts",  ".m2ts", ".mts", ".mpg",  ".mpeg", ".vob", ".flv",
                                             ".wmv", ".asf", ".ogv", ".mxf",  ".dv",  ".3gp"};
    const size_t dot = output.rfind('.');
    if (dot == std::string::npos || output.find('/', dot) != std::string::npos)
        return false;
    std::string ext = output.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return std::find(std::begin(extensions), std::end(extensions), ext) != std::end(extensions);
}

// Refuses what cannot run before anything is opened. Returns -1 or the exit code.
int check_invocation(const run_context &run, const std::string &output)
{
    if (!run.to_stdout && names_a_video_container(output)) {
        run.err << message_prefix() << run.out_name << ": velmadra2 writes a YUV4MPEG2 stream, not a "
                << output.substr(output.rfind('.')) << " video file; let ffmpeg encode the stream into it: "
                << "velmadra2 [OPTIONS] [INPUT] | ffmpeg -f yuv4mpegpipe -i - [ENCODER OPTIONS] "
                << platform::shell_word(output) << "\n";
        return exit_usage;
    }
    if (run.from_stdin && platform::stdin_is_terminal()) {
        run.err << message_prefix() << "no input: give INPUT, or pipe a YUV4MPEG2 stream into standard input (see --help)\n";
        return exit_usage;
    }
    if (run.to_stdout && platform::stdout_is_terminal()) {
        run.err << message_prefix()
            << "standard output is a terminal: give OUTPUT, or redirect into a file or a pipe (see --help)\n";
        return exit_usage;
    }
    return -1;
}

// The run itself, once the invocation is known to be good; `p` follows how far it got.
int filter_stream(const run_context &run, const std::string &input, const std::string &output, run_progress &p)
{
    const filter_options &opts = run.opts;
    std::ostream &err = run.err;
    const auto start = std::chrono::steady_clock::now();
    frame_source in;
    output_target target;
    if (int code = open_input(run, input, in); code >= 0)
        return code;
    if (int code = check_output(run, output, in, target); code >= 0)
        return code;
    p.in_place = run.to_stdout || (target.exists && !target.st.regular);
    p.output_existed = target.exists && !p.in_place;
    if (int code = read_stream_header(run, in); code >= 0)
        return code;
    report_mono(run, in.header);
    const y4m_format &fmt = in.header.format;

    // The slots outlive the pool (declared first, destroyed last): workers may still hold a frame.
    frame_slot slots[frames_in_flight];
    frame_filter_ptr pool;
    if (int code = make_frames(run, fmt, slots, pool); code >= 0)
        return code;

    output_file out;
    if (int code = open_output(run, target, out); code >= 0)
        return code;
    {
        const std::string line = y4m_serialise_stream_header(in.header);
        if (const int e = platform::write_all(out.fd, line.data(), line.size()))
            return write_failed(run, out, e);
    }

    progress_line progress;
    progress.on = !opts.quiet && platform::stderr_is_terminal();
    progress.err = &err;
    progress.start = progress.last = start;
    frame_reader fr{in, progress, {}};
    const loop_outcome o = run_frames(run, fr, slots, pool.get(), out);
    p.frames_written = o.done;
    return finish_run(run, o, fr.error, out, p.output_existed, start);
}

} // namespace

int run_filter_stream(const filter_options &opts, const std::string &input, const std::string &output,
                      std::ostream &err)
{
    const bool from_stdin = input.empty() || input == "-";
    const bool to_stdout = output.empty() || output == "-";
    const run_context run{opts, err, from_stdin, to_stdout, from_stdin ? "standard input" : input,
                          to_stdout ? "standard output" : output};
    if (int code = check_invocation(run, output); code >= 0)
        return code;
    platform::stop_signal_scope signals;
    run_progress p;
    const int code = filter_stream(run, input, output, p);
    if (caught_signal() && code == 128 + caught_signal() && !opts.quiet)
        report_interrupt(run, p, caught_signal());
    return code;
}
