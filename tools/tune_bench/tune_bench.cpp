// The settings estimator's bench: for every clip, the estimator's suggestion against the best
// settings a grid search finds with the clean reference in hand (grid_search.h).
//
//   velmadra2_tune_bench [SET...] [--clip NAME]... [--random N [--seed S] [--picture P]...]
//                        [--against FILE] [--store FILE] [--only TEXT] [--write DIR]
//                        [--cache DIR | --no-cache] [--jobs N]
//
// The sets: (none given) clips with the filter's own kind of crosstalk; --chain, clips made by the
// modelled NTSC chain; --holdout, chain clips with other parameters, kept apart from the
// estimator's development; --all, the first two; --real, clips closer to a real capture
// (photographs through hacktv and capture-card decoders, capture_clips.h); --real-holdout, more of
// those with other pictures and parameters, never tuned on. --clip NAME adds any clip of that kind
// by its name; --random N adds N of them drawn from pictures no set uses (or the --picture files)
// and parameters anywhere in their ranges, for a check out of sample.
//
// --against FILE takes the best settings from a file that --store wrote instead of searching for
// them (quick, for trying changes to the estimator); --store FILE writes them. --only TEXT keeps
// the clips whose names contain TEXT. --write DIR only writes the clips (DIR/NAME.y4m and the clean
// DIR/NAME.reference.y4m). hacktv's samples are kept in --cache DIR (by default
// $XDG_CACHE_HOME/velmadra2-tune-bench or ~/.cache/velmadra2-tune-bench). --jobs N searches the
// grid on N threads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/tune/tune.h"
#include "tools/tune_bench/capture_clips.h"
#include "tools/tune_bench/grid_search.h"
#include "tools/tune_bench/run_program.h"

