// A server run in-process against its own broker and simulated switchers on any link.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MqttTestRig.h"
#include "server/Server.h"
#include "sim/SimHidBackend.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

// One simulated switcher behind one front end, and its table in the server's configuration.
struct CSimEnd {
    CSimEnd(std::string id, LinkKind kind);
    ~CSimEnd();

    int DeviceWrites() const;  // write frames the switcher received
    // The network front end again on the same port (after Stop).
    bool RestartTcp();

    SwitcherConfig config;
    CSimSwitcher sw;
    std::unique_ptr<CSimTcpServer> pTcp;
    std::unique_ptr<CSimPty> pPty;
    std::unique_ptr<CSimHidBackend> pHid;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A simulated switcher the fixture keeps until the server has stopped.
    CSimEnd& AddSim(const std::string& id, LinkKind kind);
    // The configuration StartServer gives: the broker and every switcher added.
    ServerConfig Config() const;
    // Starts the server on every switcher added; `edit` changes its configuration first.
    void StartServer(const std::function<void(ServerConfig&)>& edit = {});
    void StopServer();
    // Every log line so far, one per entry.
    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& part) const;

    CBroker m_broker;
    std::vector<std::unique_ptr<CSimEnd>> m_sims;
    std::unique_ptr<CTestClient> m_client;
    std::unique_ptr<CServer> m_server;
    std::thread m_thread;
    int m_nRunResult = -1;
    std::function<ConfigResult()> m_reloader;  // what the server reloads, when a test sets it

private:
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

std::string Topic(const std::string& id, const char* leaf);
