// The atomic file's steps that are the same on every system: finishing a file (sync, close, rename,
// or discard on failure) and writing a whole file in one call.
#include "cli/platform/atomic_file.h"

#include <cstring>

namespace platform {

std::string finish_atomic_file(atomic_file &file, const std::string &path, int e)
{
    if (e == 0)
        e = file.sync_and_close();
    if (e != 0) {
        file.discard();
        return path + ": cannot write: " + std::strerror(e);
    }
    if ((e = file.rename_into_place()) != 0)
        return path + ": cannot rename into place: " + std::strerror(e);
    return "";
}

std::string write_file_atomically(const std::string &path, std::string_view bytes)
{
    atomic_file file;
    if (const int e = file.create(path))
        return path + ": cannot create: " + std::strerror(e);
    return finish_atomic_file(file, path, file.write(bytes.data(), bytes.size()));
}

} // namespace platform
