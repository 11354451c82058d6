// The program's side of the operating system: its arguments, its standard streams, and text in the
// plug-in's code page.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Sets standard input and output to binary (no line-end translation, no end at a 0x1A byte), and
// sends the text for a console (std::cout, std::cerr) to it as the console takes it: in UTF-16,
// the progress line's "\033[K" done with the console's own calls (console_windows.h); pipes and
// files get the UTF-8 bytes. Call first in main.
void prepare_standard_streams();
// The program's arguments in UTF-8 (on Windows from the wide-character command line, so that
// names outside the code page survive; elsewhere `argv` as it is).
std::vector<std::string> arguments_in_utf8(int argc, char **argv);
// The plug-in's labels (code page 932, Shift_JIS) in UTF-8; `text` as it is when it cannot be
// converted.
std::string utf8_from_cp932(const char *text);
// The processors this program may run on (its affinity: fewer than the machine's when it is pinned
// to some, as by taskset, or held in a container's share), at least 1.
int usable_processors();
} // namespace platform
