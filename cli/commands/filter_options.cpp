/*
 * Registers the filter's options on a CLI11 app and, once the command line is parsed, turns the
 * typed values into checked settings or a message on `err`. The add functions bind fields of a
 * filter_option_values to the app and keep option pointers whose counts later tell a value left
 * out from one given empty. The resolve functions read those texts and counts after the parse.
 * CLI11 writes through the bound references and owns the options, so the app and the values object
 * must both outlive that step, the values at an unchanged address.
 */
#include "cli/commands/filter_options.h"

#include <algorithm>

#include "cli/platform/shell_word.h"
#include "cli/platform/terminal.h"
#include "plugin/version.h"
#include "stages/dispatch.h"

namespace {

// Used both for the help text and for the range check, so the two cannot disagree; it also keeps
// the later cast to int lossless.
constexpr int64_t max_threads = 1024;

// The forms this CPU runs, as "portable, sse2, ...".
std::string forms_available()
{
    std::string list;
    // The loop index serves as the packed_isa value and as the index into packed_isa_names, so the
    // enum and the name table must keep the same order. A form without a table is left out of the
    // list.
    for (int isa = 0; isa < packed_isa_count; ++isa)
        if (packed_stages_for(static_cast<packed_isa>(isa)))
            list += (list.empty() ? "" : ", ") + std::string(packed_isa_names[isa]);
    return list;
}

std::string forms_known()
{
    std::string list;
    for (int isa = 0; isa < packed_isa_count; ++isa)
        list += (isa ? "|" : "") + std::string(packed_isa_names[isa]);
    return list;
}

// The --cpu value as the table of a form this CPU runs; false (message on err) otherwise.
bool resolve_cpu(const std::string &name, const packed_stage_table *&stages, std::ostream &err)
{
    // Two refusals are kept apart: a known name whose form has no table here, and a name that
    // matches nothing, which falls out of the loop. The match is exact, case included.
    for (int isa = 0; isa < packed_isa_count; ++isa) {
        if (name != packed_isa_names[isa])
            continue;
        // Written before the test, so `stages` is null after this refusal; a caller must not use
        // it when the result is false.
        stages = packed_stages_for(static_cast<packed_isa>(isa));
        if (!stages) {
            err << "velmadra2: --cpu " << name << ": this CPU (or this build) cannot run that form; it runs "
                << forms_available() << "\n";
            return false;
        }
        return true;
    }
    err << "velmadra2: --cpu takes one of " << forms_known() << ", not '" << name << "'; this CPU runs "
        << forms_available() << "\n";
    return false;
}

} // namespace

std::string version_line()
{
    return std::string("velmadra2 ") + VELMADRA2_VERSION + " (" + best_packed_stages().isa_name + ")";
}

void add_setting_options(CLI::App &app, filter_option_values &v)
{
    for (const track_descriptor &d : track_settings) {
        const std::string help = std::string(d.help) + ". Range " + std::to_string(d.minimum) + " to " +
                                 std::to_string(d.maximum) + ", default " + std::to_string(d.initial) + ".";
        // The text is bound, not a number, so CLI11 accepts whatever is typed and
        // resolve_setting_options does the range check. The slot, not the position in the table,
        // links the text, the option pointer and the resolved value.
        v.track_option[d.slot] = app.add_option(std::string(d.option), v.track[d.slot], help)->type_name("N");
    }
    for (const check_descriptor &d : check_settings) {
        // The table's default is put in before parsing because CLI11 leaves the bool alone when
        // neither spelling of the flag is given.
        v.check[d.slot] = d.initial != 0;
        const std::string help = std::string(d.help) + ". Default: " + (d.initial ? "on" : "off") + ", as in the host.";
        // The "!" makes the --no- spelling store false in the same bool. Both spellings belong to
        // one option, so its count covers either.
        v.check_option[d.slot] =
            app.add_flag(std::string(d.option) + ",!--no-" + std::string(d.key()), v.check[d.slot], help);
    }
}

