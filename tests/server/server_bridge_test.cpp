// The server seen from outside as a site service: every set answered once, each retained
// topic published when its value changes, the bridge's own topics and requests, a reload
// that keeps the untouched links, the topics of switchers no longer served cleared, and the
// broker's faults (a take-over of the client id, a certificate that does not verify) told
// as what they are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ServerRig.h"
#include "server/ServerMessages.h"

namespace {

using json = nlohmann::json;

// Both prefixes contain the default base topic, so a test that sets another one has to spell its
// topics out.
constexpr const char* REQUEST = "mq5830/bridge/request/";
constexpr const char* RESPONSE = "mq5830/bridge/response/";

bool Online(CTestClient& client, const std::string& id) { return client.WaitFor(Topic(id, "availability"), "online"); }

// The JSON of a payload; an empty object when there is none or it is not an object or list.
json Parsed(const std::optional<std::string>& text) {
    // With `false` a malformed text gives a discarded value instead of an exception. That value is
    // neither object nor array, so the next line turns it into an empty object, on which value()
    // with a default can be called; on a null it would throw.
    const json parsed = text ? json::parse(*text, nullptr, false) : json();
    return parsed.is_object() || parsed.is_array() ? parsed : json::object();
}

// Waits for the response to `name` that carries `transaction`.
json ResponseTo(CTestClient& client, const std::string& name, const json& transaction) {
    // Looks at the last response of that name, so a test has to wait for one answer before it
    // sends the next request of the same name. Transactions are compared as JSON values: 1 and "1"
    // differ. After a timeout the last response seen is returned, and the caller's check then
    // fails with its content.
    json found;
    Eventually([&] {
        found = Parsed(client.Last(RESPONSE + name));
        return found.value("transaction", json()) == transaction;
    });
    return found;
}

// The server publishes in order on its one session: once the answer to a health check sent
// now has come, everything it published before has come too.
void Fence(CTestClient& client, int n) {
    // `n` has to be new to this client's health checks, or an older answer with the same number
    // would end the wait at once. A failed ASSERT leaves this helper alone; the calling test runs
    // on.
    client.Publish(std::string(REQUEST) + "health_check", json{{"transaction", n}}.dump());
    ASSERT_EQ(ResponseTo(client, "health_check", n).value("status", ""), "ok");
}

// In order of arrival with repeats kept, so a value published twice shows up, which Last would
// hide.
std::vector<std::string> PayloadsOn(CTestClient& client, const std::string& topic) {
    std::vector<std::string> payloads;
    for (const RigMessage& m : client.Messages())
        if (m.strTopic == topic) payloads.push_back(m.strPayload);
    return payloads;
}

// The same wish is sent in two ways because each has its own place for the answer: a plain set is
// answered on the switcher's error topic, a request on the bridge's response topic.
TEST_F(ServerTest, ASetTheLinkLosesBeforeTheAcknowledgementIsAnsweredOnce) {
    CSimEnd& hall = AddSim("hall", LinkKind::Tcp);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "hall"));
    ASSERT_TRUE(m_client->WaitFor(Topic("hall", "routing"), "A"));

    // The unit falls silent while the server still has it online: both sets are taken, and
    // the link is found lost before any acknowledgement.
    hall.sw.SetScenario("silent");
    m_client->Publish(Topic("hall", "routing/set"), "B");
    m_client->Publish(std::string(REQUEST) + "routing", R"({"id":"hall","routing":"B","transaction":"t-1"})");

    ASSERT_TRUE(m_client->WaitForAny(Topic("hall", "error")));
    const json error = Parsed(m_client->Last(Topic("hall", "error")));
    EXPECT_EQ(error["request"], "B");
    EXPECT_NE(error.value("error", "").find("link was lost"), std::string::npos) << error;
    const json response = ResponseTo(*m_client, "routing", "t-1");
    EXPECT_EQ(response.value("status", ""), "error") << response;
    EXPECT_FALSE(response.value("error", "").empty());
    EXPECT_TRUE(m_client->WaitFor(Topic("hall", "availability"), "offline"));
    // A second answer given before this health check would have arrived by the time the fence
    // returns, so the counts of 1 below mean that none followed up to here.
    Fence(*m_client, 1);
    EXPECT_EQ(m_client->Count(Topic("hall", "error")), 1);
    EXPECT_EQ(m_client->Count(std::string(RESPONSE) + "routing"), 1);
    // No report of B ever came from the silent unit, so the retained routing must still be the one
    // last reported.
    EXPECT_EQ(m_client->Last(Topic("hall", "routing")), "A");
}

