// The estimator's result for people (plain text) and for programs (one JSON object).
#pragma once

#include <ostream>
#include <string>

#include "cli/tune/tune.h"

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string json_quoted(const std::string &s);
// One JSON object, without a trailing newline.
std::string tune_report_json(const tune_result &r);
void tune_report_text(const tune_result &r, std::ostream &out);

// tune_estimate with the result as the JSON object that `velmadra2 tune --json` prints.
int tune_json(const std::string &path, int frames, std::string &json, std::ostream &err);
