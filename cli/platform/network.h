// The preview server's listening socket: the options it gets before it binds, so that a port
// another program (or an earlier preview still running) listens on is refused on every system.
#pragma once

#include <cstdint>

namespace platform {

// A socket as the system hands it out (an int on POSIX systems, a SOCKET on Windows), carried in an
// integer wide enough for either.
using socket_handle = std::uintptr_t;

// Sets the options of a socket that is about to bind to a port and listen. A port that another
// socket listens on is then refused; a port whose last connections are still winding down after an
// earlier server closed (TIME_WAIT) can be taken again at once.
void prepare_listening_socket(socket_handle socket);

} // namespace platform
