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

}  // namespace

void CZELTO_DlgDlg::OnSerialConnect() {
    m_strPort = PortBoxText(m_portCombo);
    m_panel.OnSerialConnect(m_strPort);
}

void CZELTO_DlgDlg::OnUsbConnect() { m_panel.OnUsbConnect(); }

void CZELTO_DlgDlg::OnNetConnect() {
    m_panel.SetNetPort(g_nNetPort);
    m_panel.OnNetConnect(m_ipAddress->text().toStdString());
    g_strIpAddress = m_panel.IpAddress();
}

// After the defaults: the address of the last connect, when it still makes sense (the
// controller keeps a dotted IPv4 address only); the port is chosen by FillPortCombo.
void CZELTO_DlgDlg::ApplyKeptSettings() {
    const PanelSettings kept = m_panel.LoadKeptSettings();
    if (!kept.strIpAddress.empty()) {
        g_strIpAddress = kept.strIpAddress;
        m_ipAddress->setText(QString::fromStdString(kept.strIpAddress));
    }
    m_strKeptPort = kept.strPort;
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

    const PanelPortChoice choice = CPanelController::StartupPorts(ports, m_strPort, m_strKeptPort);
    m_portCombo->clear();
    for (const std::string& label : choice.labels) m_portCombo->addItem(QString::fromStdString(label));
    m_portCombo->setCurrentIndex(static_cast<int>(choice.nChosen));
    m_strPort = choice.labels[choice.nChosen];
}

void CZELTO_DlgDlg::ShowOpenError(int linkType) { m_panel.ShowMessage(m_panel.OpenErrorMessage(linkType)); }
