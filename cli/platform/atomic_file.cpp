/*
 * Replaces a target file in steps on POSIX: create makes a temporary file in the target's folder,
 * the caller writes to its descriptor, sync_and_close flushes it and rename_into_place swaps it
 * in. The calls need that order, since they share fd_, which is -1 once closed, and temp_, which
 * is empty once there is nothing left to remove. Creating and renaming hold stop signals back, so
 * the name armed for the handler matches what is on disk.
 */
#include "cli/platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "cli/platform/signals.h"

namespace platform {

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at index 0 is the root itself: "/a" gives "/", where substr(0, 0) would give an
    // empty folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in_folder(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int write_all(int fd, const void *data, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        const ssize_t put = ::write(fd, p, std::min<size_t>(n, size_t{1} << 30));
        if (put < 0) {
            // An interrupted write is retried unless a stop signal came; then EINTR goes back to
            // the caller.
            if (errno == EINTR && !stop_signal())
                continue;
            return errno;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return 0;
}

int write_all(int fd, const void *head, size_t head_n, const void *body, size_t body_n)
{
    // Both parts in one call; what a short write leaves goes on as single writes.
    iovec parts[2] = {{const_cast<void *>(head), head_n},
                      {const_cast<void *>(body), std::min<size_t>(body_n, size_t{1} << 30)}};
    ssize_t put;
    do
        put = ::writev(fd, parts, 2);
    while (put < 0 && errno == EINTR && !stop_signal());
    if (put < 0)
        return errno;
    // With a head of 10 bytes and a body of 100, a put of 4 leaves 6 of the head and the whole
    // body; a put of 30 leaves the body from byte 20.
    const size_t done = static_cast<size_t>(put);
    if (done < head_n)
        if (const int e = write_all(fd, static_cast<const unsigned char *>(head) + done, head_n - done))
            return e;
    const size_t in_body = done > head_n ? done - head_n : 0;
    return write_all(fd, static_cast<const unsigned char *>(body) + in_body, body_n - in_body);
}

int atomic_file::create(const std::string &target)
{
    discard();
    // It must share the target's folder because rename cannot cross file systems.
    const std::string pattern = folder_of(target) + "/." + name_in_folder(target) + ".velmadra2-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        stop_signals_blocked blocked; // armed for the handler in one step with its creation
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return errno;
        if (!arm_temporary_for_signal(name.data())) {
            close(fd);
            unlink(name.data());
            return ENAMETOOLONG;
        }
        fd_ = fd;
        temp_ = name.data();
        target_ = target;
    }
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
    return 0;
}

int atomic_file::sync_and_close()
{
    // A file system that cannot sync (EINVAL) or a read-only one (EROFS) has nothing to sync.
    if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    // Forgotten before the close, so that a failed close is not followed by a second one in
    // discard.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        return errno;
    return 0;
}

int atomic_file::rename_into_place()
{
    stop_signals_blocked blocked;
    if (stop_signal()) {
        discard();
        return EINTR;
    }
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        // Kept first, as the calls in discard may change errno.
        const int e = errno;
        discard();
        return e;
    }
    // The temporary name is gone now; clearing it leaves the destructor's discard nothing to
    // unlink.
    disarm_temporary_for_signal();
    temp_.clear();
    return 0;
}

void atomic_file::discard()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        disarm_temporary_for_signal();
        unlink(temp_.c_str());
        temp_.clear();
    }
}

} // namespace platform
