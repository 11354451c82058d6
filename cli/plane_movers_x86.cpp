// The vector forms of the direct path's movers.
#include "cli/plane_movers.h"

const plane_movers *vector_plane_movers(packed_isa, bool, bool)
{
    return nullptr;
}
