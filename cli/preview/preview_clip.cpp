/*
 * Opens a clip for random access, indexes its whole frames and reads single frames back. Opening
 * goes from cheap refusals to costly work: the name, then the kind of file, then the header and
 * the pass that builds the index. Reading a frame relies on the source and index filled in by that
 * sequence, so it needs an open that returned 0.
 */
#include "cli/preview/preview_clip.h"

#include "cli/io/y4m.h"

namespace {

// The stream header and the index of the whole frames. Returns "" or what is wrong.
std::string index_clip(preview_clip &clip, std::string &warning)
{
    frame_source &s = clip.source;
    if (std::string e = read_source_header(s, true); !e.empty())
        return e;
    if (s.header.format.layout == y4m_mono)
        return "the stream is mono (C" + s.header.colourspace + "): it has no chroma to preview";
    if (std::string e = index_frames(s, clip.index); !e.empty())
        return e;
    const int64_t whole = clip.index.count();
    // Comes before the plain empty test so that a stream broken inside its first frame is reported
    // with the reason for the break.
    if (!clip.index.broken.empty() && whole == 0)
        return clip.index.broken + "; " + std::string(y4m_no_whole_frame);
    if (whole == 0)
        return "the stream has no frame";
    if (!clip.index.broken.empty())
        warning = clip.path + ": " + clip.index.broken + "; serving " + y4m_whole_frames_before(whole);
    return "";
}

} // namespace

int open_preview_clip(const std::string &path, int video_stream, preview_clip &clip, std::string &error,
                      std::string &warning)
{
    if (path == "-" || path.empty()) {
        error = "the preview needs a file it can read at random, not standard input: give it the capture file "
                "itself (velmadra2 preview capture.avi), or " + y4m_sample_advice("CAPTURE");
        return 2;
    }
    clip.path = path;
    source_options o;
    o.no_wait = true; // a FIFO with no writer is refused below instead of waited for
    o.video_stream = video_stream;
    if (std::string e = open_frame_source(path, clip.source, o); !e.empty()) {
        error = path + ": " + e;
        return 1;
    }
    // Tested before index_clip, so no indexing pass is started on a pipe or device.
    if (!clip.source.file.regular || !clip.source.positioned) {
        error = path + ": is not a regular file (a pipe or a device?); the preview needs a file it can read at "
                       "random: give it the capture file itself, or " + y4m_sample_advice("CAPTURE");
        return 2;
    }
    if (std::string e = index_clip(clip, warning); !e.empty()) {
        error = path + ": " + e;
        return 1;
    }
    return 0;
}

bool read_preview_frame(const preview_clip &clip, int64_t number, std::vector<uint8_t> &data, std::string &error)
{
    // read_frame_at gets a bare pointer, so the buffer must have its full size first. After a
    // failure it keeps that size, and its contents are not a frame.
    data.resize(clip.header().format.frame_bytes);
    if (read_frame_at(clip.source, clip.index, number, data.data(), error))
        return true;
    error = clip.path + ": " + error;
    return false;
}
