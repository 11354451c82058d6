#include "cli/platform/shell_word.h"

namespace platform {

std::string shell_word(const std::string &s)
{
    // Backslashes and drive colons are ordinary characters in both shells; '%' is not (cmd.exe
    // expands %NAME% even inside quotes), so a word holding one is quoted but can still change.
    const bool bare = !s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                        "0123456789_./\\-+=:,@") == std::string::npos;
    return bare ? s : "\"" + s + "\"";
}

} // namespace platform
