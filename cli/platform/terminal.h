// Whether the command's standard streams are terminals (a prompt is wanted, or a stream of bytes
// would land on the screen).
#pragma once

namespace platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

} // namespace platform
