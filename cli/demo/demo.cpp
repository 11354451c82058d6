#include "cli/demo/demo.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "cli/platform/atomic_file.h"
#include "cli/platform/terminal.h"
#include "cli/demo/metrics.h"
#include "cli/demo/pictures.h"
#include "cli/demo/png_io.h"
#include "cli/demo/scope.h"
#include "cli/demo/synth.h"
#include "cli/filter_options.h"
#include "cli/filter_stream.h"
#include "cli/frame_planes.h"
#include "cli/shell_word.h"
#include "cli/tune/tune.h"
#include "cli/tune/tune_report.h"
#include "cli/y4m.h"

namespace {

// A whole stream read into memory: its header and every frame's planes.
struct y4m_clip {
    y4m_stream_header header;
    std::vector<std::vector<uint8_t>> frames;
};

// Reads frames from `input` ("-": standard input) into `clip`, stopping after `max_frames` (or
// at the end when max_frames < 0). Returns "" or a message naming the input.
std::string read_clip(const std::string &input, int64_t max_frames, y4m_clip &clip)
{
    const std::string name = input == "-" ? std::string("standard input") : input;
    int fd = STDIN_FILENO;
    if (input != "-") {
        fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return name + ": cannot open: " + std::strerror(errno);
    }
    struct closer {
        int fd;
        ~closer()
        {
            if (fd != STDIN_FILENO)
                close(fd);
        }
    } close_at_end{fd};
    y4m_fd_source source;
    source.fd = fd;
    auto reader = std::make_unique<y4m_reader>();
    y4m_reader_init(*reader, y4m_read_fd, &source);
    std::string error;
    if (y4m_read_stream_header(*reader, clip.header, error) != y4m_ok) {
        y4m_explain_empty_pipe(fd, error);
        return name + ": " + error;
    }
    const y4m_format &f = clip.header.format;
    for (int64_t number = 1; max_frames < 0 || number <= max_frames; ++number) {
        std::string line;
        const y4m_result r = y4m_read_frame_header(*reader, line, error);
        if (r == y4m_end)
            break;
        if (r == y4m_error)
            return name + ": frame " + std::to_string(number) + ": " + error;
        std::vector<uint8_t> data(f.frame_bytes);
        const size_t got = y4m_read_bytes(*reader, data.data(), data.size());
        if (reader->failed)
            return name + ": cannot read: " + std::strerror(reader->error_code);
        if (got < data.size())
            return name + ": the stream ends inside frame " + std::to_string(number) + ": " +
                   std::to_string(data.size() - got) + " of its " + std::to_string(data.size()) +
                   " bytes are missing";
        clip.frames.push_back(std::move(data));
    }
    return "";
}

// The planes of an 8-bit 4:2:2 frame as a picture.
picture422 picture_from_frame(const y4m_format &f, const std::vector<uint8_t> &data)
{
    picture422 p;
    p.width = f.width, p.height = f.height, p.chroma_width = f.chroma_width;
    const auto *base = data.data();
    p.y.assign(base, base + f.luma_bytes);
    p.cb.assign(base + f.luma_bytes, base + f.luma_bytes + f.chroma_plane_bytes);
    p.cr.assign(base + f.luma_bytes + f.chroma_plane_bytes, base + f.luma_bytes + 2 * f.chroma_plane_bytes);
    return p;
}

rgb_image scope_of(const picture422 &p, const std::string &title)
{
    scope_plot plot;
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
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F30000:1001 Ip A10:11 C422\n", pictures.at(0).width,
                  pictures.at(0).height);
    int e = file.write(header, std::strlen(header));
    for (size_t i = 0; i < pictures.size() && e == 0; ++i) {
        const picture422 &p = pictures[i];
        e = file.write("FRAME\n", 6);
        for (const std::vector<uint8_t> *plane : {&p.y, &p.cb, &p.cr})
            if (e == 0)
                e = file.write(plane->data(), plane->size());
    }
    if (e == 0)
        e = file.sync_and_close();
    if (e != 0)
        return path + ": cannot write: " + std::strerror(e);
    if ((e = file.rename_into_place()) != 0)
        return path + ": cannot rename into place: " + std::strerror(e);
    return "";
}

