/*
 * Runs a sample capture through its whole life: synthetic frames go through a perfect and a
 * degraded analog chain, the degraded clip is filtered twice, and the results are measured, drawn
 * and reported. run_demo calls the steps in a fixed order and passes one demo_state along, because
 * each step reads what earlier ones left in it or in the output folder. The filter and the
 * estimator work on the files on disk, while the error figures and pictures use the clips held in
 * memory. Steps that return text use "" for success; steps that return a number use -1 for "go on"
 * and an exit code otherwise.
 */
#include "cli/demo/demo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <vector>

#include "cli/platform/atomic_file.h"
#include "cli/platform/terminal.h"
#include "cli/demo/metrics.h"
#include "cli/pictures/pictures.h"
#include "cli/pictures/png_io.h"
#include "cli/pictures/scope.h"
#include "cli/pictures/text.h"
#include "cli/demo/synth.h"
#include "cli/settings/setting_descriptors.h"
#include "cli/settings/settings_text.h"
#include "cli/stream/filter_stream.h"
#include "cli/direct/frame_planes.h"
#include "cli/io/frame_source.h"
#include "cli/platform/shell_word.h"
#include "cli/tune/tune.h"
#include "cli/tune/tune_report.h"
#include "cli/io/y4m.h"

namespace {

// A whole stream read into memory: its header and every frame's planes.
struct y4m_clip {
    y4m_stream_header header;
    std::vector<std::vector<uint8_t>> frames;
};

// Reads every frame of `input` (one of the demo's own files) into `clip`. Returns "" or a message
// naming the input; a stream that breaks off is refused, as the demo needs all of its frames.
std::string read_clip(const std::string &input, y4m_clip &clip)
{
    frame_source s;
    if (std::string e = open_stream(input, s); !e.empty())
        return e;
    clip.header = s.header;
    std::string line, error;
    for (;;) {
        // A new buffer is made for each frame because the last one was moved into the clip.
        std::vector<uint8_t> data(s.header.format.frame_bytes);
        const frame_read r = read_frame(s, line, data.data(), error);
        // Only a regular end of the stream counts as success; any other result that is not a frame
        // becomes the error, even when frames were read before it.
        if (r == frame_read::end)
            return "";
        if (r != frame_read::frame)
            return s.name + ": " + error;
        clip.frames.push_back(std::move(data));
    }
}

// The planes of an 8-bit 4:2:2 frame as a picture.
picture422 picture_from_frame(const y4m_format &f, const std::vector<uint8_t> &data)
{
    picture422 p;
    p.width = f.width, p.height = f.height, p.chroma_width = f.chroma_width;
    const auto *base = data.data();
    // The planes lie back to back as Y, Cb, Cr, and the offsets count bytes, so this split holds
    // for one byte a sample. At 720x480 in 4:2:2, Y takes 345600 bytes and each chroma plane
    // 172800, so Cb starts at 345600 and Cr at 518400.
    p.y.assign(base, base + f.luma_bytes);
    p.cb.assign(base + f.luma_bytes, base + f.luma_bytes + f.chroma_plane_bytes);
    p.cr.assign(base + f.luma_bytes + f.chroma_plane_bytes, base + f.luma_bytes + 2 * f.chroma_plane_bytes);
    return p;
}

rgb_image scope_of(const picture422 &p, const std::string &title)
{
    scope_plot plot;
    // A 4:2:2 picture has a chroma row for every luma row, so the full height goes with the halved
    // chroma width.
    scope_add(plot, p.cb.data(), p.cr.data(), p.chroma_width, p.height);
    return render_scope(plot, title);
}

std::string write_text(const std::string &path, const std::string &text)
{
    return platform::write_file_atomically(path, text);
}

} // namespace

