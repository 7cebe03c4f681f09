// Reconnecting a lost link by itself, when the operator has switched it on in the window's
// context menu: the window closes the lost link as usual, then tries the same connect
// sequence (the version check included) every few seconds until it succeeds or the
// operator presses that link's connect button. Meanwhile the lost link's frame blinks and
// the other connect buttons stay disabled. A connect never writes to the device before
// its state is known, so a reconnect cannot change the routing.
#include <QTimer>

#include "app/PanelSettings.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"
#include "controls/SxGroupBox.h"
#include "platform/LinkTiming.h"

namespace {
constexpr unsigned int BLINK_RED = 0x000100FF;    // RGB(255, 0, 1), the connected frame
constexpr unsigned int BLINK_BLACK = 0x00010000;  // RGB(0, 0, 1), the idle frame
}  // namespace

void CZELTO_DlgDlg::SetAutoReconnect(bool bOn) {
    m_bAutoReconnect = bOn;
    if (m_bKeepSettings) SavePanelAutoReconnect(bOn);
    if (!bOn) StopReconnecting();
}

void CZELTO_DlgDlg::StartReconnecting(int linkType) {
    if (!m_reconnectTimer) {
        m_reconnectTimer = new QTimer(this);
        connect(m_reconnectTimer, &QTimer::timeout, this, [this] { OnReconnectTimer(); });
        m_blinkTimer = new QTimer(this);
        connect(m_blinkTimer, &QTimer::timeout, this, [this] {
            m_bBlinkOn = !m_bBlinkOn;
            if (CSxGroupBox* group = LinkGroup(m_nReconnectLink)) {
                const unsigned int colour = m_bBlinkOn ? BLINK_RED : BLINK_BLACK;
                group->SetColors(colour, colour, true);
            }
        });
    }
    m_nReconnectLink = linkType;
    CBitButton* own = LinkButton(linkType);
    for (CBitButton* button : {m_serialButton, m_usbButton, m_netButton}) button->setEnabled(button == own);
    m_reconnectTimer->start(Timing().nPanelReconnectInterval);
    m_blinkTimer->start(PANEL_BLINK_MS);
}

void CZELTO_DlgDlg::StopReconnecting() {
    if (m_nReconnectLink == LINK_NONE) return;
    const int linkType = m_nReconnectLink;
    m_nReconnectLink = LINK_NONE;
    m_reconnectTimer->stop();
    m_blinkTimer->stop();
    if (m_session.IsOpening()) {
        // A try is under way: it is called off, and the panel shows no link meanwhile.
        m_bAbandonTry = true;
        if (CSxGroupBox* group = LinkGroup(linkType)) group->SetColors(BLINK_BLACK, BLINK_BLACK, true);
        if (CBitButton* button = LinkButton(linkType)) button->SetState(0);
        return;
    }
    // The panel shows what is: a link that came back, or none.
    if (LinkType() != LINK_NONE && !m_session.IsClosing())
        ShowLinkOpen(LinkType());
    else if (!m_session.IsClosing())
        ShowLinkClosed(linkType);
}

bool CZELTO_DlgDlg::StopReconnectingByOperator() {
    if (m_nReconnectLink == LINK_NONE) return false;
    StopReconnecting();
    // A try that is under way ends too.
    if (LinkType() != LINK_NONE) CloseLink();
    return true;
}

void CZELTO_DlgDlg::OnReconnectTimer() {
    // A try still opening, checking the version or closing is left to finish.
    if (m_bShuttingDown || LinkType() != LINK_NONE || m_session.IsClosing() || m_session.IsOpening()) return;
    SetLinkType(m_nReconnectLink);
    // The same sequence as the connect button's; FinishOpenLink keeps a failed try silent.
    if (!OpenLink()) SetLinkType(LINK_NONE);
}
