// The main window: the connection panel (serial, USB, network), the switch, the command
// generator, Help and About. It owns the connection to the switcher for the whole run and
// is its observer: what the connection tells on its worker's thread is posted to the
// window's thread.
#pragma once

#include <QDialog>
#include <QIcon>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/WindowMessages.h"
#include "links/Connection.h"
#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/SerialPortList.h"
#include "links/UsbPort.h"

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

class CZELTO_DlgDlg : public QDialog, public CConnectionObserver {
    Q_OBJECT

public:
    explicit CZELTO_DlgDlg(QWidget* parent = nullptr);
    ~CZELTO_DlgDlg() override;

    // The connection's news, on its worker's thread: each is posted to the window's thread.
    void OnHandshake(HandshakeVerdict verdict) override;
    void OnDeviceState() override;
    void OnLinkLost(int linkType, const std::string& reason) override;
    void OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind kind) override;

    // Posted from any thread; acted on later on the window's thread. A message of a link
    // that has been closed since it was posted is dropped on arrival.
    void PostMessage(unsigned int message, intptr_t wParam, intptr_t lParam);
    // A box posted by a link belongs to that link: it is dropped with the link's other late
    // messages. An empty caption becomes the window's caption.
    void PostMessageBoxEx(const std::string& caption, const std::string& text, unsigned int nType);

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
    // Goes on once the transport has opened (a posted call): the version query and the
    // worker, or the message for a link that cannot be opened.
    void FinishOpenLink();
    bool IsLinkOpening() const { return m_session.IsOpening(); }
    void StartLink();
    int CloseLink();
    // Ends a close that CloseLink began once the transport has closed (a posted call), or
    // at once when the window must not go on without it: it waits for the transport.
    void FinishCloseLink();
    bool IsLinkClosing() const { return m_session.IsClosing(); }

    // Reconnecting a lost link by itself (off until the operator switches it on).
    void SetAutoReconnect(bool bOn);
    bool AutoReconnect() const { return m_bAutoReconnect; }
    bool IsReconnecting() const { return m_nReconnectLink != LINK_NONE; }
    // The last address and port, the auto-reconnect choice: kept between runs unless a
    // seam (the simulated switcher) sets them for this run.
    void SetKeepSettings(bool bKeep) { m_bKeepSettings = bKeep; }
    void QueueVersionQuery();
    void FillPortCombo();
    void ShowOpenError(int linkType);

    // Switch, notifications, Help, About
    void OnSwitch();
    void OnDeviceStateMessage(intptr_t wParam, intptr_t lParam);
    void OnLinkClosed(intptr_t wParam, intptr_t lParam);
    int OnDeviceChange(unsigned int event, const DeviceBroadcast* data);
    // The device monitor on the window's event loop, from start-up until the window goes.
    void StartDeviceWatch();
    void StopDeviceWatch();
    void OnDeviceEvent();
    void OnHelp();
    void OnSysCommand(unsigned int id);
    QIcon OnQueryDragIcon() const { return m_hIcon; }

    // Command generator
    void RefreshSwitch();
    void OnCommandSelChange();
    void UpdateCommandTexts();

    // Version result
    void OnVersionResult(HandshakeVerdict verdict);
    void ShowVersionMessage(HandshakeVerdict verdict);

    // The window's message boxes. Every box goes through here.
    void ShowMessageBox(const std::string& text);
    // With the box's type: MB_OK and an MB_ICON... value (the plain form shows no icon).
    void ShowMessageBox(const std::string& text, unsigned int nType);
    // Shows one box and returns once it is closed; a box whose text is already open is not
    // shown again. 1 when the box was shown.
    int ShowBox(const std::string& caption, const std::string& text, unsigned int nType);

    // Seams for the demo and the tests, set before OnInitDialog.
    void AddExtraPort(const SerialPortEntry& entry);       // listed with the system's ports
    void SetPreferredPort(const std::string& label);       // chosen at start-up
    using PortLister = std::function<void(SerialPortList& ports)>;
    void SetPortLister(PortLister lister) { m_portLister = std::move(lister); }  // in place of the system's
    using MessageBoxSink = std::function<void(const std::string& caption, const std::string& text)>;
    void SetMessageBoxSink(MessageBoxSink sink) { m_messageBoxSink = std::move(sink); }
    // The same with the box's type; it takes precedence over the plain sink. While a sink
    // runs, its box counts as open.
    using MessageBoxTypeSink =
        std::function<void(const std::string& caption, const std::string& text, unsigned int nType)>;
    void SetMessageBoxTypeSink(MessageBoxTypeSink sink) { m_messageBoxTypeSink = std::move(sink); }
    using HelpOpener = std::function<bool(const std::string& path)>;
    void SetHelpOpener(HelpOpener opener) { m_helpOpener = std::move(opener); }

    // The control of an id (null for an unknown id).
    QWidget* GetDlgItem(int id) const;
    int SwitchState() const { return m_nSwitchState; }
    int CommandSel() const { return m_nCommandSel; }
    const std::string& HelpPathChs() const { return m_strHelpPathChs; }
    const std::string& HelpPathEn() const { return m_strHelpPathEn; }
    CCommand& Command() { return m_session.Command(); }
    CConnection& Session() { return m_session; }
    // The link type of the open or opening link (LINK_NONE when there is none).
    int LinkType() const { return m_session.ProtocolLinkType(); }
    void SetLinkType(int linkType) { m_session.Command().m_nLinkType = linkType; }