bool any_setting_given(const filter_option_values &v)
{
    // Pointers stay null for options that were never added. A count above 0 is enough, so a
    // setting typed at its default value counts as given.
    for (const CLI::Option *o : v.track_option)
        if (o && o->count() > 0)
            return true;
    for (const CLI::Option *o : v.check_option)
        if (o && o->count() > 0)
            return true;
    return false;
}

void add_stream_option(CLI::App &app, std::string &value)
{
    app.add_option("--stream", value,
                   "Which video stream of a capture with several, counting from 0 (default: 0, the first).")
        ->type_name("N");
}

bool resolve_stream_option(const std::string &value, int &stream, std::ostream &err, const std::string &who)
{
    int64_t n = 0;
    if (std::string e; !whole_number_option("--stream", value, 0, 1023, n, e)) {
        err << who << ": " << e << "\n";
        return false;
    }
    // The upper bound of 1023 checked above makes this narrowing lossless; `stream` is untouched
    // when the check fails.
    stream = static_cast<int>(n);
    return true;
}

void add_filter_options(CLI::App &app, filter_option_values &v)
{
    add_setting_options(app, v);
    add_stream_option(app, v.stream);
    v.threads_option = app.add_option("--threads", v.threads,
                   "Worker threads that filter each frame (1 to " + std::to_string(max_threads) +
                       "); the output is the same for any number. Default: one for every core it may run on.")
        ->type_name("N");
    v.cpu_option = app.add_option("--cpu", v.cpu,
                                  "Instruction set of the filter's inner loops: " + forms_known() +
                                      "; the output is the same for every one. Default: the widest this CPU "
                                      "runs (--version names it).")
                       ->type_name("FORM");
    app.add_flag("-q,--quiet", v.quiet,
                 "No progress line, no end-of-run summary and no notes (a mono stream, a stop by a signal) on "
                 "standard error; errors are still reported.");
    v.output_by_option = app.add_option("-o,--output", v.output_option,
                                           "Where the filtered stream goes: the same as OUTPUT, given as an option.")
                                ->type_name("OUTPUT");
    // CLI11 fills positionals in the order they are added, so INPUT has to be added before OUTPUT.
    app.add_option("INPUT", v.input,
                   "The capture to read: an AVI, MOV, MKV, ... file (its first video stream, or --stream's), or a "
                   "YUV4MPEG2 stream; standard input when absent or \"-\".");
    v.output_by_argument = app.add_option(
        "OUTPUT", v.output,
        "Where the filtered stream goes, as YUV4MPEG2; standard output when absent or \"-\". A name ending in .mkv "
        "is the archival master: FFV1 (lossless) in Matroska, at the capture's depth and layout, with every audio "
        "stream of the capture copied as it is, its timestamps and tags. An existing file is replaced only when "
        "the whole stream was filtered. A name ending in another video container's extension (.mp4, .avi, .mov, "
        "...) is refused: pipe into ffmpeg to make one.");
}

bool resolve_output(const filter_option_values &v, std::string &output, std::ostream &err)
{
    // The argument is the starting value and stands unless -o was given. It is empty when neither
    // came, which check_filter_invocation takes as standard output.
    output = v.output;
    if (!v.output_by_option || v.output_by_option->count() == 0)
        return true;
    // Counts are compared rather than texts, so giving the same name both ways is refused too.
    if (v.output_by_argument && v.output_by_argument->count() > 0) {
        err << "velmadra2: OUTPUT is given twice, as -o '" << v.output_option << "' and as the second argument '"
            << v.output << "'; give one of them\n";
        return false;
    }
    output = v.output_option;
    return true;
}

bool resolve_setting_options(const filter_option_values &v, filter_settings &out, std::ostream &err,
                             const std::string &who)
{
    for (const track_descriptor &d : track_settings) {
        const int i = d.slot;
        // Only an option that was not typed gets the default. One given empty, as "--noise=", has
        // a count of 1 and goes on to the number check.
        if (v.track_option[i] && v.track_option[i]->count() == 0) {
            out.track[i] = d.initial;
            continue;
        }
        int64_t value = 0;
        if (std::string e; !whole_number_option(d.option, v.track[i], d.minimum, d.maximum, value, e)) {
            err << who << ": " << e << "\n";
            // Stops at the first bad value, with the slots before it already written, so `out` is
            // only complete when the result is true.
            return false;
        }
        out.track[i] = static_cast<int32_t>(value);
    }
    for (int i = 0; i < check_count; ++i)
        out.check[i] = v.check[i] ? 1 : 0;
    return true;
}

