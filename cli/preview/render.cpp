/*
 * Turns one frame into what the preview sends: PNG pictures with their vectorscopes, or a
 * one-frame Y4M stream; it also converts text masks to SVG paths. For the pictures, two threads
 * run the same drawing routine, one on the caller's frame and one on a filtered copy.
 */
#include "cli/preview/render.h"

#include <cstdio>
#include <thread>

#include "cli/pictures/pictures.h"
#include "cli/pictures/png_io.h"
#include "cli/pictures/scope.h"
#include "cli/direct/frame_planes.h"

namespace {

std::string draw(const y4m_format &f, const uint8_t *frame, int gain, const char *label, std::string &picture,
                 std::string &scope)
{
    if (std::string e = encode_png(frame_to_rgb(f, frame), preview_png_level, picture); !e.empty())
        return e;
    scope_plot plot;
    plot.gain = gain;
    scope_add_frame(plot, f, frame);
    return encode_png(render_scope(plot, label), preview_png_level, scope);
}

} // namespace

std::string render_view(const y4m_format &f, const uint8_t *frame, const filter_settings &s, int gain,
                        view_pictures &out)
{
    // The before-pictures on a second thread while this one filters and draws the after-pictures.
    std::string before_error;
    // No lock is needed: both threads only read the frame, and each writes its own error and its
    // own two members of out.
    std::thread before([&] { before_error = draw(f, frame, gain, "BEFORE", out.before, out.before_scope); });
    std::string after_error;
    try {
        std::vector<uint8_t> filtered(frame, frame + f.frame_bytes);
        filter_frame_planes(f, s, filtered.data());
        after_error = draw(f, filtered.data(), gain, "AFTER", out.after, out.after_scope);
    } catch (...) {
        // Destroying a joinable std::thread ends the program, and this one still refers to locals
        // here, so it is joined before the exception travels on.
        before.join();
        throw;
    }
    // before_error may be read only after this join. If both sides failed, the before-message is
    // the one returned.
    before.join();
    return before_error.empty() ? after_error : before_error;
}

std::string filtered_frame_stream(const y4m_stream_header &h, const std::string &frame_header,
                                  std::vector<uint8_t> &frame, const filter_settings &s)
{
    filter_frame_planes(h.format, s, frame.data());
    std::string out = y4m_serialise_stream_header(h) + y4m_serialise_frame_header(frame_header);
    out.append(reinterpret_cast<const char *>(frame.data()), frame.size());
    return out;
}

std::string mask_path(const text_mask &mask)
{
    std::string path;
    for (int32_t y = 0; y < mask.height; ++y) {
        const uint8_t *row = mask.lit.data() + static_cast<size_t>(y) * mask.width;
        for (int32_t x = 0; x < mask.width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int32_t end = x;
            while (end < mask.width && row[end])
                ++end;
            // Lit pixels 3 to 5 of row 2 give "M3 2h3v1h-3z". Four 32-bit numbers of at most 11
            // characters plus 8 fixed ones make 52, so the buffer holds any run.
            char run[64];
            std::snprintf(run, sizeof run, "M%d %dh%dv1h-%dz", x, y, end - x, end - x);
            path += run;
            x = end;
        }
    }
    return path;
}