TEST_F(ServerTest, EachRetainedTopicIsPublishedOnlyWhenItsValueChanges) {
    CSimEnd& stage = AddSim("stage", LinkKind::Tcp);
    CSimEnd gone("gone", LinkKind::Tcp);  // its port closed: nothing answers there
    // Starting it first gives the configuration a real port number, and stopping it leaves that
    // port without a listener. The end is a local rather than one from AddSim, so it enters the
    // configuration through `edit`.
    gone.pTcp->Stop();
    StartServer([&](ServerConfig& c) { c.switchers.push_back(gone.config); });
    ASSERT_TRUE(Online(*m_client, "stage"));
    ASSERT_TRUE(m_client->WaitFor(Topic("gone", "availability"), "offline"));
    for (const char* routing : {"B", "A", "B"}) {
        m_client->Publish(Topic("stage", "routing/set"), routing);
        // Waiting for each value before the next set keeps the changes apart; sets sent in one
        // burst could be merged, and the exact lists below would not be certain.
        ASSERT_TRUE(m_client->WaitFor(Topic("stage", "routing"), routing));
    }
    Fence(*m_client, 1);

    // Online once, and never "offline" before the first open was tried.
    EXPECT_EQ(PayloadsOn(*m_client, Topic("stage", "availability")), std::vector<std::string>{"online"});
    EXPECT_EQ(PayloadsOn(*m_client, Topic("gone", "availability")), std::vector<std::string>{"offline"});
    // The first A is the device's own report after the link opened, followed by the three sets B,
    // A, B: four payloads, but three write frames.
    EXPECT_EQ(PayloadsOn(*m_client, Topic("stage", "routing")), (std::vector<std::string>{"A", "B", "A", "B"}));
    // Discovery describes the entity and not its value, so three changes of routing must not
    // publish it again.
    EXPECT_EQ(m_client->Count("homeassistant/select/mq5830_stage/routing/config"), 1);
    EXPECT_EQ(m_client->Count("homeassistant/binary_sensor/mq5830_stage/connectivity/config"), 1);
    EXPECT_EQ(m_client->Count(Topic("stage", "state")), 4);  // online, then one per routing
    EXPECT_EQ(stage.DeviceWrites(), 3);
}

TEST_F(ServerTest, ARefusedOrAbsentUnitSaysWhyInItsState) {
    CSimEnd& old = AddSim("old", LinkKind::Tcp);
    CSimEnd& slave = AddSim("slave", LinkKind::Tcp);
    old.sw.SetScenario("version-low");
    slave.sw.SetScenario("slave");
    CSimEnd gone("gone", LinkKind::Tcp);
    gone.pTcp->Stop();
    StartServer([&](ServerConfig& c) { c.switchers.push_back(gone.config); });
    struct Case {
        const char* id;
        const char* cause;
        const char* text;  // a part of it
    };
    // The text for "gone" stops at the colon because its port differs from run to run.
    for (const Case& c : {Case{"old", "version", "older than"}, Case{"slave", "slave", "slave unit"},
                          Case{"gone", "open", "cannot open tcp 127.0.0.1:"}}) {
        json problem;
        EXPECT_TRUE(Eventually([&] {
            // A state without a problem, or no state yet, gives something other than an object
            // here, so the loop goes on until a cause has been published.
            problem = Parsed(m_client->Last(Topic(c.id, "state"))).value("problem", json());
            return problem.is_object();
        })) << c.id;
        EXPECT_EQ(problem.value("cause", ""), c.cause) << problem;
        EXPECT_NE(problem.value("text", "").find(c.text), std::string::npos) << problem;
    }
}

