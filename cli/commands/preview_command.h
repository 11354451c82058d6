// The `preview` subcommand: its options on the CLI11 app, and the run.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

struct preview_command_values {
    std::string input;
    std::string stream = "0"; // --stream, as typed
    std::string port = "0";
    bool no_open = false;
};

// Adds `preview` to `app`, its values going to `v`.
CLI::App *add_preview_command(CLI::App &app, preview_command_values &v);

// Checks the values, indexes the input and serves it until Ctrl-C. Returns the exit code.
int run_preview_command(const preview_command_values &v, std::ostream &out, std::ostream &err);
