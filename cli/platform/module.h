// Parts of the program in a library of their own, loaded when first needed: the capture reader
// and its FFmpeg libraries, whose loading at start took a YUV4MPEG2 run longer than its first
// frames (cli/capture/capture_loader.cpp).
#pragma once

#include <string>

namespace platform {

// The folder the running program's file is in ("" when the system does not say).
std::string program_folder();
// Loads the library at `path` and returns the address of its symbol `name`, or null with what
// went wrong in `error`. The library stays loaded until the program ends.
void *load_module_symbol(const std::string &path, const char *name, std::string &error);

} // namespace platform
