// panel-drive.exe: drives the running Win32 panel window from outside, as an operator's
// clicks would, and checks what it shows. The window tests (scripts/windows-panel-test.sh)
// run it under Wine. Steps run in order; the first that fails ends the program with
// status 1 and says why.
//
//   window S              the window (title PX-SV1.00) appears within S seconds
//   click ID              a click on the control ID
//   ip A.B.C.D            the IP box holds that address
//   ipis A.B.C.D          the IP box shows that address
//   select ID N           item N of combo box ID is chosen, as the operator would
//   textis ID TEXT S      control ID shows TEXT within S seconds
//   visible ID 0|1        control ID is hidden (0) or shown (1)
//   text ID TEXT          the control's text is set (the port box's edit field)
//   state ID N S          bitmap button ID shows state N within S seconds
//   enabled ID 0|1 S      button ID is enabled (1) or disabled (0) within S seconds
//   progress N S          the progress bar is at N within S seconds
//   frame ID red|black S  group box ID's frame has that colour within S seconds
//   responsive MS S       for S seconds, the window answers every message within MS ms
//   box TEXT S            a message box whose text holds TEXT appears within S seconds; closed
//   titled TITLE TEXT S   a window of the panel's titled TITLE, with a text holding TEXT (a
//                         message box's, or any control's), appears within S seconds; closed
//   about S               the system menu's About entry opens the About box (titled-checked
//                         by a following `titled` step)
//   nobox                 no message box is open
//   screenshot FILE       the window's picture on the screen, as a 24-bit BMP file
//   close S               the window is asked to close and is gone within S seconds
//   closes S T            the window is asked to close, leaves the screen within S seconds
//                         and is gone within T (its link's close ends behind it)
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT BBM_GETSTATE_MQ = WM_APP + 0x100;
constexpr UINT SXGB_GETCOLOR_MQ = WM_APP + 0x101;
constexpr COLORREF FRAME_RED = RGB(255, 0, 1);
constexpr COLORREF FRAME_BLACK = RGB(0, 0, 1);
constexpr DWORD POLL_MS = 50;
constexpr UINT SEND_TIMEOUT_MS = 5000;

HWND g_hWnd = nullptr;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "panel-drive: %s\n", why.c_str());
    std::exit(1);
}

bool Ask(HWND hWnd, UINT msg, WPARAM w, LPARAM l, DWORD_PTR& result) {
    return SendMessageTimeoutW(hWnd, msg, w, l, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &result) != 0;
}

HWND Item(int id) {
    HWND item = GetDlgItem(g_hWnd, id);
    if (!item) Fail("no control " + std::to_string(id));
    return item;
}

// Polls `test` until it holds or `seconds` have passed.
template <typename Test>
bool Within(double seconds, Test test) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        if (test()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(POLL_MS);
    }
}