namespace {

struct bench_options {
    std::string store, only, write_dir, against, cache_dir;
    bool old_clips = true, chain_clips = false, holdout_clips = false, real_clips = false, real_holdout = false;
    std::vector<std::string> names, pictures;
    int32_t random = 0, jobs = 1;
    uint64_t seed = 1;
};

struct bench_clip {
    std::string name, set, group;
    bool gain_exempt = false; // judged on "never worse than unfiltered" alone (no colour of its own to correct)
    std::function<std::string(clip_pair &)> make;
};

struct clip_score {
    const bench_clip *clip = nullptr;
    tune_result r, prototype;
    double tuned = 0, tuned_prototype = 0, unfiltered = 0, make_seconds = 0, tune_seconds = 0;
    grid_result g;
    bool both_411_known = false;
};

std::string default_cache()
{
    const char *xdg = std::getenv("XDG_CACHE_HOME"), *home = std::getenv("HOME");
    if (xdg && *xdg)
        return std::string(xdg) + "/velmadra2-tune-bench";
    return home && *home ? std::string(home) + "/.cache/velmadra2-tune-bench" : "";
}

constexpr const char *usage =
    "usage: velmadra2_tune_bench [--chain | --all | --holdout | --real | --real-holdout]... [--clip NAME]...\n"
    "         [--random N [--seed S] [--picture FILE]...] [--against FILE] [--store FILE] [--only TEXT]\n"
    "         [--write DIR] [--cache DIR | --no-cache] [--jobs N]\n";

// A whole number from `text` within [low, high]; false when it is not one.
bool whole_number(const char *text, long low, long high, long &v)
{
    char *end = nullptr;
    v = std::strtol(text, &end, 10);
    return *text && !*end && v >= low && v <= high;
}

// Reads the options; 0, or the exit code (2) after saying what is wrong.
int parse_options(int argc, char **argv, bench_options &o)
{
    o.cache_dir = default_cache();
    bool any_set = false, all = false;
    std::map<std::string, std::string *> texts = {{"--against", &o.against}, {"--store", &o.store},
                                                  {"--only", &o.only},       {"--write", &o.write_dir},
                                                  {"--cache", &o.cache_dir}};
    std::map<std::string, bool *> sets = {{"--chain", &o.chain_clips},
                                          {"--holdout", &o.holdout_clips},
                                          {"--real", &o.real_clips},
                                          {"--real-holdout", &o.real_holdout}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        long v = 0;
        if (sets.count(a)) {
            *sets[a] = any_set = true;
        } else if (a == "--all") {
            o.chain_clips = any_set = all = true;
        } else if (a == "--no-cache") {
            o.cache_dir.clear();
        } else if (has_value && texts.count(a)) {
            *texts[a] = argv[++i];
        } else if (has_value && a == "--clip") {
            o.names.push_back(argv[++i]);
            any_set = true;
        } else if (has_value && a == "--picture") {
            o.pictures.push_back(argv[++i]);
        } else if (has_value && (a == "--random" || a == "--seed" || a == "--jobs")) {
            if (!whole_number(argv[++i], a == "--seed" ? 0 : 1, a == "--jobs" ? 64 : 1000000, v)) {
                std::fprintf(stderr, "velmadra2_tune_bench: %s takes a whole number, not \"%s\"\n", a.c_str(), argv[i]);
                return 2;
            }
            if (a == "--random")
                o.random = static_cast<int32_t>(v), any_set = true;
            else if (a == "--seed")
                o.seed = static_cast<uint64_t>(v);
            else
                o.jobs = static_cast<int32_t>(v);
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    o.old_clips = !any_set || all;
    return 0;
}

void add_recipes(std::vector<bench_clip> &clips, const std::vector<clip_recipe> &recipes, const std::string &set)
{
    for (const clip_recipe &r : recipes) {
        const bool exempt = r.content == clip_content::grey || r.content == clip_content::fractal;
        clips.push_back({r.name, set, set, exempt, [r](clip_pair &c) {
                             c = make_clip(r);
                             return std::string();
                         }});
    }
}

// The clips closer to a real capture; 0, or 2 after saying which name is wrong.
int add_captures(std::vector<bench_clip> &clips, const std::vector<std::string> &names, const std::string &set,
                 const std::string &cache_dir)
{
    for (const std::string &name : names) {
        capture_recipe r;
        if (std::string e = parse_capture_recipe(name, r); !e.empty()) {
            std::fprintf(stderr, "velmadra2_tune_bench: %s\n", e.c_str());
            return 2;
        }
        clips.push_back({name, set, set + ": " + capture_group(r), r.grey, [r, cache_dir](clip_pair &c) {
                             return make_capture_clip(r, cache_dir, c);
                         }});
    }
    return 0;
}

int list_clips(const bench_options &o, std::vector<bench_clip> &clips)
{
    if (o.old_clips)
        add_recipes(clips, bench_clips(), "filter's own crosstalk");
    if (o.chain_clips)
        add_recipes(clips, chain_bench_clips(), "chain");
    if (o.holdout_clips)
        add_recipes(clips, chain_holdout_clips(), "chain hold-out");
    int e = 0;
    if (o.real_clips)
        e = add_captures(clips, capture_bench_names(), "real", o.cache_dir);
    if (!e && o.real_holdout)
        e = add_captures(clips, capture_holdout_names(), "real hold-out", o.cache_dir);
    if (!e)
        e = add_captures(clips, o.names, "named", o.cache_dir);
    if (!e && o.random > 0)
        e = add_captures(clips, capture_random_names(o.random, o.seed, o.pictures), "random", o.cache_dir);
    if (!o.only.empty())
        std::erase_if(clips, [&](const bench_clip &c) { return c.name.find(o.only) == std::string::npos; });
    return e;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Tunes, filters and scores one clip against the stored or searched best settings; 0, or 1 after
// saying what went wrong.
int score_clip(const clip_pair &c, const std::string &temp, const std::map<std::string, stored_best> &stored,
               int32_t jobs, clip_score &s)
{
    if (std::string e = write_clip(temp, c.degraded); !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (tune_estimate(temp, 16, s.r, std::cerr) != 0 ||
        tune_estimate(temp, 16, s.prototype, std::cerr, tune_statistic::difference) != 0)
        return 1;
    s.tune_seconds = seconds_since(t0) / 2;
    s.tuned = chroma_psnr(c.reference, filter_pictures(c.degraded, s.r.suggestion));
    s.tuned_prototype = chroma_psnr(c.reference, filter_pictures(c.degraded, s.prototype.suggestion));
    s.unfiltered = chroma_psnr(c.reference, c.degraded);
    if (const auto found = stored.find(s.clip->name); found != stored.end()) {
        const stored_best &b = found->second;
        s.g.best = b.best, s.g.best_psnr = b.best_psnr;
        s.g.best_psnr_411[0] = b.best_psnr_411[0], s.g.best_psnr_411[1] = b.best_psnr_411[1];
        s.both_411_known = !std::isnan(b.best_psnr_411[0]);
    } else {
        s.g = grid_search(c,
                          {s.r.suggestion, s.prototype.suggestion, bench_settings(0, 0, 0, 0, 0),
                           bench_settings(0, 0, 0, 0, 1)},
                          jobs);
        s.both_411_known = true;
    }
    return 0;
}

std::string settings_text(const filter_settings &s)
{
    char t[64];
    std::snprintf(t, sizeof t, "%d %d %d n%d 411=%d", s.track[track_phase], s.track[track_strength0],
                  s.track[track_strength1], s.track[track_noise], s.check[check_mode_411]);
    return t;
}

void print_score(const clip_score &s, int width)
{
    const filter_settings &b = s.g.best;
    std::printf("%-*s %-10s %-26s %7.2f %7.2f %7.2f %6.2f | %-10s %6.2f  (best %s; %.1fs, tune %.2fs)", width,
                s.clip->name.c_str(), tune_status_name(s.r.status), settings_text(s.r.suggestion).c_str(), s.tuned,
                s.g.best_psnr, s.unfiltered, s.g.best_psnr - s.tuned, tune_status_name(s.prototype.status),
                s.g.best_psnr - s.tuned_prototype, settings_text(b).c_str(), s.make_seconds, s.tune_seconds);
    std::printf("\n");
    std::fflush(stdout);
}

void store_score(std::FILE *out, const clip_score &s)
{
    const filter_settings &b = s.g.best;
    std::fprintf(out, "%s %d %d %d %d %d %.3f %.3f %s %.3f %.3f %.3f\n", s.clip->name.c_str(), b.track[track_phase],
                 b.track[track_strength0], b.track[track_strength1], b.track[track_noise], b.check[check_mode_411],
                 s.g.best_psnr, s.unfiltered, tune_status_name(s.r.status), s.tuned, s.g.best_psnr_411[0],
                 s.g.best_psnr_411[1]);
    std::fflush(out);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The figures of the whole run, as the bench has always printed them.
void print_totals(const std::vector<clip_score> &scores)
{
    std::vector<double> gaps, gaps_prototype, gaps_worth;
    double worst_correct = 0.0, worst_correct_prototype = 0.0, worst_gap_worth = 0.0, worst_loss = -1e9;
    std::string worst_name = "-", worst_name_prototype = "-", worst_gap_name = "-", worst_loss_name;
    int correct = 0, correct_prototype = 0;
    for (const clip_score &s : scores) {
        const double gap = s.g.best_psnr - s.tuned, gap_prototype = s.g.best_psnr - s.tuned_prototype;
        gaps.push_back(gap);
        gaps_prototype.push_back(gap_prototype);
        if (s.g.best_psnr - s.unfiltered >= 1.0) {
            gaps_worth.push_back(gap);
            if (gap > worst_gap_worth)
                worst_gap_worth = gap, worst_gap_name = s.clip->name;
        }
        if (s.unfiltered - s.tuned > worst_loss)
            worst_loss = s.unfiltered - s.tuned, worst_loss_name = s.clip->name;
        if (s.r.status == tune_status::correct && gap > worst_correct)
            worst_correct = gap, worst_name = s.clip->name;
        if (s.prototype.status == tune_status::correct && gap_prototype > worst_correct_prototype)
            worst_correct_prototype = gap_prototype, worst_name_prototype = s.clip->name;
        correct += s.r.status == tune_status::correct;
        correct_prototype += s.prototype.status == tune_status::correct;
    }
    std::printf("\n%zu clips, level statistic (default): median %.2f dB below the best settings; %d \"correct\", the "
                "worst %.2f dB below (%s)\n",
                gaps.size(), median(gaps), correct, worst_correct, worst_name.c_str());
    std::printf("%zu clips where the best settings gain 1 dB or more: median %.2f dB below the best, the worst %.2f "
                "(%s)\nthe largest loss against the unfiltered clip: %.2f dB (%s)\n",
                gaps_worth.size(), median(gaps_worth), worst_gap_worth, worst_gap_name.c_str(), worst_loss,
                worst_loss_name.c_str());
    std::printf("%zu clips, difference statistic (prototype): median %.2f dB below the best settings; %d \"correct\", "
                "the worst %.2f dB below (%s)\n",
                gaps.size(), median(gaps_prototype), correct_prototype, worst_correct_prototype,
                worst_name_prototype.c_str());
}

// The figures of one group of clips against the rules a suggestion is held to: never more than
// 0.1 dB below the unfiltered clip; where the best settings gain 1 dB or more (grey pictures and
// the fractal apart), close to them; "411" as in the best settings where on and off differ by more
// than 0.1 dB.
struct group_figures {
    int32_t clips = 0, worse = 0, false_correct = 0, declined = 0, wrong_411 = 0, judged_411 = 0;
    std::vector<double> gaps, gain_gaps;
    double worst_gain_gap = 0.0, worst_loss = 0.0;
};

void add_to_group(group_figures &f, const clip_score &s)
{
    const double gap = s.g.best_psnr - s.tuned, gain = s.g.best_psnr - s.unfiltered, loss = s.unfiltered - s.tuned;
    const bool correct = s.r.status == tune_status::correct;
    ++f.clips;
    f.gaps.push_back(gap);
    f.worse += loss > 0.1;
    f.worst_loss = std::max(f.worst_loss, loss);
    f.false_correct += correct && gain < 0.1;
    if (gain >= 1.0 && !s.clip->gain_exempt) {
        f.gain_gaps.push_back(gap);
        f.worst_gain_gap = std::max(f.worst_gain_gap, gap);
        f.declined += !correct;
    }
    if (s.both_411_known && std::fabs(s.g.best_psnr_411[1] - s.g.best_psnr_411[0]) > 0.1) {
        ++f.judged_411;
        f.wrong_411 += s.r.suggestion.check[check_mode_411] != (s.g.best_psnr_411[1] > s.g.best_psnr_411[0] ? 1 : 0);
    }
}

void print_groups(const std::vector<clip_score> &scores)
{
    std::vector<std::string> order;
    std::map<std::string, group_figures> groups;
    for (const clip_score &s : scores)
        for (const std::string &label : {s.clip->set, s.clip->group}) {
            if (!groups.count(label))
                order.push_back(label);
            add_to_group(groups[label], s);
            if (label == s.clip->group)
                break;
        }
    const char *heads = "%-50s %5s %6s | %6s %6s %6s | %6s %6s | %7s %8s | %s\n";
    std::printf("\n");
    std::printf(heads, "group", "clips", "median", "gain", "median", "worst", "worse", "most", "correct", "declined",
                "411 wrong");
    std::printf(heads, "", "", "gap", ">=1dB", "gap", "gap", ">0.1dB", "lost", "on none", "a gain", "(of judged)");
    for (const std::string &label : order) {
        const group_figures &f = groups[label];
        std::printf("%-50s %5d %6.2f | %6zu %6.2f %6.2f | %6d %6.2f | %7d %8d | %d of %d\n", label.c_str(), f.clips,
                    median(f.gaps), f.gain_gaps.size(), median(f.gain_gaps), f.worst_gain_gap, f.worse, f.worst_loss,
                    f.false_correct, f.declined, f.wrong_411, f.judged_411);
    }
}

// Writes one clip's damaged and clean pictures into `dir`; "" or what went wrong.
std::string write_pair(const std::string &dir, const std::string &name, const clip_pair &c)
{
    std::string file = name; // a picture's path in the name: its folders as '_'
    std::replace(file.begin(), file.end(), '/', '_');
    std::error_code ignored; // a folder that cannot be made shows as a file that cannot be created
    std::filesystem::create_directories(dir, ignored);
    std::string e = write_clip(dir + "/" + file + ".y4m", c.degraded);
    return e.empty() ? write_clip(dir + "/" + file + ".reference.y4m", c.reference) : e;
}

// Makes, scores and prints every clip (or only writes them with --write); 0, or 1 when one went
// wrong (said on standard error).
int run_clips(const bench_options &o, const std::vector<bench_clip> &clips,
              const std::map<std::string, stored_best> &stored, std::FILE *out, std::vector<clip_score> &scores)
{
    int width = 30;
    for (const bench_clip &c : clips)
        width = std::max(width, static_cast<int>(c.name.size()));
    if (o.write_dir.empty())
        std::printf("%-*s %-10s %-26s %7s %7s %7s %6s | %-17s\n", width, "clip", "status", "suggested", "tune", "best",
                    "unfilt", "gap", "difference: status, gap");
    const std::string temp = scratch_path("clip.y4m");
    int code = 0;
    for (const bench_clip &clip : clips) {
        clip_pair c;
        const auto t0 = std::chrono::steady_clock::now();
        std::string e = clip.make(c);
        if (e.empty() && !o.write_dir.empty())
            e = write_pair(o.write_dir, clip.name, c);
        if (!e.empty()) {
            std::fprintf(stderr, "velmadra2_tune_bench: %s: %s\n", clip.name.c_str(), e.c_str());
            code = 1;
            break;
        }
        if (!o.write_dir.empty())
            continue;
        clip_score s;
        s.clip = &clip;
        s.make_seconds = seconds_since(t0);
        if ((code = score_clip(c, temp, stored, o.jobs, s)) != 0)
            break;
        print_score(s, width);
        if (out)
            store_score(out, s);
        scores.push_back(std::move(s));
    }
    std::remove(temp.c_str());
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    bench_options o;
    if (const int e = parse_options(argc, argv, o))
        return e;
    std::vector<bench_clip> clips;
    if (const int e = list_clips(o, clips))
        return e;
    const std::map<std::string, stored_best> stored =
        o.against.empty() ? std::map<std::string, stored_best>{} : read_stored_best(o.against);
    if (!o.against.empty() && stored.empty()) {
        std::fprintf(stderr, "%s: no stored best settings\n", o.against.c_str());
        return 1;
    }
    std::FILE *out = o.store.empty() ? nullptr : std::fopen(o.store.c_str(), "w");
    if (!o.store.empty() && !out) {
        std::perror(o.store.c_str());
        return 1;
    }
    if (out)
        std::fprintf(out, "# clip phase strength0 strength1 noise 411 best_psnr unfiltered_psnr tune_status tune_psnr "
                          "best_psnr_411_off best_psnr_411_on\n");
    std::vector<clip_score> scores;
    const int code = run_clips(o, clips, stored, out, scores);
    if (out)
        std::fclose(out);
    if (!scores.empty()) {
        print_totals(scores);
        print_groups(scores);
    }
    return code;
}
