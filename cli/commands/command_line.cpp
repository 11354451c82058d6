#include "cli/commands/command_line.h"

#include <algorithm>
#include <sstream>

#include "cli/platform/atomic_file.h"
#include "cli/platform/files.h"
#include "cli/platform/shell_word.h"

namespace {

constexpr size_t help_width = 79;    // columns of the help text
constexpr size_t desc_column = 28;   // where option descriptions start
constexpr int suggest_distance = 2;  // the farthest a suggested name may be from what was typed

// Columns that `word` takes on a terminal: UTF-8 sequences count once, the CJK labels ("強度0")
// twice.
size_t display_width(const std::string &word)
{
    size_t width = 0;
    for (const unsigned char c : word)
        if (c < 0x80)
            width += 1;
        else if (c >= 0xe0)
            width += 2; // a three- or four-byte sequence: wide characters
        else if (c >= 0xc0)
            width += 1;
    return width;
}

// Wraps `text` at word boundaries so that no line passes help_width; every line but the first is
// indented by `indent`, the first starts at column `start`. Line breaks in the text are kept.
std::string wrap(const std::string &text, size_t indent, size_t start)
{
    std::string out;
    size_t column = start;
    std::istringstream lines(text);
    std::string line;
    bool first_line = true;
    while (std::getline(lines, line)) {
        if (!first_line) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        }
        first_line = false;
        std::istringstream words(line);
        std::string word;
        bool line_start = true;
        while (words >> word) {
            if (!line_start && column + 1 + display_width(word) > help_width) {
                out += "\n" + std::string(indent, ' ');
                column = indent;
                line_start = true;
            }
            if (!line_start) {
                out += ' ';
                ++column;
            }
            out += word;
            column += display_width(word);
            line_start = false;
        }
    }
    return out;
}

// A line of the two-column lists: the name on the left, the description from desc_column on,
// on a line of its own when the name reaches into it.
std::string two_columns(std::string left, const std::string &description)
{
    if (display_width(left) + 2 > desc_column)
        left += "\n" + std::string(desc_column, ' ');
    else
        left += std::string(desc_column - display_width(left), ' ');
    return left + wrap(description, desc_column, desc_column) + "\n";
}

bool is_help_option(const CLI::App *app, const CLI::Option *opt)
{
    return opt == app->get_help_ptr() || opt == app->get_help_all_ptr();
}

std::vector<const CLI::App *> named_subcommands(const CLI::App *app)
{
    return app->get_subcommands([](const CLI::App *s) { return !s->get_disabled() && !s->get_name().empty(); });
}

// What follows the command's name in its usage line: [OPTIONS] and the arguments, the optional
// ones nested ("[INPUT [OUTPUT]]").
std::string usage_tail(const CLI::App *app)
{
    std::string tail;
    const auto options = app->get_options(
        [app](const CLI::Option *o) { return o->nonpositional() && !is_help_option(app, o); });
    if (!options.empty())
        tail += " [OPTIONS]";
    int open = 0;
    for (const CLI::Option *p : app->get_options([](const CLI::Option *o) { return o->get_positional(); })) {
        if (p->get_required()) {
            tail += " " + p->get_name();
        } else {
            tail += " [" + p->get_name();
            ++open;
        }
    }
    tail += std::string(static_cast<size_t>(open), ']');
    return tail;
}

// The option lines of one command: its options, then its arguments.
std::string option_lines(const help_formatter &f, const CLI::App *app)
{
    std::string out;
    const auto options = app->get_options([](const CLI::Option *o) { return o->nonpositional(); });
    if (!options.empty()) {
        out += "\nOptions:\n";
        for (const CLI::Option *o : options)
            out += f.make_option(o, false);
    }
    const auto arguments = app->get_options([](const CLI::Option *o) { return o->get_positional(); });
    if (!arguments.empty()) {
        out += "\nArguments:\n";
        for (const CLI::Option *o : arguments)
            out += f.make_option(o, true);
    }
    return out;
}

