#include "cli/commands/scope_command.h"

#include <cstdint>
#include <vector>

#include "cli/direct/frame_planes.h"
#include "cli/io/frame_source.h"
#include "cli/io/y4m.h"
#include "cli/pictures/png_io.h"
#include "cli/pictures/scope.h"
#include "cli/platform/atomic_file.h"
#include "cli/platform/terminal.h"
#include "cli/settings/settings_text.h"
#include "cli/stream/filter_stream.h"

namespace {

// Reads frame `number` of `input` into `data`, stepping over the frames before it (a file's planes
// unread). Returns "" or a message naming the input.
std::string read_scope_frame(const std::string &input, int64_t number, y4m_stream_header &header,
                             std::vector<uint8_t> &data)
{
    frame_source s;
    if (std::string e = open_stream(input, s); !e.empty())
        return e;
    header = s.header;
    if (s.header.format.layout == y4m_mono)
        return s.name + ": the stream is mono (C" + s.header.colourspace + "): no chroma to draw a vectorscope of";
    data.resize(s.header.format.frame_bytes);
    std::string line, error;
    frame_read r = frame_read::frame;
    while (r == frame_read::frame && s.frames < number)
        r = s.frames + 1 < number ? skip_frame(s, line, error) : read_frame(s, line, data.data(), error);
    if (r == frame_read::frame)
        return "";
    const std::string past = "--frame " + std::to_string(number) + " is past ";
    if (r == frame_read::end)
        return s.name + ": has " + std::to_string(s.frames) + " frame" + (s.frames == 1 ? "" : "s") + "; " + past +
               "its end";
    if (r == frame_read::broken)
        return s.name + ": " + error + "; " + past + y4m_whole_frames_before(s.frames);
    return s.name + ": " + error;
}

} // namespace

int run_scope(const scope_request &q, std::ostream &out, std::ostream &err)
{
    const std::string pre = "velmadra2 scope: ";
    const std::string name = q.input == "-" ? std::string("standard input") : q.input;
    if (q.frame < 1) {
        err << pre << "--frame takes a whole number, 1 or more (frames count from 1), not '" << q.frame << "'\n";
        return exit_usage;
    }
    if (q.gain < scope_gain_min || q.gain > scope_gain_max) {
        err << pre << "--gain takes a whole number from " << scope_gain_min << " to " << scope_gain_max << ", not '"
            << q.gain << "'\n";
        return exit_usage;
    }
    const std::string ext = q.output.size() < 5 ? std::string() : q.output.substr(q.output.size() - 4);
    if (ext != ".png" && ext != ".PNG") {
        err << pre << "the output '" << q.output << "' must be a file name ending in .png\n";
        return exit_usage;
    }
    if (q.input == "-" && platform::stdin_is_terminal()) {
        err << pre << "no input: give INPUT, or pipe a YUV4MPEG2 stream into standard input\n";
        return exit_usage;
    }
    y4m_stream_header header;
    std::vector<uint8_t> data;
    if (std::string e = read_scope_frame(q.input, q.frame, header, data); !e.empty()) {
        err << pre << e << "\n";
        return exit_failure;
    }
    const y4m_format &f = header.format;
    if (q.filtered)
        filter_frame_planes(f, q.settings, data.data());
    scope_plot plot;
    plot.gain = q.gain;
    scope_add_frame(plot, f, data.data());
    // The options as `tune` and the preview print them, so that they can be pasted back.
    const std::string options = settings_as_options(q.settings);
    const std::string title = "Frame " + std::to_string(q.frame) + (q.filtered ? ", filtered" : ", not filtered") +
                              "\n" + platform::name_in_folder(name) + "\n" + (q.filtered ? options : "");
    if (std::string e = write_png(q.output, render_titled_scope(plot, title)); !e.empty()) {
        err << pre << e << "\n";
        return exit_failure;
    }
    out << "Vectorscope of " << name << " (" << y4m_describe(f) << "), frame " << q.frame << ", "
        << (q.filtered ? "filtered with " + options : std::string("not filtered"))
        << (q.gain > 1 ? ", gain " + std::to_string(q.gain) : std::string()) << ": " << q.output << "\n";
    return exit_ok;
}


CLI::App *add_scope_command(CLI::App &app, scope_command_values &v)
{
    CLI::App *scope = app.add_subcommand(
        "scope", "Draw the vectorscope of one frame of a YUV4MPEG2 stream (Cb to the right, Cr up), with the 75% "
                 "colour bars' targets and the I and Q axes, as a PNG picture titled with the frame and the file. "
                 "Without filter options it shows the frame as it is; with any of them (--phase, --strength0, ...), "
                 "the frame filtered with those settings, the others at their defaults, and the title gives them "
                 "all.");
    scope->add_option("INPUT", v.request.input, "The YUV4MPEG2 file, or - for standard input.")->required();
    scope->add_option("--frame", v.frame, "Which frame, counting from 1 (default: 1).")->type_name("N");
    scope->add_option("--gain", v.gain,
                      "Magnify the plane about neutral " + std::to_string(scope_gain_min) + " to " +
                          std::to_string(scope_gain_max) + " times, for weak colour (default: 1).")
        ->type_name("N");
    scope->add_option("-o,--output", v.request.output, "The PNG file to write (default: vectorscope.png).")
        ->type_name("FILE.png");
    add_setting_options(*scope, v.settings);
    scope->footer("Examples (the capture as it is, then filtered):\n"
                  "  velmadra2 scope sample.y4m --frame 120 -o before.png\n"
                  "  velmadra2 scope sample.y4m --frame 120 --phase 33 --strength0 64 -o after.png\n"
                  "  ffmpeg -i capture.avi -frames:v 1 -pix_fmt yuv422p -f yuv4mpegpipe - |\n"
                  "    velmadra2 scope - -o capture.png");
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
    v.request.filtered = any_setting_given(v.settings);
    if (!resolve_setting_options(v.settings, v.request.settings, err, "velmadra2 scope"))
        return exit_usage;
    return run_scope(v.request, out, err);
}
