#include "cli/platform/process.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <algorithm>
#include <thread>

#include "cli/platform/console_windows.h"
#include "cli/platform/wide_windows.h"

#include <shellapi.h> // after windows.h, whose types it uses (CommandLineToArgvW)

namespace platform {

void prepare_standard_streams()
{
    // Messages too: a line ends in "\n" alone, as elsewhere (the console starts a new line on it).
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Text for a console goes to it in UTF-16, whatever its code page, and the progress line is
    // cleared with its own calls: the console's settings are left as the user had them.
    route_console_streams();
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

int usable_processors()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int n = 0;
        for (; process; process &= process - 1)
            ++n;
        return n;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace platform
