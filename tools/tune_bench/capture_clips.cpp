/*
 * Turns a clip's name into a pair of picture sequences, one decoded from a clean signal and one
 * from a damaged signal, and supplies lists of such names. parse_capture_recipe fills a
 * capture_recipe, which make_capture_clip carries out: clean frames are made with one extra in
 * front, either encoder works from them, and the extra is left out of the pair. Errors travel as
 * strings, "" meaning success, and the first one ends the work. The name is also the clip cache's
 * key and the default source of the noise seed, so a recipe's fields have to agree with its name.
 */
#include "tools/tune_bench/capture_clips.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/tune_bench/hacktv_capture.h"
#include "tools/tune_bench/photographs.h"
#include "tools/tune_bench/run_program.h"

namespace {

// The header text in read_cached_clip and write_cached_clip spells this height as a literal 480,
// so all three change together.
constexpr int32_t capture_height = 480;
constexpr double default_noise = 0.004;

// An empty part between two separators is kept, but one after the last separator is not: "a,,b"
// gives three parts and "a," gives one. An empty string gives no parts.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

// `text` as a whole number or decimal: true when it is one.
bool number(const std::string &text, double &value)
{
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "0.3x" fails on *end. Empty text is
    // ruled out separately because there *end is already the terminator, and isfinite turns away
    // "inf" and "nan", which strtod accepts.
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

// A number after `prefix` at the start of `term`: true when `term` is exactly that.
bool number_after(const std::string &term, const char *prefix, double &value)
{
    const std::string p = prefix;
    return term.compare(0, p.size(), p) == 0 && number(term.substr(p.size()), value);
}

// Terms are applied from left to right to a channel reset to its defaults, so a repeated term
// takes its last value: "n0.006+n0.008" leaves noise_rms at 0.008. After an error the channel
// keeps the terms read before the bad one.
std::string parse_channel(const std::string &text, ntsc_channel &c)
{
    c = ntsc_channel{};
    c.noise_rms = default_noise;
    for (const std::string &term : split(text, '+')) {
        double v = 0.0;
        // Sets nothing and undoes nothing: the default noise stays, so the damaged clip of a
        // `perfect` recipe still gets noise_rms 0.004 unless an n term changes it.
        if (term == "perfect")
            continue;
        if (term == "air")
            c.on_air = true;
        else if (term == "vhs")
            c.colour_under = true;
        else if (number_after(term, "tilt", v) && std::fabs(v) <= 1.0)
            c.tilt = v;
        else if (number_after(term, "disp", v) && std::fabs(v) <= 200.0)
            c.delay_ramp = v;
        else if (number_after(term, "n", v) && v >= 0.0 && v <= 0.1)
            c.noise_rms = v;
        else
            return "unknown channel term \"" + term + "\" (perfect, air, tiltK, dispNS, vhs or nRMS)";
    }
    return "";
}

std::string parse_decoder(const std::string &text, ntsc_decoder &d)
{
    const struct {
        const char *name;
        ntsc_decoder decoder;
    } names[] = {{"bp", ntsc_decoder::bandpass}, {"comb", ntsc_decoder::comb}, {"2d", ntsc_decoder::comb2d},
                 {"3d", ntsc_decoder::comb3d}};
    // The whole text has to match, and d is written on a match alone, so an unknown name leaves it
    // as it was.
    for (const auto &n : names)
        if (text == n.name) {
            d = n.decoder;
            return "";
        }
    return "unknown decoder \"" + text + "\" (bp, comb, 2d or 3d)";
}

std::string parse_options(const std::vector<std::string> &fields, capture_recipe &r)
{
    // Fields 0 to 4 are the fixed ones; the options after them may come in any order. The floor
    // tests refuse "f2.5" rather than cutting it to 2, and an empty field counts as an unknown
    // option.
    for (size_t k = 5; k < fields.size(); ++k) {
        double v = 0.0;
        if (number_after(fields[k], "f", v) && v >= 1 && v <= 30 && v == std::floor(v))
            r.frames = static_cast<int32_t>(v);
        else if (number_after(fields[k], "pan", v) && v >= 0 && v <= 32 && v == std::floor(v))
            r.pan = static_cast<int32_t>(v);
        else if (number_after(fields[k], "s", v) && v >= 0 && v == std::floor(v))
            r.seed = static_cast<uint64_t>(v);
        else
            return "unknown option \"" + fields[k] + "\" (fFRAMES, panPIXELS or sSEED)";
    }
    return "";
}

// Any width but 720 is taken as four times the subcarrier, which relies on parse_capture_recipe
// having refused widths outside 754 to 768.
ntsc_sampling sampling_for(int32_t width) { return width == 720 ? ntsc_13m5 : ntsc_4fsc; }

// The clean frames of the clip, one before it first (the 3D comb's frame before the first).
std::string clean_frames(const capture_recipe &r, std::vector<picture422> &frames)
{
    const int32_t count = r.frames + 1;
    frames.clear();
    if (r.picture == "bars" || r.picture == "pattern") {
        for (int32_t k = 0; k < count; ++k)
            frames.push_back(content_frame(r.picture == "bars" ? clip_content::full_bars : clip_content::pattern,
                                           r.width, capture_height, k, r.seed));
        return "";
    }
    std::string path;
    if (std::string e = photograph_path(r.picture, path); !e.empty())
        return e;
    if (std::string e = read_photograph(path, r.width, capture_height, count, r.pan, frames); !e.empty())
        return e;
    // 128 is the zero of 8-bit chroma, so filling both planes with it removes the colour and
    // leaves the luma as it was read.
    if (r.grey)
        for (picture422 &p : frames)
            std::fill(p.cb.begin(), p.cb.end(), 128), std::fill(p.cr.begin(), p.cr.end(), 128);
    return "";
}

// Through the modelled chain's own encoder.
void own_chain(const capture_recipe &r, const std::vector<picture422> &clean, clip_pair &out)
{
    ntsc_chain chain;
    chain.channel = r.channel;
    chain.decoder = r.decoder;
    chain.seed = r.seed;
    chain.sampling = sampling_for(r.width);
    // The reference's settings are derived from `chain`, so the chain has to be filled in
    // completely before this call.
    out.reference = ntsc_chain_pictures(clean, ntsc_reference_chain(chain));
    out.degraded = ntsc_chain_pictures(clean, chain);
    // The extra first frame is cut from both lists alike, which keeps reference and damaged
    // pictures paired by index.
    out.reference.erase(out.reference.begin());
    out.degraded.erase(out.degraded.begin());
}

// hacktv's frames captured and decoded, the first serving only as the 3D comb's frame before.
std::string decode_stream(const std::vector<float> &stream, const capture_recipe &r, std::vector<picture422> &out)
{
    std::vector<composite_frame> frames;
    const ntsc_sampling s = sampling_for(r.width);
    if (std::string e = capture_frames(stream, s, r.width, r.frames + 1, frames); !e.empty())
        return "cannot capture hacktv's signal: " + e;
    out.clear();
    // Starting at 1 gives each kept frame its predecessor, and the r.frames + 1 captured frames
    // leave r.frames pictures.
    for (size_t k = 1; k < frames.size(); ++k)
        out.push_back(decode_composite(frames[k], &frames[k - 1], r.decoder, s.sample_mhz));
    return "";
}

std::string hacktv_chain(const capture_recipe &r, const std::vector<picture422> &clean, const std::string &cache_dir,
                         clip_pair &out)
{
    std::vector<float> stream;
    if (std::string e = hacktv_composite(clean, sampling_for(r.width), cache_dir, stream); !e.empty())
        return e;
    if (std::string e = decode_stream(stream, r, out.reference); !e.empty())
        return e;
    // The samples are changed in place, so the reference has to be decoded before this step; the
    // other way round it would carry the channel's damage too. One encoding thus serves both
    // clips.
    transmit_stream(stream, sampling_for(r.width), r.channel, r.seed);
    return decode_stream(stream, r, out.degraded);
}

// The remainder is small enough for a double to hold exactly, so the same seed can also be written
// out as an sSEED option, which parse_options reads through a double.
uint64_t name_seed(const std::string &name) { return fnv1a(name) % 1000000007ULL; }

// Made clips are kept in the cache under their name and this version, which goes up whenever the
// encoder, the channels, the capture or the decoders give other pictures.
constexpr int capture_cache_version = 2;

std::string cached_clip_path(const std::string &cache_dir, const std::string &name)
{
    char key[48];
    // "/clips/", 16 hex digits, "-v2" and ".clip" make 31 characters, so the buffer has room for a
    // longer version number. A new version gives a new path, and files of the old one are no
    // longer read.
    std::snprintf(key, sizeof key, "/clips/%016llx-v%d.clip", static_cast<unsigned long long>(fnv1a(name)),
                  capture_cache_version);
    return cache_dir + key;
}

// A clip pair as its name, a line "W H FRAMES" and the planes of every reference frame, then of
// every damaged one.
bool read_cached_clip(const std::string &path, const capture_recipe &r, clip_pair &out)
{
    std::string bytes;
    if (!read_whole_file(path, bytes))
        return false;
    // The path holds just a hash of the name, so the name itself is compared here to tell apart
    // two clips whose hashes collide. The text must match what write_cached_clip puts out, byte
    // for byte.
    const std::string head = r.name + "\n" + std::to_string(r.width) + " 480 " + std::to_string(r.frames) + "\n";
    // Each 4:2:2 chroma plane has half the width and the full height. At 720 wide the luma is
    // 345600 bytes, each chroma plane 172800 and a frame 691200, so two clips of 4 frames take
    // 5529600 bytes after the header.
    const size_t luma = static_cast<size_t>(r.width) * capture_height, chroma = luma / 2;
    const size_t frame = luma + 2 * chroma;
    // The exact size is checked before any picture is built, so a file cut short is a miss that
    // leaves `out` untouched, and the copies below stay inside `bytes`.
    if (bytes.compare(0, head.size(), head) != 0 || bytes.size() != head.size() + 2 * frame * r.frames)
        return false;
    const auto *at = reinterpret_cast<const uint8_t *>(bytes.data()) + head.size();
    for (std::vector<picture422> *clip : {&out.reference, &out.degraded})
        for (int32_t k = 0; k < r.frames; ++k, at += frame) {
            picture422 p;
            p.width = r.width, p.height = capture_height, p.chroma_width = r.width / 2;
            p.y.assign(at, at + luma);
            p.cb.assign(at + luma, at + luma + chroma);
            p.cr.assign(at + luma + chroma, at + frame);
            // Pictures are appended, so the caller has to pass an empty pair.
            clip->push_back(std::move(p));
        }
    return true;
}

void write_cached_clip(const std::string &path, const capture_recipe &r, const clip_pair &c)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The data goes to a ".part" file that is renamed once complete, so a half-written clip does
    // not appear under the name read_cached_clip opens.
    std::ofstream out(path + ".part", std::ios::binary);
    out << r.name << "\n" << r.width << " 480 " << r.frames << "\n";
    // The order of clips, frames and planes is the one read_cached_clip steps through; the file
    // has no markers between them.
    for (const std::vector<picture422> *clip : {&c.reference, &c.degraded})
        for (const picture422 &p : *clip)
            for (const std::vector<uint8_t> *plane : {&p.y, &p.cb, &p.cr})
                out.write(reinterpret_cast<const char *>(plane->data()), static_cast<std::streamsize>(plane->size()));
    // Closing flushes the last buffered bytes, so a failure there still shows in the stream's
    // state before the rename is decided.
    out.close();
    if (out)
        std::filesystem::rename(path + ".part", path);
}

std::string make_uncached(const capture_recipe &r, const std::string &cache_dir, clip_pair &out)
{
    std::vector<picture422> clean;
    if (std::string e = clean_frames(r, clean); !e.empty())
        return e;
    // The modelled chain reports no errors and keeps no samples of its own, so cache_dir matters
    // to the hacktv path alone.
    if (r.encoder == capture_encoder::own) {
        own_chain(r, clean, out);
        return "";
    }
    return hacktv_chain(r, clean, cache_dir, out);
}

} // namespace

