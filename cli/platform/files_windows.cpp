#include "cli/platform/files.h"

#include <algorithm>
#include <cerrno>
#include <io.h>

#include "cli/platform/wide_windows.h"

namespace platform {

// ReadFile at an offset given in an OVERLAPPED: no shared file position to race on.
std::ptrdiff_t read_at(int fd, void *dst, size_t n, uint64_t at)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    auto *p = static_cast<unsigned char *>(dst);
    size_t done = 0;
    while (done < n) {
        OVERLAPPED o{};
        const uint64_t pos = at + done;
        o.Offset = static_cast<DWORD>(pos);
        o.OffsetHigh = static_cast<DWORD>(pos >> 32);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, size_t{1} << 30));
        if (!ReadFile(h, p + done, want, &got, &o)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            errno = errno_of_last_error();
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::ptrdiff_t read_some(int fd, void *dst, size_t n)
{
    const int got = _read(fd, dst, static_cast<unsigned>(std::min<size_t>(n, size_t{1} << 30)));
    BY_HANDLE_FILE_INFORMATION info;
    if (got < 0 && GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        errno = EISDIR; // as reading a folder fails elsewhere
    return got;
}

} // namespace platform
