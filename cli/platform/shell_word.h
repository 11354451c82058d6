// Words for the shell, so that a command line the program prints can be pasted as it stands into
// the shell of the system it runs on.
#pragma once

#include <string>

namespace platform {

// `s` as one shell word: left bare when it is safe, else quoted (in single quotes for a POSIX
// shell; in double quotes on Windows, which both cmd.exe and PowerShell take, and which no file
// name there can contain).
std::string shell_word(const std::string &s);

} // namespace platform
