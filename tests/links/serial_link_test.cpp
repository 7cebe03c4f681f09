// The serial link against a pseudo-terminal that the test drives as the device.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "links/SerialPort.h"
#include "platform/LinkTiming.h"
#include "ConnectionEvents.h"
#include "platform/SharedValue.h"
#include "protocol/Command.h"
#include "protocol/SendData.h"
#include "serial_pty_fixture.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_pty.Path().empty()) << "no pseudo-terminal";
        // The state copies outlive a test: start every one from the start-up block.
        std::fill(m_cmd.m_byStateDesired, m_cmd.m_byStateDesired + STATE_BLOCK_SIZE, 0);
        std::fill(m_cmd.m_byStateDevice, m_cmd.m_byStateDevice + STATE_BLOCK_SIZE, 0);
        m_cmd.ResetProtocolState();
        m_cmd.SeedFrameSequence(7);
        m_cmd.SetObserver(&m_queue);
        m_cmd.m_nLinkType = LINK_COM;
    }
    void TearDown() override {
        m_port.Close();
        SetLinkTiming(LinkTiming{});
    }

    int OpenPort(const std::string& path, int baud = 9600, char parity = 'N') {
        return m_port.Open(nullptr, path.c_str(), baud, parity, 8, 1, EV_RXCHAR | EV_RXFLAG | EV_CTS,
                           512);
    }

    // As the connection panel does: empty the queue, queue the version query, start.
    void Connect(bool queueVersionQuery = true) {
        ASSERT_EQ(OpenPort(m_pty.Path()), 1);
        m_cmd.ClearQueue();
        if (queueVersionQuery) QueueHandshakeFrame(m_cmd.MakeQueryFrame(CMD_READ, 1), 1);
        ASSERT_EQ(m_port.Start(), 1);
    }

    void QueueHandshakeFrame(CSendData* frame, int step) {
        std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
        m_cmd.QueueHandshakeFrame(frame, step);
    }

    int QueueSize() {
        std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
        return m_cmd.QueueSize();
    }

    CMessageQueue m_queue;
    CCommand m_cmd;
    CTestPty m_pty;
    CSerialPort m_port{m_cmd};  // last: destroyed (and its worker stopped) first
};

double Seconds(steady_clock::duration d) { return duration<double>(d).count(); }

TEST_F(SerialLinkTest, OpenSetsRawLineAt9600EightNoneOne) {
    ASSERT_EQ(OpenPort(m_pty.Path()), 1);
    termios tio{};
    ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), B9600);
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_TRUE(m_queue.Boxes().empty()) << "RTS on a pseudo-terminal is not an error";
}

// A port named by its path is left as it was found: closing the link puts back the line
// settings the terminal had before it opened.
TEST_F(SerialLinkTest, CloseRestoresTheLineSettingsThePortHad) {
    termios before{};
    ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &before), 0);
    before.c_lflag |= ICANON | ECHO;
    cfsetispeed(&before, B38400);
    cfsetospeed(&before, B38400);
    ASSERT_EQ(tcsetattr(m_pty.SlaveFd(), TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &before), 0);

    ASSERT_EQ(OpenPort(m_pty.Path()), 1);
    m_port.Close();
    termios after{};
    ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), B38400);
}

