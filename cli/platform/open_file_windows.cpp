/*
 * Opens, inspects and compares files through the wide-character calls, turning each UTF-8 name
 * with widen first. Folders need a path of their own: _wopen refuses them, so they are opened as a
 * handle and wrapped in a descriptor, and stat_fd then corrects their type. The two same_file
 * functions compare the full names that final_name gets from open handles.
 */
#include "cli/platform/open_file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <vector>

#include "cli/platform/wide_windows.h"

namespace platform {

// A folder opens too (as on POSIX systems), so that the caller can say it is one.
int open_for_reading(const std::string &path, bool)
{
    const std::wstring name = widen(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // A failed attribute query goes to _wopen as well, which then fails with errno set.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // CreateFileW sets no errno, so the last error is translated at once, before another call
        // can replace it.
        errno = errno_of_last_error();
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    // On success the descriptor owns the handle and closes it; on failure the handle is still ours
    // to close.
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

int open_for_writing(const std::string &path)
{
    return _wopen(widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

int stat_path(const std::string &path, struct stat &st) { return _wstat64(widen(path).c_str(), &st); }

// msvcrt's fstat calls every handle on a disk a regular file, folders too.
int stat_fd(int fd, struct stat &st)
{
    if (_fstat64(fd, &st) != 0)
        return -1;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        st.st_mode = static_cast<unsigned short>((st.st_mode & ~_S_IFMT) | _S_IFDIR);
    return 0;
}

std::string through_link(const std::string &path) { return path; }

namespace {

// The file's full name as the file system knows it, through every link; "" when unknown.
std::wstring final_name(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::vector<wchar_t> name(MAX_PATH + 1);
    DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small, the call returns the size needed, with the terminating NUL. A
    // 300-character name does not fit in 261, so n is 301 and the second call has room for 302.
    if (n >= name.size()) {
        name.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    }
    // Zero is a failure; a name that outgrew the second buffer also counts as unknown.
    if (n == 0 || n >= name.size())
        return {};
    return std::wstring(name.data(), n);
}

std::wstring final_name(int fd) { return final_name(reinterpret_cast<HANDLE>(_get_osfhandle(fd))); }

} // namespace

bool same_file(int fd, const std::string &path)
{
    // Access 0 asks only for the file's metadata, so a file that may not be read can still be
    // compared.
    HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring other = final_name(h);
    CloseHandle(h);
    const std::wstring mine = final_name(fd);
    // Two unknown names are both empty and would compare equal; the check makes unknown mean
    // different.
    return !mine.empty() && mine == other;
}

bool same_file(int fd, int other_fd)
{
    const std::wstring mine = final_name(fd);
    return !mine.empty() && mine == final_name(other_fd);
}

} // namespace platform
