#include "cli/stream/filter_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <system_error>

#include "cli/io/frame_source.h"
#include "cli/platform/files.h"
#include "cli/platform/memory.h"
#include "cli/platform/process.h"
#include "cli/platform/signals.h"
#include "cli/platform/terminal.h"
#include "cli/stream/master_output.h"
#include "cli/stream/progress_line.h"
#include "cli/stream/stream_output.h"

namespace {

int caught_signal() { return platform::stop_signal(); }

std::string message_prefix() { return "velmadra2: "; }


// Frames read ahead of the writer: enough that the reader, the workers and the writer all have
// work at once, few enough that memory stays at a few frames whatever the stream's length.
constexpr size_t frames_in_flight = 4;

struct frame_slot {
    platform::frame_buffer data;
    std::string header;
    uint64_t ticket = 0;
    uint64_t planes_at = 0; // where its planes lie in the input file, when the luma stays there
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
    int interrupted(stream_output &out) const { return output_interrupted(out); }
    int write_failed(stream_output &out, int e) const { return output_write_failed(out, e, err); }
};

// ---- Input -----------------------------------------------------------------------------------

// Opens INPUT (nothing is written before its stream header is known to be good). Returns -1 when
// it is open, else the exit code.
int open_input(const run_context &run, const std::string &input, frame_source &in)
{
    source_options o;
    o.stop = platform::stop_signal_flag();
    o.video_stream = run.opts.video_stream;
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
    for (const std::string &note : in.notes)
        run.err << message_prefix() << run.in_name << ": " << note << "\n";
    platform::widen_pipe(in.fd);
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
    s.planes_at = in.planes_at;
    if (r == frame_read::frame && in.frames == 1)
        if (const int64_t total = expected_frames(in, s.header.size() + 1); total > 0)
            fr.progress.total = total;
    return r;
}

// How the frame loop ended: the read state that stopped it, the frames written, and the exit code
// of a failed write or an interrupt (-1 when none).
struct loop_outcome {
    frame_read state = frame_read::end;
    int64_t done = 0;
    int exit = -1;
    bool cut_while_written = false; // the input file ended inside the frame being written
    size_t sent = 0;                // and this many bytes of that frame's planes went out
};

// Writes the frame of slot s: from memory, or its luma from the input file and the rest from memory.
int write_frame(stream_output &out, const frame_source &in, frame_slot &s, size_t &sent)
{
    const y4m_format &fmt = in.header.format;
    if (!in.left_in_file)
        return write_output_frame(out, s.header, s.data.get(), fmt.frame_bytes);
    const planes_in_file kept{in.fd, s.planes_at, in.left_in_file};
    return write_frame_from_file(out, s.header, s.data.get(), fmt.frame_bytes, kept, sent);
}

// Reads frames ahead into the slots while the pool filters them, and writes them in order as they
// come back: the reader, the workers and the writer overlap, and at most frames_in_flight frames
// are held.
loop_outcome run_frames(const run_context &run, frame_reader &fr, frame_slot *slots, frame_filter *pool,
                        stream_output &out)
{
    const y4m_format &fmt = fr.in.header.format;
    loop_outcome o;
    size_t first = 0, queued = 0; // slots[first .. first + queued) hold frames read and not yet written
    bool more = true;
    for (;;) {
        if (caught_signal()) {
            o.exit = run.interrupted(out);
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
        if (const int e = write_frame(out, fr.in, s, o.sent); e == input_ended_in_frame) {
            // The file became shorter since the frame was read: it ends inside this frame.
            o.state = frame_read::broken;
            o.cut_while_written = true;
            fr.error = y4m_cut_off_message(o.done + 1, o.sent, fmt.frame_bytes);
            break;
        } else if (e) {
            fr.progress.clear();
            o.exit = run.write_failed(out, e);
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
            slots[i].data = platform::alloc_frame_buffer(fmt.frame_bytes, fmt.luma_bytes);
        if (fmt.layout != y4m_mono) {
            int threads = run.opts.threads;
            if (threads <= 0)
                threads = platform::usable_processors();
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

// The start of a frame that went out written in place before the input file ended inside it.
std::string partly_written(const run_context &run, const loop_outcome &o)
{
    return "frame " + std::to_string(o.done + 1) + "'s header and its first " + std::to_string(o.sent) +
           " bytes went to " + run.out_name + " (the file became shorter while it was read)";
}

// How a run ends once the frames are done: the error of an input that failed, the commit of the
// output with the whole frames written, the message of a stream cut off inside a frame, the summary.
int finish_run(const run_context &run, const loop_outcome &o, const std::string &frame_error, stream_output &out,
               bool output_existed, std::chrono::steady_clock::time_point start)
{
    if (o.exit >= 0)
        return o.exit;
    if (caught_signal())
        return run.interrupted(out);
    if (o.state == frame_read::failed)
        return (out.discard(), run.fail_in(frame_error));
    // ---- Commit: a regular OUTPUT replaces the old file only now, once every frame written is
    // whole. A stream that breaks off inside a frame still keeps the whole frames before it: they
    // are what an archivist salvages from a cut-off capture, and the exit status says it failed.
    // With no whole frame there is nothing to salvage, and an earlier file stays as it was.
    // What went out of a frame the input file ended inside while it was written: a file OUTPUT is
    // cut back to the whole frames before it; anywhere else its start has gone, and is said.
    const bool in_place = out.in_place();
    const std::string partial = o.cut_while_written && in_place ? partly_written(run, o) : std::string();
    if (o.state == frame_read::broken && o.done == 0) {
        out.discard();
        if (!partial.empty())
            return run.fail_in(frame_error + "; " + partial);
        if (run.to_stdout)
            return run.fail_in(frame_error);
        return run.fail_in(frame_error + "; " + run.out_name +
                           (output_existed ? " was left as it was" : " was not written"));
    }
    if (o.cut_while_written && !in_place)
        if (const int e = platform::cut_file_to(out.fd, out.whole_bytes))
            return run.write_failed(out, e);
    if (const int e = end_output(out))
        return run.write_failed(out, e);
    if (int code = commit_stream_output(out, run.err); code >= 0)
        return code;
    if (o.state == frame_read::broken) {
        std::string outcome = y4m_whole_frames_before(o.done) + (o.done == 1 ? " was" : " were") + " written";
        if (!run.to_stdout)
            outcome += " to " + run.out_name;
        if (!partial.empty())
            outcome += ", then " + partial;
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

// The run itself, once the invocation is known to be good; `p` follows how far it got.
int filter_stream(const run_context &run, const std::string &input, const std::string &output, run_progress &p)
{
    const filter_options &opts = run.opts;
    std::ostream &err = run.err;
    const auto start = std::chrono::steady_clock::now();
    frame_source in;
    stream_output out;
    if (int code = open_input(run, input, in); code >= 0)
        return code;
    if (std::string why = look_at_output(out, output, in.file, run.in_name); !why.empty())
        return run.fail_out(why);
    p.in_place = out.in_place();
    p.output_existed = out.exists && !p.in_place;
    if (int code = read_stream_header(run, in); code >= 0)
        return code;
    report_mono(run, in.header);
    const y4m_format &fmt = in.header.format;

    // The slots outlive the pool (declared first, destroyed last): workers may still hold a frame.
    frame_slot slots[frames_in_flight];
    frame_filter_ptr pool;
    if (int code = make_frames(run, fmt, slots, pool); code >= 0)
        return code;

    if (names_a_master(output)) {
        std::vector<std::string> notes;
        if (std::string why = open_master_output(out, in, opts.threads, notes); !why.empty())
            return run.fail_out(why);
        for (const std::string &note : notes)
            err << message_prefix() << run.in_name << ": " << note << "\n";
    }
    if (std::string why = open_stream_output(out); !why.empty())
        return run.fail_out(why);
    if (const int e = start_output(out, in.header))
        return run.write_failed(out, e);
    // The luma plane, which the filter leaves as it is, goes from the input file to the output
    // inside the system where both allow it: the program reads only the chroma planes.
    if (!out.master && fmt.layout != y4m_mono && platform::passes_file_bytes_to(out.fd))
        leave_in_file(in, fmt.luma_bytes);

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
    platform::stop_signal_scope signals;
    run_progress p;
    const int code = filter_stream(run, input, output, p);
    if (caught_signal() && code == 128 + caught_signal() && !opts.quiet)
        report_interrupt(run, p, caught_signal());
    return code;
}
