// A console, not any character device: msvcrt's isatty() is also true for NUL, to which a stream
// may well be sent on purpose.
#include "cli/platform/terminal.h"

#include <windows.h>

namespace platform {
namespace {

bool is_console(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

bool stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() { return is_console(STD_ERROR_HANDLE); }

} // namespace platform
