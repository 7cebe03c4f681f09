// The device-removal monitor on Windows: a thread of its own owns a message-only window
// registered (RegisterDeviceNotification) for the HID interface class; each
// DBT_DEVICEREMOVECOMPLETE becomes a "remove" event of the "hidraw" subsystem named by the
// interface's path, the path the HID backend enumerates, and the event handle that Fd()
// gives is set while one waits.
#include <windows.h>
// clang-format off
#include <dbt.h>
// mingw's hidsdi.h declares hid.dll's functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <cctype>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/DeviceMonitor.h"
#include "platform/Event.h"

namespace {

constexpr const wchar_t* DEVMON_WINDOW_CLASS = L"MQ5830DeviceMonitor";

// Windows spells the same interface path in either case; the HID backend hands it as the
// enumeration does, so removals are compared without case.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return out;
    out.resize(static_cast<size_t>(n - 1));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

class CWin32DeviceMonitor : public CDeviceMonitor {
public:
    ~CWin32DeviceMonitor() override { Close(); }

    int Open() override {
        std::lock_guard<std::mutex> lock(m_life);
        if (m_thread.joinable()) return 1;
        m_started.Reset();
        m_bListening = false;
        m_thread = std::thread([this] { Run(); });
        m_started.Wait(-1);
        if (!m_bListening) {
            m_thread.join();
            return 0;
        }
        return 1;
    }

    void Close() override {
        std::lock_guard<std::mutex> lock(m_life);
        if (!m_thread.joinable()) return;
        PostThreadMessageW(m_nThreadId, WM_QUIT, 0, 0);
        m_thread.join();
        std::lock_guard<std::mutex> events(m_mutex);
        m_removed.clear();
        m_ready.Reset();
    }

    int Fd() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bListening ? m_ready.Fd() : -1;
    }

    int Receive(std::string& strRemovedPath) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_removed.empty()) return 0;
        strRemovedPath = m_removed.front();
        m_removed.pop_front();
        if (m_removed.empty()) m_ready.Reset();
        return 1;
    }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEREMOVECOMPLETE && lParam) {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
                const auto* iface =
                    reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
                auto* self =
                    reinterpret_cast<CWin32DeviceMonitor*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
                if (self) self->Removed(Narrow(iface->dbcc_name));
            }
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void Removed(const std::string& path) {
        if (!IsDeviceRemoval(DEVMON_ACTION_REMOVE, DEVMON_SUBSYSTEM, path.c_str())) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed.push_back(Lower(path));
        m_ready.Set();
    }

    void Run() {
        m_nThreadId = GetCurrentThreadId();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = DEVMON_WINDOW_CLASS;
        RegisterClassExW(&wc);  // a second registration fails harmlessly
        HWND hwnd = CreateWindowExW(0, DEVMON_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, wc.hInstance, nullptr);
        HDEVNOTIFY notify = nullptr;
        if (hwnd) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            DEV_BROADCAST_DEVICEINTERFACE_W filter{};
            filter.dbcc_size = sizeof filter;
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            HidD_GetHidGuid(&filter.dbcc_classguid);
            notify = RegisterDeviceNotificationW(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bListening = notify != nullptr;
        }
        // The message queue exists (the window made it): a WM_QUIT posted from now on ends
        // the loop below.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        m_started.Set();
        if (notify) {
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            UnregisterDeviceNotification(notify);
        }
        if (hwnd) DestroyWindow(hwnd);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bListening = false;
    }

    std::mutex m_life;           // Open and Close
    mutable std::mutex m_mutex;  // m_removed, m_bListening
    std::deque<std::string> m_removed;
    bool m_bListening = false;
    CEvent m_ready;
    CEvent m_started;
    std::thread m_thread;
    DWORD m_nThreadId = 0;
};

}  // namespace

CDeviceMonitor& SystemDeviceMonitor() {
    static CWin32DeviceMonitor monitor;
    return monitor;
}