// Commas have no escape, so a picture's path cannot contain one. After an error `r` holds whatever
// was read up to that point and should not be used.
std::string parse_capture_recipe(const std::string &name, capture_recipe &r)
{
    r = capture_recipe{};
    r.name = name;
    // Set before the options are read, so that an sSEED option can replace it.
    r.seed = name_seed(name);
    const std::vector<std::string> f = split(name, ',');
    if (f.size() < 5)
        return "\"" + name + "\": a clip is PICTURE,ENCODER,WIDTH,CHANNEL,DECODER[,OPTIONS]";
    r.picture = f[0];
    // rfind at position 0 tests just the start of the text. "grey:coffee" becomes picture "coffee"
    // with grey set, and a bare "grey:" leaves an empty picture for the next check to refuse.
    if (r.picture.rfind("grey:", 0) == 0)
        r.grey = true, r.picture = r.picture.substr(5);
    if (r.picture.empty())
        return "\"" + name + "\": no picture";
    if (f[1] != "hacktv" && f[1] != "own")
        return "\"" + name + "\": unknown encoder \"" + f[1] + "\" (hacktv or own)";
    r.encoder = f[1] == "own" ? capture_encoder::own : capture_encoder::hacktv;
    double w = 0.0;
    // The width must be even because a chroma plane is half as wide as the luma. 755 fails as odd,
    // 730 as out of range.
    if (!number(f[2], w) || w != std::floor(w) || static_cast<int64_t>(w) % 2 ||
        !(w == 720 || (w >= 754 && w <= 768)))
        return "\"" + name + "\": the width is 720 (13.5 MHz) or an even 754 to 768 (four times the subcarrier)";
    r.width = static_cast<int32_t>(w);
    std::string e = parse_channel(f[3], r.channel);
    // Each parser runs just when the ones before it found nothing wrong, so the message names the
    // first error.
    if (e.empty())
        e = parse_decoder(f[4], r.decoder);
    if (e.empty())
        e = parse_options(f, r);
    return e.empty() ? "" : "\"" + name + "\": " + e;
}

