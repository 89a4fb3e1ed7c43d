// How GoogleTest prints the simulated host's values when a check fails.
#pragma once

#include <ostream>

#include "simhost/mesh.h"
#include "simhost/wire_recorder.h"

namespace simhost {

inline void PrintTo(const Vec3d& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline void PrintTo(const WireCall& call, std::ostream* os)
{
    *os << describe(call);
}

}  // namespace simhost
