// The main window on Windows (PanelWindow.h).
#include "app/win32/PanelWindow.h"

#include <commctrl.h>
#include <dbt.h>
#include <windowsx.h>
extern "C" {
#include <hidsdi.h>
}
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/PanelMessageText.h"
#include "app/win32/resource.h"
#include "platform/SerialPortList.h"
#include "platform/HidDevice.h"

namespace {

constexpr int IP_LABEL_FONT_HEIGHT = 15;
// Added to a PanelTimer's numeric value to form the window timer id, so the values 0 and 1 become
// ids 100 and 101. StartTimer, StopTimer and the WM_TIMER case must all use the same base.
constexpr UINT_PTR TIMER_ID_BASE = 100;  // + PanelTimer

constexpr UINT HELP_CN[3] = {2000, 2001, 2002};
constexpr UINT HELP_EN[3] = {2003, 2004, 2005};
// The order is that of the SetBitmaps arguments, not numeric: 2013 comes second and 2012 third.
// Sorting the ids would put pictures on the wrong faces.
constexpr UINT CONNECT_CN[6] = {2011, 2013, 2012, 2014, 2016, 2015};
constexpr UINT CONNECT_CN_DISABLED = 2010;
constexpr UINT CONNECT_EN[6] = {2021, 2023, 2022, 2024, 2026, 2025};
// The English set's disabled face with English words, as the Linux window shows it.
constexpr UINT CONNECT_EN_DISABLED_ENGLISH = 2027;
constexpr UINT SWITCH_FACES[6] = {133, 134, 135, 136, 137, 138};
// The leading backslash is the separator: OnInitDialog appends this name straight to the start-up
// folder.
constexpr const wchar_t* HELP_FILE_EN = L"\\PX-HelpEN.pdf";
constexpr const wchar_t* HELP_FILE_CN = L"\\PX-HelpCHS.pdf";

void SetItemText(HWND hDlg, int id, const std::string& text) {
    SetDlgItemTextW(hDlg, id, Widen(text).c_str());
}

}  // namespace

// Converts in two passes: the first call has no buffer and returns the length in UTF-16 units, the
// second fills a string of that length. The byte count is passed explicitly, so no terminator is
// counted in the result.
std::wstring Widen(const std::string& text) {
    // The API treats a length of zero as an error, so empty text is answered before the call.
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// The reverse of Widen, with the same two passes. The last two arguments must be null because the
// API rejects a default character for UTF-8.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                        nullptr, nullptr);
    return narrow;
}

// Builds the controller and loads the icons; no window exists until Run. SetKeepSettings and
// SetNetPort come here so that they are in force before OnInitDialog loads the kept settings and
// before a click can open a link.
CPanelWindow::CPanelWindow(const PanelWindowSetup& setup, CPanelSettingsStore* store)
    : m_setup(setup), m_pStore(store) {
    m_panel = std::make_unique<CPanelController>(*this, store);
    m_panel->SetKeepSettings(setup.bKeepSettings);
    m_panel->SetNetPort(setup.nNetPort);
    // Loaded without LR_SHARED, so this object owns both icons and the destructor destroys them. A
    // failed load leaves null, which the destructor skips.
    m_hIcon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    m_hIconSmall = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

CPanelWindow::~CPanelWindow() {
    m_panel.reset();  // a link still open is closed before the window's parts go
    if (m_hIcon) DestroyIcon(m_hIcon);
    if (m_hIconSmall) DestroyIcon(m_hIconSmall);
}

// Shows the dialog modally and returns when EndDialog is called, with 0 after a normal close or -1
// when the dialog cannot be created. The object's pointer travels as the creation parameter and
// arrives in DialogProc as the lParam of WM_INITDIALOG, so the object must outlive this call.
INT_PTR CPanelWindow::Run() {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ZELTO_DLG_DIALOG),
                           nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
}

