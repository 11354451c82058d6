/*
 * Checks what a preview request carries and makes the token it must present. Parameters pass two
 * stages: every name must be known for the kind of request, then each value is read against its
 * range, with absent ones keeping their defaults. The Host and token checks are separate yes-or-no
 * tests on plain strings. Nothing is remembered between calls.
 */
#include "cli/preview/request.h"

#include <algorithm>
#include <random>

#include "cli/pictures/scope.h"
#include "cli/settings/setting_descriptors.h"
#include "cli/settings/settings_text.h"

namespace {

// A parameter's value; nullptr when absent. `repeated` is set when it comes more than once.
const std::string *single(const query_params &params, const std::string &name, bool &repeated)
{
    // The range is empty for an absent name, and std::next is reached only when it is not, since
    // first may then be the end iterator.
    const auto [first, last] = params.equal_range(name);
    repeated = first != last && std::next(first) != last;
    return first == last ? nullptr : &first->second;
}

std::string whole_number(const query_params &params, const std::string &name, int64_t min, int64_t max,
                         int64_t &value)
{
    bool repeated = false;
    const std::string *text = single(params, name, repeated);
    if (repeated)
        return name + " is given more than once";
    // Absent is no error: value is left alone, which is how the caller's default survives.
    if (!text)
        return "";
    std::string error;
    whole_number_option(name, *text, min, max, value, error);
    return error;
}

} // namespace

std::string parse_view_params(const query_params &params, view_kind kind, int64_t frame_count, view_params &out)
{
    // Clears what an earlier call left. After an error, out may hold some of the new values and
    // should not be used.
    out = view_params{};
    for (const auto &[name, value] : params) {
        // A gain sent with a frame_only request is refused here as unknown, like a misspelt name.
        bool known = name == "token" || name == "frame" || (name == "gain" && kind == view_kind::update);
        for (const track_descriptor &d : track_settings)
            known = known || name == d.key();
        for (const check_descriptor &d : check_settings)
            known = known || name == d.key();
        if (!known)
            return "unknown parameter '" + name + "'";
    }
    if (std::string e = whole_number(params, "frame", 1, INT64_MAX, out.frame); !e.empty())
        return e;
    // Kept apart from the range check above so that the message can give the clip's length. With a
    // frame_count of 0 even the default frame 1 is refused.
    if (out.frame > frame_count)
        return "frame " + std::to_string(out.frame) + " is past the end: the clip has " + std::to_string(frame_count) +
               " frame" + (frame_count == 1 ? "" : "s");
    for (const track_descriptor &d : track_settings) {
        // Starts from the default, so an absent parameter writes the same value back.
        int64_t v = out.settings.track[d.slot];
        if (std::string e = whole_number(params, std::string(d.key()), d.minimum, d.maximum, v); !e.empty())
            return e;
        out.settings.track[d.slot] = static_cast<int32_t>(v);
    }
    for (const check_descriptor &d : check_settings) {
        int64_t v = out.settings.check[d.slot];
        if (std::string e = whole_number(params, std::string(d.key()), 0, 1, v); !e.empty())
            return e;
        out.settings.check[d.slot] = static_cast<int32_t>(v);
    }
    if (kind == view_kind::update) {
        int64_t g = 1;
        if (std::string e = whole_number(params, "gain", scope_gain_min, scope_gain_max, g); !e.empty())
            return e;
        out.gain = static_cast<int>(g);
    }
    return "";
}

bool host_is_loopback(std::string_view host)
{
    // The name, and the port after it (digits only, possibly none).
    std::string_view name = host, port;
    // A bracketed IPv6 address has colons of its own, so its port is looked for after the bracket.
    // "[::1]:8080" matches at 4, giving the name "[::1]" and the port "8080"; "localhost:8080"
    // splits at 9.
    const size_t colon = host.starts_with('[') ? host.find("]:") : host.find(':');
    if (colon != std::string_view::npos) {
        const size_t name_end = host.starts_with('[') ? colon + 1 : colon;
        name = host.substr(0, name_end);
        port = host.substr(name_end + 1);
        if (port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
    }
    std::string lower(name);
    // Host names ignore case, so "LocalHost" passes. Only A to Z are changed, whatever the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower == "127.0.0.1" || lower == "localhost" || lower == "[::1]";
}

bool token_matches(std::string_view given, std::string_view token)
{
    // Equal lengths also let the loop index both strings by the token's size.
    if (given.size() != token.size())
        return false;
    // Collects the differing bits of every position with no early exit, so the time does not tell
    // where the first mismatch lies.
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

std::string make_token()
{
    std::random_device source; // the system's random source (/dev/urandom or the CPU's generator)
    static const char digits[] = "0123456789abcdef";
    std::string token;
    // Four draws of 32 bits give eight digits each, 32 in all. The lowest four bits come first:
    // 0x1234abcd becomes "dcba4321".
    for (int i = 0; i < 4; ++i) {
        const uint32_t v = source();
        for (int k = 0; k < 8; ++k)
            token += digits[(v >> (4 * k)) & 15];
    }
    return token;
}