// Writes the pictures (at least one) as an 8-bit 4:2:2 stream, beside `path` first and renamed when complete.
std::string write_clip(const std::string &path, const std::vector<picture422> &pictures)
{
    platform::atomic_file file;
    if (const int e = file.create(path))
        return path + ": cannot create: " + std::strerror(e);
    char header[96];
    // The stream states its size once, here, and the frames carry none, so a later picture of
    // another size would shift everything after it for a reader.
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F30000:1001 Ip A10:11 C422\n", pictures.at(0).width,
                  pictures.at(0).height);
    // From here e keeps the first write error: both loops stop writing once it is set, and
    // finish_atomic_file gets it to settle whether the file takes its final name.
    int e = file.write(header, std::strlen(header));
    for (size_t i = 0; i < pictures.size() && e == 0; ++i) {
        const picture422 &p = pictures[i];
        e = file.write("FRAME\n", 6);
        for (const std::vector<uint8_t> *plane : {&p.y, &p.cb, &p.cr})
            if (e == 0)
                e = file.write(plane->data(), plane->size());
    }
    return platform::finish_atomic_file(file, path, e);
}

ntsc_chain demo_chain()
{
    ntsc_chain c;
    // The gain is 1 at the subcarrier, 1.3 at 1 MHz above it and 0.7 at 1 MHz below.
    c.channel.tilt = 0.3;
    c.channel.noise_rms = 0.003;
    c.decoder = ntsc_decoder::bandpass;
    // A constant seed, so that the chain's settings do not differ from run to run.
    c.seed = 0x5eed0f0a11ULL;
    return c;
}

filter_settings demo_filter_settings()
{
    // Slots not set below keep their default values, so a change of the defaults also changes the
    // demo's result and its printed command.
    filter_settings s = default_filter_settings();
    s.track[track_strength0] = -32;
    s.track[track_strength1] = 32;
    s.track[track_noise] = 48;
    s.track[track_phase] = 33;
    s.check[check_use_mmx] = 1;
    s.check[check_uv_axes] = 1;
    s.check[check_mode_411] = 1;
    return s;
}

namespace {

namespace fs = std::filesystem;

const std::string demo_prefix = "velmadra2 demo: ";

// Reports a failure under the demo's prefix and gives the exit code for it, so that a caller can
// print and return in one statement.
int demo_failure(std::ostream &err, const std::string &message)
{
    err << demo_prefix << message << "\n";
    return exit_failure;
}

// The two pointers are not owned: they must point to text that outlives the entry, as the string
// literals in write_pictures do.
struct png_file {
    const char *name;
    rgb_image image;
    const char *what;
};

// What the demo makes, step by step, in the folder it writes to.
struct demo_state {
    std::string folder;
    ntsc_chain chain = demo_chain();
    filter_settings hand = demo_filter_settings();
    // Index i is the same frame in all four clips; the error figures pair them by that index.
    // write_capture fills the first two, filter_capture the third and filter_at_suggestion the
    // last.
    std::vector<picture422> reference, degraded, filtered, tuned_filtered;
    tune_result tuned;
    std::vector<png_file> pngs;
    // Set by run_demo only after the pictures are written, and needed by both demo_summary and
    // print_report.
    std::string command; // step 3 by hand
    std::string in_folder(const char *name) const { return (fs::path(folder) / name).string(); }
};

// Creates the folder for the demo's files. Returns -1 or the exit code.
int make_folder(const std::string &folder, std::ostream &err)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that is already there is no error. The second test catches a path that is something
    // else while ec stayed clear; ec then has no message to give, hence the fixed text.
    if (ec || !fs::is_directory(folder)) {
        err << demo_prefix << folder << ": cannot create the folder: "
            << (ec ? ec.message() : "a file of that name exists") << "\n";
        return exit_failure;
    }
    return -1;
}

// Steps 1 and 2: the clean picture through the chain with a perfect channel (the reference) and
// with the tape deck's (the capture), both written. Returns "" or the error.
std::string write_capture(demo_state &d)
{
    std::vector<picture422> clean;
    // Passing false skips the softening and the band limit in build, so the encoder gets the bare
    // chroma steps.
    for (int32_t i = 0; i < demo_frames; ++i)
        clean.push_back(make_reference_frame(i, false));
    // The reference takes the same encoder and decoder as the capture, so what the composite round
    // trip costs by itself is in both clips, and the measured error is that of the channel.
    d.reference = ntsc_chain_pictures(clean, ntsc_reference_chain(d.chain));
    d.degraded = ntsc_chain_pictures(clean, d.chain);
    // The pairs hold pointers, so the clips are not copied for the loop.
    for (const auto &[name, clip] : {std::pair{"reference.y4m", &d.reference}, std::pair{"input.y4m", &d.degraded}})
        if (std::string e = write_clip(d.in_folder(name), *clip); !e.empty())
            return e;
    return "";
}

