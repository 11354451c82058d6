/*
 * Registers the preview command's options on the CLI app, then turns the typed values into a
 * running local server. CLI11 keeps references to the fields of the values struct and fills them
 * during the parse, so the struct must outlive it. The run goes from cheap checks (port, stream)
 * to opening the clip and then to serving it, and a step that fails returns its exit code before
 * the next begins.
 */
#include "cli/commands/preview_command.h"

#include "cli/commands/filter_options.h"
#include "cli/platform/exit_codes.h"
#include "cli/preview/preview_clip.h"
#include "cli/preview/server.h"

CLI::App *add_preview_command(CLI::App &app, preview_command_values &v)
{
    CLI::App *cmd = app.add_subcommand(
        "preview", "Tune by eye: serves a page on this machine with the plug-in's sliders, the frame before and "
                   "after the filter and their vectorscopes, answering as the sliders move. Prints the page's "
                   "address (with a token only this run knows) and opens it in the browser when there is a "
                   "desktop. Ctrl-C stops it.");
    cmd->add_option("INPUT", v.input,
                    "The capture: an AVI, MOV, MKV, ... or YUV4MPEG2 file (a file: the preview jumps between "
                    "frames).")
        ->required();
    add_stream_option(*cmd, v.stream);
    cmd->add_option("--port", v.port, "The port on 127.0.0.1 to listen on; 0 (the default) picks a free one.")
        ->type_name("N");
    cmd->add_flag("--no-open", v.no_open, "Only print the address; do not start a browser.");
    cmd->footer("Example:\n"
                "  velmadra2 preview capture.avi\n"
                "The capture on another machine: forward a port over SSH, then open the printed address here:\n"
                "  ssh -t -L 8080:127.0.0.1:8080 me@capture-box velmadra2 preview capture.avi --port 8080 --no-open");
    return cmd;
}

int run_preview_command(const preview_command_values &v, std::ostream &out, std::ostream &err)
{
    int64_t port = 0;
    // The port stays text until here, so a bad value gets this command's prefix and the usage exit
    // code. 0 is in range and passes through unchanged, 65536 is refused, and the bound keeps the
    // later narrowing to int lossless.
    if (std::string e; !whole_number_option("--port", v.port, 0, 65535, port, e)) {
        err << "velmadra2 preview: " << e << "\n";
        return exit_usage;
    }
    int stream = 0;
    if (!resolve_stream_option(v.stream, stream, err, "velmadra2 preview"))
        return exit_usage;
    preview_clip clip;
    std::string error, warning;
    // A nonzero code is returned as it came, with its text from `error`. The notes and the warning
    // below are printed once the clip is open and do not stop the run.
    if (const int code = open_preview_clip(v.input, stream, clip, error, warning); code != 0) {
        err << "velmadra2 preview: " << error << "\n";
        return code;
    }
    for (const std::string &note : clip.source.notes)
        err << "velmadra2 preview: " << v.input << ": " << note << "\n";
    if (!warning.empty())
        err << "velmadra2 preview: " << warning << "\n";
    preview_server_options o;
    o.port = static_cast<int>(port);
    o.open_browser = !v.no_open;
    return run_preview_server(clip, o, out, err);
}