ntsc_chain demo_chain()
{
    ntsc_chain c;
    c.channel.tilt = 0.3;
    c.channel.noise_rms = 0.003;
    c.decoder = ntsc_decoder::bandpass;
    c.seed = 0x5eed0f0a11ULL;
    return c;
}

filter_settings demo_filter_settings()
{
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

int run_demo(const std::string &out_dir, const std::string &program, std::ostream &out, std::ostream &err)
{
    namespace fs = std::filesystem;
    const std::string pre = "velmadra2 demo: ";
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec || !fs::is_directory(out_dir)) {
        err << pre << out_dir << ": cannot create the folder: " << (ec ? ec.message() : "a file of that name exists")
            << "\n";
        return exit_failure;
    }
    auto in_dir = [&](const char *name) { return (fs::path(out_dir) / name).string(); };
    auto fail = [&](const std::string &message) {
        err << pre << message << "\n";
        return int{exit_failure};
    };

    // 1 and 2: the clean picture through the chain with a perfect channel (the reference) and with
    // the tape deck's (the capture).
    const ntsc_chain chain = demo_chain();
    std::vector<picture422> clean;
    for (int32_t i = 0; i < demo_frames; ++i)
        clean.push_back(make_reference_frame(i, false));
    std::vector<picture422> reference = ntsc_chain_pictures(clean, ntsc_reference_chain(chain));
    std::vector<picture422> degraded = ntsc_chain_pictures(clean, chain);
    const std::string reference_path = in_dir("reference.y4m"), input_path = in_dir("input.y4m"),
                      output_path = in_dir("output.y4m");
    for (const auto &[path, clip] : {std::pair{reference_path, &reference}, std::pair{input_path, &degraded}})
        if (std::string e = write_clip(path, *clip); !e.empty())
            return fail(e);

    // 3: the streaming filter, exactly as `velmadra2 OPTIONS input.y4m output.y4m` runs it.
    filter_options opts;
    opts.settings = demo_filter_settings();
    opts.quiet = true;
    if (const int code = run_filter_stream(opts, input_path, output_path, err); code != exit_ok) {
        err << pre << "the filtering step failed (exit code " << code << ")\n";
        return code;
    }
    y4m_clip filtered_clip;
    if (std::string e = read_clip(output_path, -1, filtered_clip); !e.empty())
        return fail(e);
    const y4m_format &f = filtered_clip.header.format;
    if (f.layout != y4m_422 || f.bits != 8 || f.width != demo_width || f.height != demo_height ||
        filtered_clip.frames.size() != reference.size())
        return fail(output_path + ": the filter wrote " + std::to_string(filtered_clip.frames.size()) + " frames of " +
                    y4m_describe(f) + "; expected " + std::to_string(reference.size()) + " frames of 4:2:2 8-bit");
    std::vector<picture422> filtered;
    for (const auto &frame : filtered_clip.frames)
        filtered.push_back(picture_from_frame(f, frame));

    // 3b: the settings estimator on the same input, and the filter at its suggestion (into a
    // temporary file, measured and removed).
    tune_result tuned;
    if (tune_estimate(input_path, demo_frames, tuned, err) != exit_ok)
        return fail("the settings estimator could not use " + input_path);
    std::vector<picture422> tuned_filtered;
    {
        const std::string tuned_path = in_dir("output-tuned.y4m.tmp");
        filter_options tuned_opts;
        tuned_opts.settings = tuned.suggestion;
        tuned_opts.quiet = true;
        if (const int code = run_filter_stream(tuned_opts, input_path, tuned_path, err); code != exit_ok) {
            err << pre << "filtering at the suggested settings failed (exit code " << code << ")\n";
            return code;
        }
        y4m_clip tuned_clip;
        const std::string e = read_clip(tuned_path, -1, tuned_clip);
        std::remove(tuned_path.c_str());
        if (!e.empty())
            return fail(e);
        if (tuned_clip.frames.size() != reference.size())
            return fail(tuned_path + ": the filter wrote " + std::to_string(tuned_clip.frames.size()) + " frames");
        for (const auto &frame : tuned_clip.frames)
            tuned_filtered.push_back(picture_from_frame(tuned_clip.header.format, frame));
    }

    // 4: the numbers and the pictures.
    const chroma_error before = clip_error(reference, degraded), after = clip_error(reference, filtered);
    const chroma_error after_tuned = clip_error(reference, tuned_filtered);
    const std::vector<std::string> labels = {"REFERENCE", "DEGRADED", "FILTERED"};
    const std::vector<picture422 *> first = {&reference[0], &degraded[0], &filtered[0]};
    struct png_file {
        const char *name;
        rgb_image image;
        const char *what;
    };
    std::vector<png_file> pngs;
    {
        std::vector<rgb_image> frames, scopes;
        for (size_t i = 0; i < first.size(); ++i) {
            // The whole frame, and below it the bars' lower edge and the patches three times larger,
            // where the crosstalk shows as coloured fringes at the vertical edges.
            const rgb_image whole = picture_to_rgb(*first[i]);
            rgb_image detail = zoom(whole, 60, bars_rows_end - 40, 240, 120, 3);
            draw_text(detail, 6, 6, "DETAIL 3X", 2, 20, 20, 20);
            frames.push_back(stack(whole, detail, 8));
            scopes.push_back(scope_of(*first[i], labels[i]));
        }
        pngs.push_back({"compare.png", side_by_side(frames, labels, 8), "reference | degraded | filtered, frame 1"});
        pngs.push_back({"scopes.png", side_by_side(scopes, {}, 8), "the three vectorscopes side by side"});
        pngs.push_back({"scope-reference.png", scopes[0], "vectorscope of the reference, frame 1"});
        pngs.push_back({"scope-degraded.png", scopes[1], "vectorscope of input.y4m, frame 1"});
        pngs.push_back({"scope-filtered.png", scopes[2], "vectorscope of output.y4m, frame 1"});
    }
    for (const png_file &p : pngs)
        if (std::string e = write_png(in_dir(p.name), p.image); !e.empty())
            return fail(e);

    // 5: the report and its machine-readable twin.
    const filter_settings &s = opts.settings;
    std::string command = shell_word(program) + " " + settings_as_options(s) + " " + shell_word(input_path) + " " +
                          shell_word(output_path);
    nlohmann::ordered_json summary;
    summary["frames"] = reference.size();
    summary["width"] = demo_width;
    summary["height"] = demo_height;
    // The settings under the keys of `velmadra2 tune --json`, the boxes in its form too: 1 on, 0 off.
    for (const track_descriptor &d : track_settings)
        summary[std::string(d.key())] = s.track[d.slot];
    for (const check_descriptor &d : check_settings)
        summary[std::string(d.key())] = s.check[d.slot];
    summary["tilt_per_mhz"] = json_rounded(chain.channel.tilt, 2);
    summary["noise_rms"] = json_rounded(chain.channel.noise_rms, 3);
    summary["before_psnr_db"] = json_rounded(before.psnr_db, 2);
    summary["before_max_error"] = before.max_error;
    summary["after_psnr_db"] = json_rounded(after.psnr_db, 2);
    summary["after_max_error"] = after.max_error;
    summary["command"] = command;
    nlohmann::ordered_json &files = summary["files"] = {"reference.y4m", "input.y4m", "output.y4m"};
    for (const png_file &p : pngs)
        files.push_back(p.name);
    // The estimator's object (as `velmadra2 tune --json` prints it) and the error after its settings.
    nlohmann::ordered_json &tune = summary["tune"] = tune_report_object(tuned);
    tune["psnr_after_db"] = json_rounded(after_tuned.psnr_db, 2);
    const std::string summary_path = in_dir("summary.json");
    if (std::string e = write_text(summary_path, json_text(summary, 2) + "\n"); !e.empty())
        return fail(e);

    const std::string where = fs::absolute(out_dir, ec).lexically_normal().string();
    out << std::fixed << std::setprecision(2);
    out << "Velmadra2 demo: a synthetic NTSC capture from a tape deck, then filtered\n\n"
        << "  1. reference.y4m  " << reference.size() << " frames, 720x480 4:2:2 8-bit: 75% colour bars, saturated\n"
        << "                    patches, a hue sweep and a chroma multiburst, through a modelled NTSC\n"
        << "                    composite encoder and band-pass decoder with a perfect channel between\n"
        << "  2. input.y4m      the same with a tape deck between: its playback equaliser tilts the chroma\n"
        << "                    band (gain 1 + " << chain.channel.tilt << " per MHz from the subcarrier), plus noise (RMS "
        << std::setprecision(3) << chain.channel.noise_rms << std::setprecision(2) << ")\n"
        << "  3. output.y4m     input.y4m through the filter with " << settings_as_options(s) << "\n\n"
        << "  Step 3 by hand:\n    " << command << "\n\n"
        << "  Chroma error against the clean reference (all frames, Cb and Cr, 8-bit code values):\n"
        << "                           PSNR      largest error\n"
        << "    before (input.y4m)   " << std::setw(6) << before.psnr_db << " dB  " << std::setw(4)
        << before.max_error << "\n"
        << "    after (output.y4m)   " << std::setw(6) << after.psnr_db << " dB  " << std::setw(4) << after.max_error
        << "    hand settings: " << settings_as_options(s) << "\n"
        << "    after, tune's        " << std::setw(6) << after_tuned.psnr_db << " dB  " << std::setw(4)
        << after_tuned.max_error << "    suggested by `velmadra2 tune input.y4m`: " << settings_as_options(tuned.suggestion)
        << "\n                                        (" << tuned.reason << ")\n\n"
        << "  Pictures in " << where << ":\n";
    for (const png_file &p : pngs)
        out << "    " << std::left << std::setw(21) << p.name << std::right << p.what << "\n";
    out << "  Summary: " << (fs::path(where) / "summary.json").string() << "\n";
    return exit_ok;
}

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
    y4m_clip clip;
    if (std::string e = read_clip(q.input, q.frame, clip); !e.empty()) {
        err << pre << e << "\n";
        return exit_failure;
    }
    const y4m_format &f = clip.header.format;
    if (f.layout == y4m_mono) {
        err << pre << name << ": the stream is mono (C" << clip.header.colourspace
            << "): no chroma to draw a vectorscope of\n";
        return exit_failure;
    }
    if (static_cast<int64_t>(clip.frames.size()) < q.frame) {
        err << pre << name << ": has " << clip.frames.size() << " frame" << (clip.frames.size() == 1 ? "" : "s")
            << "; --frame " << q.frame << " is past its end\n";
        return exit_failure;
    }
    std::vector<uint8_t> &data = clip.frames.back();
    filter_frame_planes(f, q.settings, data.data());
    scope_plot plot;
    plot.gain = q.gain;
    scope_add_frame(plot, f, data.data());
    // The options as `tune` and the preview print them, so that they can be pasted back.
    const std::string title = "Frame " + std::to_string(q.frame) + "\n" +
                              std::filesystem::path(name).filename().string() + "\n" + settings_as_options(q.settings);
    if (std::string e = write_png(q.output, render_titled_scope(plot, title)); !e.empty()) {
        err << pre << e << "\n";
        return exit_failure;
    }
    out << "Vectorscope of " << name << " (" << y4m_describe(f) << "), frame " << q.frame << ", "
        << settings_as_options(q.settings) << (q.gain > 1 ? ", gain " + std::to_string(q.gain) : std::string())
        << ": " << q.output << "\n";
    return exit_ok;
}
