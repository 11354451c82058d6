// The lock that keeps the console control handler (which runs in a thread of its own on Windows)
// from removing a temporary file while it is being named, renamed or removed (Windows only).
#pragma once

#include <mutex>

namespace platform {

std::recursive_mutex &temporary_file_lock();

} // namespace platform
