/*
 * Builds device scripts from per-request turns and runs a link against the scripted device.
 * StartWith sets the timing and creates device and run, Connect brings the link to steady polling,
 * and the wait helpers then watch the device's request count or state. The link timing is shared
 * by the whole process, so TearDown puts the default back.
 */
#include "faults_fixture.h"

#include <memory>

#include "platform/LinkTiming.h"
#include "platform/SharedValue.h"

DeviceScript Then(std::vector<TurnMaker> turns) {
    // Shared, because copies of the script must advance one position: with two turns, requests 1
    // and 2 take them and the third is answered whole.
    auto next = std::make_shared<size_t>(0);  // the device calls its script on one thread
    return [turns = std::move(turns), next](int, const Bytes&, const Bytes& answer) {
        if (*next < turns.size()) return turns[(*next)++](answer);
        return DeviceTurn::Whole(answer);
    };
}

DeviceScript Always(TurnMaker turn) {
    return [turn = std::move(turn)](int, const Bytes&, const Bytes& answer) { return turn(answer); };
}

int AnswerWaitMs(LinkKind link) {
    const LinkTiming t = Timing();
    switch (link) {
        case LinkKind::Serial:
            return t.nSerialWait;
        case LinkKind::Usb:
            return t.nUsbWait;
        case LinkKind::Tcp:
            return t.nNetRecvTimeout;
    }
    return 0;
}

// Were the wait 5000 ms and the pause 100, shrink 10 leaves 400 and 9 leaves 455, both under 480;
// 8 leaves 525 and is returned. The result never drops below 1, even if that is not clear either.
int FaultFixture::ShrinkKeepingClearOf(int pauseMs) const {
    const LinkTiming real;
    int wait = real.nNetRecvTimeout;
    if (Link() == LinkKind::Serial) wait = real.nSerialWaitSynced;
    if (Link() == LinkKind::Usb) wait = real.nUsbWait;
    int shrink = SHRINK;
    while (shrink > 1 && wait / shrink - pauseMs < 3 * SCHEDULING_DELAY_MS) --shrink;
    return shrink;
}

void FaultFixture::StartWith(int shrink) {
    // The run refers to the device, so it goes first, and both are gone before the timing changes.
    m_pRun.reset();
    m_pDevice.reset();
    SetLinkTiming(shrink > 1 ? LinkTiming::Shrunk(shrink) : LinkTiming{});
    m_pDevice = std::make_unique<CFaultDevice>(Link());
    ASSERT_EQ(m_pDevice->Start(), 1);
    m_pRun = std::make_unique<CFaultLinkRun>(Link(), *m_pDevice);
    // A seed whose first 200 sequence bytes never repeat back to back: a request that
    // repeats the one before it is then always a re-send, never a chance.
    m_pRun->Command().SeedFrameSequence(5830);
}

void FaultFixture::TearDown() {
    m_pRun.reset();
    m_pDevice.reset();
    SetLinkTiming(LinkTiming{});
}

void FaultFixture::Connect() {
    m_pDevice->Switcher().SetRouting(1);  // differs from the PC's start-up routing
    ASSERT_EQ(m_pRun->Open(), 1);
    ASSERT_TRUE(m_pRun->Handshake(WAIT_MS)) << "no accepted version";
    ASSERT_TRUE(m_pRun->Window().WaitFor(WM_DEVICE_STATE, WAIT_MS)) << "routing not adopted";
    ASSERT_EQ(m_pRun->DesiredRouting(), 1);
    ASSERT_TRUE(MoreRequests(1));
}

bool FaultFixture::MoreRequests(int n, int timeoutMs) {
    return m_pDevice->WaitForRequests(m_pDevice->RequestCount() + n, timeoutMs);
}

bool FaultFixture::DeviceShowsDesiredRouting(int timeoutMs) {
    CFaultDevice& device = *m_pDevice;
    CCommand& command = m_pRun->Command();
    return device.WaitUntil(
        [&] {
            // Runs under the device's lock; Switcher() only returns a reference and takes no lock.
            return device.Switcher().Routing() == LoadShared(command.m_byStateDesired[0]) &&
                   LoadShared(command.m_bSwitchPending) == 0;
        },
        timeoutMs);
}

DeviceScript FaultFixture::Marking(TurnMaker turn, std::shared_ptr<std::atomic<int>> marked) {
    return [turn = std::move(turn), marked](int n, const Bytes&, const Bytes& answer) {
        // Requests count from 1, so 0 means that none has been shaped yet.
        if (*marked != 0) return DeviceTurn::Whole(answer);
        *marked = n;
        return turn(answer);
    };
}

std::string FaultLinkParamName(const ::testing::TestParamInfo<LinkKind>& info) {
    return LinkKindTestName(info.param);
}
