// velmadra2: the analog chroma crosstalk filter for YUV4MPEG2 pipelines.
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/commands/command_line.h"
#include "cli/commands/demo_command.h"
#include "cli/commands/scope_command.h"
#include "cli/commands/filter_options.h"
#include "cli/stream/filter_stream.h"
#include "cli/commands/preview_command.h"
#include "cli/commands/tune_command.h"
#include "cli/platform/process.h"
#include "plugin/version.h"

namespace {

// The filter's own command: what it does, its example and its options.
void describe_filter(CLI::App &app, filter_option_values &values)
{
    app.set_version_flag("-V,--version", version_line, "Show the version and the packed form in use, and exit.");
    app.footer("Examples (NTSC): the capture read as it is, into a YUV4MPEG2 file:\n"
               "  velmadra2 --phase 33 --strength0 64 --noise 32 capture.avi clean.y4m\n"
               "into an archival master (FFV1 in Matroska, with the capture's sound):\n"
               "  velmadra2 --phase 33 --strength0 64 --noise 32 capture.avi master.mkv\n"
               "into ffmpeg for what it does best, here an encoded copy (-nostats keeps its progress from "
               "overwriting ours):\n"
               "  velmadra2 --phase 33 --strength0 64 --noise 32 capture.avi |\n"
               "    ffmpeg -nostats -f yuv4mpegpipe -i - -c:v libx264 -crf 16 clean.mp4");
    // Unknown options and arguments reach report_leftovers, which names the nearest known one.
    app.allow_extras();
    add_filter_options(app, values);
}

// Parses the command line. Returns -1, or the exit code when the run ends here (help, version, a
// parse error or an unknown word).
int parse_command_line(CLI::App &app, int argc, const char *const *argv)
{
    for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; }))
        sub->allow_extras();
    use_help_formatter(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        report_parse_error(app, e, std::cerr);
        return exit_usage;
    }
    if (!report_leftovers(app, std::cerr))
        return exit_usage;
    return -1;
}

// The filter's own options and positionals have no meaning for the other commands: false (message
// on err) when one was given with `command`.
bool only_the_command_options(const CLI::App &app, const std::string &command)
{
    for (const CLI::Option *o : app.get_options())
        if (o->count() > 0 && o->get_name() != "--help") {
            std::cerr << "velmadra2 " << command << ": " << o->get_name()
                      << " belongs to filtering and cannot be combined with this command (see --help)\n";
            return false;
        }
    return true;
}

} // namespace

// The composition root: the filter and its subcommands on one command line, and the run of the
// one that was given.
int main(int argc, char **argv)
{
    platform::prepare_standard_streams();
    const std::vector<std::string> arguments = platform::arguments_in_utf8(argc, argv);
    std::vector<const char *> words;
    for (const std::string &a : arguments)
        words.push_back(a.c_str());
    CLI::App app{"velmadra2 " VELMADRA2_VERSION
                 ": corrects the colour crosstalk of analog video captures. Reads the capture INPUT as it is (AVI, "
                 "MOV, MKV, ... or YUV4MPEG2; or standard input) and writes the filtered stream as YUV4MPEG2 to "
                 "OUTPUT (or standard output). The options "
                 "are the sliders and boxes of the Velmadra2 plug-in: the same numbers give the same result.",
                 "velmadra2"};
    // Options start with "-" on every system: a word starting with "/" is a path (CLI11 would take
    // it for an option on Windows).
    app.allow_windows_style_options(false);
    filter_option_values values;
    describe_filter(app, values);
    // The picture commands (the built-in sample capture, the vectorscope of any stream), the
    // estimator and the preview, in the order --help lists them.
    demo_command_values demo_values;
    CLI::App *demo = add_demo_command(app, demo_values);
    scope_command_values scope_values;
    CLI::App *scope = add_scope_command(app, scope_values);
    tune_command_values tune_values;
    CLI::App *tune = add_tune_command(app, tune_values);
    preview_command_values preview_values;
    CLI::App *preview = add_preview_command(app, preview_values);

    if (const int code = parse_command_line(app, static_cast<int>(words.size()), words.data()); code >= 0)
        return code;
    if (*demo || *scope || *tune || *preview) {
        if (!only_the_command_options(app, *demo ? "demo" : *scope ? "scope" : *tune ? "tune" : "preview"))
            return exit_usage;
    }
    if (*tune)
        return run_tune_command(tune_values, std::cout, std::cerr);
    if (*demo)
        return run_demo_command(demo_values, words[0], std::cout, std::cerr);
    if (*scope)
        return run_scope_command(scope_values, std::cout, std::cerr);
    if (*preview)
        return run_preview_command(preview_values, std::cout, std::cerr);

    if (!report_unquoted_input(app, values.input, std::cerr) || !report_mistyped_command(app, values.input, std::cerr))
        return exit_usage;
    filter_options opts;
    std::string output;
    if (!resolve_filter_options(values, opts, std::cerr) || !resolve_output(values, output, std::cerr))
        return exit_usage;
    if (const int code = check_filter_invocation(values.input, output, std::cerr); code >= 0)
        return code;
    return run_filter_stream(opts, values.input, output, std::cerr);
}
