// Words for the shell, so that a command line the program prints can be pasted as it stands.
#pragma once

#include <string>

// `s` as one shell word: left bare when it is safe, else in single quotes.
std::string shell_word(const std::string &s);
