// The panel's main window on Windows: a dialog from the resource script (dialog 102) as the
// controller's view. It lays out, paints and takes input; every decision about the links
// is the controller's (src/panel).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "controls/win32/OwnerDrawnWin32.h"
#include "panel/PanelController.h"
#include "panel/PanelView.h"

// Posted to the window: a task the controller wants run on the window's thread (lParam
// owns a std::function).
constexpr UINT WM_PANEL_TASK = WM_APP + 1;

struct PanelWindowSetup {
    int english = 0;
    bool bKeepSettings = true;  // off for the simulated switcher's run
    std::string strIpAddress;   // shown in the IP box; empty: the kept one or the default
    std::string strPortItem;    // a port listed first and chosen (the simulator's)
    int nNetPort = 0;           // the network link's TCP port; 0 the device's
};

class CPanelWindow : public CPanelView {
public:
    CPanelWindow(const PanelWindowSetup& setup, CPanelSettingsStore* store);
    ~CPanelWindow() override;

    // Runs the window until the operator closes it; returns the dialog's result.
    INT_PTR Run();

    // --- CPanelView ---
    void ShowConnectState(LinkKind link, int state) override;
    void ShowFrame(LinkKind link, bool bRed) override;
    void EnableConnect(LinkKind link, bool bEnabled) override;
    void ShowBusy(bool bBusy) override;
    void ShowProgressRange(int nUpper) override;
    void ShowProgress(int nPos) override;
    void ShowRouting(int routing) override;
    void ShowMessage(const PanelMessage& message) override;
    void Post(std::function<void()> task) override;
    void StartTimer(PanelTimer timer, int ms) override;
    void StopTimer(PanelTimer timer) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void ApplyLanguage();
    void FillPortCombo(const std::string& keptPort);
    void UpdateCommandTexts(int item);
    void OnCommand(int id, int code);
    void OnHelp();
    void OnContextMenu(int x, int y);
    void OnDeviceChange(WPARAM event, LPARAM data);
    void ShowBox(const std::string& caption, const std::string& text, UINT type);
    std::string ItemText(int id) const;
    void SetIpBox(const std::string& address);
    std::string IpBoxText() const;
    CBitButtonWin32& LinkButton(LinkKind link);
    CSxGroupBoxWin32& LinkGroup(LinkKind link);

    PanelWindowSetup m_setup;
    CPanelSettingsStore* m_pStore;
    std::unique_ptr<CPanelController> m_panel;
    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;
    HICON m_hIconSmall = nullptr;
    HDEVNOTIFY m_hDeviceNotify = nullptr;
    int m_nBusy = 0;
    bool m_bClosing = false;  // the close request came: the links close behind the window
    std::wstring m_strHelpEn;
    std::wstring m_strHelpCn;

    CGradientProgressWin32 m_progress;
    CSxGroupBoxWin32 m_serialGroup, m_usbGroup, m_netGroup, m_switchFrame, m_commandGroup;
    CBitButtonWin32 m_serialButton, m_usbButton, m_netButton, m_switchButton, m_helpButton;
    CTransparentStaticWin32 m_ipLabel;
};

// UTF-8 and the system's wide texts.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
