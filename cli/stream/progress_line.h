// The progress line of a long run on a terminal: frames done, the rate and, when the number of
// frames is known, the time left; redrawn at most four times a second and cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

struct progress_line {
    bool on = false;           // drawn at all (a terminal, and not --quiet)
    std::ostream *err = nullptr;
    std::chrono::steady_clock::time_point start, last;
    int64_t total = 0;         // frames in all; 0 when unknown
    bool drawn = false;

    // Redraws the line for `done` frames (at once with `force`).
    void update(int64_t done, bool force = false);
    // Takes the line off the terminal, so that the next message starts on a clean line.
    void clear();
};
