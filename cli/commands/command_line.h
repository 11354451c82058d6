// How the command talks to its user: the help layout (the commands' usage lines first, each option
// once with its default said once, descriptions wrapped), the full help of every command that the
// man page is made from (--help-all), and the message for an unknown option or command, which names
// the nearest known one.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

// The help layout of every command. CLI11 calls it for --help and --help-all; the full help puts
// each command's section under a heading line of its own, which help2man turns into a subsection.
class help_formatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App *app, std::string name) const override;
    std::string make_option_name(const CLI::Option *opt, bool is_positional) const override;
    std::string make_option_opts(const CLI::Option *opt) const override;
    std::string make_option(const CLI::Option *opt, bool is_positional) const override;
};

// Installs the formatter, -h/--help and --help-all on `app`; call after every subcommand is added.
void use_help_formatter(CLI::App &app);

// Edit distance between a and b: insertions, deletions, substitutions and swaps of two neighbours
// ("strenght" is one swap from "strength").
int edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to `word`, if within an edit distance of 2 not counting case; "" when none
// is that near.
std::string nearest_name(std::string_view word, const std::vector<std::string> &candidates);

// A parse error in plain words, naming the command the user was giving and its help: an option
// given without its value ("--phase needs a value after it"), a missing INPUT.
void report_parse_error(const CLI::App &app, const CLI::ParseError &e, std::ostream &err);

// Checks what parsing left over (the apps allow extras so that it reaches here): reports the first
// unknown option, with the nearest known one (-i: that INPUT is an argument), or unexpected argument
// on `err` and returns false. An unexpected argument that is the rest of a path the shell split at
// its spaces gets the path in quotes.
bool report_leftovers(const CLI::App &app, std::ostream &err);

// An INPUT that is no file but, with the arguments after it, a path the shell split at its spaces
// ('D:\My' 'Captures\tape.y4m'): reported on `err` with the path in quotes, returns false.
bool report_unquoted_input(const CLI::App &app, const std::string &input, std::ostream &err);

// An INPUT that is no file but within reach of a command's name is taken for a mistyped command
// ("velmadra2 scpoe"): reported on `err`, returns false.
bool report_mistyped_command(const CLI::App &app, const std::string &input, std::ostream &err);