// Step 3: the streaming filter, exactly as `velmadra2 OPTIONS input.y4m output.y4m` runs it, and
// its output read back. Returns -1 or the exit code.
int filter_capture(demo_state &d, std::ostream &err)
{
    filter_options opts;
    opts.settings = d.hand;
    opts.quiet = true;
    const std::string output_path = d.in_folder("output.y4m");
    // The filter reads input.y4m back from disk, so write_capture must have completed it first.
    if (const int code = run_filter_stream(opts, d.in_folder("input.y4m"), output_path, err); code != exit_ok) {
        err << demo_prefix << "the filtering step failed (exit code " << code << ")\n";
        return code;
    }
    y4m_clip clip;
    if (std::string e = read_clip(output_path, clip); !e.empty())
        return demo_failure(err, e);
    const y4m_format &f = clip.header.format;
    // These checks come before the frames are split and compared: picture_from_frame cuts the data
    // at byte offsets, and clip_error and write_pictures count on as many filtered frames as
    // reference frames.
    if (f.layout != y4m_422 || f.bits != 8 || f.width != demo_width || f.height != demo_height ||
        clip.frames.size() != d.reference.size())
        return demo_failure(err, output_path + ": the filter wrote " + std::to_string(clip.frames.size()) +
                                     " frames of " + y4m_describe(f) + "; expected " +
                                     std::to_string(d.reference.size()) + " frames of 4:2:2 8-bit");
    for (const auto &frame : clip.frames)
        d.filtered.push_back(picture_from_frame(f, frame));
    return -1;
}

// Step 3b: the settings estimator on the same input, and the filter at its suggestion (into a
// temporary file, measured and removed). Returns -1 or the exit code.
int filter_at_suggestion(demo_state &d, std::ostream &err)
{
    const std::string input_path = d.in_folder("input.y4m");
    // Fills d.tuned, whose suggestion sets the options below and whose reason goes into the
    // report.
    if (tune_estimate(input_path, demo_frames, d.tuned, err) != exit_ok)
        return demo_failure(err, "the settings estimator could not use " + input_path);
    const std::string tuned_path = d.in_folder("output-tuned.y4m.tmp");
    filter_options opts;
    opts.settings = d.tuned.suggestion;
    opts.quiet = true;
    if (const int code = run_filter_stream(opts, input_path, tuned_path, err); code != exit_ok) {
        err << demo_prefix << "filtering at the suggested settings failed (exit code " << code << ")\n";
        return code;
    }
    y4m_clip clip;
    const std::string e = read_clip(tuned_path, clip);
    // The file is removed before the read's result is looked at, so a failed read leaves nothing
    // behind either. The frames are in memory by now, and the path serves only for messages.
    std::remove(tuned_path.c_str());
    if (!e.empty())
        return demo_failure(err, e);
    if (clip.frames.size() != d.reference.size())
        return demo_failure(err, tuned_path + ": the filter wrote " + std::to_string(clip.frames.size()) + " frames");
    for (const auto &frame : clip.frames)
        d.tuned_filtered.push_back(picture_from_frame(clip.header.format, frame));
    return -1;
}

