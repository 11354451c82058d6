// The `tune` subcommand: its options and its run.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

struct tune_command_values {
    std::string input;
    std::string stream = "0"; // --stream, as typed
    std::string frames = "16";
    bool json = false;
    std::string method = "level";
};

CLI::App *add_tune_command(CLI::App &app, tune_command_values &v);
// Returns the exit code: 0 for every status, 1 for input it cannot use, 2 for bad options.
int run_tune_command(const tune_command_values &v, std::ostream &out, std::ostream &err);