// Ties the static callback to the object: WM_INITDIALOG stores the pointer in the dialog's user
// slot, and later messages fetch it from there and go to OnMessage.
INT_PTR CALLBACK CPanelWindow::DialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CPanelWindow*>(lParam);
        SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        // Must be set before OnInitDialog, which reaches its controls through m_hWnd. Post also
        // drops tasks for as long as this handle is null.
        self->m_hWnd = hDlg;
        self->OnInitDialog();
        // TRUE lets the system give the focus to the first control that can take it.
        return TRUE;
    }
    auto* self = reinterpret_cast<CPanelWindow*>(GetWindowLongPtrW(hDlg, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the slot is still zero. A
    // task that arrives then cannot run, but its message owns the heap object, so it is freed
    // here.
    if (!self) {
        if (msg == WM_PANEL_TASK) delete reinterpret_cast<std::function<void()>*>(lParam);
        return FALSE;
    }
    return self->OnMessage(msg, wParam, lParam);
}

// Prepares the window before it is first shown. The controls are attached first, because
// ApplyLanguage sets texts and pictures through the wrappers; the kept settings follow, because
// they decide the address and the chosen port.
void CPanelWindow::OnInitDialog() {
    HWND h = m_hWnd;
    // The About entry of the system menu.
    if (HMENU menu = GetSystemMenu(h, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, Widen(AboutMenuText(m_setup.english)).c_str());
    }
    SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIconSmall));

    // The help documents: in the folder that is current at start-up.
    std::wstring dir(MAX_PATH, L'\0');
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, and on failure 0. For C:\Panel n is 8 and the string is cut to those 8
    // characters; a result of 260 or more leaves it empty.
    dir.resize(n < dir.size() ? n : 0);
    m_strHelpEn = dir + HELP_FILE_EN;
    m_strHelpCn = dir + HELP_FILE_CN;

    m_progress.Attach(GetDlgItem(h, IDC_PROGRESS));
    m_serialGroup.Attach(GetDlgItem(h, IDC_SERIAL_GROUP));
    m_usbGroup.Attach(GetDlgItem(h, IDC_USB_GROUP));
    m_netGroup.Attach(GetDlgItem(h, IDC_NET_GROUP));
    m_switchFrame.Attach(GetDlgItem(h, IDC_SWITCH_FRAME));
    m_commandGroup.Attach(GetDlgItem(h, IDC_COMMAND_GROUP));
    m_ipLabel.Attach(GetDlgItem(h, IDC_IP_LABEL));
    // The buttons get a query instead of a value, so an answer reflects m_nBusy at the moment of
    // asking. It captures this object, which outlives the dialog.
    const auto busy = [this] { return m_nBusy > 0; };
    for (auto [button, id] : {std::pair{&m_serialButton, IDC_SERIAL_CONNECT},
                              {&m_usbButton, IDC_USB_CONNECT},
                              {&m_netButton, IDC_NET_CONNECT},
                              {&m_switchButton, IDC_SWITCH},
                              {&m_helpButton, IDC_HELP_BUTTON}}) {
        button->Attach(GetDlgItem(h, id));
        button->SetBusyQuery(busy);
    }
    m_switchButton.SetBitmaps(SWITCH_FACES[0], SWITCH_FACES[1], SWITCH_FACES[2], SWITCH_FACES[3],
                              SWITCH_FACES[4], SWITCH_FACES[5]);
    m_progress.SetPos(0);
    m_ipLabel.SetFontHeight(IP_LABEL_FONT_HEIGHT);
    ApplyLanguage();

    const PanelSettings kept = m_panel->LoadKeptSettings();
    // An address from the setup wins over the kept one, and the kept one over the default. The
    // simulated run relies on this to point the box at its own server.
    std::string ip = m_setup.strIpAddress;
    if (ip.empty()) ip = kept.strIpAddress.empty() ? DEFAULT_IP_ADDRESS : kept.strIpAddress;
    SetIpBox(ip);
    // The controller is given the same address as the box at start-up; later it gets the box's
    // contents with the connect click.
    m_panel->SetIpAddress(ip);
    FillPortCombo(kept.strPort);

    // The switcher's removal: the window hears of HID devices that go away.
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    // The filter names the HID interface class, so notices about other classes are not requested.
    // The handle is kept because WM_CLOSE must unregister it.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hidGuid;
    m_hDeviceNotify = RegisterDeviceNotificationW(h, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);

    // Gives the switch its first picture and, through UpdateCommandTexts, selects the first
    // command. It must follow ApplyLanguage, which empties and refills the command box and so
    // loses its selection.
    ShowRouting(ROUTING_A);
    SetWindowTextW(h, Widen(WINDOW_TITLE).c_str());
}

