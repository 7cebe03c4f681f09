// The connection panel: connect and disconnect over the serial, USB and network links,
// the serial port box and the message for a link that cannot be opened. The link itself
// is opened, started and closed by the link session; this file keeps the panel's look.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <mutex>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/IpAddressInput.h"
#include "app/PanelSettings.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"
#include "links/AccessAdvice.h"
#include "links/Connection.h"
#include "links/NetPort.h"
#include "platform/HidDevice.h"
#include "platform/SerialDevice.h"
#include "platform/Socket.h"

namespace {

constexpr unsigned int FRAME_RED = 0x000100FF;  // RGB(255, 0, 1)
// Near-black: a 0 would select the group box's default colours.
constexpr unsigned int FRAME_BLACK = 0x00010000;  // RGB(0, 0, 1)

// The item whose whole text equals `name`, case-insensitively; -1 when none does.
int FindWholeName(const QComboBox* combo, const std::string& name) {
    if (name.empty()) return -1;
    const QString wanted = QString::fromStdString(name);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// What the port box shows: a listed port as listed, or what the operator typed there (a
// bare name such as ttyACM0, or a whole path); empty when the box is empty.
std::string PortBoxText(const QComboBox* combo) {
    const QString text = combo->currentText().trimmed();
    const int index = FindWholeName(combo, text.toStdString());
    return (index >= 0 ? combo->itemText(index) : text).toStdString();
}

// Inserts keeping the box sorted, case-insensitively, as a sorted combo box does.
void InsertSorted(QComboBox* combo, const QString& text) {
    int index = 0;
    while (index < combo->count() && combo->itemText(index).compare(text, Qt::CaseInsensitive) <= 0)
        ++index;
    combo->insertItem(index, text);
}

}  // namespace

void CZELTO_DlgDlg::OnSerialConnect() {
    if (StopReconnectingByOperator()) return;
    m_strPort = PortBoxText(m_portCombo);
    if (LinkType() != LINK_NONE) {
        CloseLink();
        return;
    }
    g_strComPort = m_strPort.empty() ? std::string() : SerialPortPath(m_strPort);
    SetLinkType(LINK_COM);
    // An empty port box names no port to open: report it like any port that cannot be
    // opened.
    ConnectLink(!m_strPort.empty());
}

// The common end of the three connect handlers, once LinkType() is set: open the
// transport, queue the version query and start the worker, or report the failure. The
// transport opens off the window's thread (FinishOpenLink goes on from there).
void CZELTO_DlgDlg::ConnectLink(bool bCanOpen) {
    const int linkType = LinkType();
    if (bCanOpen && OpenLink()) return;
    ShowOpenError(linkType);
    SetLinkType(LINK_NONE);
}

void CZELTO_DlgDlg::OnUsbConnect() {
    if (StopReconnectingByOperator()) return;
    if (LinkType() != LINK_NONE) {
        CloseLink();
        return;
    }
    SetLinkType(LINK_USB);
    ConnectLink(true);
}

void CZELTO_DlgDlg::OnNetConnect() {
    if (StopReconnectingByOperator()) return;
    if (LinkType() != LINK_NONE) {
        CloseLink();
        return;
    }
    const IpAddressInput typed = CheckIpAddressInput(m_ipAddress->text().toStdString(), g_bEnglish);
    if (!typed.strProblem.empty()) {
        ShowMessageBox(typed.strProblem);
        return;
    }
    SetLinkType(LINK_WIFI);
    g_strIpAddress = typed.strAddress;
    ConnectLink(true);
}

// Opening can take seconds (a connect to an address where nothing answers, the USB
// link's pauses): the window stays live meanwhile, shows the wait and takes no other
// connect. 1 when the open is under way.
int CZELTO_DlgDlg::OpenLink() {
    LinkTarget target;
    target.strSerialPath = g_strComPort;
    target.strIpAddress = g_strIpAddress;
    target.nNetPort = g_nNetPort;
    const int begun = m_session.BeginOpen(LinkType(), target, [this] {
        // The opening thread: hand the end to the window's thread, never wait on it.
        QMetaObject::invokeMethod(this, [this] { FinishOpenLink(); }, Qt::QueuedConnection);
    });
    if (!begun) return 0;
    for (CBitButton* button : {m_serialButton, m_usbButton, m_netButton}) button->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    return 1;
}

void CZELTO_DlgDlg::FinishOpenLink() {
    if (!m_session.IsOpening()) return;
    const int linkType = LinkType();
    const int opened = m_session.FinishOpen();
    QApplication::restoreOverrideCursor();
    for (CBitButton* button : {m_serialButton, m_usbButton, m_netButton}) button->setEnabled(true);
    if (m_bAbandonTry) {
        // A reconnect try that was called off while it opened: what opened is closed again
        // without a word, and a failure is nobody's concern.
        m_bAbandonTry = false;
        if (opened)
            CloseLink();
        else
            SetLinkType(LINK_NONE);
        emit linkOpened();
        return;
    }
    if (opened) {
        {
            std::lock_guard<CCriticalSection> lock(Command().m_csMainLock);
            QueueVersionQuery();
        }
        StartLink();
        if (m_bKeepSettings) {
            if (linkType == LINK_COM) SavePanelPort(m_strPort);
            if (linkType == LINK_WIFI) SavePanelIpAddress(g_strIpAddress);
        }
    } else if (IsReconnecting()) {
        // Still gone: no message, the next try follows.
        SetLinkType(LINK_NONE);
        CBitButton* own = LinkButton(m_nReconnectLink);
        for (CBitButton* button : {m_serialButton, m_usbButton, m_netButton}) button->setEnabled(button == own);
    } else {
        ShowOpenError(linkType);
        SetLinkType(LINK_NONE);
    }
    emit linkOpened();
}

void CZELTO_DlgDlg::AbandonOpenLink() {
    if (!m_session.IsOpening()) return;
    // The window is going: a connect that waits for an answer gives up at once, whatever
    // opened is closed next, and nothing is reported.
    m_session.CancelOpen();
    m_session.FinishOpen();
    QApplication::restoreOverrideCursor();
}

void CZELTO_DlgDlg::QueueVersionQuery() {
    m_session.QueueVersionQuery();
    m_progress->SetRange(0, 2);
    m_progress->SetPos(0);
}

CBitButton* CZELTO_DlgDlg::LinkButton(int linkType) const {
    switch (linkType) {
    case LINK_COM:
    case LINK_RS485:
        return m_serialButton;
    case LINK_USB:
        return m_usbButton;
    case LINK_WIFI:
    case LINK_NETWORK:
        return m_netButton;
    default:
        return nullptr;
    }
}

// RS-485 shares the serial button but has no frame of its own.
CSxGroupBox* CZELTO_DlgDlg::LinkGroup(int linkType) const {
    switch (linkType) {
    case LINK_COM:
        return m_serialGroup;
    case LINK_USB:
        return m_usbGroup;
    case LINK_WIFI:
    case LINK_NETWORK:
        return m_netGroup;
    default:
        return nullptr;
    }
}

void CZELTO_DlgDlg::ShowLinkOpen(int linkType) {
    // RS-485 runs without the connected look.
    if (linkType == LINK_RS485) return;
    CBitButton* button = LinkButton(linkType);
    if (!button) return;
    button->SetState(1);
    if (CSxGroupBox* group = LinkGroup(linkType)) group->SetColors(FRAME_RED, FRAME_RED, true);
    for (CBitButton* other : {m_serialButton, m_usbButton, m_netButton})
        if (other != button) other->setEnabled(false);
}

void CZELTO_DlgDlg::ShowLinkClosed(int linkType) {
    if (CBitButton* button = LinkButton(linkType)) button->SetState(0);
    if (CSxGroupBox* group = LinkGroup(linkType)) group->SetColors(FRAME_BLACK, FRAME_BLACK, true);
    for (CBitButton* button : {m_serialButton, m_usbButton, m_netButton}) button->setEnabled(true);
}

void CZELTO_DlgDlg::StartLink() {
    m_session.Start();
    ShowLinkOpen(LinkType());
}

// The transport's close stops its worker and may pause for seconds (the network link's
// pauses): it runs off the window's thread, so the window keeps painting and moving. Until
// it has ended no connect button can be pressed, and every message of the closing link is
// dropped (see event()).
int CZELTO_DlgDlg::CloseLink() {
    if (LinkType() == LINK_NONE || m_session.IsClosing()) return 0;
    for (CBitButton* button : {m_serialButton, m_usbButton, m_netButton}) button->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_session.BeginClose([this] {
        // The close thread: hand the end to the window's thread, never wait on it.
        QMetaObject::invokeMethod(this, [this] { FinishCloseLink(); }, Qt::QueuedConnection);
    });
    return 1;
}

void CZELTO_DlgDlg::FinishCloseLink() {
    const int linkType = LinkType();
    if (!m_session.FinishClose()) return;
    // The worker has ended: whatever it posted from now on belongs to a closed link.
    m_nLinkGeneration.fetch_add(1);
    ShowLinkClosed(linkType);
    m_progress->SetPos(0);
    QApplication::restoreOverrideCursor();
    // A link lost while auto-reconnect is on is tried again; any other close (the
    // operator's, a refused version, a slave unit) ends the trying.
    const bool bLost = m_bClosingLostLink;
    m_bClosingLostLink = false;
    if (bLost && m_bAutoReconnect && !m_bShuttingDown)
        StartReconnecting(linkType);
    else
        StopReconnecting();
    emit linkClosed();
}

// After the defaults: the address and the port of the last connect, when they still make
// sense (a dotted IPv4 address; a port that is listed now), and the auto-reconnect choice.
void CZELTO_DlgDlg::ApplyKeptSettings() {
    if (!m_bKeepSettings) return;
    const PanelSettings kept = LoadPanelSettings();
    uint32_t address = 0;
    if (!kept.strIpAddress.empty() && SocketParseIpv4(kept.strIpAddress, &address)) {
        g_strIpAddress = kept.strIpAddress;
        m_ipAddress->setText(QString::fromStdString(kept.strIpAddress));
    }
    const int index = FindWholeName(m_portCombo, kept.strPort);
    if (index >= 0) {
        m_portCombo->setCurrentIndex(index);
        m_strPort = m_portCombo->itemText(index).toStdString();
    }
    m_bAutoReconnect = kept.bAutoReconnect;
}

void CZELTO_DlgDlg::AddExtraPort(const SerialPortEntry& entry) { m_extraPorts.push_back(entry); }

void CZELTO_DlgDlg::SetPreferredPort(const std::string& label) { m_strPort = label; }

void CZELTO_DlgDlg::FillPortCombo() {
    SerialPortList ports;
    try {
        if (m_portLister)
            m_portLister(ports);
        else
            ListSerialPorts(ports);
    } catch (const CSerialListError&) {
        // A machine whose ports cannot be listed is treated as one without ports.
        ports.clear();
    }
    ports.insert(ports.end(), m_extraPorts.begin(), m_extraPorts.end());

    m_portCombo->clear();
    bool anyLabel = false;
    for (const SerialPortEntry& entry : ports) {
        if (entry.strLabel.empty()) continue;
        InsertSorted(m_portCombo, QString::fromStdString(entry.strLabel));
        anyLabel = true;
    }
    if (!anyLabel) {
        m_portCombo->addItem(QString::fromUtf8(NULL_PORT_ITEM));
        m_strPort = NULL_PORT_ITEM;
        m_portCombo->setCurrentIndex(0);
        return;
    }

    // The whole name must match: a prefix search for ttyUSB1 would stop at ttyUSB12.
    int index = FindWholeName(m_portCombo, m_strPort);
    if (index >= 0) {
        m_portCombo->setCurrentIndex(index);
        return;
    }
    for (const SerialPortEntry& entry : ports) {
        if (!entry.bUsb || entry.strLabel.empty()) continue;
        m_strPort = entry.strLabel;
        m_portCombo->setCurrentIndex(FindWholeName(m_portCombo, m_strPort));
        return;
    }
    m_portCombo->setCurrentIndex(0);
    m_strPort = m_portCombo->itemText(0).toStdString();
}

void CZELTO_DlgDlg::ShowOpenError(int linkType) {
    std::string text = OpenErrorText(linkType, g_bEnglish);
    if (text.empty()) return;
    // A device or port that is there but closed to this user needs the operator to act
    // outside the panel: say what to do under the usual text.
    std::string advice;
    switch (linkType) {
    case LINK_COM:
    case LINK_RS485:
        // With no port selected nothing was opened, and the link's error is an old one.
        if (!m_strPort.empty())
            advice = SerialOpenAdvice(g_strComPort, m_session.LastOpenErrno(), g_bEnglish != 0);
        break;
    case LINK_USB:
        advice = UsbAccessAdvice(HidBackend(), m_session.LastOpenError(), g_bEnglish != 0);
        break;
    default:
        break;
    }
    if (!advice.empty()) text += "\n\n" + advice;
    ShowMessageBox(text);
}
