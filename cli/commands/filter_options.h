// The filter's command-line options on a CLI11 App: the host's sliders and check boxes, threads,
// the packed form (--cpu), quiet, and the INPUT and OUTPUT positionals. Values are taken as text and checked here, so that
// every refusal names the option, its range and the value given.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/stream/filter_stream.h"
#include "cli/settings/setting_descriptors.h"
#include "cli/settings/settings_text.h"

struct filter_option_values {
    std::string track[track_count]; // as typed; "" = the table's default
    bool check[check_count] = {true, true, true};
    std::string threads;            // "" = every core
    std::string cpu;                // "" = the widest form this CPU runs
    std::string stream = "0";       // --stream: a capture's video stream, counting from 0
    bool quiet = false;
    std::string input, output;
    std::string output_option;      // OUTPUT given as -o (--output)
    // Set by add_filter_options: tells a value given empty ("--noise=") from one not given.
    CLI::Option *track_option[track_count] = {};
    CLI::Option *check_option[check_count] = {}; // counts --X and --no-X alike
    CLI::Option *threads_option = nullptr;
    CLI::Option *cpu_option = nullptr;
    // Set by add_filter_options: OUTPUT as -o and as the second argument, to tell whether both came.
    CLI::Option *output_by_option = nullptr, *output_by_argument = nullptr;
};

// Adds the options and the positionals to `app` (top level; subcommands can be added beside them).
void add_filter_options(CLI::App &app, filter_option_values &v);
// Adds only the sliders and check boxes (for commands that filter a frame to show it).
void add_setting_options(CLI::App &app, filter_option_values &v);

// --stream N, for every command that reads a capture: which of its video streams, counting from 0.
void add_stream_option(CLI::App &app, std::string &value);
// The --stream value checked; false (message on err, starting with `who`) when it is no whole number
// from 0 on.
bool resolve_stream_option(const std::string &value, int &stream, std::ostream &err, const std::string &who);

// Whether any slider or check box was given on the command line (at whatever value).
bool any_setting_given(const filter_option_values &v);

// The OUTPUT of the run: -o's value or the second argument (standard output when neither is
// given). False (message on err) when both are given.
bool resolve_output(const filter_option_values &v, std::string &output, std::ostream &err);

// Refuses what cannot run before anything is opened: an OUTPUT named like a video container, no
// INPUT on a terminal, the stream to a terminal. Returns -1, or the exit status (the message on err).
int check_filter_invocation(const std::string &input, const std::string &output, std::ostream &err);

// Checks the values; false (message on err) when one is out of range or not a whole number.
bool resolve_filter_options(const filter_option_values &v, filter_options &out, std::ostream &err);
// The sliders and check boxes alone, checked the same way; messages start with `who` (the command).
bool resolve_setting_options(const filter_option_values &v, filter_settings &out, std::ostream &err,
                             const std::string &who = "velmadra2");

// "velmadra2 VERSION (FORM)": the version and the name of the widest packed form this CPU runs
// (the one used unless --cpu names another).
std::string version_line();
