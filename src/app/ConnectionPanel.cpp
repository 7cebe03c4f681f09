// The connection panel: connect and disconnect over the serial, USB and network links,
// the serial port box and the message for a link that cannot be opened.
#include <QComboBox>
#include <QLineEdit>

#include <mutex>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"
#include "links/AccessAdvice.h"
#include "platform/HidDevice.h"
#include "platform/SharedValue.h"
#include "protocol/Handshake.h"
#include "protocol/ProtocolState.h"
#include "protocol/SendData.h"

namespace {

constexpr int SERIAL_BAUD = 9600;
constexpr char SERIAL_PARITY = 'N';
constexpr int SERIAL_DATA_BITS = 8;
constexpr int SERIAL_STOP_BITS = 1;
constexpr unsigned int SERIAL_EVENT_MASK = 0x000B;  // received char, event char, CTS change
constexpr int SERIAL_SEND_BUFFER = 512;

constexpr unsigned int FRAME_RED = 0x000100FF;  // RGB(255, 0, 1)
// Near-black: a 0 would select the group box's default colours.
constexpr unsigned int FRAME_BLACK = 0x00010000;  // RGB(0, 0, 1)

// The text of the selected item of the port box; empty when no item is selected.
std::string SelectedPort(const QComboBox* combo) {
    const int index = combo->currentIndex();
    return index < 0 ? std::string() : combo->itemText(index).toStdString();
}

// The item whose whole text equals `name`, case-insensitively; -1 when none does.
int FindWholeName(const QComboBox* combo, const std::string& name) {
    if (name.empty()) return -1;
    const QString wanted = QString::fromStdString(name);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
    return -1;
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
    m_strPort = SelectedPort(m_portCombo);
    if (g_nLinkType != LINK_NONE) {
        CloseLink();
        return;
    }
    m_strPort = SelectedPort(m_portCombo);
    g_strComPort = SERIAL_PATH_PREFIX + m_strPort;
    g_nLinkType = LINK_COM;
    // With no item selected (the operator typed into the box) there is no port to
    // open: report it like any port that cannot be opened.
    ConnectLink(!m_strPort.empty());
}

// The common end of the three connect handlers, once g_nLinkType is set: open the
// transport, queue the version query and start the worker, or report the failure.
void CZELTO_DlgDlg::ConnectLink(bool bCanOpen) {
    if (bCanOpen && OpenLink()) {
        {
            std::lock_guard<CCriticalSection> lock(g_csMainLock);
            QueueVersionQuery();
        }
        StartLink();
    } else {
        ShowOpenError(g_nLinkType);
        g_nLinkType = LINK_NONE;
    }
}

void CZELTO_DlgDlg::OnUsbConnect() {
    if (g_nLinkType != LINK_NONE) {
        CloseLink();
        return;
    }
    g_nLinkType = LINK_USB;
    ConnectLink(true);
}

void CZELTO_DlgDlg::OnNetConnect() {
    if (g_nLinkType != LINK_NONE) {
        CloseLink();
        return;
    }
    g_nLinkType = LINK_WIFI;
    g_strIpAddress = m_ipAddress->text().toStdString();
    ConnectLink(true);
}

int CZELTO_DlgDlg::OpenLink() {
    StoreShared(g_bSwitchPending, 0);
    int result = 0;
    switch (g_nLinkType) {
    case LINK_COM:
    case LINK_RS485:
        result = m_serialPort.Open(this, g_strComPort.c_str(), SERIAL_BAUD, SERIAL_PARITY,
                                   SERIAL_DATA_BITS, SERIAL_STOP_BITS, SERIAL_EVENT_MASK,
                                   SERIAL_SEND_BUFFER);
        break;
    case LINK_USB:
        result = m_usbPort.Open();
        break;
    case LINK_WIFI:
    case LINK_NETWORK:
        result = m_netPort.Open();
        break;
    default:
        return 0;
    }
    // No worker runs yet: the queue may be emptied without the lock.
    if (result) m_command.ClearQueue();
    return result;
}

void CZELTO_DlgDlg::QueueVersionQuery() {
    ::QueueVersionQuery(m_command);
    m_progress->SetRange(0, 2);
    m_progress->SetPos(0);
}

void CZELTO_DlgDlg::StartLink() {
    switch (g_nLinkType) {
    case LINK_COM:
        m_serialPort.Start();
        m_serialButton->SetState(1);
        m_serialGroup->SetColors(FRAME_RED, FRAME_RED, true);
        m_usbButton->setEnabled(false);
        m_netButton->setEnabled(false);
        break;
    case LINK_USB:
        m_usbPort.Start();
        m_usbButton->SetState(1);
        m_usbGroup->SetColors(FRAME_RED, FRAME_RED, true);
        m_serialButton->setEnabled(false);
        m_netButton->setEnabled(false);
        break;
    case LINK_WIFI:
    case LINK_NETWORK:
        m_netPort.Start();
        m_netButton->SetState(1);
        m_netGroup->SetColors(FRAME_RED, FRAME_RED, true);
        m_serialButton->setEnabled(false);
        m_usbButton->setEnabled(false);
        break;
    case LINK_RS485:
        m_serialPort.Start();
        break;
    default:
        break;
    }
}

int CZELTO_DlgDlg::CloseLink() {
    if (g_nLinkType == LINK_NONE) return 0;
    int result = 0;
    switch (g_nLinkType) {
    case LINK_COM:
        result = m_serialPort.Close();
        m_serialButton->SetState(0);
        m_serialGroup->SetColors(FRAME_BLACK, FRAME_BLACK, true);
        m_usbButton->setEnabled(true);
        m_netButton->setEnabled(true);
        break;
    case LINK_USB:
        result = m_usbPort.Close();
        m_usbButton->SetState(0);
        m_usbGroup->SetColors(FRAME_BLACK, FRAME_BLACK, true);
        m_serialButton->setEnabled(true);
        m_netButton->setEnabled(true);
        break;
    case LINK_WIFI:
    case LINK_NETWORK:
        result = m_netPort.Close();
        m_netButton->SetState(0);
        m_netGroup->SetColors(FRAME_BLACK, FRAME_BLACK, true);
        m_serialButton->setEnabled(true);
        m_usbButton->setEnabled(true);
        break;
    case LINK_RS485:
        result = m_serialPort.Close();
        m_serialButton->SetState(0);
        m_usbButton->setEnabled(true);
        m_netButton->setEnabled(true);
        break;
    default:
        break;
    }
    // The worker has ended: whatever it posted from now on belongs to a closed link.
    m_nLinkGeneration.fetch_add(1);
    if (!result) return 0;
    m_command.ClearQueue();
    g_nLinkType = LINK_NONE;
    m_progress->SetPos(0);
    StoreShared(g_byStateDesired[1], 1);
    return 1;
}

void CZELTO_DlgDlg::AddExtraPort(const SerialPortEntry& entry) { m_extraPorts.push_back(entry); }

void CZELTO_DlgDlg::SetPreferredPort(const std::string& label) { m_strPort = label; }

void CZELTO_DlgDlg::FillPortCombo() {
    SerialPortList ports;
    try {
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
            advice = SerialOpenAdvice(g_strComPort, m_serialPort.LastOpenError(), g_bEnglish != 0);
        break;
    case LINK_USB:
        advice = UsbAccessAdvice(HidBackend(), m_usbPort.LastOpenError(), g_bEnglish != 0);
        break;
    default:
        break;
    }
    if (!advice.empty()) text += "\n\n" + advice;
    ShowMessageBox(text);
}