namespace {

// The file name extensions of video containers: an OUTPUT named like one would get a raw
// YUV4MPEG2 stream under a name that promises something else.
bool names_a_video_container(const std::string &output)
{
    // .mkv is no such name: it is the archival master, FFV1 in Matroska.
    static const char *const extensions[] = {".mp4", ".m4v", ".webm", ".avi", ".mov", ".qt",
                                             ".ts",  ".m2ts", ".mts", ".mpg",  ".mpeg", ".vob", ".flv",
                                             ".wmv", ".asf", ".ogv", ".mxf",  ".dv",  ".3gp"};
    // The last dot counts only if no slash follows it: "takes.avi/out" has no extension, while
    // "takes/out.avi" has ".avi".
    const size_t dot = output.rfind('.');
    if (dot == std::string::npos || output.find('/', dot) != std::string::npos)
        return false;
    std::string ext = output.substr(dot);
    // Lowers ASCII letters only, which is enough for the list, so "OUT.MP4" is caught as well.
    for (char &c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return std::find(std::begin(extensions), std::end(extensions), ext) != std::end(extensions);
}

} // namespace

int check_filter_invocation(const std::string &input, const std::string &output, std::ostream &err)
{
    const bool from_stdin = input.empty() || input == "-";
    const bool to_stdout = output.empty() || output == "-";
    // The name is tested before the terminals, so a bad OUTPUT is reported even when input is
    // missing too. The substr in the message relies on this test having found a dot.
    if (!to_stdout && names_a_video_container(output)) {
        err << "velmadra2: " << output << ": velmadra2 writes a YUV4MPEG2 stream or an MKV master, not a "
            << output.substr(output.rfind('.')) << " video file; let ffmpeg encode the stream into it: "
            << "velmadra2 [OPTIONS] [INPUT] | ffmpeg -f yuv4mpegpipe -i - [ENCODER OPTIONS] "
            << platform::shell_word(output) << "\n";
        return exit_usage;
    }
    if (from_stdin && platform::stdin_is_terminal()) {
        err << "velmadra2: no input: give INPUT (a capture file), or pipe a stream into standard input (see --help)\n";
        return exit_usage;
    }
    if (to_stdout && platform::stdout_is_terminal()) {
        err << "velmadra2: standard output is a terminal: give OUTPUT, or redirect into a file or a pipe (see "
               "--help)\n";
        return exit_usage;
    }
    // A negative value cannot be mistaken for an exit status, 0 included; the caller goes on only
    // when it gets this.
    return -1;
}

bool resolve_filter_options(const filter_option_values &v, filter_options &out, std::ostream &err)
{
    // Starts from the defaults of filter_options, so whatever is not given below, such as the
    // thread count or the form, keeps them instead of a value from an earlier use of `out`.
    out = filter_options{};
    if (!resolve_setting_options(v, out.settings, err))
        return false;
    // With --threads left out the block is skipped. When given, 1 and 1024 pass, while 0 and 1025
    // are refused.
    if (!v.threads_option || v.threads_option->count() > 0) {
        int64_t value = 0;
        if (std::string e; !whole_number_option("--threads", v.threads, 1, max_threads, value, e)) {
            err << "velmadra2: " << e << "\n";
            return false;
        }
        out.threads = static_cast<int>(value);
    }
    // The order of the operands matters: resolve_cpu runs, and may print its message, only when
    // --cpu was typed.
    if (v.cpu_option && v.cpu_option->count() > 0 && !resolve_cpu(v.cpu, out.stages, err))
        return false;
    out.quiet = v.quiet;
    return resolve_stream_option(v.stream, out.video_stream, err, "velmadra2");
}
