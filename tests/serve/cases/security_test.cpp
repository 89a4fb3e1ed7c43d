// Who may drive the server: only its own page, from this machine. Every
// refused request leaves the tool, the state and the recording as they
// were, and the next good request works.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "serve_fixture.h"

namespace servetest {
namespace {

using Send = std::function<httplib::Result(const Server&)>;

// One request that must be turned down, and the status it must get. The request is a function of
// the server because the port and the key are known only once the server has started. The name
// becomes part of the test's name, so it must be unique and made of letters and digits.
struct RefusedCase {
    const char* name;
    Send        send;
    int         status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

// An offset gives the number of another port: with the server on 8080, an offset of 1 gives
// "8081".
std::string portOf(const Server& s, int offset = 0)
{
    return std::to_string(s.port + offset);
}

// Leaves out the Origin that pageHeaders() adds, so a case can test a missing origin or change the
// Host alone.
httplib::Headers keyOnly(const Server& s)
{
    return {{"X-Simhost-Key", s.key}};
}

// Headers is a multimap, so emplace without the erase would send the old value beside the new one.
// The parameter is a copy, and the caller's headers stay as they are.
httplib::Headers withHeader(httplib::Headers headers, const std::string& name, const std::string& value)
{
    headers.erase(name);
    headers.emplace(name, value);
    return headers;
}

httplib::Result get(const Server& s, const std::string& path, const httplib::Headers& headers)
{
    return s.client()->Get(path, headers);
}

httplib::Result post(const Server& s, const std::string& path, const httplib::Headers& headers,
                     const std::string& body)
{
    return s.client()->Post(path, headers, body, "application/json");
}

// dump() escapes a newline or a NUL inside the line, so the body stays valid JSON and the refusal
// has to come from the step's text.
std::string stepBody(const std::string& line)
{
    return nlohmann::json{{"step", line}}.dump();
}

class Refused : public clitest::ScratchDirectory, public ::testing::WithParamInterface<RefusedCase> {};

// Takes the step count and the recording before the refused request and compares both after it,
// then sends a good step to see that the server still works.
TEST_P(Refused, WithAMessageAndNothingChanged)
{
    const RefusedCase& c = GetParam();
    Server server({}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    // One step is carried out first, so that there is something to lose: a request that reset the
    // session would show in the count or the recording.
    ASSERT_TRUE(server.step("activate")) << "no answer";
    int steps = server.state()["steps"];
    std::string recorded = contentOf(path(server.sessionPath));

    httplib::Result result = c.send(server);
    ASSERT_TRUE(result) << "no answer: " << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status) << result->body;
    // With exceptions off, a body that is not JSON gives a discarded value; is_object() is then
    // false and the check below fails with the body shown, where a throw would hide it.
    nlohmann::json body = nlohmann::json::parse(result->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("error") && !body["error"].get<std::string>().empty())
        << result->body;
    // With this header a browser could let a page of another origin read the answer.
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));

    EXPECT_EQ(server.state()["steps"], steps);
    EXPECT_EQ(contentOf(path(server.sessionPath)), recorded);
    httplib::Result next = server.step("panel");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200) << next->body;
    EXPECT_EQ(nlohmann::json::parse(next->body)["ok"], true) << next->body;
}

