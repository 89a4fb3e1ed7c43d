// What the server records: a session file that never replaces one, starts
// with the layers the server started with, and replays under simhost run to
// the very bits the server holds; and what Save writes.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "serve_fixture.h"
#include "simhost/obj/obj_mesh.h"

namespace servetest {
namespace {

using simhost::cli::ObjMesh;

// A whole edit as the page sends it: picks, slow and fast drags as press
// and moves, typed values, the toggle, apply and a second edit. The two
// steps marked false cannot be carried out.
const std::vector<std::pair<std::string, bool>> kEdit = {
    {"activate", true},
    {"panel", true},
    {"pick ctrl 4", true},
    {"pick ctrl 5", true},
    {"pick 0", true},
    {"press left", true},
    {"move left 0.3 0.1 0 handle 0", true},
    {"move left 0.9 -0.2 0.05 handle 0", true},
    {"move left 1.7 0.4 0 handle 0", true},
    {"move right 1 0 0 handle 0", false},  // the left button is the one down
    {"press right", true},
    {"move right 0.5 0.5 0.5 handle 0", true},
    {"move right -1.25 0.3 0 handle 0", true},
    {"type Percent 0.37", true},
    {"type Percnt 0.5", false},
    {"type \"Position X\" 2.2", true},
    {"type \"Tavro mek\" off", true},
    {"press left", true},
    {"move left 2 1 0 handle 0", true},
    {"type \"Tavro mek\" on", true},
    {"apply", true},
    {"pick ctrl 5", true},
    {"pick ctrl 6", true},
    {"pick 1", true},
    {"press right", true},
    {"move right 0.7 -0.3 0.2 handle 1", true},
    {"release", true},
};

// Flattens the points to x, y, z in point order, so point k starts at 3k. That is the layout of
// the points in the server's state, which lets the two be compared directly.
std::vector<double> positionsOf(const ObjMesh& mesh)
{
    std::vector<double> values;
    for (const auto& p : mesh.mesh.points()) {
        values.push_back(p.position.x);
        values.push_back(p.position.y);
        values.push_back(p.position.z);
    }
    return values;
}

std::string base64Of(const std::vector<double>& values)
{
    // Encodes the doubles' raw bytes, not their decimal text, so equal strings mean equal bits.
    // One point is 24 bytes and becomes 32 characters. GLib allocates the text, which has to be
    // released with g_free after the copy.
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(values.data()), values.size() * sizeof(double));
    std::string result(text);
    g_free(text);
    return result;
}

// The state a page holds once it has changed the state before a step as
// the step's answer says.
nlohmann::json changedBy(const nlohmann::json& before, const nlohmann::json& answer)
{
    const nlohmann::json& change = answer["change"];
    // Starts from the small parts, which the answer sends whole, then takes the mesh, handles and
    // transcript from the earlier state and patches them. A part the answer fails to mention keeps
    // its old value and shows up as a difference.
    nlohmann::json after = change["state"];
    after["mesh"] = before["mesh"];
    std::vector<double> points = doublesOf(before["mesh"]["points"]);
    std::vector<uint32_t> moved = valuesOf<uint32_t>(change["moved"]["points"]);
    std::vector<double> to = doublesOf(change["moved"]["positions"]);
    EXPECT_EQ(to.size(), moved.size() * 3);
    // The size check above only records a failure and goes on, so the loop has its own bound and
    // never reads past a short list of positions.
    for (size_t k = 0; k < moved.size() && k * 3 + 3 <= to.size(); ++k) {
        // The expectation does not stop the function either; the test after it keeps a bad index
        // from writing outside the array. Moved point 4 replaces doubles 12 to 14.
        EXPECT_LT(moved[k] * 3, points.size());
        if (moved[k] * 3 < points.size())
            std::copy_n(to.begin() + static_cast<ptrdiff_t>(k * 3), 3, points.begin() + moved[k] * 3);
    }
    after["mesh"]["points"] = base64Of(points);
    // Left out when the selection did not change; the copy that came with the earlier mesh then
    // stands.
    if (change.contains("pointSelected"))
        after["mesh"]["pointSelected"] = change["pointSelected"];
    const nlohmann::json& handles = change["handles"];
    std::vector<uint32_t> slots = valuesOf<uint32_t>(handles["slots"]);
    std::vector<uint32_t> indices = valuesOf<uint32_t>(handles["indices"]);
    std::vector<double> at = doublesOf(handles["positions"]);
    EXPECT_EQ(indices.size(), slots.size());
    EXPECT_EQ(at.size(), slots.size() * 3);
    after["handles"] = before["handles"];
    // The handle count is applied before the slots. A smaller count drops the handles at the end;
    // a larger one adds nulls, and each null has to be filled by a slot below or the comparison
    // with the server's state fails.
    after["handles"].get_ref<nlohmann::json::array_t&>().resize(handles["count"].get<size_t>());
    for (size_t k = 0; k < slots.size() && k < indices.size() && k * 3 + 3 <= at.size(); ++k) {
        // The indices were decoded as unsigned, so the cast restores the sign: 4294967295 becomes
        // -1, as it would stand in the state's JSON.
        after["handles"][slots[k]] = {{"index", static_cast<int32_t>(indices[k])},
                                      {"position", {at[k * 3], at[k * 3 + 1], at[k * 3 + 2]}}};
    }
    after["transcript"] = before["transcript"];
    // The transcript only grows: the answer's lines go after the earlier ones, for failed steps as
    // well.
    for (const nlohmann::json& line : answer["lines"])
        after["transcript"].push_back(line);
    return after;
}

class Recording : public clitest::ScratchDirectory {
protected:
    void SetUp() override
    {
        // The base class sets up first, because write puts the mesh into its scratch directory.
        ScratchDirectory::SetUp();
        write("strip.obj", kStripMesh);
    }

