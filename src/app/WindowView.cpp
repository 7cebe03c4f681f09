// The window as the controller's view: the look of the connect buttons, their frames and
// the progress bar, the wait cursor, the messages in the operator's language and the
// window's message boxes, the controller's timers, and the posting of the controller's
// news to the window's thread.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/PanelMessageText.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"

namespace {

// The icon is one number within the mask, not a set of flags, so it is compared whole: the
// warning's 0x30 also contains the error's bit 0x10, and a bit test would confuse them.
QMessageBox::Icon IconOf(unsigned int type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

// The callers use the result without a null check, so a new LinkKind needs a case here and in
// LinkGroup.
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

// Qt stacks override cursors, so each call with true needs one with false: after two with true, a
// single false still leaves the busy cursor.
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
    const PanelBox box = PanelBoxFor(message, g_bEnglish, g_strAppDisplayName);
    if (!box.strText.empty()) ShowBox(box.strCaption, box.strText, box.nType);
}

void CZELTO_DlgDlg::ShowVersionMessage(HandshakeVerdict verdict) {
    m_panel.ShowMessage(m_panel.VersionMessage(verdict));
}

// The call is queued even from the window's own thread, so Post returns before the task has run.
void CZELTO_DlgDlg::Post(std::function<void()> task) {
    // Any thread: the task runs on the window's event loop, or not at all once the window
    // is gone.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            task();
            // Emitted after the task, so a listener sees its effects already in place.
            emit messageHandled(0);
        },
        Qt::QueuedConnection);
}

void CZELTO_DlgDlg::StartTimer(PanelTimer timer, int ms) {
    // A reference to the array's slot, so a timer created below is stored for later calls. The
    // PanelTimer value is the index and must lie within m_timers.
    QTimer*& slot = m_timers[static_cast<int>(timer)];
    if (!slot) {
        slot = new QTimer(this);
        // Connected only on creation; connecting on each start would make one timeout call OnTimer
        // several times.
        connect(slot, &QTimer::timeout, this, [this, timer] { m_panel.OnTimer(timer); });
    }
    // Starting a running timer restarts its interval. Nothing here makes it single-shot, so it
    // repeats until StopTimer.
    slot->start(ms);
}

void CZELTO_DlgDlg::StopTimer(PanelTimer timer) {
    // The slot is null if this timer was never started, and stopping it then does nothing.
    if (QTimer* slot = m_timers[static_cast<int>(timer)]) slot->stop();
}

void CZELTO_DlgDlg::ShowMessageBox(const std::string& text) { ShowMessageBox(text, MB_OK); }

void CZELTO_DlgDlg::ShowMessageBox(const std::string& text, unsigned int nType) {
    ShowBox(g_strAppDisplayName, text, nType);
}

// One route is taken: the sink with the type first, then the plain sink, else a real box. The real
// box blocks the caller until it is closed, but its nested event loop still runs posted tasks and
// timers, so window state may have changed by the return.
int CZELTO_DlgDlg::ShowBox(const std::string& caption, const std::string& text, unsigned int nType) {
    if (m_messageBoxTypeSink) {
        m_messageBoxTypeSink(caption, text, nType);
    } else if (m_messageBoxSink) {
        m_messageBoxSink(caption, text);
    } else {
        QMessageBox box(IconOf(nType), QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, this);
        box.exec();
    }
    // Sent on every route, after the sink has returned or the box has been closed.
    emit messageBoxShown(QString::fromStdString(text));
    return 1;
}