std::string make_capture_clip(const capture_recipe &r, const std::string &cache_dir, clip_pair &out)
{
    out = clip_pair{};
    // A picture file of the user's may change under its name: those clips are made afresh.
    const bool cacheable = !cache_dir.empty() && r.picture.find('/') == std::string::npos;
    const std::string cached = cacheable ? cached_clip_path(cache_dir, r.name) : "";
    if (cacheable && read_cached_clip(cached, r, out))
        return "";
    out = clip_pair{};
    if (std::string e = make_uncached(r, cache_dir, out); !e.empty())
        return e;
    // Reached after success alone, so a clip that could not be made is not stored.
    if (cacheable)
        write_cached_clip(cached, r, out);
    return "";
}

std::string capture_group(const capture_recipe &r)
{
    // The band-pass and 1H comb decoders share one group. Below, grey is tested before the
    // picture's name, so a grey coffee clip decoded with 2d gives "grey, 2D comb".
    const char *decoder = r.decoder == ntsc_decoder::comb2d   ? "2D comb"
                          : r.decoder == ntsc_decoder::comb3d ? "3D comb"
                                                              : "band-pass, 1H comb";
    const char *picture = r.grey ? "grey" : r.picture == "bars" || r.picture == "pattern" ? "synthetic" : "photograph";
    return std::string(picture) + ", " + decoder;
}