    // Plays the edit; the state after it. The transcript lines of the steps
    // carried out go to lines.
    nlohmann::json playEdit(const Server& server, std::vector<std::string>& lines)
    {
        // Uses EXPECT checks throughout, since gtest's ASSERT macros need a function returning
        // void. A request without an answer ends the edit with a null state, which the caller has
        // to test for.
        for (const auto& [line, carriedOut] : kEdit) {
            httplib::Result result = server.step(line);
            EXPECT_TRUE(result) << line;
            if (!result)
                return {};
            // A step that cannot be carried out is still answered with 200; ok and failure in the
            // body tell the two apart.
            EXPECT_EQ(result->status, 200) << line << ": " << result->body;
            nlohmann::json answer = nlohmann::json::parse(result->body);
            EXPECT_EQ(answer["ok"], carriedOut) << line << ": " << answer["lines"];
            EXPECT_EQ(answer.contains("failure"), !carriedOut) << line;
            // Lines of failed steps are left out, since the replay does not carry those steps out
            // and so does not print them.
            if (answer["ok"] == true) {
                for (const nlohmann::json& text : answer["lines"])
                    lines.push_back(text);
            }
        }
        return server.state();
    }
};

TEST_F(Recording, ReplaysUnderRunToTheBitsAndLinesTheServerShowed)
{
    Server server({"--mesh", "strip.obj", "--out-mesh", "saved.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    // Without --record the name is derived from the mesh file's.
    EXPECT_EQ(server.sessionPath, "strip-session.txt");
    std::vector<std::string> lines;
    nlohmann::json state = playEdit(server, lines);
    ASSERT_FALSE(state.is_null());
    httplib::Result saved = server.client()->Post("/api/save", server.pageHeaders(), "{}", "application/json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(nlohmann::json::parse(saved->body)["written"], "saved.obj");
    // The server is stopped before its session file is replayed, so the replay reads a finished
    // recording.
    Ended ended = server.stop();
    EXPECT_EQ(ended.code, 0) << ended.err;

    std::vector<double> shown = doublesOf(state["mesh"]["points"]);
    std::vector<double> before = positionsOf(simhost::cli::readObjFile(path("strip.obj")));
    // Guards the comparisons below: if the edit had moved nothing, an unchanged replay would match
    // as well.
    ASSERT_FALSE(sameBits(shown, before)) << "the edit moved nothing";

    clitest::CliRun run = clitest::runCli({"run", path("strip-session.txt"), "--mesh", path("strip.obj"),
                                           "--out-mesh", path("replayed.obj")});
    ASSERT_EQ(run.code, 0) << run.err << "\n" << contentOf(path("strip-session.txt"));
    // The positions pass through the OBJ file's text here, so this also needs the written numbers
    // to read back to the same bits as those the server showed.
    EXPECT_TRUE(sameBits(positionsOf(simhost::cli::readObjFile(path("replayed.obj"))), shown));
    EXPECT_EQ(contentOf(path("saved.obj")), contentOf(path("replayed.obj")));

    // The run printed every line the server showed for the steps it
    // carried out, in the same order.
    size_t from = 0;
    // Each search starts where the last match ended, which enforces the order but allows other
    // output in between. A 12-character line found at offset 100 makes the next search start at
    // 112. The assertion comes before the sum because npos is no usable offset.
    for (const std::string& text : lines) {
        size_t at = run.out.find(text + "\n", from);
        ASSERT_NE(at, std::string::npos) << "the run does not print \"" << text << "\" after offset " << from;
        from = at + text.size();
    }
}

// A step's answer carries what changed (the points and handles it moved, the
// selection when it changed, the small parts of the state), not the whole
// mesh: the
// state before a step, changed as its answer says, is the state after it,
// whether the step was carried out or not.
TEST_F(Recording, EachAnswerChangesTheStateBeforeItIntoTheStateAfter)
{
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    std::vector<std::string> steps;
    for (const auto& step : kEdit)
        steps.push_back(step.first);
    // Selecting the same points twice covers an answer whose step leaves the selection as it was;
    // select none then clears it.
    steps.insert(steps.end(), {"select 1 2", "select 1 2", "select none"});
    nlohmann::json before = server.state();
    bool someMoved = false;
    for (const std::string& line : steps) {
        httplib::Result result = server.step(line);
        ASSERT_TRUE(result) << line;
        ASSERT_EQ(result->status, 200) << line << ": " << result->body;
        nlohmann::json answer = nlohmann::json::parse(result->body);
        ASSERT_TRUE(answer.contains("change")) << result->body;
        EXPECT_FALSE(answer.contains("state")) << line;
        // The change names the version it applies to, which must be that of the state fetched just
        // before the step.
        EXPECT_EQ(answer["change"]["from"], before["version"]) << line;
        // The moved points arrive as base64 text, so an empty string means that none moved. At
        // least one step has to move some, or the patching of points would go untested.
        someMoved = someMoved || !answer["change"]["moved"]["points"].get<std::string>().empty();
        nlohmann::json after = server.state();
        EXPECT_EQ(changedBy(before, answer), after) << line;
        // Goes on from the server's own state, not the rebuilt one, so a mismatch is reported for
        // its step and does not spread to the later ones.
        before = after;
    }
    EXPECT_TRUE(someMoved) << "no step moved a point";
}

// Over loopback, compressing an answer costs more than sending it: a
// browser that accepts brotli and gzip gets them plain.
TEST_F(Recording, AnswersComePlainWhateverTheBrowserAccepts)
{
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    httplib::Headers headers = server.pageHeaders();
    headers.emplace("Accept-Encoding", "br, gzip, deflate");
    std::unique_ptr<httplib::Client> client = server.client();
    // With decompression on, the client would unpack the body itself, and a compressed answer
    // could still parse as JSON below.
    client->set_decompress(false);
    httplib::Result state = client->Get("/api/state", headers);
    httplib::Result step = client->Post("/api/step", headers, R"({"step": "activate"})", "application/json");
    // Loops over pointers because an httplib::Result cannot be copied.
    for (const httplib::Result* result : {&state, &step}) {
        ASSERT_TRUE(*result);
        EXPECT_EQ((*result)->status, 200);
        EXPECT_FALSE((*result)->has_header("Content-Encoding")) << (*result)->get_header_value("Content-Encoding");
        EXPECT_TRUE(nlohmann::json::accept((*result)->body)) << (*result)->body.substr(0, 80);
    }
}

TEST_F(Recording, StartsWithTheLayersAndHoldsEachStepWhenItIsAnswered)
{
    Server server({"--mesh", "strip.obj", "--primary", "2", "--select-layer", "2", "--record", "mine.txt"},
                  dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    EXPECT_EQ(server.sessionPath, "mine.txt");
    // The starting layers are recorded as ordinary steps, four here, which is why the state
    // already counts 4 before the page has sent any.
    EXPECT_EQ(contentOf(path("mine.txt")), "primary 2\nforeground 2\nbackground 1\nselect layer 2\n");
    nlohmann::json state = server.state();
    EXPECT_EQ(state["primary"], 2);
    EXPECT_EQ(state["background"], nlohmann::json::array({1}));
    EXPECT_EQ(state["steps"], 4);

    ASSERT_TRUE(server.step("activate"));
    // The assertion only says that an answer came; the step itself fails, since the strip offers
    // handles 0 to 6.
    ASSERT_TRUE(server.step("pick 40  # not offered"));
    // Read while the server is still running: a step has to be in the file by the time it is
    // answered. The failed one is kept as a comment, without the remark typed after it, so a
    // replay passes over it.
    EXPECT_EQ(contentOf(path("mine.txt")),
              "primary 2\nforeground 2\nbackground 1\nselect layer 2\nactivate\n"
              "# not carried out: pick 40 (handle 40 is not offered: the tool offers handles 0 to 6)\n");
}

TEST_F(Recording, AFailedStepLeavesTheToolAsTheRecordingLeavesIt)
{
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    ASSERT_TRUE(server.step("activate"));
    // The step opens the panel to look for the control, then fails: run
    // replays the session without it, so without the panel.
    httplib::Result typed = server.step("type Percnt 0.5");
    ASSERT_TRUE(typed);
    EXPECT_EQ(nlohmann::json::parse(typed->body)["ok"], false);
    nlohmann::json state = server.state();
    EXPECT_TRUE(state["panel"].is_null()) << state["panel"];
    EXPECT_EQ(state["steps"], 4);
    // Asks the tool itself as well as the state: show fails with this message only if the panel
    // opened by the failed step is really gone.
    httplib::Result shown = server.step("show");
    ASSERT_TRUE(shown);
    EXPECT_NE(nlohmann::json::parse(shown->body)["failure"].get<std::string>().find("no panel is open"),
              std::string::npos)
        << shown->body;
}

TEST_F(Recording, NeverWritesAFileThatExists)
{
    write("strip-session.txt", "someone's session\n");
    write("mine.txt", "mine\n");
    {
        // The scope ends this server before the next one starts. A derived name that is taken gets
        // a number, while a name given with --record is refused below.
        Server server({"--mesh", "strip.obj"}, dir.string());
        ASSERT_TRUE(server.started()) << server.err();
        EXPECT_EQ(server.sessionPath, "strip-session-2.txt");
    }
    EXPECT_EQ(contentOf(path("strip-session.txt")), "someone's session\n");

    Server named({"--mesh", "strip.obj", "--record", "mine.txt"}, dir.string());
    // This server is expected to end by itself, so the test waits for it and does not stop it.
    Ended ended = named.wait();
    EXPECT_EQ(ended.code, 1);
    EXPECT_NE(ended.err.find("the session file \"mine.txt\" exists"), std::string::npos) << ended.err;
    EXPECT_EQ(contentOf(path("mine.txt")), "mine\n");
}

TEST_F(Recording, AServerThatCannotStartLeavesNoFile)
{
    std::vector<std::string> before = files();
    // One case each for a bad layer, an output directory that does not exist, an absent module,
    // and one name used for both recording and mesh. The fourth argument differs in each and
    // labels the failures.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--mesh", "strip.obj", "--primary", "7"},
             {"--mesh", "strip.obj", "--out-mesh", "absent/edited.obj"},
             {"--mesh", "strip.obj", "--module", "absent.so"},
             {"--mesh", "strip.obj", "--record", "same.obj", "--out-mesh", "same.obj"},
         }) {
        Server server(args, dir.string());
        Ended ended = server.wait();
        EXPECT_EQ(ended.code, 1) << args[3];
        EXPECT_NE(ended.err.find("simhost: "), std::string::npos) << ended.err;
        // The listing was taken before the first case, so a file left by any of them shows. It is
        // compared after wait, when the server can no longer write.
        EXPECT_EQ(files(), before) << args[3] << ": " << ended.err;
    }
}

TEST_F(Recording, SaveWithoutAnOutputFileIsRefused)
{
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    // Listed after the start, so the session file is in both listings and only a file made by the
    // refused save would differ.
    std::vector<std::string> before = files();
    httplib::Result saved = server.client()->Post("/api/save", server.pageHeaders(), "{}", "application/json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 409);
    EXPECT_NE(saved->body.find("--out-mesh"), std::string::npos) << saved->body;
    EXPECT_EQ(files(), before);
}

// The mesh file changed under the server after it read it (written over in
// place, or truncated): Save answers 409 saying so and writes nothing, and
// the server goes on.
TEST_F(Recording, ASaveAfterTheMeshChangedIsRefusedAndTheServerGoesOn)
{
    // One way to alter the mesh, given its path, and the exact error text that Save must answer
    // with.
    struct Change {
        const char* name;
        std::function<void(const std::string&)> change;
        const char* said;
    };
    const Change changes[] = {
        {"written over",
         [](const std::string& mesh) {
             // Swapping one digit for another keeps the length, so the file's size cannot give the
             // change away. Opening with r+ writes into the existing file without emptying it
             // first, which sets this case apart from the truncated one.
             std::string text = kStripMesh;
             std::replace(text.begin(), text.end(), '1', '2');
             FILE* file = std::fopen(mesh.c_str(), "r+");
             std::fwrite(text.data(), 1, text.size(), file);
             std::fclose(file);
         },
         "strip.obj changed while simhost was using it; nothing was written"},
        {"truncated", [](const std::string& mesh) { ASSERT_EQ(truncate(mesh.c_str(), 20), 0); },
         "strip.obj shrank while simhost was using it; nothing was written"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // Puts the mesh back, since the round before left it altered. It comes before the server
        // starts, so each server reads the full strip.
        write("strip.obj", kStripMesh);
        Server server({"--mesh", "strip.obj", "--out-mesh", "saved.obj"}, dir.string());
        ASSERT_TRUE(server.started()) << server.err();
        httplib::Result step = server.step("activate");
        ASSERT_TRUE(step);
        ASSERT_EQ(step->status, 200) << step->body;
        // Changed only after the server has started and answered a step, so it already holds the
        // earlier content.
        c.change(path("strip.obj"));
        httplib::Result saved = server.client()->Post("/api/save", server.pageHeaders(), "{}", "application/json");
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->status, 409);
        EXPECT_EQ(nlohmann::json::parse(saved->body)["error"], c.said);
        EXPECT_FALSE(std::filesystem::exists(path("saved.obj")));
        // Another step after the refusal shows that the server still works; the exit status 0
        // below shows that it also ends normally.
        httplib::Result next = server.step("panel");
        ASSERT_TRUE(next) << "the server stopped";
        EXPECT_EQ(next->status, 200) << next->body;
        Ended ended = server.stop();
        EXPECT_EQ(ended.code, 0) << ended.err;
    }
}

}  // namespace
}  // namespace servetest
