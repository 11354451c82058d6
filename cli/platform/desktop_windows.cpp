#include "cli/platform/desktop.h"

#include "cli/platform/wide_windows.h"

#include <shellapi.h> // after windows.h, whose types it uses

namespace platform {

void open_in_browser(const std::string &url)
{
    ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace platform
