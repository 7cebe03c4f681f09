// Runs the network link as the main window does, against a device end on 127.0.0.1: the
// protocol object, a message queue in the window's place, and the link under test. Every
// test shrinks the timing unless it says otherwise, and leaves the defaults behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "links/NetPort.h"
#include "platform/LinkTiming.h"
#include "platform/MessageTarget.h"
#include "protocol/Command.h"
#include "protocol/Handshake.h"
#include "protocol/Messages.h"
#include "protocol/ProtocolState.h"
#include "protocol/SendData.h"

constexpr int NET_TEST_SHRINK = 5;
constexpr int NET_TEST_PATIENCE_MS = 15000;  // generous: the machine is shared

class NetLinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetLinkTiming(LinkTiming::Shrunk(NET_TEST_SHRINK));
        ResetProtocolState();
        SeedFrameSequence(5830);
        g_pMainDlg = &m_queue;
        g_nLinkType = LINK_WIFI;
        g_strIpAddress = "127.0.0.1";
    }
    void TearDown() override {
        if (m_pPort) m_pPort->Close();
        m_pPort.reset();
        m_command.ClearQueue();
        g_pMainDlg = nullptr;
        g_strIpAddress = NET_DEVICE_ADDRESS;
        g_nNetPort = NET_DEVICE_PORT;
        SetLinkTiming(LinkTiming{});
    }

    // The link, made on first use so that it takes the timing the test set.
    CNetPort& Port() {
        if (!m_pPort) m_pPort = std::make_unique<CNetPort>();
        return *m_pPort;
    }

    // Open, empty the queue, start: with nothing queued the worker polls.
    void StartPolling(int tcpPort) {
        g_nNetPort = tcpPort;
        ASSERT_EQ(Port().Open(), 1);
        m_command.ClearQueue();
        ASSERT_EQ(Port().Start(), 1);
    }

    // Open, queue the version query as the window does, start.
    void StartWithVersionQuery(int tcpPort) {
        g_nNetPort = tcpPort;
        ASSERT_EQ(Port().Open(), 1);
        m_command.ClearQueue();
        {
            std::lock_guard<CCriticalSection> lock(g_csMainLock);
            QueueVersionQuery(m_command);
        }
        ASSERT_EQ(Port().Start(), 1);
    }

    // The window's answer to an accepted version: the device copy takes the desired block
    // and the first state poll is queued.
    void AcceptVersion() {
        std::lock_guard<CCriticalSection> lock(g_csMainLock);
        BeginStatePolling(m_command);
    }

    template <class F>
    auto Locked(F f) {
        std::lock_guard<CCriticalSection> lock(g_csMainLock);
        return f();
    }

    CMessageQueue m_queue;
    CCommand m_command;
    std::unique_ptr<CNetPort> m_pPort;
};
