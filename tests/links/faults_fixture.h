// The fault table's fixture: one link (the test's parameter) against a scripted switcher,
// with the link timing shrunk unless a test asks for the real one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "faults_device.h"
#include "faults_link.h"
#include "ConnectionEvents.h"

// What the device does with the next requests, one function per request; every later
// request gets the normal answer. Each function receives the normal answer.
using TurnMaker = std::function<DeviceTurn(const Bytes& answer)>;
DeviceScript Then(std::vector<TurnMaker> turns);
// The same turn for every request from now on.
DeviceScript Always(TurnMaker turn);

// How long the link waits for an answer before it counts a failure, in the timing in force.
int AnswerWaitMs(LinkKind link);

class FaultFixture : public ::testing::Test {
protected:
    static constexpr int SHRINK = 10;
    static constexpr int WAIT_MS = 30000;  // generous: the machine is shared
    // The worst scheduling delay we measured on the shared machine under load (a 10 ms
    // sleep overshooting; docs/reliability.md). A timing bound keeps three of them clear.
    static constexpr int SCHEDULING_DELAY_MS = 160;

    void SetUp() override { StartWith(SHRINK); }
    void TearDown() override;
    // Device and link afresh, at the timing divided by `shrink` (1: real timing).
    void StartWith(int shrink);
    // Opens the link, passes the version check and waits until the device's routing has
    // been adopted: the link is in its steady polling.
    void Connect();
    bool LinkClosedWithin(int ms) { return m_pRun->Window().WaitFor(WM_LINK_CLOSED, ms).has_value(); }
    // Waits for n more requests than have come so far; false when they did not come.
    bool MoreRequests(int n, int timeoutMs = WAIT_MS);
    bool DeviceShowsDesiredRouting(int timeoutMs = WAIT_MS);

    // The largest shrink, up to SHRINK, at which the link's wait for the rest of an answer
    // is still three scheduling delays longer than a device's pause of `pauseMs` within it.
    int ShrinkKeepingClearOf(int pauseMs) const;

    virtual LinkKind Link() const = 0;
    // The script to install that remembers which request it shaped first (n from 1).
    DeviceScript Marking(TurnMaker turn, std::shared_ptr<std::atomic<int>> marked);

    std::unique_ptr<CFaultDevice> m_pDevice;
    std::unique_ptr<CFaultLinkRun> m_pRun;
};

// The rows that run alike on every link.
class FaultTest : public FaultFixture, public ::testing::WithParamInterface<LinkKind> {
protected:
    LinkKind Link() const override { return GetParam(); }
};

std::string FaultLinkParamName(const ::testing::TestParamInfo<LinkKind>& info);
