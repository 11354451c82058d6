#include "cli/pictures/frame_scope.h"

#include <vector>

#include "cli/direct/frame_planes.h"
#include "cli/io/frame_source.h"
#include "cli/pictures/png_io.h"
#include "cli/pictures/scope.h"
#include "cli/platform/atomic_file.h"
#include "cli/settings/settings_text.h"

namespace {

std::string frames_text(int64_t n) { return std::to_string(n) + " frame" + (n == 1 ? "" : "s"); }

// Frame `number` of a file, by its index: a file's frames are reached without reading the ones
// before (a capture's by a seek to the key frame before it).
std::string read_indexed(frame_source &s, int64_t number, std::vector<uint8_t> &data)
{
    frame_index ix;
    if (std::string e = index_frames(s, ix); !e.empty())
        return s.name + ": " + e;
    if (number > ix.count()) {
        const std::string past = "--frame " + std::to_string(number) + " is past ";
        if (ix.broken.empty())
            return s.name + ": has " + frames_text(ix.count()) + "; " + past + "its end";
        return s.name + ": " + ix.broken + "; " + past + y4m_whole_frames_before(ix.count());
    }
    std::string error;
    if (!read_frame_at(s, ix, number, data.data(), error))
        return s.name + ": " + error;
    return {};
}

// Frame `number` of a pipe, stepping over the frames before it.
std::string read_in_order(frame_source &s, int64_t number, std::vector<uint8_t> &data)
{
    std::string line, error;
    frame_read r = frame_read::frame;
    while (r == frame_read::frame && s.frames < number)
        r = s.frames + 1 < number ? skip_frame(s, line, error) : read_frame(s, line, data.data(), error);
    if (r == frame_read::frame)
        return {};
    const std::string past = "--frame " + std::to_string(number) + " is past ";
    if (r == frame_read::end)
        return s.name + ": has " + frames_text(s.frames) + "; " + past + "its end";
    if (r == frame_read::broken)
        return s.name + ": " + error + "; " + past + y4m_whole_frames_before(s.frames);
    return s.name + ": " + error;
}

// Reads frame `number` of `input` into `data`. Returns "" or a message naming the input.
std::string read_scope_frame(const scope_request &q, y4m_stream_header &header, std::vector<uint8_t> &data,
                             std::string &notes)
{
    frame_source s;
    source_options o;
    o.video_stream = q.video_stream;
    if (std::string e = open_stream(q.input, s, o); !e.empty())
        return e;
    for (const std::string &note : s.notes)
        notes += s.name + ": " + note + "\n";
    // A capture's frame is reached through its container's index: a pipe has none to seek in.
    if (s.capture && !s.positioned)
        return s.name + ": is a capture in a pipe, and scope reaches a capture's frame in a file: give the file "
                        "itself (velmadra2 scope capture.avi --frame N)";
    header = s.header;
    if (s.header.format.layout == y4m_mono)
        return s.name + ": the stream is mono (C" + s.header.colourspace + "): no chroma to draw a vectorscope of";
    data.resize(s.header.format.frame_bytes);
    return s.positioned ? read_indexed(s, q.frame, data) : read_in_order(s, q.frame, data);
}

} // namespace

std::string draw_frame_scope(const scope_request &q, std::string &said, std::string &notes)
{
    const std::string name = q.input == "-" ? std::string("standard input") : q.input;
    y4m_stream_header header;
    std::vector<uint8_t> data;
    if (std::string e = read_scope_frame(q, header, data, notes); !e.empty())
        return e;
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
    if (std::string e = write_png(q.output, render_titled_scope(plot, title)); !e.empty())
        return e;
    said = "Vectorscope of " + name + " (" + y4m_describe(f) + "), frame " + std::to_string(q.frame) + ", " +
           (q.filtered ? "filtered with " + options : std::string("not filtered")) +
           (q.gain > 1 ? ", gain " + std::to_string(q.gain) : std::string()) + ": " + q.output;
    return {};
}
