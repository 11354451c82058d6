// The estimator of `velmadra2 tune`, callable from other commands.
#pragma once

#include <ostream>
#include <string>

// Runs the estimator on up to `frames` frames of the YUV4MPEG2 file `path`. Returns 0 with `json`
// set to exactly what `velmadra2 tune --json` prints, or 1 with a message on `err`.
int tune_json(const std::string &path, int frames, std::string &json, std::ostream &err);