// Puts the texts and pictures of the chosen language on the controls, for Chinese as well as
// English. The command box is emptied before it is filled, so a repeated call would not double its
// items.
void CPanelWindow::ApplyLanguage() {
    const int english = m_setup.english;
    const WindowTexts& texts = TextsFor(english);
    HWND h = m_hWnd;
    m_commandGroup.SetText(Widen(texts.szCommandGroup), false);
    m_usbGroup.SetText(Widen(texts.szUsbGroup), false);
    m_netGroup.SetText(Widen(texts.szNetGroup), false);
    m_serialGroup.SetText(Widen(texts.szSerialGroup), false);
    SetItemText(h, IDC_COMMAND_LABEL, texts.szCommandLabel);
    SetItemText(h, IDC_CODE_LABEL, texts.szCodeLabel);
    SetItemText(h, IDC_RETURN_LABEL, texts.szReturnLabel);
    SetItemText(h, IDC_LEGEND, texts.szLegend);
    SetItemText(h, IDC_PORT_LABEL, texts.szPortLabel);
    SetItemText(h, IDC_IP_LABEL, texts.szIpLabel);
    SendDlgItemMessageW(h, IDC_COMMAND_COMBO, CB_RESETCONTENT, 0, 0);
    for (const char* item : texts.szCommandItems)
        SendDlgItemMessageW(h, IDC_COMMAND_COMBO, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(Widen(item).c_str()));

    const UINT* faces = english ? CONNECT_EN : CONNECT_CN;
    const UINT disabled = english ? CONNECT_EN_DISABLED_ENGLISH : CONNECT_CN_DISABLED;
    for (CBitButtonWin32* button : {&m_serialButton, &m_usbButton, &m_netButton}) {
        button->SetBitmaps(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
        button->SetDisabledBitmaps(disabled, disabled);
    }
    const UINT* help = english ? HELP_EN : HELP_CN;
    m_helpButton.SetBitmaps(help[0], help[1], help[2]);
}

// Fills the port box from the system's ports plus the setup's own item, if there is one.
// StartupPorts decides which labels are listed and which is chosen; its nChosen must be a valid
// index into labels, as it is used below without a check.
void CPanelWindow::FillPortCombo(const std::string& keptPort) {
    HWND combo = GetDlgItem(m_hWnd, IDC_PORT_COMBO);
    SerialPortList ports;
    try {
        ListSerialPorts(ports);
    } catch (const CSerialListError&) {
        ports.clear();  // a machine whose ports cannot be listed is one without ports
    }
    if (!m_setup.strPortItem.empty()) {
        SerialPortEntry item;
        item.strLabel = m_setup.strPortItem;
        ports.push_back(item);
    }
    const PanelPortChoice choice =
        CPanelController::StartupPorts(ports, m_setup.strPortItem, keptPort);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& label : choice.labels)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(label).c_str()));
    // The box sorts by its own rule: the chosen item is found again by its name.
    const LRESULT index =
        SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(Widen(choice.labels[choice.nChosen]).c_str()));
    // CB_ERR is -1, which would clear the selection if passed on, so a label that is not found
    // selects the first entry instead.
    SendMessageW(combo, CB_SETCURSEL, index == CB_ERR ? 0 : static_cast<WPARAM>(index), 0);
}

