// The crosstalk correction K (a 2x2 matrix on the (Cr, Cb) column: the filter's linear part is
// z + K Q z) and the plug-in's phase / strength0 / strength1; whether "411" pays from the noise measured.
#pragma once

#include <cstdint>

struct tune_matrix {
    double m[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
};

struct tune_angles {
    double phase = 0.0;     // degrees, in (-90, 90]
    double strength0 = 0.0; // slider units (128 = a whole copy)
    double strength1 = 0.0;
};

// K of the filter at these settings, from its own rotation entries.
tune_matrix correction_from_settings(double strength0, double strength1, int32_t phase, bool uv);
// The traceless part of K as settings: the form with |strength0| >= |strength1| and the phase in
// (-90, 90]. With "UV" on, K is first taken to the V/U scale the rotation works on.
tune_angles settings_from_correction(const tune_matrix &k, bool uv);
// The same settings in the other form (phase + 90, strengths swapped and negated) when its phase
// lies nearer `phase`: keeps jackknife replicates on one branch.
tune_angles nearest_form(const tune_angles &a, double phase);
// Signed difference of two phases on the 180-degree circle, in [-90, 90).
double phase_difference(double a, double b);

// K as the filter's cross terms at a given phase: c[i][j] for the working axes (row 0 the Cr-side
// line), so that strength0 = 128 c[1][0] and strength1 = 128 c[0][1]; c[0][0] and c[1][1] are the
// part of K that the settings at that phase cannot express.
void cross_terms_at(const tune_matrix &k, int32_t phase, bool uv, double c[2][2]);

// Cr -> V and Cb -> U proportions: the rotation's entries at phase 0 with "UV" on.
void uv_scale(double &kv, double &ku);

// What "411" is judged on: what the half-band low-pass removes (mean square per sample) and two
// estimates of what noise explains there, the frames' own median and the pairs' flat places
// (pair_known false when the pairs gave too few of them), with the floor of rounding to the code
// values.
struct noise_411_evidence {
    double removed = 0.0;
    double frame_noise = 0.0;
    double pair_noise = 0.0;
    bool pair_known = false;
    double rounding = 0.0;
};
enum class verdict_411 {
    on,      // what it removes is noise
    detail,  // it would remove more than noise explains
    unclear, // the two estimates of the noise part
};
// Whether "411" pays: what it removes is within a margin of the noise, and where both estimates are
// known they agree; where they part, one of them has taken the picture's own detail for noise and
// "411" stays off, since it blurs that detail when wrong and gains little when right.
verdict_411 suggest_411(const noise_411_evidence &e);
