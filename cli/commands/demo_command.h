// The `demo` subcommand: its option on the CLI11 app, and the run.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

struct demo_command_values {
    std::string out = "velmadra2-demo";
};

CLI::App *add_demo_command(CLI::App &app, demo_command_values &v);
// Makes the demo's files in the folder; `program` is how the command was invoked (for the printed
// command line). Returns the exit code.
int run_demo_command(const demo_command_values &v, const std::string &program, std::ostream &out, std::ostream &err);
