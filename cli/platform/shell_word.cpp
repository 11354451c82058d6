/*
 * Quotes a word unless it consists of listed plain characters; an empty word becomes ''.
 */
#include "cli/platform/shell_word.h"

namespace platform {

std::string shell_word(const std::string &s)
{
    const bool bare = !s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                        "0123456789_./-+=:,@%") == std::string::npos;
    if (bare)
        return s;
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and reopens
    // them: it's becomes 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace platform
