// Runs the network link as a connection does, against a device end on 127.0.0.1: the
// protocol object, a message queue as its observer, and the link under test. Every
// test shrinks the timing unless it says otherwise, and leaves the defaults behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "links/NetPort.h"
#include "platform/LinkTiming.h"
#include "ConnectionEvents.h"
#include "protocol/Command.h"
#include "protocol/SendData.h"

constexpr int NET_TEST_SHRINK = 5;
constexpr int NET_TEST_PATIENCE_MS = 15000;  // generous: the machine is shared

class NetLinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetLinkTiming(LinkTiming::Shrunk(NET_TEST_SHRINK));
        m_command.ResetProtocolState();
        m_command.SeedFrameSequence(5830);
        m_command.SetObserver(&m_queue);
        m_command.m_nLinkType = LINK_WIFI;
    }
    void TearDown() override {
        if (m_pPort) m_pPort->Close();
        m_pPort.reset();
        m_command.ClearQueue();
        SetLinkTiming(LinkTiming{});
    }

    // The link, made on first use so that it takes the timing the test set.
    CNetPort& Port() {
        if (!m_pPort) m_pPort = std::make_unique<CNetPort>(m_command);
        return *m_pPort;
    }

    // Open, empty the queue, start: with nothing queued the worker polls.
    void StartPolling(int tcpPort) {
        ASSERT_EQ(Port().OpenTarget(Loopback(tcpPort)), 1);
        m_command.ClearQueue();
        ASSERT_EQ(Port().Start(), 1);
    }

    // Open, queue the version query as the window does, start.
    void StartWithVersionQuery(int tcpPort) {
        ASSERT_EQ(Port().OpenTarget(Loopback(tcpPort)), 1);
        m_command.ClearQueue();
        {
            std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
            m_command.QueueVersionQuery();
        }
        ASSERT_EQ(Port().Start(), 1);
    }

    static LinkTarget Loopback(int tcpPort) {
        LinkTarget target;
        target.strIpAddress = "127.0.0.1";
        target.nNetPort = tcpPort;
        return target;
    }

    template <class F>
    auto Locked(F f) {
        std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
        return f();
    }

    CMessageQueue m_queue;
    CCommand m_command;
    std::unique_ptr<CNetPort> m_pPort;
};
