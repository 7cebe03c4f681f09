// The server against a real broker and simulated switchers: what a client of the broker
// sees and what reaches the switchers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "ServerRig.h"
#include "platform/LinkTiming.h"
#include "server/ServerMessages.h"

namespace {

using json = nlohmann::json;

// Waits for the retained availability topic, so it also succeeds if the switcher came online
// before the call. False means the wait ran out, which is why callers put it in ASSERT_TRUE.
bool Online(CTestClient& client, const std::string& id) {
    return client.WaitFor(Topic(id, "availability"), "online");
}

// Parses the newest state message this client has received, without waiting for one. With no
// message yet the result is a null json, so callers wait with StateShows before they read fields.
json StateOf(CTestClient& client, const std::string& id) {
    const auto text = client.Last(Topic(id, "state"));
    return text ? json::parse(*text) : json();
}

// The retained topics arrive one by one: waits until the state shows `value` at `key`.
bool StateShows(CTestClient& client, const std::string& id, const char* key, const json& value) {
    // The state is fetched and parsed again at every poll, because a newer message may have
    // replaced it. A key the state lacks reads as null, which matches no real value, so the
    // polling goes on.
    return Eventually([&] { return StateOf(client, id).value(key, json()) == value; });
}

TEST_F(ServerTest, SetFromMqttSwitchesTheDeviceAndRoutingFollows) {
    CSimEnd& hall = AddSim("hall", LinkKind::Tcp);
    // A command left retained on the broker is stale: it must not switch at start.
    m_client->Publish(Topic("hall", "routing/set"), "B", true);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "hall"));
    ASSERT_TRUE(m_client->WaitFor(Topic("hall", "routing"), "A"));
    EXPECT_TRUE(m_client->WaitFor("mq5830/bridge/availability", "online"));

    // Home Assistant sees a select with both routings and the device's version.
    ASSERT_TRUE(m_client->WaitForAny("homeassistant/select/mq5830_hall/routing/config"));
    const json select = json::parse(*m_client->Last("homeassistant/select/mq5830_hall/routing/config"));
    EXPECT_EQ(select["options"], json::array({"A", "B"}));
    EXPECT_EQ(select["command_topic"], "mq5830/hall/routing/set");
    EXPECT_EQ(select["device"]["sw_version"], "KQ-DV1.00");
    ASSERT_TRUE(m_client->WaitForAny("homeassistant/binary_sensor/mq5830_hall/connectivity/config"));
    const json link = json::parse(*m_client->Last("homeassistant/binary_sensor/mq5830_hall/connectivity/config"));
    EXPECT_EQ(link["device_class"], "connectivity");
    EXPECT_EQ(link["state_topic"], "mq5830/hall/availability");

    // Anything but A or B is dropped without a write; so is a set for a switcher not served.
    for (const char* bad : {"", " ", "C", "AB", "a b", "A->C", "1", "\xc3\x81", "BB"})
        m_client->Publish(Topic("hall", "routing/set"), bad);
    m_client->Publish(Topic("nowhere", "routing/set"), "B");
    m_client->Publish(Topic("hall", "routing/set"), " b\r\n");

    EXPECT_TRUE(Eventually([&] { return hall.sw.Routing() == ROUTING_B; }));
    EXPECT_TRUE(m_client->WaitFor(Topic("hall", "routing"), "B"));
    EXPECT_EQ(hall.DeviceWrites(), 1);
    EXPECT_TRUE(Logged("\"AB\" is not A or B"));
    EXPECT_TRUE(Logged("unknown switcher 'nowhere'"));
    ASSERT_TRUE(StateShows(*m_client, "hall", "routing", "B"));
    const json state = StateOf(*m_client, "hall");
    EXPECT_EQ(state["online"], true);
    EXPECT_EQ(state["link"], "tcp");
    EXPECT_EQ(state["role"], "host");

    // A set for the routing already in force writes nothing.
    m_client->Publish(Topic("hall", "routing/set"), "b");
    m_client->Publish(Topic("hall", "routing/set"), "A");
    EXPECT_TRUE(m_client->WaitFor(Topic("hall", "routing"), "A"));
    EXPECT_EQ(hall.DeviceWrites(), 2);
}

TEST_F(ServerTest, FrontPanelChangeIsPublished) {
    CSimEnd& stage = AddSim("stage", LinkKind::Tcp);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "stage"));
    ASSERT_TRUE(m_client->WaitFor(Topic("stage", "routing"), "A"));

    stage.sw.SetRouting(ROUTING_B);
    EXPECT_TRUE(m_client->WaitFor(Topic("stage", "routing"), "B"));
    ASSERT_TRUE(StateShows(*m_client, "stage", "routing", "B"));
    EXPECT_TRUE(StateOf(*m_client, "stage")["last_change"].is_string());
    EXPECT_EQ(stage.DeviceWrites(), 0);
}