// Shows the code and return texts of one command and selects it in the box. Setting the selection
// by message raises no CBN_SELCHANGE, so the call does not come back through OnCommand. The item
// must be a valid command index; OnCommand checks the range first.
void CPanelWindow::UpdateCommandTexts(int item) {
    const CommandCodes& codes = CommandCodesFor(item);
    SendDlgItemMessageW(m_hWnd, IDC_COMMAND_COMBO, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SetItemText(m_hWnd, IDC_COMMAND_CODE, codes.szCode);
    SetItemText(m_hWnd, IDC_RETURN_CODE, codes.szReturn);
    ShowWindow(GetDlgItem(m_hWnd, IDC_LEGEND), codes.bShowLegend ? SW_SHOW : SW_HIDE);
}

// Fills the address control when the text is exactly four numbers below 256; other text leaves the
// control as it was.
void CPanelWindow::SetIpBox(const std::string& address) {
    unsigned int a, b, c, d;
    char rest;
    // The final %c detects trailing characters: four numbers alone give 4, four numbers and a
    // letter give 5, three numbers give 3. The range check is separate because 300 parses as a
    // number but does not fit the one byte MAKEIPADDRESS has for it.
    if (std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a < 256 &&
        b < 256 && c < 256 && d < 256)
        SendDlgItemMessageW(m_hWnd, IDC_IP_ADDRESS, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(MAKEIPADDRESS(a, b, c, d)));
}

std::string CPanelWindow::IpBoxText() const {
    // A box with all four fields filled gives its address; one with blank fields gives its
    // text as shown, which the controller refuses with a box that says why.
    DWORD address = 0;
    // The message returns the number of fields that are not blank, so 4 means the address is
    // complete.
    if (SendDlgItemMessageW(m_hWnd, IDC_IP_ADDRESS, IPM_GETADDRESS, 0,
                            reinterpret_cast<LPARAM>(&address)) == 4)
        return std::to_string(FIRST_IPADDRESS(address)) + "." +
               std::to_string(SECOND_IPADDRESS(address)) + "." +
               std::to_string(THIRD_IPADDRESS(address)) + "." +
               std::to_string(FOURTH_IPADDRESS(address));
    return ItemText(IDC_IP_ADDRESS);
}

// Reads a control's text as UTF-8. The reported length excludes the terminator, hence the extra
// character; the string is then cut to what was really copied. For COM3 the buffer holds 5, the
// call returns 4, and 4 characters remain.
std::string CPanelWindow::ItemText(int id) const {
    HWND item = GetDlgItem(m_hWnd, id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

// Returns TRUE for a handled message and FALSE to leave it to the dialog's default handling. A
// message whose sender reads a result needs that result in DWLP_MSGRESULT as well, because the
// return value alone does not reach it; WM_CTLCOLORSTATIC is an exception and returns its brush
// directly.
INT_PTR CPanelWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // The buttons are owner-drawn, so the request comes to the dialog and is passed to the
            // wrapper whose handle matches.
            for (CBitButtonWin32* button :
                 {&m_serialButton, &m_usbButton, &m_netButton, &m_switchButton, &m_helpButton})
                if (button->Handle() == item.hwndItem) {
                    button->DrawItem(item);
                    return TRUE;
                }
            return FALSE;
        }
        case WM_PANEL_TASK: {
            // Takes over the object that Post allocated, so it is freed after the call even if the
            // task throws.
            std::unique_ptr<std::function<void()>> task(
                reinterpret_cast<std::function<void()>*>(lParam));
            (*task)();
            return TRUE;
        }
        case WM_TIMER:
            // Accepts ids 100 and 101, the two panel timers. A further PanelTimer value would need
            // a wider range here, or its ticks would be dropped.
            if (wParam >= TIMER_ID_BASE && wParam <= TIMER_ID_BASE + 1)
                m_panel->OnTimer(static_cast<PanelTimer>(wParam - TIMER_ID_BASE));
            return TRUE;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of a system command itself, so they are masked off
            // before comparing. Other commands return FALSE, which keeps moving, minimising and
            // closing at their defaults.
            if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
                DialogBoxParamW(
                    GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX), m_hWnd,
                    [](HWND hDlg, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
                        // The lambda captures nothing, as a window callback must be a plain
                        // function, so the language comes in as the creation parameter.
                        if (m == WM_INITDIALOG) {
                            const AboutTexts& t = AboutTextsFor(static_cast<int>(l));
                            SetWindowTextW(hDlg, Widen(t.szCaption).c_str());
                            SetItemText(hDlg, IDC_ABOUT_VERSION, t.szVersion);
                            SetItemText(hDlg, IDC_ABOUT_LINE2, t.szSecondLine);
                            SetItemText(hDlg, IDOK, t.szOk);
                            return TRUE;
                        }
                        // Escape and the box's close button arrive as IDCANCEL, so both ids end
                        // the box.
                        if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
                            EndDialog(hDlg, LOWORD(w));
                            return TRUE;
                        }
                        return FALSE;
                    },
                    m_setup.english);
                return TRUE;
            }
            return FALSE;
        case WM_CONTEXTMENU:
            // The macros keep the sign: a screen left of the main one has negative coordinates,
            // and OnContextMenu tests for -1.
            OnContextMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return TRUE;
        case WM_DEVICECHANGE:
            OnDeviceChange(wParam, lParam);
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_SETCURSOR:
            if (m_nBusy > 0) {
                SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
                // The TRUE result stops Windows from setting the normal arrow over the busy
                // cursor.
                SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        case WM_CTLCOLORSTATIC:
            // The IP label paints no background: the dialog's shows through.
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(m_hWnd, IDC_IP_LABEL)) {
                SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
                return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
            }
            return FALSE;
        case WM_CLOSE:
            // The window goes at once: reconnecting stops, and an open link's close (the
            // network link's pauses) ends behind the hidden window before the dialog ends.
            if (m_bClosing) return TRUE;
            // Set before shutdown begins: a second close request during the wait returns above and
            // does not start another shutdown.
            m_bClosing = true;
            if (m_hDeviceNotify) UnregisterDeviceNotification(m_hDeviceNotify);
            m_hDeviceNotify = nullptr;
            ShowWindow(m_hWnd, SW_HIDE);
            // The dialog stays alive, though hidden, until the controller calls back. Its message
            // loop therefore still delivers posted tasks and timers while the link closes;
            // EndDialog then lets Run return.
            m_panel->BeginShutdown([this] { EndDialog(m_hWnd, 0); });
            return TRUE;
        default:
            return FALSE;
    }
}

