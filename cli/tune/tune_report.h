// The estimator's result for people (plain text) and for programs (one JSON object).
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/tune/tune.h"

// The estimator's result as the object `velmadra2 tune --json` prints (keys in a fixed order).
nlohmann::ordered_json tune_report_object(const tune_result &r);
// That object as one line of JSON, without a trailing newline.
std::string tune_report_json(const tune_result &r);
// JSON text of `j` (indent -1: one line), with bytes that are not UTF-8 replaced rather than refused.
std::string json_text(const nlohmann::ordered_json &j, int indent);
// A number rounded to `digits` decimals, or null when it is not finite.
nlohmann::ordered_json json_rounded(double v, int digits);
void tune_report_text(const tune_result &r, std::ostream &out);

// tune_estimate with the result as the JSON object that `velmadra2 tune --json` prints.
int tune_json(const std::string &path, int frames, std::string &json, std::ostream &err);
