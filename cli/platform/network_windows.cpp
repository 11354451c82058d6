#include "cli/platform/network.h"

#include <winsock2.h>

namespace platform {

void prepare_listening_socket(socket_handle)
{
    // No option at all. Windows' SO_REUSEADDR means what SO_REUSEPORT means elsewhere: a second
    // socket may bind to a port in use and take its connections. Without it a port another socket
    // holds is refused, and sockets of other accounts cannot bind over this one (Windows Server 2003
    // and later). A port whose earlier connections wait out TIME_WAIT binds anyway, which
    // SO_EXCLUSIVEADDRUSE would refuse until they are gone.
}

} // namespace platform