// The whole connection: version query, the window's first state poll, then the link's own
// synchronisation frames; every frame 29 bytes and sealed. Control characters in the
// device's data and in the PC's frames cross the line unchanged.
TEST_F(SerialLinkTest, ExchangeCycleFromVersionQueryToSynchronisation) {
    SetLinkTiming(LinkTiming::Shrunk(5));
    Connect();

    auto query = m_pty.ReadFrame(3000);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->bytes.size(), 29u);
    EXPECT_EQ(query->Cmd(), CMD_READ);
    EXPECT_EQ(query->Block(), BLOCK_VERSION);
    EXPECT_EQ(query->bytes[FRM_LINK], LINK_COM);
    EXPECT_TRUE(FrameChecksumOk(query->bytes));

    const std::vector<uint8_t> tail = {0x0D, 0x0A, 0x11, 0x13, 0x7F};
    m_pty.Write(AnswerFrame(RSP_BLOCK, BLOCK_VERSION, VersionData(tail)));
    auto result = m_queue.WaitFor(WM_VERSION_RESULT, 3000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->wParam, VERSION_OK);
    {
        std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
        EXPECT_EQ(std::vector<uint8_t>(m_cmd.m_byDevVersion + 9, m_cmd.m_byDevVersion + 14), tail);
        EXPECT_EQ(m_cmd.QueueSize(), 1) << "an accepted answer removes the queued query; the first poll waits";
        // A desired block with control characters in it, which the link writes once the
        // device has reported.
        const uint8_t desired[STATE_BLOCK_SIZE] = {0, 1, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x1A, 0xFF};
        std::copy(desired, desired + STATE_BLOCK_SIZE, m_cmd.m_byStateDesired);
        m_cmd.CopyStateBlock(true);
    }

    // Answer whatever comes: the first poll with a report that differs from the desired
    // block in bytes 2..14 (the link then writes the desired block back), later polls
    // with the desired block itself (the link then only polls).
    std::vector<uint8_t> desired;
    {
        std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
        desired.assign(m_cmd.m_byStateDesired, m_cmd.m_byStateDesired + STATE_BLOCK_SIZE);
    }
    int writes = 0, pollsAfterWrite = 0;
    while (pollsAfterWrite < 3) {
        auto frame = m_pty.ReadFrame(3000);
        ASSERT_TRUE(frame) << "after " << writes << " writes, " << pollsAfterWrite << " polls";
        EXPECT_EQ(frame->bytes.size(), 29u);
        EXPECT_TRUE(FrameChecksumOk(frame->bytes));
        EXPECT_EQ(frame->Block(), BLOCK_STATE);
        if (frame->Cmd() == CMD_WRITE) {
            ++writes;
            EXPECT_EQ(std::vector<uint8_t>(frame->bytes.begin() + FRM_DATA,
                                           frame->bytes.begin() + FRM_DATA + STATE_BLOCK_SIZE),
                      desired);
            m_pty.Write(AnswerFrame(RSP_ACK, BLOCK_STATE, std::vector<uint8_t>(15, 0)));
            continue;
        }
        ASSERT_EQ(frame->Cmd(), CMD_READ);
        if (writes > 0) ++pollsAfterWrite;
        m_pty.Write(AnswerFrame(RSP_BLOCK, BLOCK_STATE, writes == 0 ? StateData(0, 1) : desired));
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(QueueSize(), 0);
    EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
}

// A device that never answers, at the device's own timing: the same frame is written three
// times in all and the link is reported lost at the fourth time-out, each time-out about
// 3.6 s after the one before.
TEST_F(SerialLinkTest, SilentDeviceAtRealTiming) {
    Connect(/*queueVersionQuery=*/false);  // the first frame is the link's own poll

    std::vector<WireFrame> frames;
    while (auto f = m_pty.ReadFrame(12000)) {
        frames.push_back(*f);
        if (frames.size() == 3) break;
    }
    ASSERT_EQ(frames.size(), 3u);
    auto closed = m_queue.WaitFor(WM_LINK_CLOSED, 10000);
    const auto closedAt = steady_clock::now();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->wParam, 1);
    EXPECT_EQ(closed->lParam, 0);
    EXPECT_EQ(frames[0].Cmd(), CMD_READ);
    EXPECT_EQ(frames[1].bytes, frames[0].bytes);
    EXPECT_EQ(frames[2].bytes, frames[0].bytes);
    // After the 1st time-out; after the 3rd; lost at the 4th.
    EXPECT_GT(Seconds(frames[1].time - frames[0].time), 3.0);
    EXPECT_LT(Seconds(frames[1].time - frames[0].time), 6.0);
    EXPECT_GT(Seconds(frames[2].time - frames[1].time), 6.5);
    EXPECT_LT(Seconds(frames[2].time - frames[1].time), 11.0);
    EXPECT_GT(Seconds(closedAt - frames[2].time), 3.0);
    EXPECT_EQ(m_pty.DrainBytes(500), 0u);
    EXPECT_FALSE(m_port.IsRunning());
}

// The wait after a write: 1000 ms on a connection frame, 500 ms once an answer's header
// was seen, 3000 ms otherwise (the last is covered above). Real timing.
TEST_F(SerialLinkTest, WaitLengthFollowsHandshakeAndHeader) {
    // The gap is the wait plus the link's pauses: 1.6 s on a connection frame, about 1.2 s
    // once a header was seen. Each bound keeps three times the worst scheduling delay we
    // measured under load (160 ms) from it; the upper ones stay clear of the 3.6 s that the
    // 3000 ms wait would give. A wrong 500 ms wait on a connection frame (1.1 s) is caught
    // while the machine is calm.
    struct Case {
        const char* name;
        bool handshake;
        bool sendHeader;
        double minGap, maxGap;  // seconds between the first write and the re-send
    };
    const Case cases[] = {
        {"handshake frame: 1000 ms", true, false, 1.12, 3.0},
        {"answer header seen: 500 ms", false, true, 0.7, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_port.Close();
        m_cmd.ResetProtocolState();
        m_cmd.m_nLinkType = LINK_COM;
        Connect(c.handshake);
        auto first = m_pty.ReadFrame(3000);
        ASSERT_TRUE(first);
        if (c.sendHeader) m_pty.Write({0x5A, 0x5A, 0x5A});
        auto again = m_pty.ReadFrame(6000);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->bytes, first->bytes);
        const double gap = Seconds(again->time - first->time);
        EXPECT_GT(gap, c.minGap);
        EXPECT_LT(gap, c.maxGap);
    }
}

