/*
 * Answers the tests' questions from what the host records: its log of operation calls, filtered by
 * build number, and the handles it holds after a press. Handle positions are traced back to mesh
 * points by searching the mesh, and picks are made through real clicks.
 */
#include "tests/edit/edit_fixture.h"

namespace tavrotest {

int EditFixture::countCalls(int32_t build, simhost::OpKind kind, int32_t group)
{
    int n = 0;
    for (const simhost::OpCall& c : host.calls()) {
        if (c.build == build && c.kind == kind && (group == kAnyGroup || c.group == group))
            ++n;
    }
    return n;
}

int EditFixture::countCalls(int32_t build)
{
    int n = 0;
    for (const simhost::OpCall& c : host.calls())
        n += c.build == build ? 1 : 0;
    return n;
}

std::vector<simhost::OpCall> EditFixture::callsOf(int32_t build, simhost::OpKind kind)
{
    std::vector<simhost::OpCall> result;
    for (const simhost::OpCall& c : host.calls()) {
        if (c.build == build && c.kind == kind)
            result.push_back(c);
    }
    return result;
}

std::vector<Vec3d> EditFixture::entryPositions()
{
    host.press(0);
    std::vector<Vec3d> result;
    for (const simhost::Handle& handle : host.handles())
        result.push_back(handle.position);
    return result;
}

std::vector<int32_t> EditFixture::entryPoints()
{
    std::vector<int32_t> result;
    const std::vector<simhost::MeshPoint>& points = host.mesh().points();
    for (const Vec3d& position : entryPositions()) {
        // Positions are compared exactly and the first match ends the search, so of coinciding
        // points the lowest index is reported.
        int32_t index = -1;
        for (size_t i = 0; i < points.size() && index < 0; ++i) {
            if (points[i].position == position)
                index = static_cast<int32_t>(i);
        }
        result.push_back(index);
    }
    return result;
}

// A refused click ends only this helper; a caller that must stop too wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void EditFixture::pickLine(int32_t lineStart, int32_t lineEnd, int32_t object)
{
    host.press(0);
    ASSERT_TRUE(host.click(lineStart, kEventFlagCtrl));
    ASSERT_TRUE(host.click(lineEnd, kEventFlagCtrl));
    ASSERT_TRUE(host.click(object, 0));
}

}  // namespace tavrotest
