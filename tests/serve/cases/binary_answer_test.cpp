// The answers a page asks for in binary: a step's, read as its layout
// says, turns the state before the step into the state after it, as the
// JSON answer does, and a drag's handles come by the points they stand at,
// so that it carries each moved point once; the state's holds what the
// JSON state holds.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serve_fixture.h"

namespace servetest {
namespace {

constexpr const char* kBinary = "application/x-simhost-step";

// Strip (layer 1) and rail (layer 2); the rail's first point stands where
// the strip's second does, so that two points share a position.
const char* kMesh =
    "o strip\n"
    "v 0.1 0.2 0.3\nv 1.1 0.2 0.3\nv 1.1 1.2 0.7\nv 0.1 1.2 0.3\n"
    "f 1 2 3 4\n"
    "o rail\n"
    "v 1.1 0.2 0.3\nv 7.77 2.9 -0.4\nv 2 5 1e-3\n"
    "f 5 6 7\n";

std::string base64Text(const std::vector<unsigned char>& bytes)
{
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    std::string result(text);
    g_free(text);
    return result;
}

// A binary answer, read by its layout.
struct Answer {
    nlohmann::json        head;
    std::vector<double>   moved;       // x y z per moved point
    std::vector<double>   handlesAt;   // x y z per handle sent whole
    std::vector<uint32_t> movedPoints;
    std::vector<uint32_t> slots;
    std::vector<int32_t>  indices;
    std::vector<uint32_t> stood;       // runs: first place, first point, length
    std::vector<uint32_t> stands;
    std::vector<uint8_t>  selection;
    size_t                tailBytes = 0;
};

class Reader {
public:
    explicit Reader(const std::string& body) : body_(body) {}

    uint32_t headLength() const
    {
        uint32_t length = 0;
        std::memcpy(&length, body_.data(), sizeof length);
        return length;
    }

    template <typename T>
    std::vector<T> take(size_t count)
    {
        at_ = (at_ + 7) / 8 * 8;
        std::vector<T> values(count);
        EXPECT_LE(at_ + count * sizeof(T), body_.size());
        if (at_ + count * sizeof(T) <= body_.size() && count > 0)
            std::memcpy(values.data(), body_.data() + at_, count * sizeof(T));
        at_ += count * sizeof(T);
        return values;
    }

