// The main window: the connection panel (serial, USB, network), the switch, the command
// generator, Help and About. It owns the protocol object and the three transports for
// the whole run, and it is the target of everything the link workers post.
#pragma once

#include <QDialog>
#include <QIcon>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/SerialPortList.h"
#include "links/UsbPort.h"
#include "platform/MessageTarget.h"
#include "protocol/Command.h"

class QComboBox;
class QLabel;
class QLineEdit;
class CBitButton;
class CGradientProgressCtrl;
class CSxGroupBox;
class CTransparentStatic;

// A device-change broadcast as the window receives it: the event and, for a device
// interface, its device path.
constexpr unsigned int DBT_DEVICEARRIVAL = 0x8000;
constexpr unsigned int DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr unsigned int DBT_DEVTYP_DEVICEINTERFACE = 5;
struct DeviceBroadcast {
    unsigned int nDeviceType = 0;
    std::string strDevicePath;
};

class CZELTO_DlgDlg : public QDialog, public CMessageTarget {
    Q_OBJECT

public:
    explicit CZELTO_DlgDlg(QWidget* parent = nullptr);
    ~CZELTO_DlgDlg() override;

    // Posted from any thread; acted on later on the window's thread. A message of a link
    // that has been closed since it was posted is dropped on arrival.
    void PostMessage(unsigned int message, intptr_t wParam, intptr_t lParam) override;
    void PostMessageBox(const std::string& caption, const std::string& text) override;

    // Start-up (runs once, before the window is shown).
    int OnInitDialog();
    void SetupImages();
    void ApplyLanguage();

    // Connection panel
    void OnSerialConnect();
    void OnUsbConnect();
    void OnNetConnect();
    void ConnectLink(bool bCanOpen);
    int OpenLink();
    void StartLink();
    int CloseLink();
    void QueueVersionQuery();
    void FillPortCombo();
    void ShowOpenError(int linkType);

    // Switch, notifications, Help, About
    void OnSwitch();
    void OnDeviceState(intptr_t wParam, intptr_t lParam);
    void OnLinkClosed(intptr_t wParam, intptr_t lParam);
    int OnDeviceChange(unsigned int event, const DeviceBroadcast* data);
    void OnHelp();
    void OnSysCommand(unsigned int id);
    QIcon OnQueryDragIcon() const { return m_hIcon; }

    // Command generator
    void RefreshSwitch();
    void OnCommandSelChange();
    void UpdateCommandTexts();

    // Version result
    void OnVersionResult(int code);
    void ShowVersionMessage(int code);

    // The window's message boxes. Every box goes through here.
    void ShowMessageBox(const std::string& text);

    // Seams for the demo and the tests, set before OnInitDialog.
    void AddExtraPort(const SerialPortEntry& entry);       // listed with the system's ports
    void SetPreferredPort(const std::string& label);       // chosen at start-up
    using MessageBoxSink = std::function<void(const std::string& caption, const std::string& text)>;
    void SetMessageBoxSink(MessageBoxSink sink) { m_messageBoxSink = std::move(sink); }
    using HelpOpener = std::function<bool(const std::string& path)>;
    void SetHelpOpener(HelpOpener opener) { m_helpOpener = std::move(opener); }

    // The control of an id (null for an unknown id).
    QWidget* GetDlgItem(int id) const;
    int SwitchState() const { return m_nSwitchState; }
    int CommandSel() const { return m_nCommandSel; }
    const std::string& HelpPathChs() const { return m_strHelpPathChs; }
    const std::string& HelpPathEn() const { return m_strHelpPathEn; }
    CCommand& Command() { return m_command; }
    CUsbPort& UsbPort() { return m_usbPort; }

signals:
    // Emitted after the window has acted on (or dropped) a posted message.
    void messageHandled(unsigned int message);
    // Emitted after a message box was shown or captured.
    void messageBoxShown(const QString& text);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

public slots:
    void done(int result) override;

private:
    void CreateControls();
    void Register(int id, QWidget* widget);
    void SetConnectImages(int english);
    void DispatchPosted(unsigned int message, intptr_t wParam, intptr_t lParam);

    CCommand m_command;
    CSerialPort m_serialPort;
    CNetPort m_netPort;
    CUsbPort m_usbPort;

    CGradientProgressCtrl* m_progress = nullptr;
    CSxGroupBox* m_serialGroup = nullptr;
    CSxGroupBox* m_usbGroup = nullptr;
    CSxGroupBox* m_netGroup = nullptr;
    CSxGroupBox* m_switchFrame = nullptr;
    CSxGroupBox* m_commandGroup = nullptr;
    QLabel* m_portLabel = nullptr;
    QComboBox* m_portCombo = nullptr;
    CBitButton* m_serialButton = nullptr;
    CBitButton* m_usbButton = nullptr;
    CBitButton* m_netButton = nullptr;
    CTransparentStatic* m_ipLabel = nullptr;
    QLineEdit* m_ipAddress = nullptr;
    CBitButton* m_helpButton = nullptr;
    QLabel* m_logo = nullptr;
    CBitButton* m_switchButton = nullptr;
    QLabel* m_commandLabel = nullptr;
    QComboBox* m_commandCombo = nullptr;
    QLabel* m_codeLabel = nullptr;
    QLineEdit* m_commandCode = nullptr;
    QLabel* m_returnLabel = nullptr;
    QLineEdit* m_returnCode = nullptr;
    QLabel* m_legend = nullptr;
    std::map<int, QWidget*> m_items;

    std::string m_strPort;
    int m_nSwitchState = 0;
    int m_nCommandSel = 0;
    std::string m_strHelpPathEn;
    std::string m_strHelpPathChs;
    QIcon m_hIcon;

    SerialPortList m_extraPorts;
    MessageBoxSink m_messageBoxSink;
    HelpOpener m_helpOpener;

    // Counts the links closed so far. A posted message carries the count at the time it
    // was posted; CloseLink has joined the worker before it counts, so everything a
    // closed link posted carries an older count than any later link's messages.
    std::atomic<unsigned int> m_nLinkGeneration{0};
};
