#include "cli/platform/files.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

std::ptrdiff_t read_at(int fd, void *dst, size_t n, uint64_t at)
{
    auto *p = static_cast<unsigned char *>(dst);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::ptrdiff_t read_some(int fd, void *dst, size_t n) { return ::read(fd, dst, n); }

} // namespace platform
