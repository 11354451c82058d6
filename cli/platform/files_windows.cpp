#include "cli/platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <vector>

#include "cli/platform/wide_windows.h"

namespace platform {

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// What the handle is: a pipe, a character device (a console, NUL), or a file or folder on a disk,
// identified by its volume and file index (the counterparts of device and inode).
int status_of_handle(HANDLE h, file_status &s)
{
    s = file_status{};
    if (h == INVALID_HANDLE_VALUE)
        return EBADF;
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_PIPE) {
        s.pipe = true;
        return 0;
    }
    if (type != FILE_TYPE_DISK)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        s.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        s.regular = !s.directory;
        if (s.regular)
            s.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        s.device = info.dwVolumeSerialNumber;
        s.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        return 0;
    }
    // Some handles (standard input redirected from a file, under Wine) give their kind and size
    // but not their identity: such a file is then never taken for another one.
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        return errno_of_last_error();
    s.directory = standard.Directory != 0;
    s.regular = !s.directory;
    if (s.regular)
        s.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    return 0;
}

// Opens `path` with `access`; folders open too (backup semantics), so that the caller can say it
// is one. INVALID_HANDLE_VALUE with the error in `error` otherwise.
HANDLE open_handle(const std::string &path, DWORD access, int &error)
{
    const HANDLE h = CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    error = h == INVALID_HANDLE_VALUE ? errno_of_last_error() : 0;
    return h;
}

int descriptor_of(HANDLE h, int flags, int &fd)
{
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY | _O_NOINHERIT);
    if (fd >= 0)
        return 0;
    CloseHandle(h);
    return EMFILE;
}

} // namespace

// Windows has no FIFOs that open without a writer: `no_wait` has nothing to do here.
int open_for_reading(const std::string &path, bool, int &fd)
{
    int error = 0;
    const HANDLE h = open_handle(path, GENERIC_READ, error);
    return error ? error : descriptor_of(h, _O_RDONLY, fd);
}

int open_for_writing(const std::string &path, int &fd)
{
    int error = 0;
    const HANDLE h = open_handle(path, GENERIC_WRITE, error);
    return error ? error : descriptor_of(h, _O_WRONLY, fd);
}

void close_file(int fd)
{
    if (fd >= 0)
        _close(fd);
}

int status_of(int fd, file_status &s) { return status_of_handle(handle_of(fd), s); }

int status_of_path(const std::string &path, file_status &s)
{
    int error = 0;
    const HANDLE h = open_handle(path, 0, error);
    if (error)
        return error;
    error = status_of_handle(h, s);
    CloseHandle(h);
    return error;
}

bool same_regular_file(const file_status &a, const file_status &b)
{
    const bool identified = (a.device | a.inode) != 0;
    return identified && a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

// Links are followed by the file functions themselves, and the same-file check compares the files
// they lead to, so a name is used as it is.
std::string through_link(const std::string &path) { return path; }

int64_t read_position(int fd)
{
    if (GetFileType(handle_of(fd)) != FILE_TYPE_DISK)
        return -1;
    return _lseeki64(fd, 0, SEEK_CUR);
}

int set_position(int fd, int64_t at)
{
    return _lseeki64(fd, at, SEEK_SET) < 0 ? errno : 0;
}

namespace {

// A read from a pipe that waits cannot be interrupted on Windows (and Wine cancels none), so a
// pipe that a run Ctrl-C can stop is read by a thread of its own into a ring of bytes, and the run
// takes its bytes from there: it waits for more in steps of 50 ms and gives up between them once
// Ctrl-C was pressed. The thread reads ahead while the ring has room, so the two meet only when
// the ring is empty or full.
struct pipe_ring {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    std::vector<unsigned char> bytes = std::vector<unsigned char>(size_t{4} << 20);
    HANDLE pipe = INVALID_HANDLE_VALUE;   // the caller's handle, by which the ring is found
    HANDLE source = INVALID_HANDLE_VALUE; // the thread's own copy: closing the caller's never waits on its read
    size_t head = 0, fill = 0; // the oldest byte not yet taken; bytes held
    bool ended = false;        // the thread read its last: the end, or a failure
    bool reader_waits = false, taker_waits = false; // asleep on `changed`: woken only then
    int error = 0;             // the failure's errno (0 at the end)
};

// The free span after the bytes held, as one piece of the ring.
size_t free_span(const pipe_ring &r, size_t &at)
{
    const size_t size = r.bytes.size();
    at = (r.head + r.fill) % size;
    return std::min(size - r.fill, size - at);
}

DWORD WINAPI pipe_ring_main(void *context)
{
    pipe_ring &r = *static_cast<pipe_ring *>(context);
    for (;;) {
        AcquireSRWLockExclusive(&r.lock);
        while (r.fill == r.bytes.size()) {
            r.reader_waits = true;
            SleepConditionVariableSRW(&r.changed, &r.lock, INFINITE, 0);
            r.reader_waits = false;
        }
        size_t at = 0;
        const size_t span = free_span(r, at);
        ReleaseSRWLockExclusive(&r.lock);

        // A read of nothing is the end, as msvcrt takes it: a pipe its writer closed reads so under
        // Wine, and fails with ERROR_BROKEN_PIPE on Windows (ERROR_PIPE_NOT_CONNECTED when a named
        // pipe's server disconnected).
        DWORD got = 0;
        const bool ok = ReadFile(r.source, r.bytes.data() + at, static_cast<DWORD>(span), &got, nullptr) != 0;
        const DWORD failure = ok ? 0 : GetLastError();
        AcquireSRWLockExclusive(&r.lock);
        r.fill += got;
        r.ended = !ok || got == 0;
        if (!ok && failure != ERROR_BROKEN_PIPE && failure != ERROR_PIPE_NOT_CONNECTED && failure != ERROR_HANDLE_EOF) {
            SetLastError(failure);
            r.error = errno_of_last_error();
        }
        if (r.taker_waits)
            WakeAllConditionVariable(&r.changed);
        ReleaseSRWLockExclusive(&r.lock);
        if (r.ended)
            return 0;
    }
}

// The process's one ring, made for the first pipe a run reads (it reads one); null until then.
// It is never freed: its thread may sit in a read when the program exits.
pipe_ring *the_ring = nullptr;
bool ring_tried = false;

// Makes the ring for `pipe` once; null when its thread cannot be started.
pipe_ring *start_ring(HANDLE pipe)
{
    ring_tried = true;
    auto *r = new pipe_ring;
    r->pipe = r->source = pipe;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, pipe, self, &r->source, 0, FALSE, DUPLICATE_SAME_ACCESS))
        r->source = pipe;
    const HANDLE t = CreateThread(nullptr, 0, pipe_ring_main, r, 0, nullptr);
    if (!t)
        return nullptr; // the record is left: once, and small beside the frames
    CloseHandle(t);
    return the_ring = r;
}

