#include "cli/commands/preview_command.h"

#include "cli/commands/filter_options.h"
#include "cli/preview/preview_clip.h"
#include "cli/preview/server.h"

CLI::App *add_preview_command(CLI::App &app, preview_args &a)
{
    CLI::App *cmd = app.add_subcommand(
        "preview", "Tune by eye: serves a page on this machine with the plug-in's sliders, the frame before and "
                   "after the filter and their vectorscopes, answering as the sliders move. Prints the page's "
                   "address (with a token only this run knows) and opens it in the browser when there is a "
                   "desktop. Ctrl-C stops it.");
    cmd->add_option("INPUT", a.input, "The YUV4MPEG2 file (a file: the preview jumps between frames).")->required();
    cmd->add_option("--port", a.port, "The port on 127.0.0.1 to listen on; 0 (the default) picks a free one.")
        ->type_name("N");
    cmd->add_flag("--no-open", a.no_open, "Only print the address; do not start a browser.");
    cmd->footer("Example: cut a sample of the capture to a file, then preview it:\n"
                "  ffmpeg -ss 00:01:00 -i capture.avi -t 30 -pix_fmt yuv422p -f yuv4mpegpipe sample.y4m\n"
                "  velmadra2 preview sample.y4m\n"
                "The capture on another machine: forward a port over SSH, then open the printed address here:\n"
                "  ssh -t -L 8080:127.0.0.1:8080 me@capture-box velmadra2 preview sample.y4m --port 8080 --no-open");
    return cmd;
}

int run_preview(const preview_args &a, std::ostream &out, std::ostream &err)
{
    int64_t port = 0;
    if (!parse_whole_number(a.port, 0, 65535, port)) {
        err << "velmadra2 preview: --port takes a whole number from 0 to 65535, not '" << a.port << "'\n";
        return 2;
    }
    preview_clip clip;
    std::string error, warning;
    if (const int code = open_preview_clip(a.input, clip, error, warning); code != 0) {
        err << "velmadra2 preview: " << error << "\n";
        return code;
    }
    if (!warning.empty())
        err << "velmadra2 preview: " << warning << "\n";
    preview_server_options o;
    o.port = static_cast<int>(port);
    o.open_browser = !a.no_open;
    return run_preview_server(clip, o, out, err);
}
