#include "cli/platform/module.h"

namespace platform {

// The Windows program links every part in (its FFmpeg libraries are static): nothing is loaded.
std::string program_folder() { return {}; }

void *load_module_symbol(const std::string &, const char *, std::string &error)
{
    error = "the Windows program loads no parts of itself";
    return nullptr;
}

} // namespace platform
