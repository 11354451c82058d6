// The atomic file on Windows: the temporary file is made with CreateFileW (a new name, never an
// existing file), flushed with FlushFileBuffers and moved over the target with MoveFileExW, which
// replaces an existing file where rename() would refuse.
#include "cli/platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <random>

#include "cli/platform/signals.h"
#include "cli/platform/temporary_lock_windows.h"
#include "cli/platform/wide_windows.h"

namespace platform {
namespace {

size_t last_separator(const std::string &path) { return path.find_last_of("/\\"); }

// Six characters that make a name beside the target unlikely to be taken.
std::string random_suffix()
{
    static std::mt19937_64 random{std::random_device{}() ^ GetTickCount64() ^ GetCurrentProcessId()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (int i = 0; i < 6; ++i)
        s += letters[random() % (sizeof letters - 1)];
    return s;
}

// ".NAME.velmadra2-XXXXXX" in the target's own folder, written with the target's own prefix (a
// drive's root "\", "C:" alone, a "\\?\" path), so that no separator is added or doubled.
std::string temporary_name_beside(const std::string &target)
{
    size_t folder_end = last_separator(target);
    folder_end = folder_end == std::string::npos ? 0 : folder_end + 1;
    if (folder_end == 0 && target.size() > 2 && target[1] == ':')
        folder_end = 2; // "C:name": the current folder of drive C
    return target.substr(0, folder_end) + "." + target.substr(folder_end) + ".velmadra2-" + random_suffix();
}

} // namespace

std::string folder_of(const std::string &path)
{
    const size_t slash = last_separator(path);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string name_in_folder(const std::string &path)
{
    const size_t slash = last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// WriteFile on the descriptor's handle: a reader that went away is ERROR_BROKEN_PIPE or
// ERROR_NO_DATA, reported as EPIPE (msvcrt's write would say EBADF or EINVAL).
int write_all(int fd, const void *data, size_t n)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return EBADF;
    const auto *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        DWORD put = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(std::min<size_t>(n, size_t{1} << 30)), &put, nullptr))
            return errno_of_last_error();
        p += put;
        n -= put;
    }
    return 0;
}

// Windows has no gathering write for a descriptor: two writes.
int write_all(int fd, const void *head, size_t head_n, const void *body, size_t body_n)
{
    if (const int e = write_all(fd, head, head_n))
        return e;
    return write_all(fd, body, body_n);
}

int atomic_file::create(const std::string &target)
{
    discard();
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = temporary_name_beside(target);
        std::lock_guard<std::recursive_mutex> lock(temporary_file_lock()); // armed in one step with its creation
        const HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return errno_of_last_error();
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileW(widen(name).c_str());
            return EMFILE;
        }
        fd_ = fd;
        temp_ = name;
        target_ = target;
        return arm_temporary_for_signal(name.c_str()) ? 0 : ENAMETOOLONG;
    }
    return EEXIST;
}

int atomic_file::sync_and_close()
{
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_))))
        return errno_of_last_error();
    const int fd = fd_;
    fd_ = -1;
    if (_close(fd) != 0)
        return errno;
    return 0;
}

int atomic_file::rename_into_place()
{
    std::unique_lock<std::recursive_mutex> lock(temporary_file_lock());
    if (stop_signal()) {
        lock.unlock();
        discard();
        return EINTR;
    }
    // A read-only target is replaced by a read-only file, as a rename does elsewhere with the
    // target's permissions: Windows refuses to replace a read-only file, so the mark comes off for
    // the move and goes back on after it (or on the earlier file, when the move fails).
    const std::wstring target = widen(target_);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only)
        SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!MoveFileExW(widen(temp_).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const int e = errno_of_last_error();
        if (read_only)
            SetFileAttributesW(target.c_str(), attributes);
        lock.unlock();
        discard();
        return e;
    }
    if (read_only)
        SetFileAttributesW(target.c_str(), GetFileAttributesW(target.c_str()) | FILE_ATTRIBUTE_READONLY);
    lock.unlock();
    disarm_temporary_for_signal();
    temp_.clear();
    return 0;
}

void atomic_file::discard()
{
    if (fd_ >= 0)
        _close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        disarm_temporary_for_signal();
        DeleteFileW(widen(temp_).c_str());
        temp_.clear();
    }
}

} // namespace platform
