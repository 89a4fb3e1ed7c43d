// Fixture of the mesh-edit tests: reads the gathered entries back as mesh
// point indices, counts the host operations of one build, and picks the line
// and object points as a user would.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace tavrotest {

inline constexpr int32_t kAnyGroup = -2;
inline const std::string kCancelLine = " >> Please cancel plug-in";

class EditFixture : public HostFixture {
protected:
    // Host operations of one build, optionally of one group only.
    int countCalls(int32_t build, simhost::OpKind kind, int32_t group = kAnyGroup);
    int countCalls(int32_t build);
    std::vector<simhost::OpCall> callsOf(int32_t build, simhost::OpKind kind);

    // The entries as the host meets them: the handles a press offers, in
    // order, as their positions, and as the mesh points that stand there (-1
    // where none does; the meshes of these tests place no two points alike).
    // Each call presses a button to have the handles offered.
    std::vector<Vec3d> entryPositions();
    std::vector<int32_t> entryPoints();

    // Offers the handles, then Ctrl-picks the two line points and picks the
    // object point; each pick runs a build.
    void pickLine(int32_t lineStart, int32_t lineEnd, int32_t object);

    // The one message shown, as its two lines.
    std::vector<simhost::ShownMessage> onlyMessage(const std::string& first) const
    {
        return {simhost::ShownMessage{first, kCancelLine}};
    }
};

}  // namespace tavrotest
