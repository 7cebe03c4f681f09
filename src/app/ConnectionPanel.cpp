// The connection panel: the connect buttons hand their click to the controller with what
// the port box and the IP box show; the serial port box and the kept address and port.
#include <QComboBox>
#include <QLineEdit>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ZELTO_DlgDlg.h"

namespace {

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
    m_strPort = PortBoxText(m_portCombo);
    m_panel.OnSerialConnect(m_strPort);
    g_strComPort = m_panel.SerialPath();
}

void CZELTO_DlgDlg::OnUsbConnect() { m_panel.OnUsbConnect(); }

void CZELTO_DlgDlg::OnNetConnect() {
    m_panel.SetNetPort(g_nNetPort);
    m_panel.OnNetConnect(m_ipAddress->text().toStdString());
    g_strIpAddress = m_panel.IpAddress();
}

// After the defaults: the address and the port of the last connect, when they still make
// sense (the controller keeps a dotted IPv4 address only; a port that is listed now).
void CZELTO_DlgDlg::ApplyKeptSettings() {
    const PanelSettings kept = m_panel.LoadKeptSettings();
    if (!kept.strIpAddress.empty()) {
        g_strIpAddress = kept.strIpAddress;
        m_ipAddress->setText(QString::fromStdString(kept.strIpAddress));
    }
    const int index = FindWholeName(m_portCombo, kept.strPort);
    if (index >= 0) {
        m_portCombo->setCurrentIndex(index);
        m_strPort = m_portCombo->itemText(index).toStdString();
    }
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

void CZELTO_DlgDlg::ShowOpenError(int linkType) { ShowMessage(m_panel.OpenErrorMessage(linkType)); }
