/*
 * Reads frames of a capture for the settings estimator and turns their chroma rows into working
 * lines. read_tune_frames opens the source, rejects monochrome, then takes one of two routes: a
 * source with known positions is sampled evenly across its length, any other is read from the
 * start. Both routes hand frames to the caller's take callback in ascending order, with a flag
 * telling a chosen frame from one delivered only as a successor. Errors come back as a non-empty
 * string, and take may already have run by then.
 */
#include "cli/tune/tune_input.h"

#include "cli/direct/host_rows.h"
#include "cli/io/frame_source.h"

int32_t tune_line_length(const y4m_format &f)
{
    if (f.layout == y4m_mono)
        return 0;
    // 4:4:4 rounds up because the even columns include column 0: width 5 gives columns 0, 2 and 4,
    // so 3 samples.
    return f.layout == y4m_444 ? (f.width + 1) / 2 : f.chroma_width;
}

void tune_working_lines(const y4m_format &f, const chroma_tables &t, const uint8_t *frame, int32_t r,
                        std::vector<PIXEL_YC> &scratch, double *cr, double *cb)
{
    // The caller's buffer is reused from row to row; cr and cb must already have room for
    // tune_line_length(f) values.
    scratch.resize(static_cast<size_t>(yc_row_width(f)));
    const uint8_t *u = frame + f.luma_bytes, *v = u + f.chroma_plane_bytes;
    chroma_row_to_yc(f, t, u, v, r, scratch.data());
    // The filter's working line is the even columns of the host row.
    const int32_t n = tune_line_length(f);
    for (int32_t i = 0; i < n; ++i) {
        cr[i] = scratch[static_cast<size_t>(2 * i)].cr;
        cb[i] = scratch[static_cast<size_t>(2 * i)].cb;
    }
}

std::vector<int64_t> tune_frame_choice(int64_t total, int64_t wanted)
{
    std::vector<int64_t> chosen;
    const int64_t n = total < wanted ? total : wanted;
    // Integer division spreads the picks from frame 0: total 10 and wanted 4 give 0, 2, 5, 7. As n
    // never exceeds total, no index repeats, and a total of 0 skips the loop and its division.
    for (int64_t k = 0; k < n; ++k)
        chosen.push_back(k * total / n);
    return chosen;
}

std::vector<std::pair<int64_t, bool>> tune_frames_with_successors(const std::vector<int64_t> &chosen, int64_t total)
{
    std::vector<std::pair<int64_t, bool>> out;
    for (size_t i = 0; i < chosen.size(); ++i) {
        out.emplace_back(chosen[i], true);
        for (int64_t next = chosen[i] + 1; next <= chosen[i] + 2; ++next) {
            // Up to two successors follow each chosen frame, stopping at the end or at the next
            // chosen frame, so nothing is listed twice. With 0, 2, 5, 7 of 10, frames 1, 3, 4, 6,
            // 8 and 9 are added as false.
            if (next >= total || (i + 1 < chosen.size() && chosen[i + 1] <= next))
                break;
            out.emplace_back(next, false);
        }
    }
    return out;
}

namespace {

// A stream that breaks off: the whole frames before it are used, with a warning; with none there is
// nothing to look at. Returns "" or the message.
std::string broken_off(const std::string &name, int64_t whole, const std::string &why, std::ostream &warn)
{
    if (whole == 0)
        return name + ": " + why + "; " + std::string(y4m_no_whole_frame);
    warn << name << ": " << why << "; using " << y4m_whole_frames_before(whole) << "\n";
    return "";
}

// A pipe (or any source that cannot seek): the first `wanted` frames, in order.
std::string read_sequential(frame_source &s, int32_t wanted, tune_read_result &result, const tune_frame_taker &take,
                            std::ostream &warn)
{
    std::vector<uint8_t> data(s.header.format.frame_bytes);
    std::string line, error;
    // frames_used is both the loop's limit and the frame index given to take, so it has to start
    // at 0.
    while (result.frames_used < wanted) {
        const frame_read r = read_frame(s, line, data.data(), error);
        if (r == frame_read::end)
            break;
        if (r == frame_read::failed)
            return s.name + ": " + error;
        if (r == frame_read::broken)
            return broken_off(s.name, result.frames_used, error, warn);
        // The next read overwrites this buffer, so take must finish with the data or copy it
        // before returning.
        take(data.data(), result.frames_used, true);
        ++result.frames_used;
    }
    return result.frames_used == 0 ? s.name + ": has no frames" : "";
}

// A regular file: every frame's position from its header, then the chosen frames and the frame after
// each.
std::string read_spread(frame_source &s, int32_t wanted, tune_read_result &result, const tune_frame_taker &take,
                        std::ostream &warn)
{
    frame_index ix;
    if (std::string e = index_frames(s, ix); !e.empty())
        return s.name + ": " + e;
    // Checked before the empty case, so a file broken in its first frame reports why it broke.
    if (!ix.broken.empty())
        if (std::string e = broken_off(s.name, ix.count(), ix.broken, warn); !e.empty())
            return e;
    if (ix.count() == 0)
        return s.name + ": has no frames";
    result.frames_in_input = ix.count();
    std::vector<uint8_t> data(s.header.format.frame_bytes);
    std::string error;
    const std::vector<int64_t> chosen = tune_frame_choice(result.frames_in_input, wanted);
    for (const auto &[k, looked_at] : tune_frames_with_successors(chosen, result.frames_in_input)) {
        if (!read_frame_at(s, ix, k + 1, data.data(), error))
            return s.name + ": " + error;
        take(data.data(), k, looked_at);
        // Adds 1 for a chosen frame and 0 for a successor, so the total can be lower than the
        // number of take calls.
        result.frames_used += looked_at;
    }
    return "";
}

} // namespace

std::string read_tune_frames(const std::string &path, int video_stream, int32_t wanted, tune_read_result &result,
                             const tune_frame_taker &take, std::ostream &warn)
{
    frame_source s;
    source_options o;
    o.video_stream = video_stream;
    if (std::string e = open_stream(path, s, o); !e.empty())
        return e;
    for (const std::string &note : s.notes)
        warn << s.name << ": " << note << "\n";
    result.header = s.header;
    if (s.header.format.layout == y4m_mono)
        return s.name + ": no chroma (the stream is monochrome): there is nothing to tune";
    return s.positioned ? read_spread(s, wanted, result, take, warn) : read_sequential(s, wanted, result, take, warn);
}
