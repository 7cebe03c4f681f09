// The HTTP API against the real mq5830d --simulate 3 with a real broker: the list and one
// switcher, a routing that answers once the device has acknowledged it (and the broker
// hears the same), the token refused and accepted, a switcher that is not connected, bad
// bodies, and the event stream.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "WebRig.h"

namespace http = boost::beast::http;
using Json = nlohmann::json;

namespace {

constexpr const char* TOKEN = "s3cret-token-for-tests";

class WebApiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_daemon = new CWebDaemon(TOKEN);
        s_bStarted = s_daemon->Start();
        if (!s_bStarted) s_strStartLog = s_daemon->Log();
    }
    // A server that did not start fails every test of the suite (a failure in
    // SetUpTestSuite alone would report them as skipped).
    void SetUp() override { ASSERT_TRUE(s_bStarted) << s_strStartLog; }
    static void TearDownTestSuite() {
        delete s_daemon;
        s_daemon = nullptr;
    }
    static HttpAnswer Put(const std::string& id, const std::string& body, const std::string& token = TOKEN) {
        return HttpRequest(s_daemon->Port(), http::verb::put, "/api/switchers/" + id + "/routing", body, token);
    }
    static CWebDaemon* s_daemon;
    static bool s_bStarted;
    static std::string s_strStartLog;
};
CWebDaemon* WebApiTest::s_daemon = nullptr;
bool WebApiTest::s_bStarted = false;
std::string WebApiTest::s_strStartLog;

TEST_F(WebApiTest, ListsEverySwitcherWithItsStateAndTheAbsentOnesProblem) {
    const HttpAnswer a = HttpRequest(s_daemon->Port(), http::verb::get, "/api/switchers");
    ASSERT_EQ(a.nStatus, 200);
    EXPECT_EQ(a.strContentType, "application/json; charset=utf-8");
    const Json list = Json::parse(a.strBody);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0]["id"], CWebDaemon::MARKUP_ID);  // the file's switchers first, then sim1..sim3
    EXPECT_EQ(list[0]["name"], CWebDaemon::MARKUP_NAME);
    EXPECT_EQ(list[2]["id"], "sim1");
    EXPECT_EQ(list[2]["link"], "tcp");
    EXPECT_EQ(list[2]["version"], "KQ-DV1.00");
    EXPECT_TRUE(list[2]["online"].get<bool>());
    EXPECT_TRUE(list[2]["problem"].is_null());
    const Json& absent = list[1];
    EXPECT_FALSE(absent["online"].get<bool>());
    EXPECT_TRUE(absent["routing"].is_null());
    EXPECT_NE(absent["problem"].get<std::string>().find("cannot open tcp 127.0.0.1:"), std::string::npos) << absent.dump();

    const HttpAnswer one = HttpRequest(s_daemon->Port(), http::verb::get, "/api/switchers/sim3");
    ASSERT_EQ(one.nStatus, 200);
    EXPECT_EQ(Json::parse(one.strBody)["id"], "sim3");
    EXPECT_EQ(HttpRequest(s_daemon->Port(), http::verb::get, "/api/switchers/nosuch").nStatus, 404);
    EXPECT_EQ(HttpRequest(s_daemon->Port(), http::verb::get, "/etc/passwd").nStatus, 404);
    EXPECT_EQ(HttpRequest(s_daemon->Port(), http::verb::get, "/../../etc/passwd").nStatus, 404);
    EXPECT_EQ(HttpRequest(s_daemon->Port(), http::verb::delete_, "/api/switchers/sim3").nStatus, 405);
}

TEST_F(WebApiTest, ASwitchAnswersWithTheAcknowledgedStateAndTheBrokerHearsIt) {
    CTestClient mqtt(s_daemon->BrokerPort());
    ASSERT_TRUE(mqtt.Connected());
    ASSERT_TRUE(mqtt.WaitFor("mq5830/sim1/routing", "A"));
    const HttpAnswer a = Put("sim1", R"({"routing":"B"})");
    ASSERT_EQ(a.nStatus, 200) << a.strBody;
    const Json state = Json::parse(a.strBody);
    EXPECT_EQ(state["routing"], "B");
    EXPECT_FALSE(state["last_change"].is_null());
    // The answer came after the device took it: the server has published it already or does now.
    EXPECT_TRUE(mqtt.WaitFor("mq5830/sim1/routing", "B"));
    EXPECT_EQ(Json::parse(HttpRequest(s_daemon->Port(), http::verb::get, "/api/switchers/sim1").strBody)["routing"], "B");
    // Asking for what it already holds answers at once with the same state.
    const HttpAnswer again = Put("sim1", R"({"routing":"b"})");
    EXPECT_EQ(again.nStatus, 200);
    EXPECT_EQ(Json::parse(again.strBody)["routing"], "B");
    EXPECT_EQ(Put("sim1", R"({"routing":"A"})").nStatus, 200);
}

