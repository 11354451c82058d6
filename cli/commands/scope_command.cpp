#include "cli/commands/scope_command.h"

#include <cstdint>

#include "cli/pictures/scope.h"

CLI::App *add_scope_command(CLI::App &app, scope_command_values &v)
{
    CLI::App *scope = app.add_subcommand(
        "scope", "Draw the vectorscope of one frame of a YUV4MPEG2 stream (Cb to the right, Cr up), with the 75% "
                 "colour bars' targets and the I and Q axes, as a PNG picture titled with the file, the frame and "
                 "the settings. The frame is filtered with the filter's options first (the defaults when none "
                 "are given).");
    scope->add_option("INPUT", v.request.input, "The YUV4MPEG2 file, or - for standard input.")->required();
    scope->add_option("--frame", v.frame, "Which frame, counting from 1 (default: 1).")->type_name("N");
    scope->add_option("--gain", v.gain,
                      "Magnify the plane about neutral " + std::to_string(scope_gain_min) + " to " +
                          std::to_string(scope_gain_max) + " times, for weak colour (default: 1).")
        ->type_name("N");
    scope->add_option("-o,--output", v.request.output, "The PNG file to write (default: vectorscope.png).")
        ->type_name("FILE.png");
    add_setting_options(*scope, v.settings);
    scope->footer("Example:\n  ffmpeg -i capture.avi -frames:v 1 -f yuv4mpegpipe - | velmadra2 scope - -o capture-scope.png\n"
                  "  velmadra2 scope capture.y4m --frame 120 --gain 4 --strength0 60 --phase -10 -o trial.png");
    return scope;
}

int run_scope_command(scope_command_values &v, std::ostream &out, std::ostream &err)
{
    if (!parse_whole_number(v.frame, 1, INT64_MAX, v.request.frame)) {
        err << "velmadra2 scope: --frame takes a whole number, 1 or more, not '" << v.frame << "'\n";
        return exit_usage;
    }
    int64_t gain = 1;
    if (!parse_whole_number(v.gain, scope_gain_min, scope_gain_max, gain)) {
        err << "velmadra2 scope: --gain takes a whole number from " << scope_gain_min << " to " << scope_gain_max
            << ", not '" << v.gain << "'\n";
        return exit_usage;
    }
    v.request.gain = static_cast<int>(gain);
    if (!resolve_setting_options(v.settings, v.request.settings, err, "velmadra2 scope"))
        return exit_usage;
    return run_scope(v.request, out, err);
}
