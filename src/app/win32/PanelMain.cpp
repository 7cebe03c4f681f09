// mq5830-panel.exe: the panel's start on Windows. Reads the command line, the registration
// switches and the language, starts the simulated switcher when asked, and runs the window.
#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/win32/PanelWindow.h"
#include "app/win32/RegistrySettings.h"
#include "platform/HidDevice.h"
#include "sim/SimHidBackend.h"
#include "protocol/DeviceProfile.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

namespace {

// Loopback, so the simulated switcher is reachable from this machine alone; the same text goes
// into the network box.
constexpr const char* SIM_BIND_ADDRESS = "127.0.0.1";
constexpr int MAX_TCP_PORT = 65535;

// The default port is the device profile's.
std::wstring Usage() {
    return L"usage: mq5830-panel [--english | --chinese] [--simulate] [--tcp-port N] [--help]\n"
           L"  --english       English texts and images (kept for the next start)\n"
           L"  --chinese       Chinese texts and images (kept for the next start)\n"
           L"  --simulate      a simulated switcher inside: the network box points at it on\n"
           L"                  127.0.0.1 and the USB button finds its virtual device\n"
           L"  --tcp-port N    the network link connects to port N (default " +
           std::to_wstring(DEVICE_NET_PORT) +
           L")\n"
           L"  /RegServer, /UnregServer   end at once (the panel registers nothing)";
}

// Each default means "not given": -1 for the language, because 0 is Chinese, and 0 for the port,
// because a valid port starts at 1.
struct Win32Options {
    int nLanguage = -1;  // -1 not given; 0 Chinese; 1 English
    bool bSimulate = false;
    bool bHelp = false;
    int nTcpPort = 0;
    // Complaints about the command line; they go to the debug output and do not stop the start.
    std::vector<std::wstring> notes;
};

// A command line whose last word is -RegServer or /UnregServer (any case) asks for the
// registration of a component server. The panel has none: it ends at once, without a window.
bool EndsWithRegistrationSwitch(const wchar_t* commandLine) {
    // Each - or / is tried as the start of the last word by comparing everything after it.
    // "panel.exe /regserver" matches; "panel.exe /RegServer --help" does not, since the rest is
    // then "RegServer --help", "-help" and "help".
    for (const wchar_t* p = commandLine; *p; ++p) {
        if (*p != L'-' && *p != L'/') continue;
        if (lstrcmpiW(p + 1, L"RegServer") == 0 || lstrcmpiW(p + 1, L"UnregServer") == 0)
            return true;
    }
    return false;
}

Win32Options ParseOptions(int argc, wchar_t** argv) {
    Win32Options options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--english") {
            options.nLanguage = 1;
        } else if (arg == L"--chinese") {
            options.nLanguage = 0;
        } else if (arg == L"--simulate") {
            options.bSimulate = true;
        } else if (arg == L"--help" || arg == L"-h") {
            options.bHelp = true;
        } else if (arg == L"--tcp-port" && i + 1 < argc) {
            // The value is consumed here, so the loop does not read it as an option. Text that is
            // no number becomes 0 and is noted like 70000 would be; a final --tcp-port without a
            // value lands in the unknown options.
            const int port = _wtoi(argv[++i]);
            if (port > 0 && port <= MAX_TCP_PORT)
                options.nTcpPort = port;
            else
                options.notes.push_back(L"--tcp-port takes a port 1..65535");
        } else {
            options.notes.push_back(L"unknown option: " + arg);
        }
    }
    return options;
}

// The user's UI language: Chinese for a Chinese one, English otherwise.
int EnglishFromUiLanguage() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? 0 : 1;
}

// The program's name as message boxes show it until Help is clicked.
std::string ExecutableName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    // Keeps what follows the last separator: "C:\Tools\panel.exe" gives "panel.exe". A path
    // without one is kept whole.
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    return Narrow(name);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (EndsWithRegistrationSwitch(GetCommandLineW())) return 0;
    if (FAILED(CoInitialize(nullptr))) return 1;

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const Win32Options options = ParseOptions(argc, argv);
    LocalFree(argv);
    if (options.bHelp) {
        MessageBoxW(nullptr, Usage().c_str(), L"mq5830-panel", MB_OK | MB_ICONINFORMATION);
        CoUninitialize();
        return 0;
    }

    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    g_strAppDisplayName = ExecutableName();

    CRegistrySettingsStore store;
    const PanelSettings kept = ReadPanelSettings(store);
    int english = EnglishFromUiLanguage();
    if (options.nLanguage >= 0) {
        english = options.nLanguage;
        store.Write(KEY_LANGUAGE, english ? "en" : "zh");
    } else if (kept.nLanguage >= 0) {
        english = kept.nLanguage;
    }
    g_bEnglish = english;

    PanelWindowSetup setup;
    setup.english = english;
    setup.nNetPort = options.nTcpPort;

    // The simulated switcher: a TCP server on 127.0.0.1 and the virtual HID device.
    std::unique_ptr<CSimSwitcher> switcher;
    std::unique_ptr<CSimTcpServer> tcp;
    std::unique_ptr<CSimHidBackend> hid;
    if (options.bSimulate) {
        switcher = std::make_unique<CSimSwitcher>();
        tcp = std::make_unique<CSimTcpServer>(*switcher, SIM_BIND_ADDRESS, 0);
        hid = std::make_unique<CSimHidBackend>(*switcher);
        if (!tcp->Start()) {
            MessageBoxW(nullptr, L"the simulated switcher's TCP server cannot start",
                        L"mq5830-panel", MB_OK | MB_ICONERROR);
            CoUninitialize();
            return 1;
        }
        SetHidBackend(hid.get());
        setup.strIpAddress = SIM_BIND_ADDRESS;
        setup.nNetPort = tcp->Port();
        setup.bKeepSettings = false;
    }
    for (const std::wstring& note : options.notes) OutputDebugStringW((note + L"\n").c_str());

    {
        CPanelWindow window(setup, &store);
        window.Run();
    }
    if (options.bSimulate) {
        SetHidBackend(nullptr);
        tcp->Stop();
    }
    CoUninitialize();
    return 0;
}
