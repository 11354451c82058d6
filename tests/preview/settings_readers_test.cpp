// Each setting of the descriptor reaches every reader the same way: the command's options, the
// preview's requests and the options the command prints back take the same name, the same range
// and the same slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands/filter_options.h"
#include "cli/preview/request.h"
#include "cli/settings/setting_descriptors.h"

namespace {

// The sliders and boxes given on a command line of their own; "" or the message.
std::string parse_options(std::vector<std::string> args, filter_settings &s)
{
    CLI::App app;
    filter_option_values v;
    add_setting_options(app, v);
    std::reverse(args.begin(), args.end()); // CLI11 takes the words last first
    app.parse(args);
    std::ostringstream err;
    return resolve_setting_options(v, s, err) ? "" : err.str();
}

std::string parse_request(const std::string &key, const std::string &value, view_params &out)
{
    return parse_view_params({{key, value}}, view_kind::update, 1, out);
}

TEST(SettingDescriptors, EverySliderReachesEveryReaderAtItsSlotAndRange)
{
    for (const track_descriptor &d : track_settings) {
        const std::string key(d.key()), option(d.option);
        for (const int32_t value : {d.minimum, d.maximum}) {
            filter_settings from_options = default_filter_settings();
            EXPECT_EQ(parse_options({option, std::to_string(value)}, from_options), "") << option;
            EXPECT_EQ(from_options.track[d.slot], value) << option;

            view_params from_request;
            EXPECT_EQ(parse_request(key, std::to_string(value), from_request), "") << key;
            EXPECT_EQ(from_request.settings.track[d.slot], value) << key;

            // What the command prints back names the same option with the same value.
            EXPECT_NE(settings_as_options(from_options).find(option + " " + std::to_string(value)), std::string::npos)
                << settings_as_options(from_options);
        }
        const std::string range = " takes a whole number from " + std::to_string(d.minimum) + " to " +
                                  std::to_string(d.maximum) + ", not '" + std::to_string(d.maximum + 1) + "'";
        filter_settings unused = default_filter_settings();
        EXPECT_NE(parse_options({option, std::to_string(d.maximum + 1)}, unused).find(option + range), std::string::npos)
            << option;
        view_params refused;
        EXPECT_EQ(parse_request(key, std::to_string(d.maximum + 1), refused), key + range);
        EXPECT_EQ(default_filter_settings().track[d.slot], d.initial) << key;
    }
}

TEST(SettingDescriptors, EveryBoxReachesEveryReaderAtItsSlot)
{
    for (const check_descriptor &d : check_settings) {
        const std::string key(d.key()), option(d.option);
        filter_settings from_options = default_filter_settings();
        EXPECT_EQ(parse_options({"--no-" + key}, from_options), "") << option;
        EXPECT_EQ(from_options.check[d.slot], 0) << option;
        EXPECT_NE(settings_as_options(from_options).find("--no-" + key), std::string::npos)
            << settings_as_options(from_options);

        view_params from_request;
        EXPECT_EQ(parse_request(key, "0", from_request), "") << key;
        EXPECT_EQ(from_request.settings.check[d.slot], 0) << key;
        EXPECT_EQ(default_filter_settings().check[d.slot], d.initial) << key;
    }
}

} // namespace
