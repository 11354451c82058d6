// Fault injection for the command's tests, loaded with LD_PRELOAD: another program cuts the input
// file short while the command reads it. Before the Nth call of sendfile (VELMADRA2_SHRINK_AT_CALL,
// counting from 1) the file VELMADRA2_SHRINK_PATH is cut back to VELMADRA2_SHRINK_SIZE bytes; then
// the call goes on as it would.
#include <dlfcn.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

extern "C" ssize_t sendfile(int out, int in, off_t *offset, size_t count)
{
    using sendfile_fn = ssize_t (*)(int, int, off_t *, size_t);
    static const auto real = reinterpret_cast<sendfile_fn>(dlsym(RTLD_NEXT, "sendfile"));
    static int calls = 0;
    const char *at = std::getenv("VELMADRA2_SHRINK_AT_CALL");
    const char *path = std::getenv("VELMADRA2_SHRINK_PATH");
    const char *size = std::getenv("VELMADRA2_SHRINK_SIZE");
    if (at && path && size && ++calls == std::atoi(at))
        if (truncate(path, static_cast<off_t>(std::atoll(size))) != 0)
            std::abort();
    return real(out, in, offset, count);
}