signals:
    // Emitted after the window has acted on (or dropped) a posted message.
    void messageHandled(unsigned int message);
    // Emitted after a message box was shown or captured.
    void messageBoxShown(const QString& text);
    // Emitted when a link has closed and the panel shows it.
    void linkClosed();
    // Emitted when an open the window began has ended, opened or not.
    void linkOpened();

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
    // The connect button and group frame of a link type (null where it has none), and the
    // look of the panel while that link is open or after it closed.
    CBitButton* LinkButton(int linkType) const;
    CSxGroupBox* LinkGroup(int linkType) const;
    void ShowLinkOpen(int linkType);
    void ShowLinkClosed(int linkType);
    void ApplyKeptSettings();
    void AbandonOpenLink();
    void StartReconnecting(int linkType);
    void StopReconnecting();
    // A connect button pressed while reconnecting stops the trying: true when it did.
    bool StopReconnectingByOperator();
    void OnReconnectTimer();

    CConnection m_session{this};  // the switcher's connection: protocol state and transports
    bool m_bAbandonTry = false;    // the open under way was a reconnect try that was called off
    bool m_bShuttingDown = false;  // the window is going: nothing opens any more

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
    PortLister m_portLister;
    bool m_bKeepSettings = true;
    bool m_bAutoReconnect = false;
    bool m_bClosingLostLink = false;  // the close under way follows WM_LINK_CLOSED
    int m_nReconnectLink = 0;         // the lost link being reconnected; LINK_NONE when none
    bool m_bBlinkOn = false;
    class QTimer* m_reconnectTimer = nullptr;
    class QTimer* m_blinkTimer = nullptr;
    class QSocketNotifier* m_deviceNotifier = nullptr;
    MessageBoxSink m_messageBoxSink;
    MessageBoxTypeSink m_messageBoxTypeSink;
    // The texts of the boxes open now: a device that keeps repeating a fault must not stack
    // one box on another.
    std::set<std::string> m_openBoxTexts;
    HelpOpener m_helpOpener;

    // Counts the links closed so far. A posted message carries the count at the time it
    // was posted; CloseLink has joined the worker before it counts, so everything a
    // closed link posted carries an older count than any later link's messages.
    std::atomic<unsigned int> m_nLinkGeneration{0};
};