// Most cases take a request that would pass and spoil one thing, so that the expected status can
// be put down to that thing. The function at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedCase{"NoKey", [](const Server& s) { return get(s, "/api/state", {}); }, 403},
        RefusedCase{"WrongKey",
                    [](const Server& s) { return get(s, "/api/state", {{"X-Simhost-Key", std::string(64, '0')}}); },
                    403},
        RefusedCase{"KeyWithMore",
                    [](const Server& s) { return get(s, "/api/state", {{"X-Simhost-Key", s.key + "0"}}); }, 403},
        RefusedCase{"KeyInAnotherCookie",
                    [](const Server& s) { return get(s, "/api/state", {{"Cookie", "other_key=" + s.key}}); }, 403},
        RefusedCase{"KeyInTheCookieOfAnotherPort",
                    [](const Server& s) {
                        // Browsers do not keep cookies apart by port, so the port is part of the
                        // cookie's name. The right key under the neighbouring port's name must not
                        // count.
                        return get(s, "/api/state", {{"Cookie", "simhost_key_" + portOf(s, 1) + "=" + s.key}});
                    },
                    403},
        RefusedCase{"PageWithoutKey", [](const Server& s) { return get(s, "/", {}); }, 403},
        RefusedCase{"PageWithWrongKey", [](const Server& s) { return get(s, "/?key=" + std::string(64, 'a'), {}); },
                    403},
        RefusedCase{"KeyInTheAddressOfTheApi",
                    [](const Server& s) { return get(s, "/api/state?key=" + s.key, {}); }, 403},
        RefusedCase{"StepWithoutKey",
                    [](const Server& s) {
                        // The origin is right here, so the missing key is the only reason for the
                        // 403.
                        return post(s, "/api/step", {{"Origin", "http://127.0.0.1:" + portOf(s)}},
                                    stepBody("release"));
                    },
                    403},
        RefusedCase{"ForeignHost",
                    [](const Server& s) {
                        // The key is right and so is the port; only the name in Host is foreign.
                        return get(s, "/api/state", withHeader(keyOnly(s), "Host", "evil.example:" + portOf(s)));
                    },
                    403},
        RefusedCase{"ReboundNameAsksForThePage",
                    [](const Server& s) {
                        return get(s, "/?key=" + s.key, {{"Host", "rebound.example:" + portOf(s)}});
                    },
                    403},
        RefusedCase{"HostOnAnotherPort",
                    [](const Server& s) {
                        return get(s, "/api/state", withHeader(keyOnly(s), "Host", "127.0.0.1:" + portOf(s, 1)));
                    },
                    403},
        RefusedCase{"HostWithoutPort",
                    [](const Server& s) {
                        // localhost with the port is accepted in the cookie test below, so the
                        // missing port is what decides here.
                        return get(s, "/api/state", withHeader(keyOnly(s), "Host", "localhost"));
                    },
                    403},
        RefusedCase{"CrossOriginStep",
                    [](const Server& s) {
                        // The key alone is not enough for a step: a browser names the calling
                        // page's origin, and that has to be the server's own.
                        return post(s, "/api/step", withHeader(s.pageHeaders(), "Origin", "http://evil.example"),
                                    stepBody("release"));
                    },
                    403},
        RefusedCase{"StepWithoutOrigin",
                    [](const Server& s) { return post(s, "/api/step", keyOnly(s), stepBody("release")); }, 403},
        RefusedCase{"OriginOnAnotherPort",
                    [](const Server& s) {
                        // The port is part of an origin, so a page served from another port of
                        // this machine is as foreign as one from another host.
                        return post(s, "/api/step",
                                    withHeader(s.pageHeaders(), "Origin", "http://127.0.0.1:" + portOf(s, 1)),
                                    stepBody("release"));
                    },
                    403},
        RefusedCase{"OriginWithNullOrigin",
                    [](const Server& s) {
                        // Browsers send the word null for pages without an origin of their own,
                        // such as sandboxed frames; it must not pass for a missing or a matching
                        // one.
                        return post(s, "/api/step", withHeader(s.pageHeaders(), "Origin", "null"),
                                    stepBody("release"));
                    },
                    403},
        RefusedCase{"CrossOriginSave",
                    [](const Server& s) {
                        return post(s, "/api/save", withHeader(s.pageHeaders(), "Origin", "http://evil.example"),
                                    "{}");
                    },
                    403},
        RefusedCase{"OversizedBody",
                    [](const Server& s) {
                        // The line is 70007 characters long, which makes a body of 70018 bytes. It
                        // must be answered with 413 for its size, not with 400 for its content.
                        return post(s, "/api/step", s.pageHeaders(), stepBody("release" + std::string(70000, ' ')));
                    },
                    413},
        RefusedCase{"MalformedJson",
                    [](const Server& s) { return post(s, "/api/step", s.pageHeaders(), "{\"step\": \"release"); },
                    400},
        RefusedCase{"NoStep",
                    [](const Server& s) { return post(s, "/api/step", s.pageHeaders(), "{\"line\": \"release\"}"); },
                    400},
        RefusedCase{"StepNotText",
                    [](const Server& s) { return post(s, "/api/step", s.pageHeaders(), "{\"step\": 5}"); }, 400},
        RefusedCase{"BodyNotAnObject",
                    [](const Server& s) { return post(s, "/api/step", s.pageHeaders(), "[\"release\"]"); }, 400},
        RefusedCase{"UnknownWord",
                    [](const Server& s) { return post(s, "/api/step", s.pageHeaders(), stepBody("relase")); }, 400},
        RefusedCase{"TwoLines",
                    [](const Server& s) {
                        // A recording holds one step per line, so a newline within a step would
                        // write two lines for one request.
                        return post(s, "/api/step", s.pageHeaders(), stepBody("select none\nrelease"));
                    },
                    400},
        RefusedCase{"OnlyAComment",
                    [](const Server& s) { return post(s, "/api/step", s.pageHeaders(), stepBody("# release")); },
                    400},
        RefusedCase{"NulInTheLine",
                    [](const Server& s) {
                        // The length 8 counts the seven letters and the NUL; without it the string
                        // would end before the NUL and the case would send a plain release.
                        return post(s, "/api/step", s.pageHeaders(), stepBody(std::string("release\0", 8)));
                    },
                    400},
        RefusedCase{"SaveNamingAPath",
                    [](const Server& s) {
                        // The key and the origin are right, so the refusal has to come from the
                        // path in the body.
                        return post(s, "/api/save", s.pageHeaders(),
                                    "{\"path\": \"/tmp/simhost-serve-elsewhere.obj\"}");
                    },
                    400},
        RefusedCase{"UnknownRequest", [](const Server& s) { return get(s, "/api/nothing", s.pageHeaders()); }, 404}),
    [](const auto& info) { return std::string(info.param.name); });

