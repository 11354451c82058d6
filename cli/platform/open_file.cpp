/*
 * Each function passes its work to one or two POSIX calls and keeps no state, so a failed open or
 * stat leaves -1 and errno for the caller to report.
 */
#include "cli/platform/open_file.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int open_for_reading(const std::string &path, bool nonblocking)
{
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0));
}

int open_for_writing(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC); }

int stat_path(const std::string &path, struct stat &st) { return stat(path.c_str(), &st); }

int stat_fd(int fd, struct stat &st) { return fstat(fd, &st); }

std::string through_link(const std::string &path)
{
    struct stat link_st {};
    // lstat looks at the link itself; stat would follow it, and S_ISLNK would never hold.
    if (lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        char resolved[PATH_MAX];
        // A link whose target is missing makes realpath fail, and the link's own path is returned.
        if (realpath(path.c_str(), resolved))
            return resolved;
    }
    return path;
}

bool same_file(int fd, const std::string &path)
{
    struct stat a {}, b {};
    // Inode numbers are unique only within one device, so both must match.
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file(int fd, int other_fd)
{
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && fstat(other_fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace platform
