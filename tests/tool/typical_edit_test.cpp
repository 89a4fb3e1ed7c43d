// One whole edit as a user makes it, through the simulated host: activation,
// gathering, three picks, the first move, a slow and a fast drag, the
// overlay, apply and continue, and dropping the tool.
#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

class TypicalEditTest : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        loadProbe();
        useLayers();
        // Edited layer 1: three selected points to move and one left alone.
        addPoints(1, {{4, 1, 0}, {5, 1, 0}, {4, 2, 0}}, true);  // mesh 0, 1, 2
        addPoints(1, {{9, 9, 0}});                              // mesh 3
        // Background layer 2: a triangle to pick the line on.
        addPoints(2, {{0, 0, 0}, {3, 4, 0}, {6, 0, 0}});  // mesh 4, 5, 6
        host.mesh().addPolygon(2, {4, 5, 6});
    }

    int32_t relocationsInBuild(int32_t build)
    {
        int32_t n = 0;
        for (const simhost::OpCall& call : host.calls())
            n += call.build == build && call.kind == simhost::OpKind::RelocatePoint ? 1 : 0;
        return n;
    }

    void expectMoving(const Vec3d (&expected)[3])
    {
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(near(host.positionOf(i), expected[i])) << "mesh point " << i;
    }

    void expectOthersInPlace()
    {
        const Vec3d fixed[] = {{9, 9, 0}, {0, 0, 0}, {3, 4, 0}, {6, 0, 0}};
        for (int32_t i = 3; i < 7; ++i)
            EXPECT_EQ(host.positionOf(i), fixed[i - 3]) << "mesh point " << i;
    }

    // The distance along the line, the fraction of the line's length and the
    // rest of the line, as the panel shows them.
    void expectMeasures(double distance, double percent, double remaining)
    {
        EXPECT_NEAR(shown("Distance_1"), distance, 1e-12);
        EXPECT_NEAR(shown("Percent"), percent, 1e-12);
        EXPECT_NEAR(shown("_2"), remaining, 1e-12);
    }

    // 1. Activation asks for a build; the host runs it.
    // 2. The first build gathers the three selected points as moving points,
    //    and the background triangle and the unselected (9,9,0) as reference
    //    points; picking moves nothing. Its arrays: positions, ids, polygons.
    void activateAndGather()
    {
        ASSERT_EQ(host.activate(), kActivateOk);
        host.runLoop();
        ASSERT_EQ(host.lastLoop().action, kActionRebuild);
        ASSERT_TRUE(host.lastLoop().built);
        ASSERT_FALSE(host.lastLoop().buildFailed);

        EXPECT_EQ(callQueryAction(), kActionNone);
        EXPECT_EQ(relocationsInBuild(1), 0);
        EXPECT_EQ(heap().liveBlocks, 3);
    }

    // 3. The first press offers all seven points as handles; Ctrl clicks pick
    //    the line (0,0,0) -> (3,4,0), a plain click the object point (4,1,0).
    //    Each pick makes the host rebuild.
    void pickLineAndObject()
    {
        ASSERT_EQ(host.press(kLeft), 0);
        ASSERT_EQ(host.handles().size(), 7u);
        start = host.nearestHandle({0, 0, 0});
        end = host.nearestHandle({3, 4, 0});
        object = host.nearestHandle({4, 1, 0});
        ASSERT_TRUE(host.click(start, kCtrl));
        EXPECT_TRUE(host.lastLoop().built);
        ASSERT_TRUE(host.click(end, kCtrl));
        EXPECT_TRUE(host.lastLoop().built);
        ASSERT_TRUE(host.click(object, kLeft));
        EXPECT_TRUE(host.lastLoop().built);
        EXPECT_FALSE(host.lastLoop().buildFailed);
    }

    // 4. Line length |(3,4,0)| = 5, direction (0.6, 0.8, 0): the overlay draws
    //    it 50 beyond each line point. The object point projects to
    //    0.6*4 + 0.8*1 = 3.2, foot (1.92, 2.56, 0). With the toggle set it
    //    lands there: the three moving points are carried by
    //    (0,0,0) - (4,1,0) + 3.2*(0.6,0.8,0) = (-2.08, 1.56, 0).
    //    percent 3.2/5 = 0.64, remaining 5 - 3.2 = 1.8.
    void expectObjectPointOnItsFoot()
    {
        ASSERT_GE(host.lastDrawing().size(), 2u);
        EXPECT_TRUE(sameDrawing({host.lastDrawing()[0], host.lastDrawing()[1]},
                                {moveTo(-30, -40, 0, 1), lineTo(33, 44, 0)}, 1e-5f));
        EXPECT_NEAR(shown("Distance_1") + shown("_2"), 5.0, 1e-12) << "the line's length";
        expectMeasures(3.2, 0.64, 1.8);
        EXPECT_EQ(relocationsInBuild(host.buildCount()), 3);
        expectMoving({{1.92, 2.56, 0}, {2.92, 2.56, 0}, {1.92, 3.56, 0}});
        expectOthersInPlace();
    }

    // 5a. Slow drag (left button) of (5,10,0) in four steps, from the
    //     distance the press found. The travel since the press projects to
    //     0.6*5 + 0.8*10 = 11 at the end, a tenth of it counts: each step's
    //     distance is 3.2 + 0.1 * 11 * k/4.
    void slowDrag()
    {
        ASSERT_EQ(host.press(kLeft), 0);
        EXPECT_NEAR(distanceAfterStillDrag(kLeft), 3.2, 1e-12);
        const double slowDistances[] = {3.475, 3.75, 4.025, 4.3};
        for (int k = 1; k <= 4; ++k) {
            ASSERT_TRUE(host.dragHandle(object, kLeft, {5.0 * k / 4, 10.0 * k / 4, 0}));
            EXPECT_TRUE(host.lastLoop().built);
            EXPECT_NEAR(shown("Distance_1"), slowDistances[k - 1], 1e-12) << "step " << k;
        }
        //     At 4.3 the points are carried by (-4,-1,0) + 4.3*(0.6,0.8,0) =
        //     (-1.42, 2.44, 0) from where the host reports them (their places
        //     at the start of the edit); percent 0.86, remaining 0.7.
        expectMoving({{2.58, 3.44, 0}, {3.58, 3.44, 0}, {2.58, 4.44, 0}});
        expectMeasures(4.3, 0.86, 0.7);
    }

    // 5b. Fast drag (right button) of (-7,-1,0) from the press at 4.3: along
    //     the line 0.6*(-7) + 0.8*(-1) = -5 (the rest, (-4,3,0), is at right
    //     angles and plays no part), all of it counts: distance 4.3 - 5 = -0.7,
    //     behind the line start. Carried by (-4,-1,0) - 0.7*(0.6,0.8,0) =
    //     (-4.42,-1.56,0); percent -0.7/5 = -0.14, remaining 5.7.
    void fastDrag()
    {
        ASSERT_TRUE(host.drag(object, kRight, {-7, -1, 0}, 3));
        expectMeasures(-0.7, -0.14, 5.7);
        expectMoving({{-0.42, -0.56, 0}, {0.58, -0.56, 0}, {-0.42, 0.44, 0}});
        expectOthersInPlace();
    }

    // 6. The redraw after the drag: the line from (0,0,0) - 50*(0.6,0.8,0) to
    //    (3,4,0) + 50*(0.6,0.8,0), small marks at both line points, the large
    //    mark at the object point where it now stands.
    void expectOverlayAfterTheDrag()
    {
        EXPECT_TRUE(host.lastLoop().drew);
        EXPECT_TRUE(sameDrawing(host.lastDrawing(),
                                {moveTo(-30, -40, 0, 1), lineTo(33, 44, 0), moveTo(0, 0, 0), circle(0.2),
                                 moveTo(3, 4, 0), circle(0.2), moveTo(-0.42f, -0.56f, 0), circle(0.6)},
                                1e-5f));
    }

    // 7. Ctrl with the right button applies the edit and restarts the pick:
    //    the mesh keeps the moved points, a new edit opens from them with
    //    nothing picked.
    void applyAndContinue()
    {
        ASSERT_EQ(host.press(kApplyContinue), 1);
        EXPECT_EQ(host.lastLoop().action, kActionApplyContinue);
        EXPECT_TRUE(host.lastLoop().built);
        EXPECT_FALSE(host.lastLoop().buildFailed);
        const Vec3d applied[] = {{-0.42, -0.56, 0}, {0.58, -0.56, 0}, {-0.42, 0.44, 0}};
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(near(host.mesh().points()[static_cast<size_t>(i)].position, applied[i])) << "mesh point " << i;
        EXPECT_EQ(shownPicks(), ShownPicks{});
        EXPECT_TRUE(host.handles().empty());
    }

    //    Dropping the tool frees every block it took.
    void release()
    {
        EXPECT_EQ(heap().liveBlocks, 3);
        host.release();
        EXPECT_EQ(heap().liveBlocks, 0);
        EXPECT_EQ(heap().liveBytes, 0);
    }

    int32_t start = -1;
    int32_t end = -1;
    int32_t object = -1;
};

TEST_F(TypicalEditTest, PickDragApplyAndRelease)
{
    ASSERT_NO_FATAL_FAILURE(activateAndGather());
    ASSERT_NO_FATAL_FAILURE(pickLineAndObject());
    ASSERT_NO_FATAL_FAILURE(expectObjectPointOnItsFoot());
    ASSERT_NO_FATAL_FAILURE(slowDrag());
    ASSERT_NO_FATAL_FAILURE(fastDrag());
    ASSERT_NO_FATAL_FAILURE(expectOverlayAfterTheDrag());
    ASSERT_NO_FATAL_FAILURE(applyAndContinue());
    release();
}

}  // namespace
}  // namespace tavrotest
