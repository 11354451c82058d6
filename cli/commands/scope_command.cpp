/*
 * Defines the scope command's options and carries them out as one request, which draw_frame_scope
 * turns into the picture. The input and output names are bound straight to that request, while the
 * numbers and settings arrive as text and are converted into it by the run, which therefore
 * modifies the values it is given. The checks made before drawing end with the usage code, and a
 * failed drawing ends with the failure code.
 */
#include "cli/commands/scope_command.h"

#include <cstdint>

#include "cli/pictures/scope.h"
#include "cli/platform/exit_codes.h"
#include "cli/platform/terminal.h"
#include "cli/settings/settings_text.h"

CLI::App *add_scope_command(CLI::App &app, scope_command_values &v)
{
    CLI::App *scope = app.add_subcommand(
        "scope", "Draw the vectorscope of one frame of a capture (Cb to the right, Cr up), with the 75% "
                 "colour bars' targets and the I and Q axes, as a PNG picture titled with the frame and the file. "
                 "Without filter options it shows the frame as it is; with any of them (--phase, --strength0, ...), "
                 "the frame filtered with those settings, the others at their defaults, and the title gives them "
                 "all.");
    scope->add_option("INPUT", v.request.input,
                      "The capture (AVI, MOV, MKV, ... or YUV4MPEG2), or - for a YUV4MPEG2 stream on standard input.")
        ->required();
    add_stream_option(*scope, v.stream);
    scope->add_option("--frame", v.frame, "Which frame, counting from 1 (default: 1).")->type_name("N");
    // The help's range is built from the same constants that the run checks against, so a change
    // to them reaches both.
    scope->add_option("--gain", v.gain,
                      "Magnify the plane about neutral " + std::to_string(scope_gain_min) + " to " +
                          std::to_string(scope_gain_max) + " times, for weak colour (default: 1).")
        ->type_name("N");
    scope->add_option("-o,--output", v.request.output, "The PNG file to write (default: vectorscope.png).")
        ->type_name("FILE.png");
    add_setting_options(*scope, v.settings);
    scope->footer("Examples (the capture as it is, then filtered):\n"
                  "  velmadra2 scope capture.avi --frame 120 -o before.png\n"
                  "  velmadra2 scope capture.avi --frame 120 --phase 33 --strength0 64 -o after.png\n"
                  "  ffmpeg -i capture.avi -frames:v 1 -pix_fmt yuv422p -f yuv4mpegpipe - |\n"
                  "    velmadra2 scope - -o capture.png");
    return scope;
}

int run_scope_command(scope_command_values &v, std::ostream &out, std::ostream &err)
{
    const std::string pre = "velmadra2 scope: ";
    scope_request &q = v.request;
    int64_t gain = 1;
    std::string e;
    // The || stops at the first bad number, so one message is printed even when both are wrong.
    // The frame has no practical upper limit here, because the capture has not been opened yet.
    if (!whole_number_option("--frame", v.frame, 1, INT64_MAX, q.frame, e) ||
        !whole_number_option("--gain", v.gain, scope_gain_min, scope_gain_max, gain, e)) {
        err << pre << e << "\n";
        return exit_usage;
    }
    q.gain = static_cast<int>(gain);
    if (!resolve_stream_option(v.stream, q.video_stream, err, "velmadra2 scope"))
        return exit_usage;
    q.filtered = any_setting_given(v.settings);
    if (!resolve_setting_options(v.settings, q.settings, err, "velmadra2 scope"))
        return exit_usage;
    // A name needs at least five characters, one before the extension: "a.png" yields ".png" and
    // passes, while a bare ".png" yields an empty string and is refused. The size test also keeps
    // the subtraction from wrapping on shorter names. Mixed case such as ".Png" is refused too.
    const std::string ext = q.output.size() < 5 ? std::string() : q.output.substr(q.output.size() - 4);
    if (ext != ".png" && ext != ".PNG") {
        err << pre << "the output '" << q.output << "' must be a file name ending in .png\n";
        return exit_usage;
    }
    if (q.input == "-" && platform::stdin_is_terminal()) {
        err << pre << "no input: give INPUT (a capture file), or pipe a YUV4MPEG2 stream into standard input\n";
        return exit_usage;
    }
    std::string said, notes;
    const std::string failure = draw_frame_scope(q, said, notes);
    // Notes are printed before the failure test, so they appear whether or not the drawing
    // succeeded. An empty `failure` means success.
    err << notes;
    if (!failure.empty()) {
        err << pre << failure << "\n";
        return exit_failure;
    }
    out << said << "\n";
    return exit_ok;
}