std::vector<std::string> capture_bench_names()
{
    // None of these names has options, so the clips take 4 frames, a pan of 3 and a seed from the
    // name. Editing a name therefore changes its noise and its cache file as well.
    return {
        // Photographs through hacktv and the adaptive combs at 4 x fsc, colour bars, the test pattern
        // and a grey photograph beside them.
        "motorcycle_left,hacktv,758,tilt0.3,2d",
        "coffee,hacktv,758,tilt-0.3,2d",
        "astronaut,hacktv,758,air,2d",
        "bars,hacktv,758,air,bp",
        "chelsea,hacktv,758,vhs+tilt-0.5+n0.006,2d",
        "motorcycle_left,hacktv,758,vhs+tilt0.4+n0.006,3d",
        "pattern,hacktv,758,tilt0.25,3d",
        "rocket,hacktv,758,air+tilt-0.2,2d",
        "coffee,hacktv,758,disp60,2d",
        "astronaut,hacktv,758,perfect,2d",
        "bars,hacktv,758,perfect,bp",
        "grey:motorcycle_left,hacktv,758,tilt0.3,2d",
        // At 13.5 MHz and 768 wide, every decoder.
        "astronaut,hacktv,720,tilt0.3,3d",
        "chelsea,hacktv,720,tilt-0.3,bp",
        "rocket,hacktv,720,perfect,3d",
        "coffee,hacktv,720,air,comb",
        "motorcycle_left,hacktv,720,perfect,bp",
        "astronaut,hacktv,768,vhs+n0.006,2d",
        "pattern,hacktv,720,air,2d",
        "bars,hacktv,720,tilt-0.3,2d",
        "motorcycle_left,hacktv,720,air+tilt0.2,3d",
        "rocket,hacktv,768,tilt0.35,comb",
        "grey:coffee,hacktv,720,perfect,2d",
        // The chain's own encoder on the same pictures.
        "chelsea,own,720,tilt0.3,2d",
        "rocket,own,758,tilt-0.25,3d",
        "motorcycle_left,own,720,air,bp",
        "coffee,own,768,perfect,2d",
        "astronaut,own,720,vhs+tilt0.3+n0.006,comb",
        "grey:astronaut,own,758,air,3d",
        "pattern,own,720,tilt0.3,bp",
    };
}

