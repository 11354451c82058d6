// The `scope` subcommand: its options on the CLI11 app, and the run.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands/filter_options.h"
#include "cli/pictures/frame_scope.h"

struct scope_command_values {
    scope_request request;
    std::string frame = "1", gain = "1", stream = "0"; // as typed
    filter_option_values settings;
};

CLI::App *add_scope_command(CLI::App &app, scope_command_values &v);
// Checks the values and draws the scope. Returns the exit code: 0; 1 for an unreadable, bad or mono
// input, a frame past the end or an unwritable output; 2 for a frame number below 1, a gain outside
// 1..8, an output not named .png or no input on a terminal.
int run_scope_command(scope_command_values &v, std::ostream &out, std::ostream &err);
