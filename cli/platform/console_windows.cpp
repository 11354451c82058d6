#include "cli/platform/console_windows.h"

#include <iostream>

namespace platform {
namespace {

// WriteConsoleW takes at most this many units at once on older consoles (their buffer is 64 KiB).
constexpr size_t console_write_units = 8192;

// The length of `s` without a UTF-8 sequence cut off at its end (which may still be completed).
size_t whole_characters(std::string_view s)
{
    for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        const auto c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back && c < 0xF8 ? s.size() - back : s.size();
    }
    return s.size();
}

void write_text(const console_calls &calls, std::string_view utf8)
{
    if (utf8.empty())
        return;
    const int length = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), n);
    calls.write(wide);
}

bool is_console(HANDLE h)
{
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

} // namespace

console_calls console_calls_on(HANDLE console)
{
    console_calls calls;
    calls.write = [console](std::wstring_view text) {
        while (!text.empty()) {
            size_t n = std::min(text.size(), console_write_units);
            if (n < text.size() && IS_HIGH_SURROGATE(text[n - 1]))
                --n; // a pair stays in one call
            DWORD written = 0;
            if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(n), &written, nullptr) || written == 0)
                return;
            text.remove_prefix(written);
        }
    };
    calls.blank_to_line_end = [console] {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(console, &info) || info.dwCursorPosition.X >= info.dwSize.X)
            return;
        const DWORD cells = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
        DWORD done = 0;
        FillConsoleOutputCharacterW(console, L' ', cells, info.dwCursorPosition, &done);
        FillConsoleOutputAttribute(console, info.wAttributes, cells, info.dwCursorPosition, &done);
    };
    return calls;
}

console_buffer::int_type console_buffer::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        pending_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize console_buffer::xsputn(const char *s, std::streamsize n)
{
    pending_.append(s, static_cast<size_t>(n));
    // A long text (--help) goes out in pieces, not all at the end.
    if (pending_.size() >= console_write_units)
        hand_over();
    return n;
}

int console_buffer::sync()
{
    hand_over();
    return 0;
}

void console_buffer::hand_over()
{
    const std::string_view blank = "\033[K";
    std::string_view rest = pending_;
    for (;;) {
        const size_t escape = rest.find('\033');
        if (escape == std::string_view::npos)
            break;
        const std::string_view from = rest.substr(escape);
        if (from.size() < blank.size() && blank.substr(0, from.size()) == from) {
            // The sequence may be cut off here: what comes before it goes, it waits.
            write_text(calls_, rest.substr(0, escape));
            pending_.erase(0, pending_.size() - from.size());
            return;
        }
        if (from.substr(0, blank.size()) != blank) {
            // Any other escape is text, as a console without escape sequences shows it.
            write_text(calls_, rest.substr(0, escape + 1));
            rest.remove_prefix(escape + 1);
            continue;
        }
        write_text(calls_, rest.substr(0, escape));
        calls_.blank_to_line_end();
        rest.remove_prefix(escape + blank.size());
    }
    const size_t whole = whole_characters(rest);
    write_text(calls_, rest.substr(0, whole));
    pending_.erase(0, pending_.size() - (rest.size() - whole));
}

void route_console_streams()
{
    // Never freed: the streams flush into them as the program ends, after every other object has gone.
    if (const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE); is_console(out))
        std::cout.rdbuf(new console_buffer(console_calls_on(out)));
    if (const HANDLE err = GetStdHandle(STD_ERROR_HANDLE); is_console(err))
        std::cerr.rdbuf(new console_buffer(console_calls_on(err)));
}

} // namespace platform
