// What the operator may hand the links: an IP text that is not an address, a port that does
// not exist, a path that is not a terminal, a port or device already in use. Each is refused
// promptly (the serial link explains a refused set-up in its error box), nothing is left
// running, and the same transport then connects to the real device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "faults_fixture.h"
#include "links/SerialPort.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto REFUSE_BOUND = std::chrono::seconds(5);

template <LinkKind L>
class InputTest : public FaultFixture {
protected:
    LinkKind Link() const override { return L; }

    // The refused open leaves nothing running, and the transport still connects.
    void ExpectUsableAfterwards(int threadsBefore) {
        m_pRun->SetNetTarget("", 0);
        EXPECT_LE(SettledThreadCount(threadsBefore), threadsBefore);
        EXPECT_EQ(m_pRun->Window().Count(WM_LINK_CLOSED), 0);
        Connect();
    }
};

using NetInputTest = InputTest<LinkKind::Tcp>;
using SerialInputTest = InputTest<LinkKind::Serial>;
using UsbInputTest = InputTest<LinkKind::Usb>;

int ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);  // nobody listens there now
    return ntohs(addr.sin_port);
}

// Texts that no strict reading takes for a host address. Read loosely, the worst they name
// is this machine, so the test never reaches beyond it.
TEST_F(NetInputTest, TextThatIsNotAnAddressIsRefused) {
    const int threadsBefore = CurrentUsage().nThreads;
    for (const char* text : {"localhost", "127.0.0", "127.0.0.256", "127.0.0.1.1", " 127.0.0.1x",
                             "abc", "0.0.0.0", "255.255.255.255"}) {
        m_pRun->SetNetTarget(text, m_pDevice->NetPort());
        const auto t0 = Clock::now();
        EXPECT_EQ(m_pRun->Open(), 0) << '"' << text << '"';
        EXPECT_LT(Clock::now() - t0, REFUSE_BOUND) << '"' << text << '"';
    }
    EXPECT_EQ(m_pDevice->Connections(), 0);
    ExpectUsableAfterwards(threadsBefore);
}

TEST_F(NetInputTest, PortWithoutListenerIsRefused) {
    const int threadsBefore = CurrentUsage().nThreads;
    m_pRun->SetNetTarget("127.0.0.1", ClosedLoopbackPort());
    const auto t0 = Clock::now();
    EXPECT_EQ(m_pRun->Open(), 0);
    EXPECT_LT(Clock::now() - t0, REFUSE_BOUND);
    ExpectUsableAfterwards(threadsBefore);
}

TEST_F(SerialInputTest, PortThatDoesNotExistIsRefused) {
    const int threadsBefore = CurrentUsage().nThreads;
    CSerialPort port(m_pRun->Command());
    for (const char* path : {"/dev/mq5830-no-such-port", "", "/nonexistent/dir/tty"}) {
        EXPECT_EQ(port.Open(nullptr, path, 9600, 'N', 8, 1, EV_RXCHAR | EV_RXFLAG | EV_CTS, 512), 0) << path;
        EXPECT_EQ(port.Start(), 0) << "a worker started on no port";
    }
    port.Close();
    ExpectUsableAfterwards(threadsBefore);
}

TEST_F(SerialInputTest, PathThatIsNotATerminalIsRefusedWithTheFailedStep) {
    const int threadsBefore = CurrentUsage().nThreads;
    char file[] = "/tmp/mq5830-not-a-tty-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    CSerialPort port(m_pRun->Command());
    for (const char* path : {"/dev/null", static_cast<const char*>(file)}) {
        m_pRun->Window().Clear();
        EXPECT_EQ(port.Open(nullptr, path, 9600, 'N', 8, 1, EV_RXCHAR | EV_RXFLAG | EV_CTS, 512), 0) << path;
        const std::vector<PostedBox> boxes = m_pRun->Window().Boxes();
        ASSERT_FALSE(boxes.empty()) << path << ": refused without a word";
        EXPECT_EQ(boxes.back().strCaption, SERIAL_ERROR_CAPTION);
        EXPECT_NE(boxes.back().strText.find("Failed with the following error"), std::string::npos)
            << boxes.back().strText;
        EXPECT_NE(boxes.back().strText.find("Port: "), std::string::npos) << boxes.back().strText;
    }
    port.Close();
    std::remove(file);
    ExpectUsableAfterwards(threadsBefore);
}

// Another program (here: another transport) holds the port: the second open is refused and
// the first link goes on undisturbed.
TEST_F(SerialInputTest, PortAlreadyInUseIsRefused) {
    Connect();
    CCommand otherCommand;
    CSerialPort other(otherCommand);
    EXPECT_EQ(other.Open(nullptr, m_pDevice->SerialPath().c_str(), 9600, 'N', 8, 1,
                         EV_RXCHAR | EV_RXFLAG | EV_CTS, 512),
              0);
    other.Close();
    m_pRun->Switch();
    EXPECT_TRUE(DeviceShowsDesiredRouting());
}

TEST_F(UsbInputTest, DeviceInUseOrAbsentIsRefusedWithTheReason) {
    const int threadsBefore = CurrentUsage().nThreads;
    m_pDevice->Hid().SetOpenError("Device or resource busy");
    EXPECT_EQ(m_pRun->Open(), 0);
    EXPECT_NE(m_pRun->UsbOpenError().find("busy"), std::string::npos) << m_pRun->UsbOpenError();
    m_pDevice->Hid().SetOpenError("");
    m_pDevice->Hid().SetPresent(false);
    EXPECT_EQ(m_pRun->Open(), 0);
    m_pDevice->Hid().SetPresent(true);
    ExpectUsableAfterwards(threadsBefore);
}

}  // namespace
