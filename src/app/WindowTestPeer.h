// The main window's handlers and seams as the tests and the benchmarks reach them: what
// stands in for the machine (its ports, its boxes, its PDF reader), the news a link's
// worker would post, the handlers the message map calls, and what the window holds. The
// window itself offers only what its program and its demo use.
#pragma once

#include <string>

#include "app/ZELTO_DlgDlg.h"

class CWindowTestPeer {
public:
    using Window = CZELTO_DlgDlg;

    // Seams, set before OnInitDialog.
    static void SetPortLister(Window& w, Window::PortLister lister) { w.m_portLister = std::move(lister); }
    static void SetMessageBoxSink(Window& w, Window::MessageBoxSink sink) { w.m_messageBoxSink = std::move(sink); }
    // The same with the box's type; it takes precedence over the plain sink.
    static void SetMessageBoxTypeSink(Window& w, Window::MessageBoxTypeSink sink) {
        w.m_messageBoxTypeSink = std::move(sink);
    }
    static void SetHelpOpener(Window& w, Window::HelpOpener opener) { w.m_helpOpener = std::move(opener); }

    // The news of a link's worker, and its boxes.
    static void PostMessage(Window& w, unsigned int message, intptr_t wParam, intptr_t lParam) {
        w.PostMessage(message, wParam, lParam);
    }
    static void OnLinkMessage(Window& w, const std::string& caption, const std::string& text,
                              LinkMessageKind kind) {
        w.OnLinkMessage(caption, text, kind);
    }
    static void PostMessageBoxEx(Window& w, const std::string& caption, const std::string& text,
                                 unsigned int nType) {
        w.PostMessageBoxEx(caption, text, nType);
    }

    // The handlers.
    static void FillPortCombo(Window& w) { w.FillPortCombo(); }
    static void ShowOpenError(Window& w, int linkType) { w.ShowOpenError(linkType); }
    static void ShowVersionMessage(Window& w, HandshakeVerdict verdict) { w.ShowVersionMessage(verdict); }
    static void ShowMessageBox(Window& w, const std::string& text) { w.ShowMessageBox(text); }
    static int OnDeviceChange(Window& w, unsigned int event, const DeviceBroadcast* data) {
        return w.OnDeviceChange(event, data);
    }
    static void OnCommandSelChange(Window& w) { w.OnCommandSelChange(); }
    static void SetAutoReconnect(Window& w, bool bOn) { w.SetAutoReconnect(bOn); }

    // What the window holds.
    static CPanelController& Panel(Window& w) { return w.m_panel; }
    static bool IsLinkOpening(const Window& w) { return w.m_panel.IsOpening(); }
    static bool IsReconnecting(const Window& w) { return w.m_panel.IsReconnecting(); }
    static bool AutoReconnect(const Window& w) { return w.m_panel.AutoReconnect(); }
    static int CloseLink(Window& w) { return w.m_panel.CloseLink(); }
    static void FinishCloseLink(Window& w) { w.m_panel.FinishCloseLink(); }
    static int SwitchState(const Window& w) { return w.m_nSwitchState; }
    static int CommandSel(const Window& w) { return w.m_nCommandSel; }
    static const std::string& HelpPathEn(const Window& w) { return w.m_strHelpPathEn; }
    static const std::string& HelpPathChs(const Window& w) { return w.m_strHelpPathChs; }
};