TEST_F(ServerTest, TheBridgeTellsItsInfoAndDevicesAndAnswersRequests) {
    CSimEnd& hall = AddSim("hall", LinkKind::Tcp);
    AddSim("desk", LinkKind::Serial);
    StartServer([](ServerConfig& c) {
        // The test's broker allows anonymous clients and so accepts these credentials without a
        // password file. They are set to see that the user name appears in the bridge's info and
        // the password does not.
        c.broker.strUsername = "svc";
        c.broker.strPassword = "s3cret";
    });
    ASSERT_TRUE(Online(*m_client, "hall"));
    ASSERT_TRUE(Online(*m_client, "desk"));

    ASSERT_TRUE(m_client->WaitForAny("mq5830/bridge/info"));
    const std::string infoText = *m_client->Last("mq5830/bridge/info");
    // Searched in the raw text before parsing, so the password would be found under whatever key
    // it stood.
    EXPECT_EQ(infoText.find("s3cret"), std::string::npos);
    const json info = json::parse(infoText);
    EXPECT_EQ(info["version"], "9.8.7");
    EXPECT_TRUE(info["log_level"].is_string());
    EXPECT_EQ(info["config"]["broker"]["username"], "svc");
    EXPECT_EQ(info["config"]["broker"]["base_topic"], "mq5830");
    ASSERT_EQ(info["config"]["switcher"].size(), 2u);
    EXPECT_EQ(info["config"]["switcher"][0]["port"], hall.config.target.nNetPort);

    json devices;
    // The list is waited for because it changes as the links open: an earlier one may show a unit
    // as not yet online.
    EXPECT_TRUE(Eventually([&] {
        devices = Parsed(m_client->Last("mq5830/bridge/devices"));
        return devices.is_array() && devices.size() == 2 && devices[0].value("online", false) &&
               devices[1].value("online", false);
    })) << devices;
    EXPECT_EQ(devices[0]["id"], "hall");
    EXPECT_EQ(devices[0]["name"], "Switcher hall");
    EXPECT_EQ(devices[0]["link"], "tcp");
    EXPECT_EQ(devices[0]["target"], "127.0.0.1:" + std::to_string(hall.config.target.nNetPort));
    EXPECT_EQ(devices[1]["link"], "serial");

    // A routing request is answered once the device has acknowledged; the transaction comes back as given.
    m_client->Publish(std::string(REQUEST) + "routing", R"({"id":"hall","routing":"b","transaction":{"n":7}})");
    // The lower-case "b" of the request is accepted and comes back as "B". The transaction is an
    // object here to show that a structured value is returned whole, not just a string or number.
    json answer = ResponseTo(*m_client, "routing", json{{"n", 7}});
    EXPECT_EQ(answer.value("status", ""), "ok") << answer;
    EXPECT_EQ(answer["data"]["routing"], "B");
    EXPECT_EQ(hall.sw.Routing(), ROUTING_B);

    struct Bad {
        const char* name;
        const char* payload;
        const char* error;  // a part of it
    };
    // Counts along with the transaction numbers written in the payloads, 0 to 4 in list order. A
    // case put in the middle needs the later ones renumbered, or ResponseTo waits for the wrong
    // answer.
    int n = 0;
    for (const Bad& bad : {Bad{"routing", R"({"id":"nowhere","routing":"A","transaction":0})", "no switcher 'nowhere'"},
                           Bad{"routing", R"({"id":"hall","routing":"C","transaction":1})", "\"A\" or \"B\""},
                           Bad{"routing", R"({"routing":"A","transaction":2})", "id is missing"},
                           Bad{"unheard", R"({"transaction":3})", "unknown request"},
                           Bad{"reload", R"({"transaction":4})", "without a configuration file"}}) {
        m_client->Publish(std::string(REQUEST) + bad.name, bad.payload);
        answer = ResponseTo(*m_client, bad.name, n);
        EXPECT_EQ(answer.value("status", ""), "error") << bad.payload;
        EXPECT_NE(answer.value("error", "").find(bad.error), std::string::npos) << answer;
        ++n;
    }
    m_client->Publish(std::string(REQUEST) + "routing", "not json");
    // Text that is not JSON carries no transaction to match, so the answer is recognised by its
    // error. Until it comes, the last response on this topic is that of the request without an id.
    EXPECT_TRUE(Eventually([&] {
        return Parsed(m_client->Last(std::string(RESPONSE) + "routing")).value("error", "").find("not a JSON object") !=
               std::string::npos;
    }));
    // A transaction nested far deeper than any client needs is refused, not written back
    // (that recursion overflowed the stack); the server answers on as before.
    const std::string deep = "{\"transaction\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    m_client->Publish(std::string(REQUEST) + "health_check", deep);
    // The refusal is recognised by its text and not by the transaction, which is the very part
    // refused.
    EXPECT_TRUE(Eventually([&] {
        return Parsed(m_client->Last(std::string(RESPONSE) + "health_check")).value("error", "").find("nests deeper") !=
               std::string::npos;
    }));
    Fence(*m_client, 99);
    // The one write belongs to the valid request for "b"; none of the refused ones may have
    // reached the device.
    EXPECT_EQ(hall.DeviceWrites(), 1);
}