class Answered : public clitest::ScratchDirectory {};

TEST_F(Answered, ThePageSetsTheCookieThatOpensTheInterface)
{
    Server server({}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    // No headers are given: the key in the address is enough for the page, as when a person opens
    // the printed address.
    httplib::Result page = server.client()->Get("/?key=" + server.key);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    std::string cookieName = "simhost_key_" + std::to_string(server.port);
    // The whole value is compared because each attribute matters: HttpOnly keeps the cookie from
    // scripts, SameSite=Strict from requests that other sites start, and Path=/ sends it to the
    // /api addresses too.
    EXPECT_EQ(page->get_header_value("Set-Cookie"),
              cookieName + "=" + server.key + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_NE(page->body.find("<html"), std::string::npos);

    // As a browser sends it back, among its other cookies.
    httplib::Headers cookie = {{"Cookie", "theme=dark; " + cookieName + "=" + server.key},
                               {"Origin", "http://localhost:" + std::to_string(server.port)},
                               {"Host", "localhost:" + std::to_string(server.port)}};
    httplib::Result state = server.client()->Get("/api/state", cookie);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    httplib::Result step =
        server.client()->Post("/api/step", cookie, nlohmann::json{{"step", "activate"}}.dump(), "application/json");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->status, 200) << step->body;
    EXPECT_EQ(nlohmann::json::parse(step->body)["change"]["state"]["active"], true);
    // A reload of the page, with the cookie and no key, gets the page again.
    httplib::Result reload = server.client()->Get("/", cookie);
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->status, 200);
}

TEST_F(Answered, OnTheLoopbackAddressOfIPv6Too)
{
    Server server({}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    if (server.err().find("127.0.0.1 only") != std::string::npos)
        GTEST_SKIP() << "this machine has no ::1";
    httplib::Client client("::1", server.port);
    std::string host = "[::1]:" + std::to_string(server.port);
    httplib::Headers headers = {{"X-Simhost-Key", server.key}, {"Host", host}, {"Origin", "http://" + host}};
    httplib::Result step = client.Post("/api/step", headers, "{\"step\": \"activate\"}", "application/json");
    ASSERT_TRUE(step) << httplib::to_string(step.error());
    EXPECT_EQ(step->status, 200) << step->body;
}

}  // namespace
}  // namespace servetest