// Noise that follows an answer keeps the link reading without an accepted answer; after
// more than 20 empty reads the frame is written again on a clean receive buffer.
TEST_F(SerialLinkTest, RejectedAnswerThenNoiseWritesTheFrameAgain) {
    SetLinkTiming(LinkTiming::Shrunk(5));
    Connect();
    auto first = m_pty.ReadFrame(3000);
    ASSERT_TRUE(first);
    m_pty.Write(AnswerFrame(RSP_BLOCK, BLOCK_VERSION, VersionData(), /*echo=*/1));  // rejected

    std::atomic<bool> stop{false};
    std::thread noise([&] {
        while (!stop) {
            m_pty.Write({0x00});
            std::this_thread::sleep_for(3ms);
        }
    });
    // Twenty-odd read turns; generous, for a slow (sanitized) build.
    auto again = m_pty.ReadFrame(30000);
    stop = true;
    noise.join();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, first->bytes);
    EXPECT_EQ(QueueSize(), 1);

    // Unanswered, the frame goes out once more after the wait; the device answers that
    // one (an answer sent before a write would be discarded as belonging to an older one).
    auto third = m_pty.ReadFrame(3000);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->bytes, first->bytes);
    m_pty.Write(AnswerFrame(RSP_BLOCK, BLOCK_VERSION, VersionData()));
    auto result = m_queue.WaitFor(WM_VERSION_RESULT, 3000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->wParam, VERSION_OK);
    EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
}

// Endless noise: four give-ups of the same frame drop it from the queue and lose the link
// (a silent device, by contrast, keeps the head queued).
TEST_F(SerialLinkTest, EndlessNoiseDropsTheHeadAndLosesTheLink) {
    SetLinkTiming(LinkTiming::Shrunk(5));
    Connect();
    auto first = m_pty.ReadFrame(3000);
    ASSERT_TRUE(first);

    std::atomic<bool> stop{false};
    std::thread noise([&] {
        while (!stop) {
            m_pty.Write({0x00});
            std::this_thread::sleep_for(3ms);
        }
    });
    auto closed = m_queue.WaitFor(WM_LINK_CLOSED, 20000);
    stop = true;
    noise.join();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->wParam, 1);
    EXPECT_EQ(QueueSize(), 0);
}

TEST_F(SerialLinkTest, SilentDeviceKeepsTheQueuedFrame) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    Connect();
    int writes = 0;
    while (m_pty.ReadFrame(2000)) ++writes;
    ASSERT_TRUE(m_queue.WaitFor(WM_LINK_CLOSED, 3000));
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(QueueSize(), 1);
}

// Bytes that wait in the input queue when a frame is written answer an earlier frame: they
// are discarded. Here the device sends the version block and, at once, a report that no
// request asked for (byte 2 = 0x77); taking it would make the link write the block back.
TEST_F(SerialLinkTest, BytesWaitingWhenAFrameIsWrittenAreDiscarded) {
    SetLinkTiming(LinkTiming::Shrunk(5));
    Connect();
    ASSERT_TRUE(m_pty.ReadFrame(3000));
    auto both = AnswerFrame(RSP_BLOCK, BLOCK_VERSION, VersionData());
    const auto early = AnswerFrame(RSP_BLOCK, BLOCK_STATE, StateData(0, 1, /*byte2=*/0x77));
    both.insert(both.end(), early.begin(), early.end());
    m_pty.Write(both);

    auto poll = m_pty.ReadFrame(3000);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->Cmd(), CMD_READ);
    m_pty.Write(AnswerFrame(RSP_BLOCK, BLOCK_STATE, StateData(0, 1, 0)));
    auto next = m_pty.ReadFrame(3000);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Cmd(), CMD_READ) << "the unrequested report was taken";
}