std::vector<std::string> capture_holdout_names()
{
    // hubble_deep_field and retina do not occur in the bench's list; the other pictures do, but
    // under different recipes here.
    return {
        "hubble_deep_field,hacktv,758,tilt0.25,2d",
        "retina,hacktv,720,tilt-0.35,3d",
        "hubble_deep_field,hacktv,720,perfect,2d",
        "retina,hacktv,758,air,2d",
        "hubble_deep_field,own,768,vhs+tilt0.3+n0.006,2d",
        "retina,own,720,air+tilt0.15,bp",
        "grey:hubble_deep_field,hacktv,758,tilt-0.3,2d",
        "bars,hacktv,768,tilt0.2,3d",
        "pattern,hacktv,758,perfect,2d",
        "coffee,hacktv,764,tilt0.4,3d,pan2",
        "chelsea,hacktv,758,air+tilt-0.15,2d,pan5",
        "astronaut,hacktv,720,disp40,2d,pan1",
        "motorcycle_left,own,758,vhs+tilt-0.3+n0.007,2d",
        "rocket,hacktv,758,perfect,2d,pan4",
    };
}

std::vector<std::string> capture_random_names(int32_t count, uint64_t seed, const std::vector<std::string> &pictures)
{
    const std::vector<std::string> pool = pictures.empty() ? std::vector<std::string>{"motorcycle_right", "ihc"} : pictures;
    // Listing 2d and 3d twice gives each about a third of the clips, and bp and comb about a sixth
    // each.
    static const char *decoders[] = {"bp", "comb", "2d", "3d", "2d", "3d"};
    uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 1;
    auto pick = [&](double from, double to) {
        // One linear congruential state feeds all the draws, so adding or removing a draw changes
        // the ones that follow it.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper 53 bits times 2^-53 give a fraction from 0 up to but not including 1, so
        // pick(0, size) cut to a whole number is a valid index.
        return from + (to - from) * static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    };
    std::vector<std::string> names;
    for (int32_t k = 0; k < count; ++k) {
        std::string picture = pool[static_cast<size_t>(pick(0, static_cast<double>(pool.size())))];
        if (pick(0, 1) < 0.1)
            picture = "grey:" + picture;
        const bool own = pick(0, 1) < 0.3;
        // The cut draw is 0 to 7, which gives the even widths 754 to 768 that parse_capture_recipe
        // accepts.
        const int32_t width = pick(0, 1) < 0.4 ? 720 : 754 + 2 * static_cast<int32_t>(pick(0, 7.999));
        std::string channel;
        const bool vhs = pick(0, 1) < 0.25;
        if (vhs)
            channel += "vhs+";
        // Drawn just when vhs was not, so the two terms do not meet in one name.
        if (!vhs && pick(0, 1) < 0.3)
            channel += "air+";
        if (pick(0, 1) < 0.85) {
            // Either sign, with a size of at least 0.1, so a tilt term is not close to zero.
            const double tilt = pick(0.1, 0.5) * (pick(0, 1) < 0.5 ? -1.0 : 1.0);
            char t[24];
            std::snprintf(t, sizeof t, "tilt%.2f+", tilt);
            channel += t;
        }
        if (pick(0, 1) < 0.15)
            channel += "disp" + std::to_string(static_cast<int32_t>(pick(10, 70))) + "+";
        char n[24];
        // At most 0.007 * 1.5 = 0.0105, well under the 0.1 that parse_channel allows. This term is
        // always added, and last, so the '+' ending each earlier term has something to join.
        std::snprintf(n, sizeof n, "n%.4f", pick(0.002, 0.007) * (vhs ? 1.5 : 1.0));
        channel += n;
        // The seed k + 1 differs from clip to clip, so the names stay distinct even when all the
        // other draws agree.
        names.push_back(picture + (own ? ",own," : ",hacktv,") + std::to_string(width) + "," + channel + "," +
                        decoders[static_cast<size_t>(pick(0, 5.999))] + ",pan" +
                        std::to_string(static_cast<int32_t>(pick(1, 5.999))) + ",s" + std::to_string(k + 1));
    }
    return names;
}
