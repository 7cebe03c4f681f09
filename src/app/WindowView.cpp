// The window as the controller's view: the look of the connect buttons, their frames and
// the progress bar, the wait cursor, the messages in the operator's language, the
// controller's timers, and the posting of the controller's news to the window's thread.
#include <QApplication>
#include <QTimer>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/PanelMessageText.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"

namespace {

constexpr unsigned int FRAME_RED = 0x000100FF;  // RGB(255, 0, 1)
// Near-black: a 0 would select the group box's default colours.
constexpr unsigned int FRAME_BLACK = 0x00010000;  // RGB(0, 0, 1)

unsigned int BoxTypeOf(PanelBoxKind kind) {
    switch (kind) {
        case PanelBoxKind::Error:
            return MB_OK | MB_ICONERROR;
        case PanelBoxKind::Warning:
            return MB_OK | MB_ICONWARNING;
        case PanelBoxKind::Information:
            return MB_OK | MB_ICONINFORMATION;
        case PanelBoxKind::Plain:
            break;
    }
    return MB_OK;
}

}  // namespace

CBitButton* CZELTO_DlgDlg::LinkButton(LinkKind link) const {
    switch (link) {
        case LinkKind::Serial:
            return m_serialButton;
        case LinkKind::Usb:
            return m_usbButton;
        case LinkKind::Tcp:
            return m_netButton;
    }
    return nullptr;
}

CSxGroupBox* CZELTO_DlgDlg::LinkGroup(LinkKind link) const {
    switch (link) {
        case LinkKind::Serial:
            return m_serialGroup;
        case LinkKind::Usb:
            return m_usbGroup;
        case LinkKind::Tcp:
            return m_netGroup;
    }
    return nullptr;
}

void CZELTO_DlgDlg::ShowConnectState(LinkKind link, int state) {
    LinkButton(link)->SetState(state);
}

void CZELTO_DlgDlg::ShowFrame(LinkKind link, bool bRed) {
    const unsigned int colour = bRed ? FRAME_RED : FRAME_BLACK;
    LinkGroup(link)->SetColors(colour, colour, true);
}

void CZELTO_DlgDlg::EnableConnect(LinkKind link, bool bEnabled) {
    LinkButton(link)->setEnabled(bEnabled);
}

void CZELTO_DlgDlg::ShowBusy(bool bBusy) {
    if (bBusy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CZELTO_DlgDlg::ShowProgressRange(int nUpper) {
    m_progress->SetRange(0, nUpper);
}

void CZELTO_DlgDlg::ShowProgress(int nPos) {
    m_progress->SetPos(nPos);
}

void CZELTO_DlgDlg::ShowMessage(const PanelMessage& message) {
    if (message.eId == PanelMessageId::LinkText) {
        const std::string caption =
            message.strCaption.empty() ? g_strAppDisplayName : message.strCaption;
        ShowBox(caption, message.strText, BoxTypeOf(message.eKind));
        return;
    }
    const std::string text = PanelMessageText(message, g_bEnglish);
    if (!text.empty()) ShowMessageBox(text);
}

void CZELTO_DlgDlg::ShowVersionMessage(HandshakeVerdict verdict) {
    ShowMessage(m_panel.VersionMessage(verdict));
}

void CZELTO_DlgDlg::Post(std::function<void()> task) {
    // Any thread: the task runs on the window's event loop, or not at all once the window
    // is gone.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            task();
            emit messageHandled(0);
        },
        Qt::QueuedConnection);
}

void CZELTO_DlgDlg::StartTimer(PanelTimer timer, int ms) {
    QTimer*& slot = m_timers[static_cast<int>(timer)];
    if (!slot) {
        slot = new QTimer(this);
        connect(slot, &QTimer::timeout, this, [this, timer] { m_panel.OnTimer(timer); });
    }
    slot->start(ms);
}

void CZELTO_DlgDlg::StopTimer(PanelTimer timer) {
    if (QTimer* slot = m_timers[static_cast<int>(timer)]) slot->stop();
}