// Step 4: the pictures of the first frame, side by side and one scope each. Returns "" or the error.
std::string write_pictures(demo_state &d)
{
    const std::vector<std::string> labels = {"REFERENCE", "DEGRADED", "FILTERED"};
    // Index 0 exists in the filtered clip because filter_capture has matched its length to the
    // reference's.
    const std::vector<picture422 *> first = {&d.reference[0], &d.degraded[0], &d.filtered[0]};
    std::vector<rgb_image> frames, scopes;
    for (size_t i = 0; i < first.size(); ++i) {
        // The whole frame, and below it the bars' lower edge and the patches three times larger,
        // where the crosstalk shows as coloured fringes at the vertical edges.
        const rgb_image whole = picture_to_rgb(*first[i]);
        // The cut is 240 by 120 samples, so three times larger it is 720 by 360, exactly as wide
        // as the frame it is stacked under. It starts 40 rows above the end of the bars and so
        // shows 80 rows of the patches.
        rgb_image detail = zoom(whole, 60, bars_rows_end - 40, 240, 120, 3);
        draw_text(detail, 4, 0, "DETAIL 3X", text_size::large, 20, 20, 20);
        frames.push_back(stack(whole, detail, 8));
        scopes.push_back(scope_of(*first[i], labels[i]));
    }
    d.pngs.push_back({"compare.png", side_by_side(frames, labels, 8), "reference | degraded | filtered, frame 1"});
    // No labels here, as scope_of has already given each scope its title.
    d.pngs.push_back({"scopes.png", side_by_side(scopes, {}, 8), "the three vectorscopes side by side"});
    d.pngs.push_back({"scope-reference.png", scopes[0], "vectorscope of the reference, frame 1"});
    d.pngs.push_back({"scope-degraded.png", scopes[1], "vectorscope of input.y4m, frame 1"});
    d.pngs.push_back({"scope-filtered.png", scopes[2], "vectorscope of output.y4m, frame 1"});
    // The order of this list is also the order of the files in the summary and in the report.
    for (const png_file &p : d.pngs)
        if (std::string e = write_png(d.in_folder(p.name), p.image); !e.empty())
            return e;
    return "";
}

// Step 5, for programs: the summary, with the settings under the keys of `velmadra2 tune --json`
// (the boxes in its form too: 1 on, 0 off) and the estimator's own object.
nlohmann::ordered_json demo_summary(const demo_state &d, const chroma_error &before, const chroma_error &after,
                                    const chroma_error &after_tuned)
{
    // The ordered kind keeps keys as they are inserted, so the order of the assignments below is
    // the order in the file.
    nlohmann::ordered_json summary;
    summary["frames"] = d.reference.size();
    summary["width"] = demo_width;
    summary["height"] = demo_height;
    // The keys come from the descriptor tables, so a setting added there appears here by itself.
    for (const track_descriptor &t : track_settings)
        summary[std::string(t.key())] = d.hand.track[t.slot];
    for (const check_descriptor &c : check_settings)
        summary[std::string(c.key())] = d.hand.check[c.slot];
    summary["tilt_per_mhz"] = json_rounded(d.chain.channel.tilt, 2);
    // Three decimals, since 0.003 rounded to two would read as 0.
    summary["noise_rms"] = json_rounded(d.chain.channel.noise_rms, 3);
    summary["before_psnr_db"] = json_rounded(before.psnr_db, 2);
    summary["before_max_error"] = before.max_error;
    summary["after_psnr_db"] = json_rounded(after.psnr_db, 2);
    summary["after_max_error"] = after.max_error;
    summary["command"] = d.command;
    // This reference points into the summary, and adding a key to an ordered object can move its
    // elements. The list must therefore be complete before the "tune" key is added below.
    nlohmann::ordered_json &files = summary["files"] = {"reference.y4m", "input.y4m", "output.y4m"};
    for (const png_file &p : d.pngs)
        files.push_back(p.name);
    nlohmann::ordered_json &tune = summary["tune"] = tune_report_object(d.tuned);
    tune["psnr_after_db"] = json_rounded(after_tuned.psnr_db, 2);
    return summary;
}

