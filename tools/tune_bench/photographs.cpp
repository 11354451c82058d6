/*
 * Finds a named photograph on disk and turns it into a short clip of 4:2:2 frames. A bare name is
 * looked up in the folder that the package listing reveals, and the resulting path is what the
 * reader hands to ffmpeg. Both external programs write into scratch files, which are read back
 * whole and removed before any error is returned. An empty string means success throughout.
 */
#include "tools/tune_bench/photographs.h"

#include <filesystem>
#include <sstream>

#include "tools/tune_bench/run_program.h"

namespace {

constexpr const char *picture_package = "python3-skimage";

} // namespace

std::string photograph_folder(std::string &folder)
{
    const std::string list = scratch_path("files");
    std::string e = run_program({"dpkg-query", "-L", picture_package}, list, "dpkg");
    std::string text;
    read_whole_file(list, text);
    std::remove(list.c_str());
    if (!e.empty())
        return "the photographs come from Debian's " + std::string(picture_package) +
               ", which is not installed (apt-get install " + picture_package + ")";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string tail = "/skimage/data/astronaut.png";
        // The package's list names files that may have gone from the disk, hence the check that
        // the picture exists. Cutting off the file name turns ".../skimage/data/astronaut.png"
        // into ".../skimage/data".
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
            std::filesystem::exists(line)) {
            folder = line.substr(0, line.size() - std::string("/astronaut.png").size());
            return "";
        }
    }
    return std::string("the photographs of ") + picture_package + " are missing from its files (reinstall it)";
}

std::string photograph_path(const std::string &name, std::string &path)
{
    if (name.find('/') != std::string::npos) {
        if (!std::filesystem::is_regular_file(name))
            return name + ": no such picture file";
        path = name;
        return "";
    }
    std::string folder;
    if (std::string e = photograph_folder(folder); !e.empty())
        return e;
    // The empty extension comes first, so "coffee.png" is found as given, while "coffee" goes on
    // to "coffee.png".
    for (const char *ext : {"", ".png", ".jpg"}) {
        const std::string p = folder + "/" + name + ext;
        if (std::filesystem::is_regular_file(p)) {
            path = p;
            return "";
        }
    }
    return name + ": no such picture in " + folder;
}

std::string read_photograph(const std::string &path, int32_t width, int32_t height, int32_t frames, int32_t pan,
                            std::vector<picture422> &out)
{
    // Extra width the crop needs to slide over: 5 frames at a pan of 4 travel 16 pixels, so a 720
    // wide clip needs a picture at least 736 wide. The crop's x then runs from the centred margin
    // to 16 beyond it, still inside the picture.
    const int32_t travel = pan * (frames - 1);
    std::ostringstream vf;
    vf << "scale=" << width + travel << ":" << height
       << ":force_original_aspect_ratio=increase:flags=lanczos:out_color_matrix=bt601:out_range=tv,"
       << "crop=" << width << ":" << height << ":x='(iw-" << width + travel << ")/2+" << pan << "*n':y='(ih-"
       << height << ")/2',format=yuv422p";
    const std::string raw = scratch_path("photo.yuv");
    // Looping repeats the one picture so that the crop's n counts up; the frame limit is what ends
    // the run.
    const std::string e = run_program({"ffmpeg", "-nostdin", "-v", "error", "-loop", "1", "-i", path, "-vf", vf.str(),
                                       "-frames:v", std::to_string(frames), "-f", "rawvideo", "-"},
                                      raw, "ffmpeg");
    std::string bytes;
    read_whole_file(raw, bytes);
    std::remove(raw.c_str());
    if (!e.empty())
        return path + ": cannot read the picture: " + e;
    // Each chroma plane has half the width and the full height, which needs an even width: 720x480
    // gives 345600 luma and 172800 bytes per chroma plane, 691200 a frame.
    const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 2;
    // The exact size keeps the plane offsets below within the buffer; `out` is untouched until
    // this has passed.
    if (bytes.size() != (luma + 2 * chroma) * static_cast<size_t>(frames))
        return path + ": ffmpeg gave " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(frames) +
               " frames of " + std::to_string(width) + "x" + std::to_string(height);
    out.clear();
    for (int32_t k = 0; k < frames; ++k) {
        const auto *at = reinterpret_cast<const uint8_t *>(bytes.data()) + (luma + 2 * chroma) * static_cast<size_t>(k);
        picture422 p;
        p.width = width, p.height = height, p.chroma_width = width / 2;
        p.y.assign(at, at + luma);
        p.cb.assign(at + luma, at + luma + chroma);
        p.cr.assign(at + luma + chroma, at + luma + 2 * chroma);
        out.push_back(std::move(p));
    }
    return "";
}
