/*
 * Finds the running program's folder through Linux's /proc and looks up symbols in libraries
 * loaded at run time.
 */
#include "cli/platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace platform {

std::string program_folder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating null, so the length must come from n.
    const std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

void *load_module_symbol(const std::string &path, const char *name, std::string &error)
{
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    void *const library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = ::dlerror();
        error = why ? why : "cannot be loaded";
        return nullptr;
    }
    void *const symbol = ::dlsym(library, name);
    if (!symbol)
        error = path + " has no " + name;
    return symbol;
}

} // namespace platform