// Step 5, for people: what each file is, the errors before and after, where the pictures are.
void print_report(const demo_state &d, const chroma_error &before, const chroma_error &after,
                  const chroma_error &after_tuned, std::ostream &out)
{
    // The overload with ec does not throw; should the lookup fail, the path is empty and only the
    // printed text suffers.
    std::error_code ec;
    const std::string where = fs::absolute(d.folder, ec).lexically_normal().string();
    const std::string hand = settings_as_options(d.hand);
    // These two stay in force on the stream, so the noise figure's switch to three decimals is
    // followed at once by a return to two. A width holds for one item only and is repeated before
    // each number.
    out << std::fixed << std::setprecision(2);
    out << "Velmadra2 demo: a synthetic NTSC capture from a tape deck, then filtered\n\n"
        << "  1. reference.y4m  " << d.reference.size() << " frames, 720x480 4:2:2 8-bit: 75% colour bars, saturated\n"
        << "                    patches, a hue sweep and a chroma multiburst, through a modelled NTSC\n"
        << "                    composite encoder and band-pass decoder with a perfect channel between\n"
        << "  2. input.y4m      the same with a tape deck between: its playback equaliser tilts the chroma\n"
        << "                    band (gain 1 + " << d.chain.channel.tilt << " per MHz from the subcarrier), plus noise (RMS "
        << std::setprecision(3) << d.chain.channel.noise_rms << std::setprecision(2) << ")\n"
        << "  3. output.y4m     input.y4m through the filter with " << hand << "\n\n"
        << "  Step 3 by hand:\n    " << d.command << "\n\n"
        << "  Chroma error against the clean reference (all frames, Cb and Cr, 8-bit code values):\n"
        << "                           PSNR      largest error\n"
        << "    before (input.y4m)   " << std::setw(6) << before.psnr_db << " dB  " << std::setw(4)
        << before.max_error << "\n"
        << "    after (output.y4m)   " << std::setw(6) << after.psnr_db << " dB  " << std::setw(4) << after.max_error
        << "    hand settings: " << hand << "\n"
        << "    after, tune's        " << std::setw(6) << after_tuned.psnr_db << " dB  " << std::setw(4)
        << after_tuned.max_error << "    suggested by `velmadra2 tune input.y4m`: "
        << settings_as_options(d.tuned.suggestion) << "\n                                        ("
        << d.tuned.reason << ")\n\n"
        << "  Pictures in " << where << ":\n";
    // Names are padded on the right to 21 columns; the longest, scope-reference.png, has 19
    // characters. Right alignment is restored before the description.
    for (const png_file &p : d.pngs)
        out << "    " << std::left << std::setw(21) << p.name << std::right << p.what << "\n";
    out << "  Summary: " << (fs::path(where) / "summary.json").string() << "\n";
}

} // namespace

int run_demo(const std::string &out_dir, const std::string &program, std::ostream &out, std::ostream &err)
{
    // Exit codes start at 0, so a value of 0 or more ends the run and -1 lets it continue.
    if (const int code = make_folder(out_dir, err); code >= 0)
        return code;
    demo_state d;
    d.folder = out_dir;
    if (std::string e = write_capture(d); !e.empty())
        return demo_failure(err, e);
    if (const int code = filter_capture(d, err); code >= 0)
        return code;
    if (const int code = filter_at_suggestion(d, err); code >= 0)
        return code;
    if (std::string e = write_pictures(d); !e.empty())
        return demo_failure(err, e);
    // The program and the paths are each quoted as one shell word, but the options are not, since
    // they are several words that the shell has to split.
    d.command = platform::shell_word(program) + " " + settings_as_options(d.hand) + " " + platform::shell_word(d.in_folder("input.y4m")) +
                " " + platform::shell_word(d.in_folder("output.y4m"));
    // Both errors are taken against the same reference, which makes the figures before and after
    // directly comparable.
    const chroma_error before = clip_error(d.reference, d.degraded), after = clip_error(d.reference, d.filtered);
    const chroma_error after_tuned = clip_error(d.reference, d.tuned_filtered);
    const nlohmann::ordered_json summary = demo_summary(d, before, after, after_tuned);
    // The summary is written before the report is printed, so the report names only files that
    // exist, and a failure here leaves the output stream untouched.
    if (std::string e = write_text(d.in_folder("summary.json"), json_text(summary, 2) + "\n"); !e.empty())
        return demo_failure(err, e);
    print_report(d, before, after, after_tuned, out);
    return exit_ok;
}