std::wstring Widen(const std::string& text) {
    std::wstring wide(text.size() * 2 + 1, L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    return wide;
}

struct BoxSearch {
    HWND hBox = nullptr;
    std::wstring strText;
    std::wstring strTitle;  // empty: any
};

// Whether any child of `hWnd` shows a text holding `part`.
bool HasChildText(HWND hWnd, const std::wstring& part) {
    struct Search {
        const std::wstring* part;
        bool bFound;
    } search{&part, false};
    EnumChildWindows(
        hWnd,
        [](HWND child, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            wchar_t buffer[1024] = {};
            GetWindowTextW(child, buffer, 1024);
            if (std::wstring(buffer).find(*s->part) != std::wstring::npos) {
                s->bFound = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.bFound;
}

// A message box of the panel: a dialog owned by the window with a static text.
HWND FindBox(const std::wstring& part, std::wstring* text, const std::wstring& title = L"") {
    BoxSearch search;
    search.strText = part;
    search.strTitle = title;
    EnumWindows(
        [](HWND hWnd, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<BoxSearch*>(l);
            if (GetWindow(hWnd, GW_OWNER) != g_hWnd || !IsWindowVisible(hWnd)) return TRUE;
            if (!s->strTitle.empty()) {
                wchar_t title[256] = {};
                GetWindowTextW(hWnd, title, 256);
                if (s->strTitle != title) return TRUE;
                if (HasChildText(hWnd, s->strText)) {
                    s->hBox = hWnd;
                    return FALSE;
                }
                return TRUE;
            }
            HWND label = GetDlgItem(hWnd, 0xFFFF);  // the message box's text
            wchar_t buffer[1024] = {};
            if (label) GetWindowTextW(label, buffer, 1024);
            if (s->strText.empty() || std::wstring(buffer).find(s->strText) != std::wstring::npos) {
                s->hBox = hWnd;
                s->strText = buffer;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (text && search.hBox) *text = search.strText;
    return search.hBox;
}

void Screenshot(const std::string& file) {
    RECT rc;
    GetWindowRect(g_hWnd, &rc);
    SetForegroundWindow(g_hWnd);
    RedrawWindow(g_hWnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(300);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    const int stride = (w * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) *
                                      static_cast<std::size_t>(h));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) Fail("cannot write " + file);
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    auto next = [&]() -> std::string {
        if (i >= args.size()) Fail("a step lacks its value");
        return args[i++];
    };
    auto number = [&]() { return std::atof(next().c_str()); };
    while (i < args.size()) {
        const std::string step = next();
        if (step != "window" && !g_hWnd) Fail("no window yet: start with 'window S'");
        if (step == "window") {
            const double s = number();
            // Visible once it has started: its controls are all there then.
            if (!Within(s, [] {
                    g_hWnd = FindWindowW(L"#32770", L"PX-SV1.00");
                    return g_hWnd && IsWindowVisible(g_hWnd);
                }))
                Fail("the window did not appear");
        } else if (step == "click") {
            const int id = static_cast<int>(number());
            PostMessageW(g_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(Item(id)));
        } else if (step == "ip") {
            unsigned a, b, c, d;
            const std::string text = next();
            if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) Fail("ip " + text);
            DWORD_PTR r;
            Ask(Item(1005), IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(a, b, c, d)), r);
        } else if (step == "ipis") {
            // The four fields are edit controls of their own; their texts cross processes.
            const std::string want = next();
            std::string shown;
            for (HWND field = GetWindow(Item(1005), GW_CHILD); field;
                 field = GetWindow(field, GW_HWNDNEXT)) {
                char buffer[8] = {};
                DWORD_PTR r;
                SendMessageTimeoutA(field, WM_GETTEXT, sizeof buffer,
                                    reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                                    SEND_TIMEOUT_MS, &r);
                if (!shown.empty()) shown.push_back('.');
                shown.append(buffer);
            }
            if (shown != want) Fail("the IP box shows " + shown + ", not " + want);
        } else if (step == "select") {
            const int id = static_cast<int>(number());
            const int item = static_cast<int>(number());
            DWORD_PTR r;
            Ask(Item(id), CB_SETCURSEL, static_cast<WPARAM>(item), 0, r);
            PostMessageW(g_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(Item(id)));
        } else if (step == "textis") {
            const int id = static_cast<int>(number());
            const std::wstring want = Widen(next());
            const double s = number();
            wchar_t buffer[512] = {};
            if (!Within(s, [&] {
                    DWORD_PTR r;
                    Ask(Item(id), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), r);
                    return want == buffer;
                }))
                Fail("control " + std::to_string(id) + " does not show the expected text");
        } else if (step == "visible") {
            const int id = static_cast<int>(number());
            const bool want = number() != 0;
            if ((IsWindowVisible(Item(id)) != FALSE) != want)
                Fail("control " + std::to_string(id) + (want ? " is hidden" : " is shown"));
        } else if (step == "text") {
            const int id = static_cast<int>(number());
            const std::wstring text = Widen(next());
            DWORD_PTR r;
            Ask(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), r);
        } else if (step == "state" || step == "enabled" || step == "progress" || step == "frame") {
            const int id = step == "progress" ? 1024 : static_cast<int>(number());
            const std::string want = next();
            const double s = number();
            DWORD_PTR got = 0;
            const bool ok = Within(s, [&] {
                if (step == "enabled") {
                    got = IsWindowEnabled(Item(id)) ? 1 : 0;
                    return got == static_cast<DWORD_PTR>(std::atoi(want.c_str()));
                }
                const UINT msg = step == "state"      ? BBM_GETSTATE_MQ
                                 : step == "progress" ? PBM_GETPOS
                                                      : SXGB_GETCOLOR_MQ;
                if (!Ask(Item(id), msg, 0, 0, got)) return false;
                if (step == "frame") return got == (want == "red" ? FRAME_RED : FRAME_BLACK);
                return got == static_cast<DWORD_PTR>(std::atoi(want.c_str()));
            });
            if (!ok)
                Fail(step + " " + std::to_string(id) + ": wanted " + want + ", is " +
                     std::to_string(got));
        } else if (step == "responsive") {
            const UINT ms = static_cast<UINT>(number());
            const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(number() * 1000);
            while (GetTickCount64() < end) {
                const ULONGLONG start = GetTickCount64();
                DWORD_PTR r;
                if (!SendMessageTimeoutW(g_hWnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ms, &r))
                    Fail("the window did not answer within " + std::to_string(ms) + " ms");
                const ULONGLONG took = GetTickCount64() - start;
                if (took > ms) Fail("the window took " + std::to_string(took) + " ms to answer");
                Sleep(POLL_MS);
            }
        } else if (step == "box") {
            const std::wstring part = Widen(next());
            const double s = number();
            HWND box = nullptr;
            if (!Within(s, [&] { return (box = FindBox(part, nullptr)) != nullptr; })) {
                std::wstring other;
                FindBox(L"", &other);
                Fail("no message box with the expected text");
            }
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            Within(5, [&] { return !IsWindow(box); });
        } else if (step == "titled") {
            const std::wstring title = Widen(next());
            const std::wstring part = Widen(next());
            const double s = number();
            HWND box = nullptr;
            if (!Within(s, [&] { return (box = FindBox(part, nullptr, title)) != nullptr; }))
                Fail("no window with the expected title and text");
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            Within(5, [&] { return !IsWindow(box); });
        } else if (step == "about") {
            PostMessageW(g_hWnd, WM_SYSCOMMAND, 0x0010, 0);
        } else if (step == "nobox") {
            std::wstring text;
            if (FindBox(L"", &text)) Fail("a message box is open");
        } else if (step == "screenshot") {
            Screenshot(next());
        } else if (step == "closes") {
            const double s = number();
            const double t = number();
            PostMessageW(g_hWnd, WM_CLOSE, 0, 0);
            if (!Within(s, [] { return !IsWindow(g_hWnd) || !IsWindowVisible(g_hWnd); }))
                Fail("the window stayed on screen after the close request");
            if (!Within(t, [] { return !IsWindow(g_hWnd); })) Fail("the window did not end");
        } else if (step == "close") {
            const double s = number();
            PostMessageW(g_hWnd, WM_CLOSE, 0, 0);
            if (!Within(s, [] { return !IsWindow(g_hWnd); })) Fail("the window did not close");
        } else {
            Fail("unknown step " + step);
        }
    }
    return 0;
}
