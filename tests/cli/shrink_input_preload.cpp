// Fault injection for the command's tests, loaded with LD_PRELOAD: another program cuts the input
// file short while the command reads it. The file VELMADRA2_SHRINK_PATH is cut back to
// VELMADRA2_SHRINK_SIZE bytes, once: before the Nth call of sendfile (VELMADRA2_SHRINK_AT_CALL,
// counting from 1), or before the first positioned read whose bytes reach past byte
// VELMADRA2_SHRINK_READ_PAST of a file; then the call goes on as it would.
#include <dlfcn.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool cut_done = false;

void cut_input()
{
    const char *path = std::getenv("VELMADRA2_SHRINK_PATH");
    const char *size = std::getenv("VELMADRA2_SHRINK_SIZE");
    if (cut_done || !path || !size)
        return;
    cut_done = true;
    if (truncate(path, static_cast<off_t>(std::atoll(size))) != 0)
        std::abort();
}

// Before a read of n bytes at `at`.
void before_read(off_t at, size_t n)
{
    const char *past = std::getenv("VELMADRA2_SHRINK_READ_PAST");
    if (past && at + static_cast<off_t>(n) > static_cast<off_t>(std::atoll(past)))
        cut_input();
}

} // namespace

extern "C" ssize_t sendfile(int out, int in, off_t *offset, size_t count)
{
    using sendfile_fn = ssize_t (*)(int, int, off_t *, size_t);
    static const auto real = reinterpret_cast<sendfile_fn>(dlsym(RTLD_NEXT, "sendfile"));
    static int calls = 0;
    const char *at = std::getenv("VELMADRA2_SHRINK_AT_CALL");
    if (at && ++calls == std::atoi(at))
        cut_input();
    return real(out, in, offset, count);
}

extern "C" ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    using pread_fn = ssize_t (*)(int, void *, size_t, off_t);
    static const auto real = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread"));
    before_read(offset, count);
    return real(fd, buf, count, offset);
}

extern "C" ssize_t pread64(int fd, void *buf, size_t count, off_t offset)
{
    using pread_fn = ssize_t (*)(int, void *, size_t, off_t);
    static const auto real = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread64"));
    before_read(offset, count);
    return real(fd, buf, count, offset);
}