    void skipTo(size_t at) { at_ = at; }
    size_t left() const { return body_.size() - (at_ + 7) / 8 * 8; }

private:
    const std::string& body_;
    size_t             at_ = 0;
};

Answer readAnswer(const std::string& body)
{
    Answer a;
    Reader r(body);
    uint32_t length = r.headLength();
    a.head = nlohmann::json::parse(body.substr(4, length));
    size_t tail = (4 + length + 7) / 8 * 8;
    a.tailBytes = body.size() - tail;
    r.skipTo(4 + length);
    const nlohmann::json& c = a.head["change"];
    size_t moved = c["moved"], whole = c["handles"]["explicit"];
    a.moved = r.take<double>(moved * 3);
    a.handlesAt = r.take<double>(whole * 3);
    a.movedPoints = r.take<uint32_t>(moved);
    a.slots = r.take<uint32_t>(whole);
    a.indices = r.take<int32_t>(whole);
    a.stood = r.take<uint32_t>(c["handles"]["stood"].get<size_t>() * 3);
    a.stands = r.take<uint32_t>(c["handles"]["stands"].get<size_t>() * 3);
    if (c["selection"] == true)
        a.selection = r.take<uint8_t>(r.left());
    return a;
}

// The state a page holds once it changed `before` as the answer says, in
// the answer's order: the stood runs, the moved points, the rest.
nlohmann::json changedBy(const nlohmann::json& before, const Answer& a)
{
    const nlohmann::json& c = a.head["change"];
    nlohmann::json after = c["state"];
    after["mesh"] = before["mesh"];
    std::vector<double> points = doublesOf(before["mesh"]["points"]);
    nlohmann::json handles = before["handles"];
    handles.get_ref<nlohmann::json::array_t&>().resize(c["handles"]["count"].get<size_t>());
    auto linkRuns = [&](const std::vector<uint32_t>& runs) {
        for (size_t r = 0; r + 2 < runs.size(); r += 3) {
            for (uint32_t k = 0; k < runs[r + 2]; ++k) {
                uint32_t slot = runs[r] + k, point = runs[r + 1] + k;
                ASSERT_LT(slot, handles.size());
                ASSERT_LT(point * 3 + 2, points.size());
                handles[slot] = {{"index", slot}, {"position", {points[point * 3], points[point * 3 + 1], points[point * 3 + 2]}}};
            }
        }
    };
    linkRuns(a.stood);
    for (size_t k = 0; k < a.movedPoints.size(); ++k) {
        EXPECT_LT(a.movedPoints[k] * 3 + 2, points.size());
        if (a.movedPoints[k] * 3 + 2 < points.size())
            std::copy_n(a.moved.begin() + static_cast<ptrdiff_t>(k * 3), 3, points.begin() + a.movedPoints[k] * 3);
    }
    linkRuns(a.stands);
    for (size_t k = 0; k < a.slots.size(); ++k)
        handles[a.slots[k]] = {{"index", a.indices[k]},
                               {"position", {a.handlesAt[k * 3], a.handlesAt[k * 3 + 1], a.handlesAt[k * 3 + 2]}}};
    std::vector<unsigned char> bytes(points.size() * sizeof(double));
    std::memcpy(bytes.data(), points.data(), bytes.size());
    after["mesh"]["points"] = base64Text(bytes);
    if (c["selection"] == true)
        after["mesh"]["pointSelected"] = base64Text(std::vector<unsigned char>(a.selection.begin(), a.selection.end()));
    after["handles"] = handles;
    after["transcript"] = before["transcript"];
    for (const nlohmann::json& line : a.head["lines"])
        after["transcript"].push_back(line);
    return after;
}

struct Case {
    const char*              name;
    std::vector<std::string> steps;
};

// The edit as the page sends it, with a selection first or none (all of
// the strip's points move; with one, the moving points are not the first
// in the list of handles).
const std::vector<std::string> kEdit = {
    "activate", "panel", "pick ctrl 4", "pick ctrl 5", "pick 0", "press left", "move left 0.3 0.1 0 handle 0",
    "move left 0.9 -0.2 0.05 handle 0", "move right 1 0 0 handle 0", "press right", "move right 0.5 0.5 0.5 handle 0",
    "type Percent 0.37", "type \"Tavro mek\" off", "apply", "pick ctrl 5", "pick ctrl 6", "pick 1", "press right",
    "move right 0.7 -0.3 0.2 handle 1", "release",
};

std::vector<std::string> withFirst(std::vector<std::string> first)
{
    first.insert(first.end(), kEdit.begin(), kEdit.end());
    return first;
}

const Case kCases[] = {
    {"NoSelection", kEdit},
    {"TwoSelected", withFirst({"select 2 3"})},
};

class BinaryAnswer : public clitest::ScratchDirectory, public ::testing::WithParamInterface<Case> {};

TEST_P(BinaryAnswer, ChangesEachStateIntoTheNextAndSendsADragsPointsOnce)
{
    write("strip.obj", kMesh);
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    httplib::Headers headers = server.pageHeaders();
    headers.emplace("Accept", kBinary);
    nlohmann::json before = server.state();
    bool dragged = false;
    for (const std::string& line : GetParam().steps) {
        httplib::Result result = server.client()->Post("/api/step", headers, nlohmann::json{{"step", line}}.dump(),
                                                       "application/json");
        ASSERT_TRUE(result) << line;
        ASSERT_EQ(result->status, 200) << line;
        ASSERT_EQ(result->get_header_value("Content-Type"), kBinary) << line;
        Answer answer = readAnswer(result->body);
        nlohmann::json after = server.state();
        EXPECT_EQ(changedBy(before, answer), after) << line;
        if (line.starts_with("move") && !answer.movedPoints.empty()) {
            dragged = true;
            // Each moved point once (index and x y z), its handle named by it.
            EXPECT_TRUE(answer.slots.empty()) << line;
            EXPECT_LE(answer.tailBytes, answer.movedPoints.size() * 32 + 2 * 8) << line;
        }
        before = after;
    }
    EXPECT_TRUE(dragged) << "no drag moved a point";
}

// The binary state, read by its layout, in the JSON state's form.
nlohmann::json stateFrom(const std::string& body)
{
    Reader r(body);
    uint32_t length = r.headLength();
    nlohmann::json state = nlohmann::json::parse(body.substr(4, length));
    r.skipTo(4 + length);
    const nlohmann::json counts = state["counts"];
    state.erase("counts");
    size_t points = counts["points"], polygons = counts["polygons"], corners = counts["corners"],
           handles = counts["handles"];
    auto text = [](const auto& values) {
        std::vector<unsigned char> bytes(values.size() * sizeof(values[0]));
        if (!bytes.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        return base64Text(bytes);
    };
    std::vector<double> positions = r.take<double>(points * 3);
    std::vector<double> handleAt = r.take<double>(handles * 3);
    state["mesh"]["points"] = text(positions);
    state["mesh"]["pointLayers"] = text(r.take<uint32_t>(points));
    state["mesh"]["polygonLayers"] = text(r.take<uint32_t>(polygons));
    state["mesh"]["polygonSizes"] = text(r.take<uint32_t>(polygons));
    state["mesh"]["polygonPoints"] = text(r.take<uint32_t>(corners));
    std::vector<int32_t> indices = r.take<int32_t>(handles);
    state["mesh"]["pointSelected"] = text(r.take<uint8_t>(points));
    state["handles"] = nlohmann::json::array();
    for (size_t k = 0; k < handles; ++k)
        state["handles"].push_back({{"index", indices[k]}, {"position", {handleAt[k * 3], handleAt[k * 3 + 1], handleAt[k * 3 + 2]}}});
    return state;
}

TEST_P(BinaryAnswer, TheStateHoldsWhatTheJsonStateHolds)
{
    write("strip.obj", kMesh);
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    httplib::Headers headers = server.pageHeaders();
    headers.emplace("Accept", "application/x-simhost-state");
    // At the start, and part way through the edit (handles offered, points moved).
    for (size_t steps : {size_t{0}, GetParam().steps.size() / 2}) {
        for (size_t k = 0; k < steps; ++k)
            ASSERT_TRUE(server.step(GetParam().steps[k]));
        httplib::Result binary = server.client()->Get("/api/state", headers);
        ASSERT_TRUE(binary);
        ASSERT_EQ(binary->get_header_value("Content-Type"), "application/x-simhost-state");
        EXPECT_EQ(stateFrom(binary->body), server.state()) << "after " << steps << " steps";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BinaryAnswer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace servetest
