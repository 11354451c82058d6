// The console writer (cli/platform/console_windows.h) with the console's calls replaced by a
// record: the program's UTF-8 text reaches the console as the same characters in UTF-16, however
// the writes cut it; the progress line's "\033[K" becomes the console's own blanking, never text;
// a byte that is not UTF-8 shows as U+FFFD. And a pipe keeps its bytes: std::cout and std::cerr,
// pipes under the test's runner, keep their own buffers.
//
//   console_test          prints "passed" or each failure, exit status 0 or 1
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/platform/console_windows.h"

namespace {

int failures = 0;

void check(bool ok, const std::string &what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what.c_str());
        ++failures;
    }
}

// What the console was handed: the text of every write, and <BLANK> for each blanking.
struct record {
    std::wstring transcript;
    std::vector<std::wstring> writes;
};

platform::console_calls recording(record &r)
{
    return {[&r](std::wstring_view text) {
                r.transcript += text;
                r.writes.emplace_back(text);
            },
            [&r] { r.transcript += L"<BLANK>"; }};
}

// Each piece written and flushed in turn, as std::cerr does with every message.
record hand_over(const std::vector<std::string> &pieces)
{
    record r;
    platform::console_buffer buffer(recording(r));
    std::ostream out(&buffer);
    for (const std::string &p : pieces)
        out << p << std::flush;
    return r;
}

std::string shown(const std::wstring &w)
{
    std::string s;
    for (const wchar_t c : w) {
        char hex[16];
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\u%04X", static_cast<unsigned>(c));
        s += hex;
    }
    return s;
}

std::vector<std::string> bytes_of(const std::string &s)
{
    std::vector<std::string> out;
    for (const char c : s)
        out.emplace_back(1, c);
    return out;
}

const std::string plugin_line = "In the plug-in: 強度0 -32, 強度1 26, NOISE 31, 位相 17; MMX on, UV on, 411 on\n";
const std::wstring plugin_line_wide = L"In the plug-in: 強度0 -32, 強度1 26, NOISE 31, 位相 17; MMX on, UV on, 411 on\n";

struct handing_case {
    const char *what;
    std::vector<std::string> pieces;
    std::wstring transcript;
    bool escape_as_text = false; // the one case where an escape character is handed over
};

} // namespace

int main()
{
    const handing_case cases[] = {
        {"the plug-in line", {plugin_line}, plugin_line_wide},
        {"the plug-in line a byte at a time", bytes_of(plugin_line), plugin_line_wide},
        {"the progress line and its clearing",
         {"\rvelmadra2: frame 12 of 30, 29.8 fps, 1 s left   ", "\r\033[K", "velmadra2: 30 frames in 1.0 s\n"},
         L"\rvelmadra2: frame 12 of 30, 29.8 fps, 1 s left   \r<BLANK>velmadra2: 30 frames in 1.0 s\n"},
        {"the clearing cut between writes", {"\r\033", "[", "K", "done\n"}, L"\r<BLANK>done\n"},
        {"text on both sides of a clearing, in one write", {"a\033[Kb\033[K"}, L"a<BLANK>b<BLANK>"},
        {"a character past 16 bits, cut", {"\xF0\x9F", "\x98\x80!"}, L"\U0001F600!"},
        {"a byte that is not UTF-8", {"caf\xE9 ok\n"}, L"caf\uFFFD ok\n"},
        {"another escape sequence, as text", {"a\033[2Jb"}, L"a\x1b[2Jb", true},
    };
    for (const handing_case &c : cases) {
        const record r = hand_over(c.pieces);
        check(r.transcript == c.transcript,
              std::string(c.what) + ": handed " + shown(r.transcript) + ", expected " + shown(c.transcript));
        for (const std::wstring &w : r.writes)
            check(c.escape_as_text || w.find(L'\x1b') == std::wstring::npos,
                  std::string(c.what) + ": an escape was handed over as text: " + shown(w));
    }

    // Nothing is handed over before the flush that completes it, and nothing stays behind after.
    {
        record r;
        platform::console_buffer buffer(recording(r));
        std::ostream out(&buffer);
        out << "\xE5\xBC";
        out.flush();
        check(r.transcript.empty(), "half a character was handed over: " + shown(r.transcript));
        out << "\xB7\n" << std::flush;
        check(r.transcript == L"強\n", "the completed character: " + shown(r.transcript));
    }

    // The runner gives this program pipes, not a console: they keep their own buffers (bytes).
    std::streambuf *out = std::cout.rdbuf(), *err = std::cerr.rdbuf();
    platform::route_console_streams();
    check(std::cout.rdbuf() == out && std::cerr.rdbuf() == err, "a pipe was given a console buffer");

    if (failures == 0)
        std::printf("passed\n");
    return failures == 0 ? 0 : 1;
}
