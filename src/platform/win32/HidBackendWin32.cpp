// The HID seam on SetupAPI and hid.dll, as the original system reached the switcher: the
// HID interface class's present devices (SetupDiGetClassDevs / SetupDiEnumDeviceInterfaces /
// SetupDiGetDeviceInterfaceDetail), their ids through HidD_GetAttributes on a handle opened
// without access rights, and one overlapped handle for reading and one for writing. The
// caller's event is the OVERLAPPED record's event, so a completed read or write sets it
// without a thread of ours in between.
#include <windows.h>
// clang-format off
#include <setupapi.h>
// mingw's hidsdi.h declares hid.dll's functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/HidDevice.h"
#include "platform/win32/Win32Handle.h"

namespace {

// Windows spells an interface path in either case; the device monitor names removals in
// lower case, so the backend does too.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::mutex g_win32HidMutex;  // guards the backend's error texts

class CWin32HidBackend;

class CWin32HidHandle : public CHidHandle {
public:
    CWin32HidHandle(HANDLE h, CWin32HidBackend& backend) : m_h(h), m_backend(backend) {}
    ~CWin32HidHandle() override {
        Abandon();
        CloseHandle(m_h);
    }
    CWin32HidHandle(const CWin32HidHandle&) = delete;
    CWin32HidHandle& operator=(const CWin32HidHandle&) = delete;

    int StartWrite(const unsigned char* report, CEvent& done) override {
        done.Reset();
        m_write.assign(report, report + HID_REPORT_SIZE);
        m_ovWrite = OVERLAPPED{};
        m_ovWrite.hEvent = HandleFromInt(done.Fd());
        if (WriteFile(m_h, m_write.data(), HID_REPORT_SIZE, nullptr, &m_ovWrite)) {
            done.Set();
            return 1;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) return 1;
        Keep(error);
        return 0;
    }

    int StartRead(unsigned char* report, CEvent& done) override {
        Abandon();
        done.Reset();
        m_pDone = &done;
        m_ovRead = OVERLAPPED{};
        m_ovRead.hEvent = HandleFromInt(done.Fd());
        if (ReadFile(m_h, report, HID_REPORT_SIZE, nullptr, &m_ovRead)) {
            m_bReadPending = true;
            done.Set();
            return 1;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            m_bReadPending = true;
            return 1;
        }
        m_pDone = nullptr;
        Keep(error);
        return 0;
    }

    int GetReadResult(int& bytesRead) override {
        DWORD n = 0;
        const BOOL ok = GetOverlappedResult(m_h, &m_ovRead, &n, FALSE);
        m_bReadPending = false;
        m_pDone = nullptr;
        if (!ok) {
            Keep(GetLastError());
            return 0;
        }
        bytesRead = static_cast<int>(n);
        return 1;
    }

    std::string LastError() const override { return m_strLastError; }

private:
    // Cancels a pending read and waits until the system has let go of its buffer; the
    // cancel's completion sets the event, which is taken back.
    void Abandon() {
        if (!m_bReadPending) return;
        CancelIo(m_h);
        DWORD n = 0;
        GetOverlappedResult(m_h, &m_ovRead, &n, TRUE);
        m_bReadPending = false;
        if (m_pDone) m_pDone->Reset();
        m_pDone = nullptr;
    }
    void Keep(DWORD error);

    HANDLE m_h;
    CWin32HidBackend& m_backend;
    OVERLAPPED m_ovRead{};
    OVERLAPPED m_ovWrite{};
    std::vector<unsigned char> m_write;
    CEvent* m_pDone = nullptr;
    bool m_bReadPending = false;
    std::string m_strLastError;
};

class CWin32HidBackend : public CHidBackend {
public:
    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> devices;
        GUID hidGuid;
        HidD_GetHidGuid(&hidGuid);
        HDEVINFO set =
            SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) return devices;
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof iface;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, i, &iface); ++i) {
            DWORD size = 0;
            SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &size, nullptr);
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
            std::vector<char> buffer(size);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, size, nullptr, nullptr))
                continue;
            HidDeviceInfo info;
            if (GetAttributes(detail->DevicePath, info)) devices.push_back(info);
        }
        SetupDiDestroyDeviceInfoList(set);
        return devices;
    }

    int GetAttributes(const std::string& path, HidDeviceInfo& info) override {
        // No access rights asked: the probe works where reading is not allowed.
        HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 0;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        const BOOLEAN ok = HidD_GetAttributes(h, &attributes);
        CloseHandle(h);
        if (!ok) return 0;
        info.strPath = Lower(path);
        info.nVendorId = attributes.VendorID;
        info.nProductId = attributes.ProductID;
        info.nRelease = attributes.VersionNumber;
        return 1;
    }

    std::unique_ptr<CHidHandle> OpenForRead(const std::string& path) override {
        return Open(path, GENERIC_READ);
    }
    std::unique_ptr<CHidHandle> OpenForWrite(const std::string& path) override {
        return Open(path, GENERIC_WRITE);
    }

    std::string LastOpenError() const override {
        std::lock_guard<std::mutex> lock(g_win32HidMutex);
        return m_strLastOpenError;
    }
    std::string LastErrorText() const override {
        std::lock_guard<std::mutex> lock(g_win32HidMutex);
        return m_strLastError;
    }
    void KeepError(const std::string& text) {
        std::lock_guard<std::mutex> lock(g_win32HidMutex);
        m_strLastError = text;
    }

private:
    std::unique_ptr<CHidHandle> Open(const std::string& path, DWORD access) {
        HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const std::string text = Win32ErrorText(GetLastError());
            std::lock_guard<std::mutex> lock(g_win32HidMutex);
            m_strLastOpenError = text;
            m_strLastError = text;
            return nullptr;
        }
        return std::make_unique<CWin32HidHandle>(h, *this);
    }

    std::string m_strLastOpenError;
    std::string m_strLastError;
};

void CWin32HidHandle::Keep(DWORD error) {
    m_strLastError = Win32ErrorText(error);
    m_backend.KeepError(m_strLastError);
}

}  // namespace

CHidBackend& SystemHidBackend() {
    static CWin32HidBackend backend;
    return backend;
}
