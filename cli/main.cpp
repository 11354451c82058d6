// velmadra2: the analog chroma crosstalk filter for YUV4MPEG2 pipelines.
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/command_line.h"
#include "cli/demo/demo.h"
#include "cli/demo/scope.h"
#include "cli/filter_options.h"
#include "cli/filter_stream.h"
#include "cli/preview/preview_command.h"
#include "cli/tune/tune_command.h"
#include "plugin/version.h"

// Declares every option and command, parses once, rejects what does not fit together, and then
// hands over to a single run function whose result is the exit code. CLI11 writes parsed values
// through references to the locals declared here, so they must stay alive until parsing is over
// and hold nothing but defaults before it. Errors go to std::cerr, since std::cout may be carrying
// the filtered stream.
int main(int argc, char **argv)
{
    CLI::App app{"velmadra2 " VELMADRA2_VERSION
                 ": corrects the colour crosstalk of analog video captures in a YUV4MPEG2 stream. Reads INPUT "
                 "(or standard input) and writes the filtered stream to OUTPUT (or standard output). The options "
                 "are the sliders and boxes of the Velmadra2 plug-in: the same numbers give the same result.",
                 "velmadra2"};
    app.set_version_flag("-V,--version", version_line, "Show the version and the packed form in use, and exit.");
    app.footer("Example (NTSC; -nostats keeps ffmpeg's progress from overwriting ours):\n"
               "  ffmpeg -nostats -i capture.avi -f yuv4mpegpipe - |\n"
               "    velmadra2 --phase 33 --strength0 64 --noise 32 |\n"
               "    ffmpeg -nostats -f yuv4mpegpipe -i - -c:v libx264 -crf 16 clean.mkv");
    // Unknown options and arguments reach report_leftovers, which names the nearest known one.
    app.allow_extras();

    filter_option_values values;
    add_filter_options(app, values);

    // The picture commands: the built-in sample capture, and the vectorscope of any stream.
    std::string demo_out = "velmadra2-demo";
    CLI::App *demo = app.add_subcommand(
        "demo", "Show what the filter does: makes a synthetic NTSC capture, degrades it, filters it, and writes "
                "the clips, before/after pictures, vectorscopes and the chroma error before and after.");
    demo->add_option("--out", demo_out, "Folder for the demo's files, created when missing (default: velmadra2-demo).")
        ->type_name("DIR");
    demo->footer("Example:\n  velmadra2 demo --out /tmp/demo    (then look at /tmp/demo/compare.png and scopes.png)");
    scope_request scope_req;
    // Kept as text and converted after parsing, so that a bad number gets this program's own
    // message with the accepted range. The defaults pass through the same conversion.
    std::string scope_frame = "1", scope_gain = "1";
    // Separate from `values`, so that settings given after "scope" do not mix with those of the
    // filter itself.
    filter_option_values scope_values;
    CLI::App *scope = app.add_subcommand(
        "scope", "Draw the vectorscope of one frame of a YUV4MPEG2 stream (Cb to the right, Cr up), with the 75% "
                 "colour bars' targets and the I and Q axes, as a PNG picture titled with the file, the frame and "
                 "the settings. The frame is filtered with the filter's options first (the defaults when none "
                 "are given).");
    scope->add_option("INPUT", scope_req.input, "The YUV4MPEG2 file, or - for standard input.")->required();
    scope->add_option("--frame", scope_frame, "Which frame, counting from 1 (default: 1).")->type_name("N");
    scope->add_option("--gain", scope_gain,
                      "Magnify the plane about neutral " + std::to_string(scope_gain_min) + " to " +
                          std::to_string(scope_gain_max) + " times, for weak colour (default: 1).")
        ->type_name("N");
    scope->add_option("-o,--output", scope_req.output, "The PNG file to write (default: vectorscope.png).")
        ->type_name("FILE.png");
    add_setting_options(*scope, scope_values);
    scope->footer("Example:\n  ffmpeg -i capture.avi -frames:v 1 -f yuv4mpegpipe - | velmadra2 scope - -o capture-scope.png\n"
                  "  velmadra2 scope capture.y4m --frame 120 --gain 4 --strength0 60 --phase -10 -o trial.png");
    tune_command_values tune_values;
    CLI::App *tune = add_tune_command(app, tune_values);

    preview_args preview_values;
    CLI::App *preview = add_preview_command(app, preview_values);

    // Extras are allowed per command, so this has to come after the last command is added. The
    // filter argument matters: with it CLI11 lists all declared commands, without it only those
    // found in a parse, which would be none yet.
    for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; }))
        sub->allow_extras();
    use_help_formatter(app);

    try {
        // Help and version requests arrive as exceptions derived from CLI::ParseError, so their
        // handlers must stand before the general one; otherwise --help would be reported as a
        // usage error. For them app.exit prints the text and returns success.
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
    // With extras allowed, parsing succeeds even when an option is unknown, so this check must
    // come before any command runs.
    if (!report_leftovers(app, std::cerr))
        return exit_usage;

    // A command converts to true when it was named on the command line. The counts looked at below
    // belong to the main program's options only: "velmadra2 --phase 33 demo" is refused, while
    // --phase after "scope" is counted by that command's own option.
    if (*demo || *scope || *tune || *preview) {
        // The filter's own options and positionals have no meaning for the other commands.
        for (const CLI::Option *o : app.get_options())
            if (o->count() > 0 && o->get_name() != "--help") {
                std::cerr << "velmadra2 " << (*demo ? "demo" : *scope ? "scope" : *tune ? "tune" : "preview") << ": " << o->get_name()
                          << " belongs to filtering and cannot be combined with this command (see --help)\n";
                return exit_usage;
            }
    }
    if (*tune)
        return run_tune_command(tune_values, std::cout, std::cerr);
    if (*demo)
        return run_demo(demo_out, argv[0], std::cout, std::cerr);
    if (*scope) {
        // Any frame number from 1 up is accepted here, as the length of the stream is not known
        // before it is read; "0" or "abc" ends with a usage error.
        if (!parse_whole_number(scope_frame, 1, INT64_MAX, scope_req.frame)) {
            std::cerr << "velmadra2 scope: --frame takes a whole number, 1 or more, not '" << scope_frame << "'\n";
            return exit_usage;
        }
        int64_t gain = 1;
        if (!parse_whole_number(scope_gain, scope_gain_min, scope_gain_max, gain)) {
            std::cerr << "velmadra2 scope: --gain takes a whole number from " << scope_gain_min << " to "
                      << scope_gain_max << ", not '" << scope_gain << "'\n";
            return exit_usage;
        }
        // Narrowed only after the range check, so the value lies between scope_gain_min and
        // scope_gain_max.
        scope_req.gain = static_cast<int>(gain);
        if (!resolve_setting_options(scope_values, scope_req.settings, std::cerr, "velmadra2 scope"))
            return exit_usage;
        return run_scope(scope_req, std::cout, std::cerr);
    }
    if (*preview)
        return run_preview(preview_values, std::cout, std::cerr);

    // A misspelt command does not match any subcommand and lands in the INPUT positional instead.
    // This is checked before filtering, which would take the word for a file name.
    if (!report_mistyped_command(app, values.input, std::cerr))
        return exit_usage;
    filter_options opts;
    // `opts` is used only when this succeeds, so a bad setting ends the program before the input
    // or output is touched.
    if (!resolve_filter_options(values, opts, std::cerr))
        return exit_usage;
    return run_filter_stream(opts, values.input, values.output, std::cerr);
}