TEST_F(ServerTest, SwitcherLostAndBackIsAvailabilityWithoutAWrite) {
    CSimEnd& foyer = AddSim("foyer", LinkKind::Tcp);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "foyer"));

    foyer.pTcp->Stop();
    ASSERT_TRUE(m_client->WaitFor(Topic("foyer", "availability"), "offline"));
    EXPECT_TRUE(StateShows(*m_client, "foyer", "online", false));

    // Not queued for later: answered at once on the error topic.
    m_client->Publish(Topic("foyer", "routing/set"), "B");
    ASSERT_TRUE(m_client->WaitForAny(Topic("foyer", "error")));
    const json error = json::parse(*m_client->Last(Topic("foyer", "error")));
    EXPECT_EQ(error["request"], "B");
    EXPECT_EQ(error["error"], "not connected");

    // Meanwhile the front panel goes to B; the switcher comes back and is only read.
    foyer.sw.SetRouting(ROUTING_B);
    foyer.sw.ClearRecords();
    ASSERT_TRUE(foyer.RestartTcp());
    ASSERT_TRUE(m_client->WaitFor(Topic("foyer", "availability"), "online"));
    EXPECT_TRUE(m_client->WaitFor(Topic("foyer", "routing"), "B"));
    EXPECT_EQ(foyer.DeviceWrites(), 0);
    EXPECT_EQ(foyer.sw.Routing(), ROUTING_B);
}

TEST_F(ServerTest, BrokerRestartedGetsEverythingAgainWhileLinksStayUp) {
    CSimEnd& north = AddSim("north", LinkKind::Tcp);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "north"));
    ASSERT_TRUE(m_client->WaitFor(Topic("north", "routing"), "A"));
    const int connections = north.pTcp->ConnectionCount();

    // A broker without persistence forgets everything retained.
    m_client.reset();
    m_broker.Stop();
    ASSERT_TRUE(m_broker.Start());
    m_client = std::make_unique<CTestClient>(m_broker.Port());
    ASSERT_TRUE(m_client->Connected());

    EXPECT_TRUE(m_client->WaitFor("mq5830/bridge/availability", "online"));
    EXPECT_TRUE(m_client->WaitFor(Topic("north", "availability"), "online"));
    EXPECT_TRUE(m_client->WaitFor(Topic("north", "routing"), "A"));
    EXPECT_TRUE(m_client->WaitForAny("homeassistant/select/mq5830_north/routing/config"));
    EXPECT_EQ(north.pTcp->ConnectionCount(), connections);

    // And it takes commands again.
    m_client->Publish(Topic("north", "routing/set"), "B");
    EXPECT_TRUE(m_client->WaitFor(Topic("north", "routing"), "B"));
    EXPECT_EQ(north.sw.Routing(), ROUTING_B);
}

TEST_F(ServerTest, TwoSwitchersOnDifferentLinksEachFollowItsOwnDevice) {
    CSimEnd& left = AddSim("left", LinkKind::Serial);
    CSimEnd& right = AddSim("right", LinkKind::Usb);
    right.sw.SetRouting(ROUTING_B);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "left"));
    ASSERT_TRUE(Online(*m_client, "right"));
    EXPECT_TRUE(m_client->WaitFor(Topic("left", "routing"), "A"));
    EXPECT_TRUE(m_client->WaitFor(Topic("right", "routing"), "B"));
    EXPECT_TRUE(StateShows(*m_client, "left", "link", "serial"));
    EXPECT_TRUE(StateShows(*m_client, "right", "link", "usb"));

    m_client->Publish(Topic("left", "routing/set"), "B");
    EXPECT_TRUE(Eventually([&] { return left.sw.Routing() == ROUTING_B; }));
    EXPECT_TRUE(m_client->WaitFor(Topic("left", "routing"), "B"));
    EXPECT_EQ(right.DeviceWrites(), 0);

    right.sw.SetRouting(ROUTING_A);
    EXPECT_TRUE(m_client->WaitFor(Topic("right", "routing"), "A"));
    EXPECT_EQ(*m_client->Last(Topic("left", "routing")), "B");
    EXPECT_EQ(left.sw.Routing(), ROUTING_B);
}

TEST_F(ServerTest, UsbSwitchersChosenBySerialNumberAndPathEachFollowTheirOwn) {
    // "stage" is listed first on the bus: without their choices both would open it.
    CSimEnd& stage = AddSim("stage", LinkKind::Usb);
    CSimEnd& foyer = AddSim("foyer", LinkKind::Usb);
    CSimEnd& booth = AddSim("booth", LinkKind::Usb);
    stage.config.target.strUsbPath = "sim-hid:stage";
    foyer.config.target.strUsbSerialNumber = "SN-foyer";
    booth.config.target.strUsbSerialNumber = "SN-none";  // plugged in nowhere
    foyer.sw.SetRouting(ROUTING_B);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "stage"));
    ASSERT_TRUE(Online(*m_client, "foyer"));
    EXPECT_TRUE(m_client->WaitFor(Topic("stage", "routing"), "A"));
    EXPECT_TRUE(m_client->WaitFor(Topic("foyer", "routing"), "B"));

    m_client->Publish(Topic("stage", "routing/set"), "B");
    EXPECT_TRUE(Eventually([&] { return stage.sw.Routing() == ROUTING_B; }));
    m_client->Publish(Topic("foyer", "routing/set"), "A");
    EXPECT_TRUE(Eventually([&] { return foyer.sw.Routing() == ROUTING_A; }));
    EXPECT_EQ(stage.DeviceWrites(), 1);
    EXPECT_EQ(foyer.DeviceWrites(), 1);
    EXPECT_EQ(booth.DeviceWrites(), 0);

    // The one whose device is missing is told offline, with the choice in the log line.
    EXPECT_TRUE(Eventually([&] { return Logged("booth: cannot open usb serial number SN-none"); }))
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(m_client->Last(Topic("booth", "availability")).value_or("offline"), "offline");
}