// One command's section of the full help: a heading line that help2man makes a subsection of, the
// description and, after a blank line, the option lines (without the help options every command
// has).
std::string command_section(const help_formatter &f, const CLI::App *sub, const std::string &name)
{
    std::string out = "\n" + name + " " + sub->get_name() + usage_tail(sub) + ":\n";
    out += "  " + wrap(sub->get_description(), 2, 2) + "\n\n";
    const auto options = sub->get_options([sub](const CLI::Option *o) { return !is_help_option(sub, o); });
    for (const CLI::Option *o : options)
        out += f.make_option(o, o->get_positional());
    return out;
}

void add_names(const CLI::App &app, std::vector<std::string> &names)
{
    for (const CLI::Option *o : app.get_options()) {
        for (const std::string &s : o->get_snames())
            names.push_back("-" + s);
        for (const std::string &l : o->get_lnames())
            names.push_back("--" + l);
    }
}

std::string command_name(const CLI::App &app)
{
    return app.get_parent() ? command_name(*app.get_parent()) + " " + app.get_name() : app.get_name();
}

std::string lower_case(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether `name` could be a path the user meant: it exists, or it is in a folder that exists and
// whose name holds the space at `joint` (an OUTPUT that is yet to be made, "D:\My Captures\new.y4m").
bool could_be_meant(const std::string &name, size_t joint)
{
    platform::file_status st;
    if (platform::status_of_path(name, st) == 0)
        return true;
    const std::string folder = platform::folder_of(name);
    return folder.size() > joint && platform::status_of_path(folder, st) == 0 && st.directory;
}

// The arguments a command took and those left over, in order, joined into one name where the shell
// split a path at its spaces ('D:\My' 'Captures\tape.y4m'): the longest run of two or more of
// them that names a path the user could mean; "" when none does.
std::string name_split_at_spaces(const CLI::App &app)
{
    std::vector<std::string> words;
    for (const CLI::Option *p : app.get_options([](const CLI::Option *o) { return o->get_positional(); }))
        for (const std::string &r : p->results())
            words.push_back(r);
    for (const std::string &r : app.remaining(false))
        words.push_back(r);
    std::string best;
    for (size_t first = 0; first < words.size(); ++first) {
        std::string name = words[first];
        for (size_t last = first + 1; last < words.size(); ++last) {
            const size_t joint = name.size();
            name += " " + words[last];
            if (name.size() > best.size() && could_be_meant(name, joint))
                best = name;
        }
    }
    return best;
}

// The command the user was giving when parsing stopped: the last subcommand it reached.
const CLI::App &command_reached(const CLI::App &app)
{
    const auto parsed = app.get_subcommands();
    return parsed.empty() ? app : command_reached(*parsed.back());
}

} // namespace

std::string help_formatter::make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const
{
    std::string out;
    if (!app->get_description().empty())
        out += wrap(app->get_description(), 0, 0) + "\n\n";
    out += make_usage(app, name);
    const auto subs = named_subcommands(app);
    if (!subs.empty()) {
        out += "\nCommands:\n";
        for (const CLI::App *s : subs)
            out += two_columns("  " + s->get_name(), s->get_description());
    }
    out += option_lines(*this, app);
    if (mode == CLI::AppFormatMode::All)
        for (const CLI::App *s : subs)
            out += command_section(*this, s, name);
    // The example: in the short help only; the manual page has its own section of examples.
    if (!app->get_footer().empty() && mode != CLI::AppFormatMode::All)
        out += "\n" + app->get_footer() + "\n";
    return out;
}

std::string help_formatter::make_usage(const CLI::App *app, std::string name) const
{
    std::string out;
    for (const CLI::App *s : named_subcommands(app))
        out += (out.empty() ? "Usage: " : "  or:  ") + name + " " + s->get_name() + usage_tail(s) + "\n";
    out += (out.empty() ? "Usage: " : "  or:  ") + name + usage_tail(app) + "\n";
    return out;
}

std::string help_formatter::make_option_name(const CLI::Option *opt, bool is_positional) const
{
    if (is_positional)
        return opt->get_name();
    std::string names;
    for (const std::string &s : opt->get_snames())
        names += (names.empty() ? "-" : ", -") + s;
    for (const std::string &l : opt->get_lnames())
        names += (names.empty() ? "--" : ", --") + l;
    return names;
}

// Only the value's name ("N", "DIR"): defaults are said once, in the description.
std::string help_formatter::make_option_opts(const CLI::Option *opt) const
{
    if (opt->get_positional() || opt->get_type_size() == 0 || opt->get_type_name().empty())
        return "";
    return " " + opt->get_type_name();
}