// Passes a click to the controller together with what the box holds at that moment. The
// notification code is checked because a control also reports other events under the same id.
void CPanelWindow::OnCommand(int id, int code) {
    switch (id) {
        case IDC_SERIAL_CONNECT:
            if (code == BN_CLICKED) m_panel->OnSerialConnect(ItemText(IDC_PORT_COMBO));
            break;
        case IDC_USB_CONNECT:
            if (code == BN_CLICKED) m_panel->OnUsbConnect();
            break;
        case IDC_NET_CONNECT:
            if (code == BN_CLICKED) m_panel->OnNetConnect(IpBoxText());
            break;
        case IDC_SWITCH:
            // The controller's answer is the state the button shows next.
            if (code == BN_CLICKED) m_switchButton.SetState(m_panel->OnSwitch());
            break;
        case IDC_HELP_BUTTON:
            if (code == BN_CLICKED) OnHelp();
            break;
        case IDC_COMMAND_COMBO:
            if (code == CBN_SELCHANGE) {
                const LRESULT item =
                    SendDlgItemMessageW(m_hWnd, IDC_COMMAND_COMBO, CB_GETCURSEL, 0, 0);
                // Without a selection the index is -1. The bounds keep UpdateCommandTexts within
                // the command table.
                if (item >= 0 && item < COMMAND_ITEM_COUNT)
                    UpdateCommandTexts(static_cast<int>(item));
            }
            break;
        default:
            // Enter and Escape (IDOK, IDCANCEL) never close the window.
            break;
    }
}

void CPanelWindow::OnHelp() {
    // From here on every box of the window carries "Information" as its caption.
    g_strAppDisplayName = InformationCaption(m_setup.english);
    const std::wstring& path = m_setup.english ? m_strHelpEn : m_strHelpCn;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(m_hWnd, L"open", path.c_str(), nullptr, nullptr, SW_SHOW));
    // ShellExecuteW reports success with a value above 32; a missing file gives 2, so the message
    // box appears.
    if (result <= 32) ShowBox(g_strAppDisplayName, HelpMissingText(m_setup.english), MB_OK);
}

// Shows the auto-reconnect entry with a check mark for its present state and toggles it when
// chosen. TPM_RETURNCMD makes the choice the return value instead of a WM_COMMAND; 0 means the
// menu was dismissed, and nothing changes.
void CPanelWindow::OnContextMenu(int x, int y) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | (m_panel->AutoReconnect() ? MF_CHECKED : MF_UNCHECKED),
                IDM_AUTO_RECONNECT, Widen(AutoReconnectMenuText(m_setup.english)).c_str());
    if (x == -1 && y == -1) {  // from the keyboard
        RECT rc;
        GetWindowRect(m_hWnd, &rc);
        x = rc.left;
        y = rc.top;
    }
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, m_hWnd, nullptr));
    DestroyMenu(menu);
    if (chosen == IDM_AUTO_RECONNECT) m_panel->SetAutoReconnect(!m_panel->AutoReconnect());
}

// Passes on the path of a removed device interface. The common header is examined first, since the
// full record may be read only when the type says it is a device interface. Arrivals and notices
// without data are ignored.
void CPanelWindow::OnDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEREMOVECOMPLETE || !data) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    m_panel->OnDeviceRemoved(Narrow(record->dbcc_name));
}

