// The desktop around the command: its web browser.
#pragma once

#include <string>

namespace platform {

// Starts the desktop's browser on `url` when there is a desktop, without waiting for it; a failure
// to start one is not an error (the caller prints the address anyway).
void open_in_browser(const std::string &url);

} // namespace platform
