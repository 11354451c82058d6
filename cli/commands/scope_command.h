// The `scope` subcommand: its options on the CLI11 app, and the run.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands/filter_options.h"
#include "cli/settings/filter_settings.h"

// What `scope` draws: frame `frame` (counting from 1) of the YUV4MPEG2 stream `input` ("-":
// standard input), as it is or filtered with `settings`, at `gain` (1 to 8), into the PNG file
// `output`.
struct scope_request {
    std::string input;
    int64_t frame = 1;
    bool filtered = false; // false: the frame as it is in the input
    filter_settings settings = default_filter_settings();
    int gain = 1;
    std::string output = "vectorscope.png";
};

// Draws the vectorscope, titled with the frame, whether it was filtered, the file's name and the
// settings it was filtered with. Returns the exit
// code (0; 1 for an unreadable, bad or mono input, a frame past the end or an unwritable output; 2
// for a frame number below 1, a gain outside 1..8 or an output not named .png).
int run_scope(const scope_request &q, std::ostream &out, std::ostream &err);


struct scope_command_values {
    scope_request request;
    std::string frame = "1", gain = "1"; // as typed
    filter_option_values settings;
};

CLI::App *add_scope_command(CLI::App &app, scope_command_values &v);
// Checks the values and draws the scope. Returns the exit code (2 for bad options).
int run_scope_command(scope_command_values &v, std::ostream &out, std::ostream &err);