// Up to n bytes from the ring, waiting for some; -1 with EINTR once *stop is set.
std::ptrdiff_t take_from_ring(pipe_ring &r, void *dst, size_t n, const volatile std::sig_atomic_t *stop, int &error)
{
    AcquireSRWLockExclusive(&r.lock);
    while (r.fill == 0 && !r.ended && !*stop) {
        r.taker_waits = true;
        SleepConditionVariableSRW(&r.changed, &r.lock, 50, 0);
        r.taker_waits = false;
    }
    std::ptrdiff_t result = 0;
    if (r.fill > 0) {
        const size_t take = std::min({n, r.fill, r.bytes.size() - r.head});
        std::memcpy(dst, r.bytes.data() + r.head, take);
        r.head = (r.head + take) % r.bytes.size();
        r.fill -= take;
        if (r.reader_waits)
            WakeAllConditionVariable(&r.changed);
        result = static_cast<std::ptrdiff_t>(take);
    } else if (*stop || r.error) {
        error = *stop ? EINTR : r.error;
        result = -1;
    }
    ReleaseSRWLockExclusive(&r.lock);
    return result;
}

} // namespace

// A pipe read by a run that Ctrl-C stops (`stop` given) comes through the ring; every other read
// is msvcrt's.
std::ptrdiff_t read_some(int fd, void *dst, size_t n, const volatile std::sig_atomic_t *stop, int &error)
{
    const HANDLE h = handle_of(fd);
    // Once the ring reads the pipe, nothing else may ask about its handle: on Windows a question
    // about a handle with a read pending waits for that read.
    if (stop && the_ring && the_ring->pipe == h)
        return take_from_ring(*the_ring, dst, n, stop, error);
    if (stop && !ring_tried && GetFileType(h) == FILE_TYPE_PIPE)
        if (pipe_ring *r = start_ring(h))
            return take_from_ring(*r, dst, n, stop, error);
    const int got = _read(fd, dst, static_cast<unsigned>(std::min<size_t>(n, size_t{1} << 30)));
    if (got >= 0)
        return got;
    error = errno;
    file_status s;
    if (status_of(fd, s) == 0 && s.directory)
        error = EISDIR; // as reading a folder fails elsewhere
    return -1;
}

// ReadFile at an offset given in an OVERLAPPED: no shared file position to race on.
std::ptrdiff_t read_at(int fd, void *dst, size_t n, uint64_t at)
{
    const HANDLE h = handle_of(fd);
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

// The system reads ahead on its own; there is no hint to give.
void expect_sequential_reads(int) {}

std::string error_text(int error) { return std::strerror(error); }

} // namespace platform
