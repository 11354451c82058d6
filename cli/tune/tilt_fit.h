// The crosstalk a tilt of the chroma band gives, fitted to the windows of the colour without
// cross-colour (window_stats.h, tune_pass::tilt). A channel that tilts the chroma band (a tape
// deck's playback equaliser; a response that falls off on one side of the subcarrier) passes one
// sideband more than the other, which turns each colour-difference signal into a little of the
// other's rate of change, the same both ways with opposite signs and at every pair of axes: a
// correction z + K Q z with K = a (0 1; -1 0) on the V/U scale, which the settings give at any
// phase as strength0 = -a, strength1 = a. Every physical channel's crosstalk has this form, except
// where it loses a sideband outright (tune.cpp tells those apart). The fit finds a by Gauss-Newton
// rounds on the windows' c, weighted and reweighted as fit.h does; a jackknife over regions gives
// its error.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/tune/settings_map.h"
#include "cli/tune/window_stats.h"

struct tilt_fit {
    double strength = 0.0; // a, in strength units
    double se = 0.0;       // its jackknife standard error
    bool solvable = false;
    bool jackknife_ok = false;
    int rounds = 0;
};

// K of the tilt correction of strength a.
tune_matrix tilt_correction(double a);

tilt_fit fit_tilt(const std::vector<tune_window> &windows, uint32_t regions);