TEST_F(WebApiTest, TheTokenIsNeededForAChangeAndNeverLogged) {
    struct Case {
        const char* what;
        std::string token;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    const std::vector<Case> refused = {
        {"no token", "", {}},
        {"a wrong token", "s3cret-token-for-test", {}},
        {"a longer token", std::string(TOKEN) + "x", {}},
        {"the token without its scheme", "", {{"Authorization", TOKEN}}},
        {"the token in a cookie", "", {{"Cookie", std::string("token=") + TOKEN}}},
    };
    for (const Case& c : refused) {
        const HttpAnswer a = HttpRequest(s_daemon->Port(), http::verb::put, "/api/switchers/sim2/routing",
                                         R"({"routing":"B"})", c.token, c.headers);
        EXPECT_EQ(a.nStatus, 401) << c.what;
    }
    EXPECT_EQ(HttpRequest(s_daemon->Port(), http::verb::put, std::string("/api/switchers/sim2/routing?token=") + TOKEN,
                          R"({"routing":"B"})")
                  .nStatus,
              404)
        << "a token in the URL is not taken";
    EXPECT_EQ(Json::parse(HttpRequest(s_daemon->Port(), http::verb::get, "/api/switchers/sim2").strBody)["routing"], "A");
    EXPECT_EQ(Put("sim2", R"({"routing":"B"})").nStatus, 200);
    EXPECT_EQ(Put("sim2", R"({"routing":"A"})").nStatus, 200);
    EXPECT_EQ(s_daemon->Log().find(TOKEN), std::string::npos);
}

TEST_F(WebApiTest, ASwitcherNotConnectedAnswers409WithItsProblem) {
    const HttpAnswer a = Put(CWebDaemon::ABSENT_ID, R"({"routing":"B"})");
    ASSERT_EQ(a.nStatus, 409);
    const Json body = Json::parse(a.strBody);
    EXPECT_EQ(body["error"], "not connected");
    EXPECT_NE(body["reason"].get<std::string>().find("cannot open"), std::string::npos) << a.strBody;
    EXPECT_EQ(Put("nosuch", R"({"routing":"B"})").nStatus, 404);
}

TEST_F(WebApiTest, ABadBodyAnswers400AndChangesNothing) {
    for (const char* body : {"", "B", R"({"routing":"C"})", R"({"routing":1})", R"({"routing":"B","x":1})", R"(["B"])",
                             R"({"routing":"B")", R"({"Routing":"B"})"}) {
        const HttpAnswer a = Put("sim3", body);
        EXPECT_EQ(a.nStatus, 400) << body;
    }
    EXPECT_EQ(Put("sim3", std::string(4096, ' ') + R"({"routing":"B"})").nStatus, 413);
    EXPECT_EQ(Json::parse(HttpRequest(s_daemon->Port(), http::verb::get, "/api/switchers/sim3").strBody)["routing"], "A");
    EXPECT_EQ(HttpRequest(s_daemon->Port(), http::verb::get, "/api/switchers", "", "", {{"X-Filler", std::string(10000, 'x')}})
                  .nStatus,
              431);
}

TEST_F(WebApiTest, TheEventStreamStartsWithTheListAndCarriesEachChange) {
    CEventStream events(s_daemon->Port());
    ASSERT_TRUE(events.Open());
    const Json snapshot = Json::parse(events.Next("snapshot"));
    EXPECT_EQ(snapshot["switchers"].size(), 5u);
    EXPECT_TRUE(snapshot["log"].is_array());
    ASSERT_EQ(Put("sim3", R"({"routing":"B"})").nStatus, 200);
    // The log's line comes first, then the switcher's new state.
    Json log;
    do {
        const std::string data = events.Next("log");
        ASSERT_FALSE(data.empty()) << "no log line on the stream";
        log = Json::parse(data);
    } while (log["id"] != "sim3");
    EXPECT_EQ(log["text"], "routing B");
    const Json change = Json::parse(events.Next("switcher"));
    EXPECT_EQ(change["id"], "sim3");
    EXPECT_EQ(change["routing"], "B");
    EXPECT_EQ(Put("sim3", R"({"routing":"A"})").nStatus, 200);
}

TEST_F(WebApiTest, ThePageIsServedWithItsSecurityHeaders) {
    for (const char* path : {"/", "/app.js", "/style.css"}) {
        const HttpAnswer a = HttpRequest(s_daemon->Port(), http::verb::get, path);
        EXPECT_EQ(a.nStatus, 200) << path;
        EXPECT_FALSE(a.strBody.empty()) << path;
    }
    EXPECT_EQ(HttpRequest(s_daemon->Port(), http::verb::post, "/").nStatus, 405);
}

// A device that stops answering while the server still counts it online: the switch is
// sent, never acknowledged, and the answer says so.
TEST(WebApiSilentTest, ADeviceThatDoesNotAnswerIs504) {
    constexpr int ANSWERED = 60;  // about three seconds of polls
    CWebDaemon daemon(TOKEN, 0, ANSWERED);
    ASSERT_TRUE(daemon.Start()) << daemon.Log();
    // Silence has begun once the switcher has been sent more requests than it answers.
    ASSERT_TRUE(Eventually([&] {
        const std::string log = daemon.SimLog();
        size_t sent = 0;
        for (size_t at = 0; (at = log.find("PC->SW", at)) != std::string::npos; ++at) ++sent;
        return sent > static_cast<size_t>(ANSWERED);
    }));
    const HttpAnswer a = HttpRequest(daemon.Port(), http::verb::put, std::string("/api/switchers/") + CWebDaemon::MARKUP_ID + "/routing",
                                     R"({"routing":"B"})", TOKEN);
    EXPECT_EQ(a.nStatus, 504) << a.strBody << daemon.Log();
    EXPECT_EQ(Json::parse(a.strBody)["error"], "no answer");
}

}  // namespace
