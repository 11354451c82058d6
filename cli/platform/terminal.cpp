/*
 * Asks isatty afresh on each call, so a stream redirected to a file or pipe answers false.
 */
#include "cli/platform/terminal.h"

#include <unistd.h>

namespace platform {

bool stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

} // namespace platform
