/*
 * Defines the tune command's options and runs the estimate they ask for. The run checks the typed
 * values, hands them to tune_estimate, and prints the result as a report or as JSON. The result
 * goes to `out` and messages go to `err`, so a script can read the JSON without stray text in it.
 * The exit code reflects whether a result was produced and written, not how sure the estimate is.
 */
#include "cli/commands/tune_command.h"

#include "cli/platform/terminal.h"

#include "cli/commands/filter_options.h"
#include "cli/platform/exit_codes.h"
#include "cli/tune/tune.h"
#include "cli/tune/tune_report.h"

CLI::App *add_tune_command(CLI::App &app, tune_command_values &v)
{
    CLI::App *tune = app.add_subcommand(
        "tune", "Suggest the settings from the capture itself: measures the crosstalk on the chroma edges of a few "
                "frames and prints the options to use, the plug-in's values, the estimate with its errors and how "
                "sure it is (correct, none or unreliable).");
    tune->add_option("INPUT", v.input,
                     "The capture (AVI, MOV, MKV, ... or YUV4MPEG2), or - for standard input.")
        ->required();
    add_stream_option(*tune, v.stream);
    // The range and default in this help are typed out, while the run checks against
    // tune_min_frames and tune_max_frames and the default sits in the values struct; a change to
    // one needs the others changed with it.
    tune->add_option("--frames", v.frames,
                     "How many frames to look at, 1 to 1000 (default: 16), spread evenly over a file (the first N "
                     "of a pipe). Each frame is read once; the statistics kept stay under about 52 MiB whatever N "
                     "(large frames are then sampled on fewer rows), and the time grows with N.")
        ->type_name("N");
    tune->add_flag("--json", v.json, "Print one JSON object instead of the report.");
    tune->add_option("--method", v.method,
                     "How each window measures the crosstalk: level (default; weighs it as the chroma error does) "
                     "or difference (along the row's differences, the reference prototype's form).")
        ->type_name("level|difference");
    tune->footer("Example:\n  velmadra2 tune capture.avi\n"
                 "  velmadra2 tune capture.mkv --frames 32 --json\n"
                 "Exit status: 0 with a suggestion (whatever its status), 1 input it cannot use, 2 bad option.");
    return tune;
}

int run_tune_command(const tune_command_values &v, std::ostream &out, std::ostream &err)
{
    int64_t frames = 0;
    if (std::string e; !whole_number_option("--frames", v.frames, tune_min_frames, tune_max_frames, frames, e)) {
        err << "velmadra2 tune: " << e << "\n";
        return exit_usage;
    }
    // This must come before the choice of statistic below, which tests for "level" alone and takes
    // any other word as difference.
    if (v.method != "level" && v.method != "difference") {
        err << "velmadra2 tune: --method takes level or difference, not '" << v.method << "'\n";
        return exit_usage;
    }
    int stream = 0;
    if (!resolve_stream_option(v.stream, stream, err, "velmadra2 tune"))
        return exit_usage;
    // Without this check, "-" at a terminal would leave the command waiting for a stream typed by
    // hand.
    if (v.input == "-" && platform::stdin_is_terminal()) {
        err << "velmadra2 tune: no input: give INPUT (a capture file), or pipe a stream into standard input\n";
        return exit_usage;
    }
    tune_result r;
    const tune_statistic statistic = v.method == "level" ? tune_statistic::level : tune_statistic::difference;
    // tune_estimate is given `err` for its own messages, so a nonzero code is passed on without
    // adding one here.
    const int code = tune_estimate(v.input, static_cast<int32_t>(frames), r, err, statistic, stream);
    if (code != 0)
        return code;
    if (v.json)
        out << tune_report_json(r) << "\n";
    else
        tune_report_text(r, out);
    // Flushing puts the result ahead of the note when both streams share a terminal, and brings a
    // late write error into the stream's state for the return below. The note needs an unknown
    // input length (negative) and the full number of frames: with 16 asked for, a pipe that ended
    // after 10 gets no note.
    out.flush();
    // From a pipe, tune stops reading after its frames, and the program writing into the pipe then
    // has nowhere to write the rest: say so, after the result, before it reports a broken pipe.
    if (r.frames_in_input < 0 && r.frames == frames)
        err << "velmadra2 tune: read the first " << r.frames << " frame" << (r.frames == 1 ? "" : "s")
            << " and stopped reading; the program before it in the pipe may now report a broken pipe, since "
               "the rest of its stream has no reader: that is expected\n";
    // A failed write of the result, as on a full disk, gives 1 even though the estimate itself
    // succeeded.
    return out ? 0 : 1;
}