TEST_F(ServerTest, TheBaseTopicIsASettingAndDiscoveryFollowsHomeAssistantsBirth) {
    CSimEnd& hall = AddSim("hall", LinkKind::Tcp);
    StartServer([](ServerConfig& c) { c.broker.strBaseTopic = "site/av"; });
    ASSERT_TRUE(m_client->WaitFor("site/av/hall/availability", "online"));
    EXPECT_TRUE(m_client->WaitFor("site/av/bridge/availability", "online"));
    m_client->Publish("site/av/hall/routing/set", "B");
    EXPECT_TRUE(m_client->WaitFor("site/av/hall/routing", "B"));
    EXPECT_EQ(hall.sw.Routing(), ROUTING_B);
    // Nothing may appear under the default prefix once another base topic is set.
    EXPECT_EQ(m_client->Count(Topic("hall", "availability")), 0);

    const std::string select = "homeassistant/select/mq5830_hall/routing/config";
    ASSERT_TRUE(m_client->WaitForAny(select));
    // The discovery topic keeps its own homeassistant prefix, while the command topic inside the
    // payload has to follow the base topic, or a click in Home Assistant would go nowhere.
    const json config = json::parse(*m_client->Last(select));
    EXPECT_EQ(config["command_topic"], "site/av/hall/routing/set");
    EXPECT_EQ(config["default_entity_id"], "select.mq5830_hall_routing");
    EXPECT_FALSE(config.contains("object_id"));
    const json link = json::parse(*m_client->Last("homeassistant/binary_sensor/mq5830_hall/connectivity/config"));
    EXPECT_EQ(link["default_entity_id"], "binary_sensor.mq5830_hall_connectivity");

    // Home Assistant restarted: its birth message asks for discovery again.
    const int before = m_client->Count(select);
    m_client->Publish("homeassistant/status", "online");
    EXPECT_TRUE(Eventually([&] { return m_client->Count(select) == before + 1; }));
}

TEST_F(ServerTest, AReloadOpensTheNewClosesTheRemovedAndKeepsTheUntouched) {
    CSimEnd& kept = AddSim("kept", LinkKind::Tcp);
    AddSim("removed", LinkKind::Tcp);
    CSimEnd& moved = AddSim("moved", LinkKind::Tcp);
    CSimEnd& elsewhere = AddSim("elsewhere", LinkKind::Tcp);  // where "moved" goes
    CSimEnd& added = AddSim("added", LinkKind::Tcp);
    added.sw.SetRouting(ROUTING_B);
    std::mutex nextMutex;  // the server's loop reads it
    std::optional<ServerConfig> next;
    // Set before StartServer, which hands it to the server. While `next` is empty it plays a file
    // with an error; once the test fills it, the same function returns a good configuration.
    m_reloader = [&] {
        std::lock_guard<std::mutex> lock(nextMutex);
        ConfigResult r;
        if (next)
            r.config = *next;
        else
            r.error = {"site.toml", 3, "id 'x' is used twice"};
        return r;
    };
    // All five simulators are running, but the server starts with the first three. The other two
    // come into play with the reload, one as a new address and one as a new switcher.
    StartServer([](ServerConfig& c) { c.switchers.resize(3); });  // kept, removed, moved
    for (const char* id : {"kept", "removed", "moved"}) ASSERT_TRUE(Online(*m_client, id)) << id;
    // The baseline for the end of the test: a link that was closed and opened again would raise
    // this count.
    const int keptConnections = kept.pTcp->ConnectionCount();

    // A bad file keeps everything as it is, and says why.
    m_server->Reload();
    // The file, the line and the message of the error appear joined in the log line.
    EXPECT_TRUE(Eventually([&] { return Logged("reload: site.toml:3: id 'x' is used twice; the configuration in force is kept"); }));

    {
        std::lock_guard<std::mutex> lock(nextMutex);
        // Config() lists kept, removed, moved, elsewhere, added. Erasing index 1 leaves kept,
        // moved, elsewhere, added; "moved" at index 1 takes the target of "elsewhere", and erasing
        // index 2 drops that entry. What is loaded is kept, moved, added.
        next = Config();
        next->switchers.erase(next->switchers.begin() + 1);  // removed
        next->switchers[0].strName = "Kept, renamed";
        next->switchers[1].target = elsewhere.config.target;  // moved
        next->switchers.erase(next->switchers.begin() + 2);   // not a switcher of its own
    }
    m_client->Publish(std::string(REQUEST) + "reload", R"({"transaction":"r1"})");
    EXPECT_EQ(ResponseTo(*m_client, "reload", "r1").value("status", ""), "ok");

    EXPECT_TRUE(Online(*m_client, "added"));
    EXPECT_TRUE(m_client->WaitFor(Topic("added", "routing"), "B"));
    // The old address of "moved" stays at its one connection from the start, and the new address
    // gets its first: the link went over and was not opened at both.
    EXPECT_TRUE(Eventually([&] { return elsewhere.pTcp->ConnectionCount() == 1 && moved.pTcp->ConnectionCount() == 1; }));
    EXPECT_TRUE(Online(*m_client, "moved"));
    // The removed one's retained topics are gone, its discovery with them.
    for (const std::string& topic : {Topic("removed", "routing"), Topic("removed", "state"), Topic("removed", "availability"),
                                     std::string("homeassistant/select/mq5830_removed/routing/config"),
                                     std::string("homeassistant/binary_sensor/mq5830_removed/connectivity/config")})
        EXPECT_TRUE(m_client->WaitFor(topic, "")) << topic;
    json devices;
    // The three are kept, moved and added; a list from before the reload also has three entries,
    // so the ids are checked as well.
    EXPECT_TRUE(Eventually([&] {
        devices = Parsed(m_client->Last("mq5830/bridge/devices"));
        return devices.is_array() && devices.size() == 3;
    })) << devices;
    for (const json& d : devices) EXPECT_NE(d["id"], "removed");
    EXPECT_TRUE(Eventually([&] {
        return Parsed(m_client->Last("homeassistant/select/mq5830_kept/routing/config"))["device"]["name"] == "Kept, renamed";
    }));
    // A new name alone must reach discovery without reopening the link. The set that follows shows
    // that the old connection still carries commands.
    EXPECT_EQ(kept.pTcp->ConnectionCount(), keptConnections);
    m_client->Publish(Topic("kept", "routing/set"), "B");
    EXPECT_TRUE(m_client->WaitFor(Topic("kept", "routing"), "B"));
}

