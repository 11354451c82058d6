// The program's text on a Windows console (Windows only). The program writes UTF-8, with "\r" and
// one escape sequence, "\033[K" (blank to the end of the line), for its progress line. A console
// shows bytes in its code page (437, 932, ...) and carries out escape sequences only from Windows
// 10 on; so a console gets the text in UTF-16 through WriteConsoleW, and the blanking done with the
// console's own calls, which every console has. Pipes and files keep the UTF-8 bytes.
#pragma once

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>
#include <windows.h>

namespace platform {

// What a console_buffer hands to the console: here for a test to replace.
struct console_calls {
    std::function<void(std::wstring_view)> write; // text, UTF-16
    std::function<void()> blank_to_line_end;      // the cells from the cursor to the end of its line
};

// The calls on the console output handle `console`: WriteConsoleW, and for the blanking
// FillConsoleOutputCharacterW at the cursor (which stays where it is).
console_calls console_calls_on(HANDLE console);

// A stream buffer of UTF-8 text for a console. Each flush hands over the whole characters in
// UTF-16 (a byte that is not UTF-8 as U+FFFD) and each "\033[K" as blank_to_line_end; a character
// or an escape sequence cut off at the end waits for the rest.
class console_buffer : public std::streambuf {
public:
    explicit console_buffer(console_calls calls) : calls_(std::move(calls)) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;
    int sync() override;

private:
    void hand_over();
    console_calls calls_;
    std::string pending_; // bytes not yet handed over
};

// Gives std::cout and std::cerr each a console_buffer where they are a console (the buffers live
// as long as the program); where they are a pipe or a file, they keep writing bytes.
void route_console_streams();

} // namespace platform