std::string help_formatter::make_option(const CLI::Option *opt, bool is_positional) const
{
    return two_columns("  " + make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt));
}

void use_help_formatter(CLI::App &app)
{
    auto formatter = std::make_shared<help_formatter>();
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "Show this help and exit.");
    app.set_help_all_flag("--help-all", "Show the help of every command (the manual page is made from it) and exit.");
    for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; })) {
        sub->formatter(formatter);
        sub->set_help_flag("-h,--help", "Show this help and exit.");
    }
}

int edit_distance(std::string_view a, std::string_view b)
{
    // Optimal string alignment: three rows of the dynamic-programming table.
    std::vector<int> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

std::string nearest_name(std::string_view word, const std::vector<std::string> &candidates)
{
    // Case is not a difference of its own: "--PHASE" is "--phase" typed with Caps Lock on.
    const std::string lower_word = lower_case(word);
    std::string best;
    int best_distance = suggest_distance + 1;
    for (const std::string &c : candidates) {
        // A one-letter option is within reach of every other: suggest only whole names.
        if (c.size() <= 2 || c == word)
            continue;
        const int d = edit_distance(lower_word, lower_case(c));
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

bool report_leftovers(const CLI::App &app, std::ostream &err)
{
    for (const std::string &arg : app.remaining(false)) {
        const std::string who = command_name(app);
        if (arg == "-i" || arg.starts_with("--input")) {
            // ffmpeg's way of naming the input; here it is a plain argument.
            err << who << ": there is no " << arg.substr(0, arg.find('=')) << ": INPUT is the first argument, "
                << "without an option before it: " << who << usage_tail(&app) << "\n";
            return false;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            const std::string name = arg.substr(0, arg.find('='));
            std::vector<std::string> names;
            add_names(app, names);
            const std::string near = name.size() > 2 ? nearest_name(name, names) : "";
            err << who << ": unknown option '" << name << "'";
            if (!near.empty())
                err << "; did you mean '" << near << "'?\n";
            else
                err << " (see " << who << " --help)\n";
        } else {
            err << who << ": unexpected argument '" << arg << "'";
            if (const std::string name = name_split_at_spaces(app); !name.empty())
                err << "; a name with spaces goes in quotes: " << platform::shell_word(name) << "\n";
            else
                err << " (see " << who << " --help)\n";
        }
        return false;
    }
    for (const CLI::App *sub : app.get_subcommands())
        if (!report_leftovers(*sub, err))
            return false;
    return true;
}

bool report_unquoted_input(const CLI::App &app, const std::string &input, std::ostream &err)
{
    platform::file_status st;
    if (input.empty() || input == "-" || platform::status_of_path(input, st) == 0)
        return true;
    const std::string name = name_split_at_spaces(app);
    if (name.empty())
        return true;
    err << app.get_name() << ": " << platform::shell_word(input) << " does not exist; a name with spaces goes in "
        << "quotes: " << platform::shell_word(name) << "\n";
    return false;
}

bool report_mistyped_command(const CLI::App &app, const std::string &input, std::ostream &err)
{
    platform::file_status st;
    if (input.empty() || input == "-" || platform::status_of_path(input, st) == 0)
        return true;
    std::vector<std::string> commands;
    for (const CLI::App *s : named_subcommands(&app))
        commands.push_back(s->get_name());
    const std::string near = nearest_name(input, commands);
    if (near.empty())
        return true;
    err << app.get_name() << ": unknown command '" << input << "'; did you mean '" << near << "'?\n";
    return false;
}

void report_parse_error(const CLI::App &app, const CLI::ParseError &e, std::ostream &err)
{
    const std::string who = command_name(command_reached(app));
    std::string what = e.what();
    // CLI11 words an option given without its value as "--phase: 1 required N missing", and one
    // given twice as "--phase: At Most 1 required but received 2".
    const size_t colon = what.find(": ");
    if (e.get_name() == "ArgumentMismatch" && colon != std::string::npos && what.compare(0, 1, "-") == 0)
        what = what.substr(0, colon) +
               (what.find("At Most", colon) != std::string::npos ? " is given more than once; give it once"
                                                                   : " needs a value after it");
    err << who << ": " << what << " (see " << who << " --help)\n";
}
