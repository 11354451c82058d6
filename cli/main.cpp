// velmadra2: the analog chroma crosstalk filter for YUV4MPEG2 pipelines.
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/demo/demo.h"
#include "cli/filter_options.h"
#include "cli/filter_stream.h"
#include "plugin/version.h"

int main(int argc, char **argv)
{
    CLI::App app{"velmadra2 " VELMADRA2_VERSION
                 ": corrects the colour crosstalk of analog video captures in a YUV4MPEG2 stream.\n"
                 "Reads INPUT (or standard input), writes the filtered stream to OUTPUT (or standard output).\n"
                 "The options are the sliders and boxes of the Velmadra2 plug-in: the same numbers give the "
                 "same result.",
                 "velmadra2"};
    app.set_version_flag("--version", version_line(), "Print the version and the packed form in use, and exit.");
    app.footer("Example:\n"
               "  ffmpeg -i capture.avi -f yuv4mpegpipe - | velmadra2 --strength0 60 --phase -10 |\n"
               "    ffmpeg -f yuv4mpegpipe -i - -c:v libx264 clean.mkv\n"
               "Exit status: 0 done, 1 bad input or failed output, 2 bad option, 141 the reader of the "
               "output went away, 128+N stopped by signal N.");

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
    std::string scope_input, scope_frame = "1", scope_output = "vectorscope.png";
    CLI::App *scope = app.add_subcommand(
        "scope", "Draw the vectorscope of one frame of a YUV4MPEG2 stream (Cb to the right, Cr up), with the 75% "
                 "colour bars' targets and the I and Q axes, as a PNG picture.");
    scope->add_option("INPUT", scope_input, "The YUV4MPEG2 file, or - for standard input.")->required();
    scope->add_option("--frame", scope_frame, "Which frame, counting from 1 (default: 1).")->type_name("N");
    scope->add_option("-o,--output", scope_output, "The PNG file to write (default: vectorscope.png).")
        ->type_name("FILE.png");
    scope->footer("Example:\n  ffmpeg -i capture.avi -frames:v 1 -f yuv4mpegpipe - | velmadra2 scope - -o capture-scope.png");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << "velmadra2: " << e.what() << " (see --help)\n";
        return exit_usage;
    }

    if (*demo || *scope) {
        // The filter's own options and positionals have no meaning for the picture commands.
        for (const CLI::Option *o : app.get_options())
            if (o->count() > 0 && o->get_name() != "--help") {
                std::cerr << "velmadra2 " << (*demo ? "demo" : "scope") << ": " << o->get_name()
                          << " belongs to filtering and cannot be combined with this command (see --help)\n";
                return exit_usage;
            }
    }
    if (*demo)
        return run_demo(demo_out, argv[0], std::cout, std::cerr);
    if (*scope) {
        int64_t frame = 0;
        if (!parse_whole_number(scope_frame, 1, INT64_MAX, frame)) {
            std::cerr << "velmadra2 scope: --frame must be a whole number, 1 or more; got '" << scope_frame << "'\n";
            return exit_usage;
        }
        return run_scope(scope_input, frame, scope_output, std::cout, std::cerr);
    }

    filter_options opts;
    if (!resolve_filter_options(values, opts, std::cerr))
        return exit_usage;
    return run_filter_stream(opts, values.input, values.output, std::cerr);
}
