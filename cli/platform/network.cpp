#include "cli/platform/network.h"

#include <sys/socket.h>

namespace platform {

void prepare_listening_socket(socket_handle socket)
{
    // SO_REUSEADDR lets a restarted server take its port back while the connections of the one
    // before wait out TIME_WAIT; Linux still refuses a port another socket listens on. SO_REUSEPORT
    // (the HTTP library's default) is left off: with it a second server shares the port, and the
    // system hands each connection to either of them.
    const int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

} // namespace platform