TEST_F(ServerTest, TopicsOfASwitcherNoLongerServedAreClearedAtStart) {
    // What a previous run left: its device list names "ghost", whose topics are retained.
    m_client->Publish("mq5830/bridge/devices", R"([{"id":"ghost","name":"Ghost","link":"tcp","target":"x:1","online":true}])", true);
    m_client->Publish(Topic("ghost", "availability"), "online", true);
    m_client->Publish(Topic("ghost", "state"), "{}", true);
    m_client->Publish("homeassistant/select/mq5830_ghost/routing/config", "{}", true);
    // The client hears its own publishes. Once the last of the four has come back, the broker has
    // taken the ones before it too, so the server finds them all when it starts.
    ASSERT_TRUE(m_client->WaitFor("homeassistant/select/mq5830_ghost/routing/config", "{}"));
    AddSim("live", LinkKind::Tcp);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "live"));
    // Clearing a retained topic means publishing an empty retained payload, which this client sees
    // as "" because it was subscribed at the time.
    EXPECT_TRUE(m_client->WaitFor(Topic("ghost", "availability"), ""));
    EXPECT_TRUE(m_client->WaitFor(Topic("ghost", "state"), ""));
    EXPECT_TRUE(m_client->WaitFor("homeassistant/select/mq5830_ghost/routing/config", ""));

    // A new look at the broker shows nothing retained of it.
    CTestClient later(m_broker.Port());
    // A client that subscribes now gets what the broker still holds. A cleared topic is not held,
    // so Last gives no value at all here, unlike the "" that m_client saw.
    ASSERT_TRUE(later.Connected());
    // Without the fence, a missing message could simply not have arrived yet.
    Fence(later, 1);
    EXPECT_FALSE(later.Last(Topic("ghost", "availability")));
    // The new device list has replaced the one naming "ghost", so the next start will not look for
    // it again.
    EXPECT_EQ(Parsed(later.Last("mq5830/bridge/devices"))[0]["id"], "live");
}