// A device slow enough to answer a frame only after the link wrote it again answers both.
// The second answer must not be taken as the answer to the next request: from then on every
// answer would belong to the request before it. Each version answer taken posts a version
// result, so a stale one shows as a second result; the switch made afterwards is written once.
TEST_F(SerialLinkTest, ALateAnswerToARepeatedFrameDoesNotShiftLaterAnswers) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    Connect();
    auto first = m_pty.ReadFrame(3000);
    ASSERT_TRUE(first);
    auto again = m_pty.ReadFrame(3000);  // written again after the wait ran out
    ASSERT_TRUE(again);
    ASSERT_EQ(again->bytes, first->bytes);
    auto twice = AnswerFrame(RSP_BLOCK, BLOCK_VERSION, VersionData());
    const auto copy = twice;
    twice.insert(twice.end(), copy.begin(), copy.end());
    m_pty.Write(twice);

    int writes = 0;
    bool bSwitched = false;
    for (int exchange = 0; exchange < 10; ++exchange) {
        auto request = m_pty.ReadFrame(3000);
        ASSERT_TRUE(request) << "exchange " << exchange;
        if (request->Cmd() == CMD_WRITE) {
            ++writes;
            m_pty.Write(AnswerFrame(RSP_ACK, BLOCK_STATE, StateData(1)));
            continue;
        }
        ASSERT_EQ(request->Cmd(), CMD_READ);
        m_pty.Write(AnswerFrame(RSP_BLOCK, BLOCK_STATE, StateData(bSwitched ? 1 : 0)));
        if (exchange == 4) {
            // The operator switches once the link runs in step.
            m_cmd.RequestSwitch(ROUTING_B);
            bSwitched = true;
        }
    }
    EXPECT_EQ(m_queue.Count(WM_VERSION_RESULT), 1);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
}

TEST_F(SerialLinkTest, HangupLosesTheLink) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    Connect();
    ASSERT_TRUE(m_pty.ReadFrame(3000));
    m_pty.CloseMaster();
    auto closed = m_queue.WaitFor(WM_LINK_CLOSED, 5000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->wParam, 1);
}

TEST_F(SerialLinkTest, OpenFailuresAndReopening) {
    EXPECT_EQ(OpenPort("/dev/mq5830-no-such-port"), 0);
    EXPECT_TRUE(m_queue.Boxes().empty()) << "the window reports a port that cannot be opened";
    EXPECT_EQ(m_port.Start(), 0);
    ASSERT_EQ(OpenPort(m_pty.Path()), 1);

    CCommand otherCommand;
    CSerialPort other(otherCommand);
    EXPECT_EQ(other.Open(nullptr, m_pty.Path().c_str(), 9600, 'N', 8, 1, EV_RXCHAR, 512), 0)
        << "a port in use is busy";
    EXPECT_EQ(m_port.Close(), 1);
    EXPECT_EQ(m_port.Close(), 1);
    EXPECT_EQ(other.Open(nullptr, m_pty.Path().c_str(), 9600, 'N', 8, 1, EV_RXCHAR, 512), 1);
}

// A configuration step that fails names itself in the error box, and the port is released
// instead of being run half set up.
TEST_F(SerialLinkTest, ConfigurationFailureShowsTheStepAndReleasesThePort) {
    char file[] = "/tmp/mq5830-serial-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        std::string path;
        int baud;
        char parity;
        const char* step;
        const char* error;
    };
    const Case cases[] = {
        {file, 9600, 'N', "GetCommState()", "Inappropriate ioctl for device"},
        {m_pty.Path(), 12345, 'N', "BuildCommDCB()", "Invalid argument"},
        {m_pty.Path(), 9600, 'X', "BuildCommDCB()", "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        m_queue.Clear();
        EXPECT_EQ(OpenPort(c.path, c.baud, c.parity), 0);
        const auto boxes = m_queue.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].strCaption, "Application Error");
        EXPECT_EQ(boxes[0].strText, std::string("WARNING:  ") + c.step +
                                        " Failed with the following error: \n" + c.error +
                                        "\nPort: " + c.path);
        EXPECT_EQ(m_port.Start(), 0);
    }
    unlink(file);
    EXPECT_EQ(OpenPort(m_pty.Path()), 1) << "the port was released";
}

// Open while the worker runs stops it first; the new events work for the next Start.
TEST_F(SerialLinkTest, OpenWhileRunningStopsTheWorkerFirst) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    Connect(false);
    ASSERT_TRUE(m_pty.ReadFrame(3000));
    ASSERT_EQ(OpenPort(m_pty.Path()), 1);
    EXPECT_FALSE(m_port.IsRunning());
    EXPECT_EQ(m_pty.DrainBytes(800), 0u) << "the old worker still writes";
    ASSERT_EQ(m_port.Start(), 1);
    EXPECT_TRUE(m_pty.ReadFrame(3000));
}

TEST_F(SerialLinkTest, DestroyingARunningLinkStopsItAndReleasesThePort) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    {
        CSerialPort port(m_cmd);
        ASSERT_EQ(port.Open(nullptr, m_pty.Path().c_str(), 9600, 'N', 8, 1, EV_RXCHAR, 512), 1);
        ASSERT_EQ(port.Start(), 1);
        ASSERT_TRUE(m_pty.ReadFrame(3000));
    }
    EXPECT_EQ(m_pty.DrainBytes(500), 0u);
    EXPECT_EQ(OpenPort(m_pty.Path()), 1);
}

}  // namespace
