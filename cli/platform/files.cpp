/*
 * Wraps the POSIX descriptor calls and hands failures back as errno values, except that read_at
 * leaves the code in errno and read_position gives only -1. Status by descriptor and by path goes
 * through one converter, so the two can be compared. Nothing is remembered between calls: an
 * opened descriptor is the caller's until close_file.
 */
#include "cli/platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

int open_for_reading(const std::string &path, bool no_wait, int &fd)
{
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_wait ? O_NONBLOCK : 0));
    return fd < 0 ? errno : 0;
}

int open_for_writing(const std::string &path, int &fd)
{
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
}

void close_file(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

namespace {

file_status status_from(const struct stat &st)
{
    file_status s;
    s.regular = S_ISREG(st.st_mode);
    s.directory = S_ISDIR(st.st_mode);
    s.pipe = S_ISFIFO(st.st_mode);
    // Only a regular file keeps its st_size, which is signed: anything else, or a size not above
    // zero, gives 0.
    s.size = s.regular && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    return s;
}

} // namespace

int status_of(int fd, file_status &s)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    s = status_from(st);
    return 0;
}

int status_of_path(const std::string &path, file_status &s)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    s = status_from(st);
    return 0;
}

bool same_regular_file(const file_status &a, const file_status &b)
{
    // Inode numbers are unique only within one device, so both must match.
    return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

std::string through_link(const std::string &path)
{
    struct stat st;
    // lstat describes the link itself; stat would follow it and never show one.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

int64_t read_position(int fd)
{
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

int set_position(int fd, int64_t at)
{
    return ::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0 ? errno : 0;
}

std::ptrdiff_t read_some(int fd, void *dst, size_t n, const volatile std::sig_atomic_t *stop, int &error)
{
    for (;;) {
        const ssize_t got = ::read(fd, dst, n);
        if (got >= 0)
            return got;
        // The flag is looked at only after an interrupted read, so data that arrives is still
        // returned. With a null `stop`, every interruption is retried.
        if (errno == EINTR && !(stop && *stop))
            continue;
        error = errno;
        return -1;
    }
}

std::ptrdiff_t read_at(int fd, void *dst, size_t n, uint64_t at)
{
    auto *p = static_cast<unsigned char *>(dst);
    size_t done = 0;
    while (done < n) {
        // pread may give less than asked: with n = 100 and 60 bytes got, the next turn asks for 40
        // at at + 60.
        const ssize_t got = ::pread(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        // An error after some bytes were read still gives -1, and their count is lost.
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
}

void expect_sequential_reads(int fd)
{
#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint: refused or not, reads work the same
#else
    (void)fd;
#endif
}

std::string error_text(int error) { return std::strerror(error); }

} // namespace platform