TEST_F(ServerTest, AnotherServerWithTheSameClientIdIsToldAndBackedOffFrom) {
    AddSim("one", LinkKind::Tcp);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "one"));
    // Config() gives both servers the same client id, and MQTT has the broker drop the older
    // connection when a second one comes with that id. The intruder gets no switchers, so the two
    // do not compete for the simulated device.
    ServerConfig other = Config();
    other.switchers.clear();
    CServer intruder(other, MqttTiming{100, 500});
    std::thread thread([&] { intruder.Run(); });
    // Both servers run in this process and log to the same sink, so the line may come from either.
    EXPECT_TRUE(Eventually([&] {
        return Logged("another client with client_id 'mq5830d-test'");
    })) << ::testing::PrintToString(LogLines());
    // Run has to return and the thread be joined before either goes out of scope: destroying a
    // joinable std::thread ends the process.
    intruder.Stop();
    thread.join();
}

// Certificates made for the test: an authority, the broker's certificate for 127.0.0.1 or
// for another name, and an authority that signed neither.
class CTlsFiles {
public:
    CTlsFiles() {
        char dir[] = "/tmp/mq5830-tls-XXXXXX";
        m_strDir = mkdtemp(dir);
        const std::string d = m_strDir;
        // The steps are chained with &&, so the first failure ends the script. -nodes leaves the
        // keys without a passphrase, since nobody is there to type one when the broker starts. The
        // host a certificate is for stands in its subjectAltName, as an IP address in one and a
        // DNS name in the other.
        const std::string script =
            "cd " + d + " && "
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout ca.key -out ca.pem && "
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=OtherCA -keyout other.key -out other.pem && "
            "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout ip.key -out ip.csr && "
            "printf 'subjectAltName=IP:127.0.0.1\\n' > ip.ext && "
            "openssl x509 -req -in ip.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ip.ext -out ip.pem && "
            "openssl req -newkey rsa:2048 -nodes -subj /CN=broker.example -keyout name.key -out name.csr && "
            "printf 'subjectAltName=DNS:broker.example\\n' > name.ext && "
            "openssl x509 -req -in name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile name.ext -out name.pem && "
            // mosquitto started as root reads its files as the user it drops to.
            "chmod 755 . && chmod 644 *.key"
            " >/dev/null 2>&1";
        // An exit status of 0 means the whole chain ran. If openssl is not installed this stays
        // false, and the test stops at its first check instead of failing later with a misleading
        // log.
        m_bMade = std::system(script.c_str()) == 0;
    }
    ~CTlsFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(m_strDir, ignored);
    }
    std::string File(const char* name) const { return m_strDir + "/" + name; }
    bool Made() const { return m_bMade; }

private:
    std::string m_strDir;
    bool m_bMade = false;
};

TEST_F(ServerTest, ACertificateThatDoesNotVerifySaysWhy) {
    CTlsFiles tls;
    ASSERT_TRUE(tls.Made());
    struct Case {
        const char* cert;
        const char* key;
        const char* ca;
        const char* said;  // a part of the log line
    };
    // In the first case the broker's certificate is signed by ca.pem while the server trusts
    // other.pem. In the second the authority is right, but the certificate names broker.example
    // and the server connects to 127.0.0.1. In the third both fit, which shows that the failures
    // come from the certificates and not from the setup.
    for (const Case& c : {Case{"ip.pem", "ip.key", "other.pem", "signed by an authority not trusted here"},
                          Case{"name.pem", "name.key", "ca.pem", "is for another host, not 127.0.0.1"},
                          Case{"ip.pem", "ip.key", "ca.pem", "broker: connected"}}) {
        // A broker of its own for each case, beside the fixture's m_broker, because the
        // certificate is fixed in the configuration before the start.
        CBroker broker;
        broker.UseTls(tls.File(c.cert), tls.File(c.key));
        ASSERT_TRUE(broker.Start());
        // The host and client id are the fixture's, and the switcher list is empty as no simulator
        // was added. The fixture's own server is not started here, so the log lines come from the
        // one below.
        ServerConfig config = Config();
        config.broker.nPort = broker.Port();
        config.broker.bTls = true;
        config.broker.strCaFile = tls.File(c.ca);
        CServer server(config, MqttTiming{100, 500});
        std::thread thread([&] { server.Run(); });
        // The log is not emptied between the cases, so each has to look for a text that the cases
        // before it do not produce.
        EXPECT_TRUE(Eventually([&] { return Logged(c.said); })) << c.said << ::testing::PrintToString(LogLines());
        server.Stop();
        thread.join();
    }
}

}  // namespace
