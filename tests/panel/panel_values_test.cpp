// Values the panel reads from the tool and typed values the tool takes.
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "tests/panel/panel_fixture.h"

namespace tavrotest {
namespace {

using simhost::ShownMessage;

// Directions such as (0.6, 0.8, 0) have no exact binary form, so computed values are compared
// within this tolerance. Values that must come back untouched are compared with EXPECT_EQ instead.
constexpr double kNear = 1e-9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

const std::vector<int32_t> kAllControls = {0x8001, 0x8002, 0x8003, 0x8004, 0x8005,
                                           0x8006, 0x8007, 0x8008, 0x8009, 0x800A};

void expectNear(Vec3d actual, Vec3d expected)
{
    EXPECT_NEAR(actual.x, expected.x, kNear);
    EXPECT_NEAR(actual.y, expected.y, kNear);
    EXPECT_NEAR(actual.z, expected.z, kNear);
}

Vec3d minus(Vec3d a, Vec3d b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3d plus(Vec3d a, Vec3d b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// A value buffer wide enough for any control's type.
union AnyValue {
    double  number;
    int32_t integer;
    char    text[16];
};

class PanelValuesTest : public PanelFixture {};

// --- The getter ---------------------------------------------------------------------

TEST_F(PanelValuesTest, EveryControlReadsItsValueWhileReady)
{
    // The line starts at (1, 0, 0), runs along (0.6, 0.8, 0) and is 10 long. Typing distance 2.5
    // puts the object point at (1 + 2.5 * 0.6, 2.5 * 0.8, 0) = (2.5, 2, 0), which is 0.25 of the
    // length and leaves 7.5 to the end.
    pickLine(kOnLine);
    ASSERT_EQ(host.type("Distance_1", 2.5), 2);
    // The getter hands out the addresses of the record's own fields, which
    // the host may read again later: only the record can show them.
    tavro::ToolState& s = state();

    EXPECT_EQ(getInt(0x8001), 1);
    EXPECT_STREQ(static_cast<const char*>(get(0x8002)), "m413");
    const tavro::Vec3& object = s.positions[s.objectIndex];
    EXPECT_EQ(get(0x8003), &object.x);
    EXPECT_EQ(get(0x8004), &object.y);
    EXPECT_EQ(get(0x8005), &object.z);
    expectNear({getDouble(0x8003), getDouble(0x8004), getDouble(0x8005)}, {2.5, 2, 0});
    EXPECT_EQ(get(0x8006), &s.percent);
    EXPECT_NEAR(getDouble(0x8006), 0.25, kNear);
    EXPECT_EQ(get(0x8007), &s.distance);
    // The typed number is kept as it is, so it compares exactly; percent and remaining are
    // calculated from it and get the tolerance.
    EXPECT_EQ(getDouble(0x8007), 2.5);
    EXPECT_EQ(get(0x8008), &s.remaining);
    EXPECT_NEAR(getDouble(0x8008), 7.5, kNear);
    EXPECT_EQ(getInt(0x8009), 0);
    EXPECT_EQ(get(0x800A), &s.placeOnLine);
    EXPECT_EQ(getInt(0x800A), 1);
}

TEST_F(PanelValuesTest, IdsOutsideThePanelReadNull)
{
    pickLine(kOnLine);
    // 0x8000 and 0x800B are the neighbours of the first and last control, so an error of one at
    // either end of the range shows here.
    for (int32_t id : {0, -1, 0x8000, 0x800B, 0x7FFFFFFF})
        EXPECT_EQ(get(id), nullptr) << std::hex << id;
}

TEST_F(PanelValuesTest, PositionsReadNullBeforeTheFirstGathering)
{
    // The host loop is left out on purpose: the panel is open before any point is gathered, so
    // there is no object point whose address could be handed out. Controls that do not depend on
    // the points still read.
    buildMesh(kOnLine);
    activate();
    ASSERT_NE(host.openPanel(), nullptr);
    for (int32_t id : {0x8003, 0x8004, 0x8005})
        EXPECT_EQ(get(id), nullptr) << std::hex << id;
    EXPECT_EQ(getInt(0x8001), 1);
    EXPECT_EQ(getDouble(0x8007), 0.0);
}

TEST_F(PanelValuesTest, AfterNoDataTheHiddenControlReadsZeroAndTheRestStillWork)
{
    activate();  // the edited layer holds no point
    host.runLoop();
    ASSERT_EQ(host.messages, (std::vector<ShownMessage>{{"No data", " >> Please cancel plug-in"}}));
    ASSERT_NE(host.openPanel(), nullptr);

    EXPECT_EQ(getInt(0x8001), 0);
    EXPECT_STREQ(static_cast<const char*>(get(0x8002)), "m413");
    EXPECT_EQ(get(0x8003), nullptr);
    EXPECT_EQ(getInt(0x800A), 1);
    // Without points the setter still takes the distance and asks for a build, as the action of 1
    // below shows.
    EXPECT_EQ(set(0x8007, 4), 2);
    EXPECT_EQ(getDouble(0x8007), 4.0);
    EXPECT_EQ(queryAction(), 1);
}

TEST_F(PanelValuesTest, FailedToolReadsNothingAndTakesNothing)
{
    pickLine(kOnLine);
    // Counting from the current build count lets the builds of pickLine pass and arms the fault
    // for the build that follows the typed value. That build has to move points, and its first
    // move is refused.
    host.faults().fromBuild = host.buildCount() + 1;
    host.faults().refuseMoveAt = 1;
    // The setter answers 2 because it took the value before the build failed; the failure shows in
    // the message and the readiness.
    ASSERT_EQ(host.type("Distance_1", 3), 2);
    ASSERT_EQ(host.messages.back().first, "Move points error");
    ASSERT_EQ(readiness(), Readiness::Failed);
    // A failed tool shows the host none of its values, so only the record
    // shows that the setter took none.
    const double distance = state().distance;
    const int32_t pending = state().pendingAction;

    for (int32_t id : kAllControls)
        EXPECT_EQ(get(id), nullptr) << std::hex << id;
    AnyValue value{};
    value.number = 1.0;
    for (int32_t id : kAllControls)
        EXPECT_EQ(setRaw(id, &value), 0) << std::hex << id;
    // The toggle stands at 1, so a 0 that was wrongly taken would show in placeOnLine.
    value.integer = 0;
    EXPECT_EQ(setRaw(0x800A, &value), 0);
    EXPECT_EQ(state().distance, distance);
    EXPECT_EQ(state().placeOnLine, 1);
    EXPECT_EQ(state().pendingAction, pending);
}

// --- The setter: worked values ----------------------------------------------------------

struct TypedValue {
    const char* name;
    LinePick    pick;
    int32_t     id;
    double      value;
    // NaN serves as the mark because it can never be a valid expected distance; the test looks for
    // it with std::isnan, since NaN does not compare equal even to itself.
    double      distance;  // expected afterwards; NaN: as the picks left it
    // GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes
    // of the struct.
    friend void PrintTo(const TypedValue& c, std::ostream* os) { *os << c.name; }
};

class TypedValueTest : public PanelValuesTest, public ::testing::WithParamInterface<TypedValue> {};

TEST_P(TypedValueTest, SetterTurnsTheValueIntoADistance)
{
    const TypedValue& c = GetParam();
    pickLine(c.pick);
    const double before = getDouble(0x8007);
    const double percent = getDouble(0x8006);
    const double remaining = getDouble(0x8008);

    // Only the setter runs, with no host loop after it, so everything read below is the state
    // between typing and the next build.
    EXPECT_EQ(set(c.id, c.value), 2);
    if (std::isnan(c.distance)) {
        // The line has no Z component, so a typed Z gives no new distance. The setter still
        // answers 2 and asks for a build, but the distance must stay the same to the last bit.
        EXPECT_EQ(getDouble(0x8007), before);
    } else {
        EXPECT_NEAR(getDouble(0x8007), c.distance, kNear);
    }
    EXPECT_EQ(queryAction(), 1);
    // Until the next build the panel still shows the last build's values.
    EXPECT_EQ(getDouble(0x8006), percent);
    EXPECT_EQ(getDouble(0x8008), remaining);
}

// On the line of length 10 from (1, 0, 0): 0.25 * 10 = 2.5; 3 left to the end gives 10 - 3 = 7; X
// 4 gives (4 - 1) / 0.6 = 5; Y 4 gives 4 / 0.8 = 5. On the parallel line the object point starts
// at (2, 2, 0) with distance 1, so the change is added to that: Y 4 gives 1 + (4 - 2) / 0.8 = 3.5.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, TypedValueTest,
    ::testing::Values(TypedValue{"PercentOfLengthTen", kOnLine, 0x8006, 0.25, 2.5},
                      TypedValue{"DistanceToTheEnd", kOnLine, 0x8008, 3, 7},
                      TypedValue{"NegativeDistanceIsKept", kOnLine, 0x8007, -1, -1},
                      TypedValue{"OnLineX", kOnLine, 0x8003, 4, 5},
                      TypedValue{"OnLineY", kOnLine, 0x8004, 4, 5},
                      TypedValue{"OnLineZAlongWhichTheLineDoesNotRun", kOnLine, 0x8005, 9, kNaN},
                      TypedValue{"ParallelY", kParallel, 0x8004, 4, 3.5},
                      TypedValue{"ParallelX", kParallel, 0x8003, 4, 1 + 2 / 0.6},
                      TypedValue{"ParallelZAlongWhichTheLineDoesNotRun", kParallel, 0x8005, 9, kNaN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelValuesTest, PicksOfTheParallelLineLeaveTheObjectPointAtDistanceOne)
{
    // From the line start (3, 0, 0) to the object point is (-1, 2, 0); along (0.6, 0.8, 0) that
    // measures -0.6 + 1.6 = 1. With the toggle off the point keeps its offset from the line, so
    // the picks must not move it.
    pickLine(kParallel);
    EXPECT_NEAR(getDouble(0x8007), 1.0, kNear);
    expectNear(host.positionOf(kObjectPoint), kParallel.object);
    // The line runs along (0.6, 0.8, 0): a fast drag goes that part of the
    // pointer's travel along it.
    host.press(kEventFlagRightButton);
    ASSERT_TRUE(host.dragHandle(kObjectHandle, kEventFlagRightButton, {1, 0, 0}));
    EXPECT_NEAR(getDouble(0x8007), 1.6, kNear);
    // The travel counts from the press, not from the previous drag: 1 + 0.8 = 1.8, where adding to
    // the earlier 1.6 would give 2.4.
    ASSERT_TRUE(host.dragHandle(kObjectHandle, kEventFlagRightButton, {0, 1, 0}));
    EXPECT_NEAR(getDouble(0x8007), 1.8, kNear);
}

// Unlike TypedValue, these cases name the control by its panel label, because they go through
// host.type, which also runs the host loop and so the build.
struct MovedByTyping {
    const char* name;
    LinePick    pick;
    const char* control;
    double      value;
    Vec3d       object;  // where the object point ends
    friend void PrintTo(const MovedByTyping& c, std::ostream* os) { *os << c.name; }
};

class MovedByTypingTest : public PanelValuesTest, public ::testing::WithParamInterface<MovedByTyping> {};

TEST_P(MovedByTypingTest, TypedValueMovesThePointsAtTheNextBuild)
{
    const MovedByTyping& c = GetParam();
    pickLine(c.pick);
    // Read after the picks, since picking with the toggle on has already placed the object point
    // on the line.
    const Vec3d object = host.positionOf(kObjectPoint);
    const Vec3d follower = host.positionOf(kFollower);

    ASSERT_EQ(host.type(c.control, c.value), 2);
    EXPECT_EQ(host.lastLoop().action, 1);
    EXPECT_FALSE(host.lastLoop().buildFailed);
    expectNear(host.positionOf(kObjectPoint), c.object);
    // The moving points are shifted as one body, so the follower must keep its offset from the
    // object point. The background line points below must not move at all and are compared
    // exactly.
    expectNear(minus(host.positionOf(kFollower), host.positionOf(kObjectPoint)), minus(follower, object));
    EXPECT_EQ(host.positionOf(kLineStart), c.pick.start);
    EXPECT_EQ(host.positionOf(kLineEnd), c.pick.end);
}

// Distance 5, half the length and X 4 all lead to (1 + 5 * 0.6, 5 * 0.8, 0) = (4, 4, 0), and 10
// left to the end means distance 0, the line start. On the parallel line the point travels by the
// change from distance 1: to -1 is a travel of -2, so (2, 2, 0) goes to (2 - 1.2, 2 - 1.6, 0) =
// (0.8, 0.4, 0).
INSTANTIATE_TEST_SUITE_P(
    Typed, MovedByTypingTest,
    ::testing::Values(MovedByTyping{"OnLineDistance", kOnLine, "Distance_1", 5, {4, 4, 0}},
                      MovedByTyping{"OnLinePercent", kOnLine, "Percent", 0.5, {4, 4, 0}},
                      MovedByTyping{"OnLineX", kOnLine, "Position X", 4, {4, 4, 0}},
                      MovedByTyping{"OnLineRemaining", kOnLine, "_2", 10, {1, 0, 0}},
                      MovedByTyping{"ParallelY", kParallel, "Y", 4, {3.5, 4, 0}},
                      MovedByTyping{"ParallelDistance", kParallel, "Distance_1", -1, {0.8, 0.4, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelValuesTest, TypedValueWaitsForTheNextBuild)
{
    pickLine(kOnLine);
    const Vec3d object = host.positionOf(kObjectPoint);
    // The setter only records the distance and raises the action. The mesh and the position the
    // panel reads must both stay as they were until the build, or the panel would show a place
    // where the point is not yet.
    ASSERT_EQ(set(0x8007, 5), 2);
    EXPECT_EQ(host.positionOf(kObjectPoint), object);
    EXPECT_EQ(getDouble(0x8003), object.x) << "the panel shows the new position before the build";

    host.runLoop();
    EXPECT_TRUE(host.lastLoop().built);
    expectNear(host.positionOf(kObjectPoint), {4, 4, 0});
    EXPECT_NEAR(getDouble(0x8003), 4, kNear);
}

TEST_F(PanelValuesTest, ToggleOnLandsTheObjectPointAtTheSameDistance)
{
    pickLine(kParallel);
    ASSERT_EQ(host.type("Distance_1", 3), 2);
    // From distance 1 to 3 is a travel of 2, so (2, 2, 0) goes to (2 + 1.2, 2 + 1.6, 0), still
    // beside the line.
    expectNear(host.positionOf(kObjectPoint), {3.2, 3.6, 0});

    // The toggle reads back at once, but the point moves only in the next build. The distance
    // stays 3 and is now counted from the line start itself, which puts the point at (4.8, 2.4,
    // 0).
    EXPECT_EQ(set(0x800A, 1), 2);
    EXPECT_EQ(getInt(0x800A), 1);
    EXPECT_EQ(queryAction(), 1);
    EXPECT_EQ(getDouble(0x8007), 3.0);

    host.runLoop();
    expectNear(host.positionOf(kObjectPoint), {3 + 3 * 0.6, 3 * 0.8, 0});
    EXPECT_EQ(getInt(0x800A), 1);
}

// --- Typed coordinates, wherever the picked points lie ---------------------------------------

struct TypedTwice {
    const char* name;
    int32_t     placeOnLine;
    bool        lineStartMoves;  // the line start is one of the moving points
    bool        objectMoves;     // the object point is one of the moving points
    friend void PrintTo(const TypedTwice& c, std::ostream* os) { *os << c.name; }
};

class TypedTwiceTest : public PanelValuesTest, public ::testing::WithParamInterface<TypedTwice> {};

// A typed Y puts the object point at that Y (a reference object point stays,
// and the moving points go where they would be if it moved with them); the
// same Y typed again moves nothing, to the last bit.
TEST_P(TypedTwiceTest, ObjectPointTakesTheCoordinateAndTheSameValueAgainMovesNothing)
{
    // The mesh is built here instead of by pickLine because each case puts the line start and the
    // object point in a different layer.
    const TypedTwice& c = GetParam();
    const Vec3d start{1, 0, 0};
    const Vec3d end{7, 8, 0};
    const Vec3d object{2, 2, 0};
    const Vec3d follower{2, 3, 0};
    constexpr double kTypedY = -9.7;  // a value the object point misses by a bit when counted from its placed position
    useLayers();
    // The follower is a moving point in each case, so its shift can be measured even where the
    // object point is only a reference.
    const int32_t followerPoint = addPoints(1, {follower}, true)[0];
    // A point moves when it is selected in the edited layer 1, so the flag picks both the layer
    // and the selection; otherwise it goes to background layer 2 unselected.
    addPoints(c.lineStartMoves ? 1 : 2, {start}, c.lineStartMoves);
    addPoints(c.objectMoves ? 1 : 2, {object}, c.objectMoves);
    addPoints(1, {{-20, 15, 3}, {-21, 15, 3}});
    addPoints(2, {end});
    activate();
    host.runLoop();
    ASSERT_NE(host.openPanel(), nullptr);
    if (c.placeOnLine == 0) {
        ASSERT_EQ(host.type("Tavro mek", 0), 2);
    }
    host.press(0);
    // Handles number the moving points before the background points, so their numbers change from
    // case to case and are looked up by position.
    ASSERT_TRUE(host.click(host.nearestHandle(start), kEventFlagCtrl));
    ASSERT_TRUE(host.click(host.nearestHandle(end), kEventFlagCtrl));
    ASSERT_TRUE(host.click(host.nearestHandle(object), 0));
    ASSERT_TRUE(drawsTheLine());

    ASSERT_EQ(host.type("Y", kTypedY), 2);
    ASSERT_FALSE(host.lastLoop().buildFailed);
    // Adds the follower's whole shift since the mesh was built to the object point's first
    // position. For a moving object point this is where it now is; for a reference one, where it
    // would be had it moved along.
    const Vec3d carried = plus(object, minus(host.positionOf(followerPoint), follower));
    EXPECT_NEAR(carried.y, kTypedY, kNear);
    std::vector<Vec3d> placed;
    for (int32_t i = 0; i < static_cast<int32_t>(host.mesh().points().size()); ++i)
        placed.push_back(host.positionOf(i));
    const double distance = getDouble(0x8007);

    ASSERT_EQ(host.type("Y", kTypedY), 2);
    // Shows that the second typing did lead to a build, so the unchanged positions below come from
    // a build that moved nothing and not from one that never ran.
    EXPECT_TRUE(host.lastLoop().built);
    EXPECT_EQ(getDouble(0x8007), distance) << "the second typing changed Distance_1";
    for (int32_t i = 0; i < static_cast<int32_t>(placed.size()); ++i)
        EXPECT_EQ(host.positionOf(i), placed[static_cast<size_t>(i)]) << "point " << i;
}

// The values after each name are placeOnLine, lineStartMoves and objectMoves. Typing Y -9.7 on the
// line from (1, 0, 0) asks for distance -9.7 / 0.8 = -12.125, so these cases also run behind the
// line start.
INSTANTIATE_TEST_SUITE_P(
    PickedPoints, TypedTwiceTest,
    ::testing::Values(TypedTwice{"OnLineFromAMovingLineStart", 1, true, true},
                      TypedTwice{"OnLineFromAMovingLineStartToAReferenceObjectPoint", 1, true, false},
                      TypedTwice{"OnLineFromAReferenceLineStart", 1, false, true},
                      TypedTwice{"ParallelWithAMovingObjectPoint", 0, false, true},
                      TypedTwice{"ParallelWithAReferenceObjectPoint", 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The setter: what it refuses ---------------------------------------------------------------

TEST_F(PanelValuesTest, ControlsWithoutTypedValueAnswerZeroAndLeaveTheAction)
{
    pickLine(kOnLine);
    const double distance = getDouble(0x8007);
    // Covers the hidden, information and choice controls as well as ids outside the panel. Each is
    // tried with an integer and then with text in the same buffer, so neither form of value may be
    // taken.
    for (int32_t id : {0x8001, 0x8002, 0x8009, 0x8000, 0x800B, 0}) {
        AnyValue value{};
        value.integer = 5;
        EXPECT_EQ(setRaw(id, &value), 0) << std::hex << id;
        std::strcpy(value.text, "typed");
        EXPECT_EQ(setRaw(id, &value), 0) << std::hex << id;
    }
    EXPECT_EQ(queryAction(), 0);
    EXPECT_EQ(getDouble(0x8007), distance);
    EXPECT_EQ(getInt(0x8009), 0);
    EXPECT_STREQ(static_cast<const char*>(get(0x8002)), "m413");
}

// A value here must be refused whole: the setter answers 0, the distance keeps its bits and no
// build is asked for.
struct RefusedValue {
    int32_t id;
    double  value;
    friend void PrintTo(const RefusedValue& c, std::ostream* os)
    {
        *os << "control 0x" << std::hex << c.id << std::dec << ", value " << c.value;
    }
};

class RefusedValueTest : public PanelValuesTest, public ::testing::WithParamInterface<RefusedValue> {};

TEST_P(RefusedValueTest, ValueWithoutFiniteDistanceIsRefused)
{
    pickLine(kOnLine);
    const double distance = getDouble(0x8007);
    EXPECT_EQ(set(GetParam().id, GetParam().value), 0);
    EXPECT_EQ(getDouble(0x8007), distance);
    EXPECT_EQ(queryAction(), 0);
}

std::vector<RefusedValue> refusedValues()
{
    std::vector<RefusedValue> values;
    // These six ids are consecutive and take a double; the toggle 0x800A holds an integer and
    // cannot carry NaN or infinity.
    for (int32_t id = 0x8003; id <= 0x8008; ++id) {
        for (double v : {kNaN, kInf, -kInf})
            values.push_back({id, v});
    }
    // Finite values whose distance overflows.
    values.push_back({0x8006, kMax});
    // The division by a direction part below 1 makes the result too large: kMax / 0.6 here and
    // -kMax / 0.8 for Y, just as kMax * 10 does for the percent above. A plain distance or
    // remainder of kMax would stay finite, so neither is listed.
    values.push_back({0x8003, kMax});
    values.push_back({0x8004, -kMax});
    return values;
}

INSTANTIATE_TEST_SUITE_P(NotFinite, RefusedValueTest, ::testing::ValuesIn(refusedValues()),
                         [](const auto& info) {
                             // Test names must be unique, and an id occurs several times, so the
                             // index is added. The stream stays in hex for it: the case with index
                             // 18 is named 8006_12.
                             std::ostringstream name;
                             name << std::hex << info.param.id << "_" << info.index;
                             return name.str();
                         });

// --- The panel as the user sees it ---------------------------------------------------------------

// The rendered lines that carry the inactive mark.
std::vector<std::string> markedLines(const std::string& text)
{
    // The text before the first colon is kept with its leading blanks; a marked line without a
    // colon is kept whole, because substr then gets npos as its length.
    std::vector<std::string> marked;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(Tool is currently inactive)") != std::string::npos)
            marked.push_back(line.substr(0, line.find(':')));
    }
    return marked;
}

TEST_F(PanelValuesTest, PanelMarksTheValueControlsInactiveAfterAMessage)
{
    activate();
    ASSERT_NE(host.openPanel(), nullptr);
    // Before the first gathering the hidden control 0x8001 reads 1 and no line is marked. After
    // the "No data" message it reads 0, and the marks appear on the help and the six value
    // controls, while the information line and the toggle stay unmarked.
    EXPECT_TRUE(markedLines(host.panel().render(host.instance())).empty());

    host.runLoop();  // the edited layer holds no point: "No data"
    ASSERT_EQ(getInt(0x8001), 0);
    std::string text = host.panel().render(host.instance());
    EXPECT_EQ(markedLines(text), (std::vector<std::string>{"  help", "  Position X", "  Y", "  Z", "  Percent",
                                                           "  Distance_1", "  _2"}))
        << text;
}

}  // namespace
}  // namespace tavrotest