TEST_F(ServerTest, TcpSwitcherByHostNameIsLookedUpAndAnUnknownNameIsLogged) {
    CSimEnd& named = AddSim("named", LinkKind::Tcp);
    CSimEnd& lost = AddSim("lost", LinkKind::Tcp);
    named.config.target.strIpAddress.clear();
    named.config.target.strHostName = "localhost";
    lost.config.target.strIpAddress.clear();
    lost.config.target.strHostName = "no-such-switcher.invalid";  // .invalid never resolves
    StartServer();
    ASSERT_TRUE(Online(*m_client, "named"));
    m_client->Publish(Topic("named", "routing/set"), "B");
    EXPECT_TRUE(Eventually([&] { return named.sw.Routing() == ROUTING_B; }));
    EXPECT_TRUE(m_client->WaitFor(Topic("named", "routing"), "B"));

    EXPECT_TRUE(Eventually([&] {
        return Logged("lost: cannot open tcp no-such-switcher.invalid:" + std::to_string(lost.config.target.nNetPort) +
                      ": host name no-such-switcher.invalid does not resolve");
    })) << ::testing::PrintToString(LogLines());
    EXPECT_EQ(lost.pTcp->ConnectionCount(), 0);
}

TEST_F(ServerTest, StopTellsEverySwitcherAndTheServerOffline) {
    AddSim("one", LinkKind::Tcp);
    AddSim("two", LinkKind::Tcp);
    StartServer();
    ASSERT_TRUE(Online(*m_client, "one"));
    ASSERT_TRUE(Online(*m_client, "two"));
    StopServer();
    EXPECT_EQ(m_nRunResult, 0);
    EXPECT_TRUE(m_client->WaitFor(Topic("one", "availability"), "offline"));
    EXPECT_TRUE(m_client->WaitFor(Topic("two", "availability"), "offline"));
    EXPECT_TRUE(m_client->WaitFor("mq5830/bridge/availability", "offline"));
}

}  // namespace

// One switcher whose acknowledgement of a set breaks off after 8 of its 29 bytes keeps its
// worker in the receive wait, then in the reconnect (and, when its device stops taking
// connections, in a reconnect that fails). A set on another switcher of the same server
// is published in its usual time meanwhile: the loop never waits for a worker. Both run at
// the device's real pacing, where the stalled worker's waits last seconds.
TEST_F(ServerTest, AStalledSwitcherDoesNotDelayASetOnAnother) {
    using Clock = std::chrono::steady_clock;
    constexpr auto USUAL_BOUND = std::chrono::milliseconds(500);  // alone a set takes tens of ms
    SetLinkTiming(LinkTiming{});
    for (const bool bThenRefuses : {false, true}) {
        SCOPED_TRACE(bThenRefuses ? "then refuses connections" : "answer cut mid-frame");
        const std::string stuckId = bThenRefuses ? "stuck2" : "stuck1";
        const std::string healthyId = bThenRefuses ? "healthy2" : "healthy1";
        CSimEnd& stuck = AddSim(stuckId, LinkKind::Tcp);
        CSimEnd& healthy = AddSim(healthyId, LinkKind::Tcp);
        stuck.sw.SetScenario("cut-ack");
        StartServer();
        ASSERT_TRUE(Online(*m_client, stuckId));
        ASSERT_TRUE(Online(*m_client, healthyId));
        ASSERT_TRUE(m_client->WaitFor(Topic(healthyId, "routing"), "A"));

        m_client->Publish(Topic(stuckId, "routing/set"), "B");
        ASSERT_TRUE(Eventually([&] { return stuck.DeviceWrites() >= 1; }));
        // The 8 bytes are in; the worker now waits for the rest under its lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (bThenRefuses) stuck.pTcp->Stop();

        const auto t0 = Clock::now();
        m_client->Publish(Topic(healthyId, "routing/set"), "B");
        ASSERT_TRUE(m_client->WaitFor(Topic(healthyId, "routing"), "B"));
        const auto took = Clock::now() - t0;
        EXPECT_LT(took, USUAL_BOUND) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                     << " ms for the healthy switcher's set";
        EXPECT_EQ(healthy.sw.Routing(), ROUTING_B);
        StopServer();
        m_sims.clear();
    }
}
