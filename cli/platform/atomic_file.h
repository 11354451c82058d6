// Every file the command writes (the filtered stream, PNGs, the demo's files) is written under a
// unique temporary name beside its target, flushed, synced and renamed over it: a reader sees the
// earlier file or the whole new one, never half of one. On every failure, and when the object goes
// without a commit, the temporary file is removed. While a stop_signal_scope is open the handler
// removes it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The folder part of `path` ("." when it has none) and the name in it.
std::string folder_of(const std::string &path);
std::string name_in_folder(const std::string &path);

// Writes all n bytes to `fd`. Returns 0, or the errno of the failure (EINTR when a stop signal came).
int write_all(int fd, const void *data, size_t n);
// Writes `head` and then `body`, all of both, in as few calls as the system allows. Returns as
// write_all.
int write_all(int fd, const void *head, size_t head_n, const void *body, size_t body_n);

class atomic_file {
public:
    atomic_file() = default;
    ~atomic_file() { discard(); }
    atomic_file(const atomic_file &) = delete;
    atomic_file &operator=(const atomic_file &) = delete;

    // Creates the temporary file beside `target` (".NAME.velmadra2-XXXXXX"), with the mode of the
    // file it replaces, or that of a new file. Returns 0 or the errno (ENAMETOOLONG for a name too
    // long to hand to the signal handler).
    int create(const std::string &target);
    // Writes all n bytes. Returns 0 or the errno (EINTR when a stop signal came).
    int write(const void *data, size_t n) { return write_all(fd_, data, n); }
    // Syncs and closes the temporary file. Returns 0 or the errno; the file stays until commit or
    // discard.
    int sync_and_close();
    // Renames the synced file over the target. Returns 0; EINTR when a stop signal came first (the
    // temporary file is then removed); or the errno of the rename (the temporary file removed).
    int rename_into_place();
    // Removes the temporary file, if any; nothing else changes.
    void discard();

    int fd() const { return fd_; }
    bool active() const { return !temp_.empty(); }
    const std::string &temporary_name() const { return temp_; }

private:
    int fd_ = -1;
    std::string temp_, target_;
};

// Ends a file written through `file` for `path`: given the first write's error `e` (0 for none),
// syncs and renames it, or removes it. Returns "" or the message, as write_file_atomically.
std::string finish_atomic_file(atomic_file &file, const std::string &path, int e);

// Writes `bytes` as the file `path` through an atomic_file. Returns "" or a message naming `path`:
// "PATH: cannot create: WHY", "PATH: cannot write: WHY" or "PATH: cannot rename into place: WHY".
std::string write_file_atomically(const std::string &path, std::string_view bytes);

} // namespace platform
