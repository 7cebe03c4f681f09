// The Win32 forms of the waits: the wait set's priority and its disabled members, an event
// the system sets itself (as an overlapped read completes on it), and the device monitor's
// own thread starting and stopping, and the removals it hands on.
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/DeviceMonitor.h"
#include "platform/Event.h"
#include "platform/WaitSet.h"
#include "platform/win32/Win32Handle.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Win32WaitSet, LowestSignalledMemberWinsAndDisabledOnesNeverDo) {
    CEvent stop, send, prepare, port;
    CWaitSet set;
    set.Add(stop);
    set.Add(send);
    set.Add(prepare);
    const int portMember = set.Add(port);

    struct Case {
        const char* pszWhat;
        bool bStop, bSend, bPrepare, bPort, bPortEnabled;
        int nExpected;
    };
    const Case cases[] = {
        {"stop before everything", true, true, true, true, true, 0},
        {"send before prepare", false, true, true, false, true, 1},
        {"the port alone", false, false, false, true, true, portMember},
        {"a disabled port is not seen", false, false, false, true, false, WAIT_RESULT_TIMEOUT},
        {"nothing", false, false, false, false, true, WAIT_RESULT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CEvent* events[] = {&stop, &send, &prepare, &port};
        const bool on[] = {c.bStop, c.bSend, c.bPrepare, c.bPort};
        for (int i = 0; i < 4; ++i) on[i] ? events[i]->Set() : events[i]->Reset();
        set.SetReadable(portMember, c.bPortEnabled ? port.Fd() : -1);
        EXPECT_EQ(set.Wait(20), c.nExpected);
    }
}

TEST(Win32WaitSet, TimeOutIsKeptAndAnEmptySetStillWaits) {
    CEvent idle;
    CWaitSet set;
    set.Add(idle);
    auto t0 = Clock::now();
    EXPECT_EQ(set.Wait(150), WAIT_RESULT_TIMEOUT);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(140));

    CWaitSet none;
    none.AddReadable(-1);
    t0 = Clock::now();
    EXPECT_EQ(none.Wait(100), WAIT_RESULT_TIMEOUT);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(90));
    EXPECT_EQ(none.Wait(WAIT_INFINITE), WAIT_RESULT_FAILED) << "nothing could ever end this wait";
}

// The HID and serial links hand an event's handle to overlapped I/O: the system sets and
// the link resets it, and the event must say so both ways.
TEST(Win32Event, SetBySystemIsSeenAndResetClearsIt) {
    CEvent done;
    EXPECT_FALSE(done.IsSet());
    SetEvent(HandleFromInt(done.Fd()));
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(done.Wait(0), 1);
    done.Reset();
    EXPECT_FALSE(done.IsSet());
    EXPECT_EQ(WaitForSingleObject(HandleFromInt(done.Fd()), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Win32DeviceMonitor, OpensOnItsOwnThreadAndClosesPromptly) {
    CDeviceMonitor& monitor = SystemDeviceMonitor();
    ASSERT_EQ(monitor.Open(), 1);
    EXPECT_EQ(monitor.Open(), 1) << "a second open keeps the monitor";
    ASSERT_NE(monitor.Fd(), -1);
    EXPECT_EQ(WaitForSingleObject(HandleFromInt(monitor.Fd()), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "no removal waits";
    std::string path;
    EXPECT_EQ(monitor.Receive(path), 0);
    const auto t0 = Clock::now();
    monitor.Close();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(monitor.Fd(), -1);
}

// What Windows sends the monitor's window when a device interface comes or goes.
void SendInterfaceChange(HWND window, WPARAM change, const std::wstring& path) {
    std::vector<char> buffer(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) +
                             path.size() * sizeof(wchar_t));
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    broadcast->dbcc_size = static_cast<DWORD>(buffer.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(broadcast->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    SendMessageW(window, WM_DEVICECHANGE, change, reinterpret_cast<LPARAM>(broadcast));
}

// A removal becomes one event named by the interface path in the HID backend's spelling
// (lower case); an arrival is no event.
TEST(Win32DeviceMonitor, RemovalIsHandedOnByItsPath) {
    CDeviceMonitor& monitor = SystemDeviceMonitor();
    ASSERT_EQ(monitor.Open(), 1);
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"MQ5830DeviceMonitor", nullptr);
    ASSERT_NE(window, nullptr);
    const HANDLE ready = HandleFromInt(monitor.Fd());

    SendInterfaceChange(window, DBT_DEVICEARRIVAL, L"\\\\?\\HID#VID_0483&PID_5750#1&2&0#{X}");
    EXPECT_EQ(WaitForSingleObject(ready, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "an arrival is no removal";

    SendInterfaceChange(window, DBT_DEVICEREMOVECOMPLETE,
                        L"\\\\?\\HID#VID_0483&PID_5750#1&2&0#{X}");
    SendInterfaceChange(window, DBT_DEVICEREMOVECOMPLETE,
                        L"\\\\?\\HID#VID_1234&PID_0001#3&4&0#{X}");
    EXPECT_EQ(WaitForSingleObject(ready, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    std::string path;
    ASSERT_EQ(monitor.Receive(path), 1);
    EXPECT_EQ(path, "\\\\?\\hid#vid_0483&pid_5750#1&2&0#{x}");
    ASSERT_EQ(monitor.Receive(path), 1);
    EXPECT_EQ(path, "\\\\?\\hid#vid_1234&pid_0001#3&4&0#{x}");
    EXPECT_EQ(monitor.Receive(path), 0);
    EXPECT_EQ(WaitForSingleObject(ready, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "nothing waits any more";
    monitor.Close();
}

}  // namespace
