#include "cli/platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

#include "cli/platform/wide_windows.h"

#include <shellapi.h> // after windows.h, whose types it uses (CommandLineToArgvW)

namespace platform {

namespace {

// The console as the program found it, given back when it ends: the window goes on serving the
// user's other programs (a Japanese one expects its code page 932).
UINT first_code_page = 0;
DWORD first_error_mode = 0;
bool error_mode_changed = false;

void restore_console()
{
    if (first_code_page != 0)
        SetConsoleOutputCP(first_code_page);
    if (error_mode_changed)
        SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), first_error_mode);
}

} // namespace

void prepare_standard_streams()
{
    // Messages too: a line ends in "\n" alone, as elsewhere (the console starts a new line on it).
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    first_code_page = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    // The progress line is cleared with an escape sequence, which a console window carries out
    // only when asked to (older ones cannot: the mode is then refused and left as it was).
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (GetConsoleMode(err, &first_error_mode))
        error_mode_changed = SetConsoleMode(err, first_error_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    std::atexit(restore_console);
}

std::vector<std::string> arguments_in_utf8(int argc, char **argv)
{
    int n = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide)
        return {argv, argv + argc};
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i)
        words.push_back(narrow(wide[i]));
    LocalFree(wide);
    return words;
}

std::string utf8_from_cp932(const char *text)
{
    const int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0)
        return text;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, wide.data(), n);
    return narrow(wide.c_str());
}

} // namespace platform