// Maps a link to its connect button. Serial leaves the switch and takes the final return, as would
// a value outside the enumeration; LinkGroup follows the same pattern for the frames.
CBitButtonWin32& CPanelWindow::LinkButton(LinkKind link) {
    switch (link) {
        case LinkKind::Usb:
            return m_usbButton;
        case LinkKind::Tcp:
            return m_netButton;
        case LinkKind::Serial:
            break;
    }
    return m_serialButton;
}

CSxGroupBoxWin32& CPanelWindow::LinkGroup(LinkKind link) {
    switch (link) {
        case LinkKind::Usb:
            return m_usbGroup;
        case LinkKind::Tcp:
            return m_netGroup;
        case LinkKind::Serial:
            break;
    }
    return m_serialGroup;
}

// --- CPanelView ---

void CPanelWindow::ShowConnectState(LinkKind link, int state) {
    LinkButton(link).SetState(state);
}

void CPanelWindow::ShowFrame(LinkKind link, bool bRed) {
    const COLORREF colour = bRed ? FRAME_RED : FRAME_BLACK;
    LinkGroup(link).SetColors(colour, colour, true);
}

void CPanelWindow::EnableConnect(LinkKind link, bool bEnabled) {
    EnableWindow(LinkButton(link).Handle(), bEnabled ? TRUE : FALSE);
}

// Counts instead of storing a flag, so overlapping busy periods work: two starts and one end leave
// 1, and the busy cursor stays. An end without a start is held at 0, otherwise the next start
// would not show.
void CPanelWindow::ShowBusy(bool bBusy) {
    m_nBusy += bBusy ? 1 : -1;
    if (m_nBusy < 0) m_nBusy = 0;
    // The cursor changes at once, not only at the next move of the mouse.
    POINT pt;
    // Setting the cursor to its present position makes Windows send WM_SETCURSOR, where the new
    // count is read.
    if (GetCursorPos(&pt)) SetCursorPos(pt.x, pt.y);
}

void CPanelWindow::ShowProgressRange(int nUpper) {
    m_progress.SetRange(0, nUpper);
}

void CPanelWindow::ShowProgress(int nPos) {
    m_progress.SetPos(nPos);
}

// Shows the routing on the switch and returns the command generator to its first item, so a
// command the user had selected there is replaced whenever this is called.
void CPanelWindow::ShowRouting(int routing) {
    m_switchButton.SetState(routing);
    UpdateCommandTexts(0);
}

// Blocks its caller until the box is closed, but the box runs its own message loop: posted tasks
// and timers still reach this window meanwhile, so the controller can be entered again.
void CPanelWindow::ShowBox(const std::string& caption, const std::string& text, UINT type) {
    MessageBoxW(m_hWnd, Widen(text).c_str(), Widen(caption).c_str(), type);
}

void CPanelWindow::ShowMessage(const PanelMessage& message) {
    const PanelBox box = PanelBoxFor(message, m_setup.english, g_strAppDisplayName);
    // An empty text means the message has no box, and nothing is shown.
    if (!box.strText.empty()) ShowBox(box.strCaption, box.strText, box.nType);
}

void CPanelWindow::Post(std::function<void()> task) {
    // Any thread: the task runs on the window's thread, or not at all once the window is gone.
    auto* owned = new std::function<void()>(std::move(task));
    // A successful post hands the object to the message, and the window's thread may already have
    // run and freed it, so it must not be touched afterwards. After a failed post, or with no
    // window yet, it still belongs here and is deleted.
    if (!m_hWnd || !PostMessageW(m_hWnd, WM_PANEL_TASK, 0, reinterpret_cast<LPARAM>(owned)))
        delete owned;
}

// Starts a repeating timer on the window. Starting one that already runs replaces it, so its
// interval begins anew.
void CPanelWindow::StartTimer(PanelTimer timer, int ms) {
    SetTimer(m_hWnd, TIMER_ID_BASE + static_cast<UINT_PTR>(timer), static_cast<UINT>(ms), nullptr);
}

// KillTimer does not remove a WM_TIMER that is already queued, so one more tick may reach the
// controller after this call.
void CPanelWindow::StopTimer(PanelTimer timer) {
    KillTimer(m_hWnd, TIMER_ID_BASE + static_cast<UINT_PTR>(timer));
}
