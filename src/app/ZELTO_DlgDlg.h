// The main window: the connection panel (serial, USB, network), the switch, the command
// generator, Help and About. It is the view of the panel's controller (src/panel): it lays
// out, paints and takes input, hands every click that concerns the links to the
// controller, and shows what the controller asks it to show. The controller owns the
// connection to the switcher for the whole run.
#pragma once

#include <QDialog>
#include <QIcon>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/SettingsFile.h"
#include "app/WindowMessages.h"
#include "links/Connection.h"
#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "platform/SerialPortList.h"
#include "links/UsbPort.h"
#include "panel/PanelController.h"
#include "panel/PanelView.h"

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

class CZELTO_DlgDlg : public QDialog, public CPanelView {
    Q_OBJECT

public:
    explicit CZELTO_DlgDlg(QWidget* parent = nullptr);
    ~CZELTO_DlgDlg() override;

    // Start-up (runs once, before the window is shown).
    int OnInitDialog();

    // Seams for the simulated switcher's run, set before OnInitDialog.
    void AddExtraPort(const SerialPortEntry& entry);       // listed with the system's ports
    void SetPreferredPort(const std::string& label);       // chosen at start-up
    // The last address and port, the auto-reconnect choice: kept between runs unless a
    // seam (the simulated switcher) sets them for this run.
    void SetKeepSettings(bool bKeep) { m_panel.SetKeepSettings(bKeep); }

    // What a demo reads: the control of an id (null for an unknown id), the link type of
    // the open or opening link (LINK_NONE when there is none), whether a close runs.
    QWidget* GetDlgItem(int id) const;
    int LinkType() const { return m_panel.LinkType(); }
    bool IsLinkClosing() const { return m_panel.IsClosing(); }
    CConnection& Session() { return m_panel.Connection(); }
    // What the device reported last, as the controller keeps it.
    const ConnectionSnapshot& LastSnapshot() const { return m_panel.LastSnapshot(); }

    // Returns once the links of a closed window have closed (runs the event loop meanwhile).
    void WaitUntilShutDown();

    // What the tests put in place of the machine's (through CWindowTestPeer).
    using PortLister = std::function<void(SerialPortList& ports)>;
    using MessageBoxSink = std::function<void(const std::string& caption, const std::string& text)>;
    using MessageBoxTypeSink =
        std::function<void(const std::string& caption, const std::string& text, unsigned int nType)>;
    using HelpOpener = std::function<bool(const std::string& path)>;

signals:
    // Emitted after the window has acted on (or dropped) a posted message (0 for any).
    void messageHandled(unsigned int message);
    // Emitted after a message box was shown or captured.
    void messageBoxShown(const QString& text);
    // Emitted when a link has closed and the panel shows it.
    void linkClosed();
    // Emitted when an open the window began has ended, opened or not.
    void linkOpened();
    // Emitted once the links of a closed window have closed.
    void shutDown();

public slots:
    // Closing the window: it goes at once, and its links close behind it.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // The tests' and the benchmarks' way in (app/WindowTestPeer.h).
    friend class CWindowTestPeer;

    // As the connection's worker tells the controller its news: each is posted to the
    // window's thread and dropped there once its link has closed. WM_VERSION_RESULT
    // (wParam: the HandshakeVerdict), WM_DEVICE_STATE, WM_LINK_CLOSED (wParam: the link type).
    void PostMessage(unsigned int message, intptr_t wParam, intptr_t lParam);
    void OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind kind);
    // A box of the open link's with the box's type (MB_...); an empty caption becomes the
    // window's caption.
    void PostMessageBoxEx(const std::string& caption, const std::string& text, unsigned int nType);

    void SetupImages();
    void ApplyLanguage();

    // Connection panel: the clicks go to the controller.
    void OnSerialConnect();
    void OnUsbConnect();
    void OnNetConnect();
    void SetAutoReconnect(bool bOn) { m_panel.SetAutoReconnect(bOn); }
    void FillPortCombo();
    void ShowOpenError(int linkType);

    // Switch, notifications, Help, About
    void OnSwitch();
    int OnDeviceChange(unsigned int event, const DeviceBroadcast* data);
    // The device monitor on the window's event loop, from start-up until the window goes.
    void StartDeviceWatch();
    void StopDeviceWatch();
    void OnDeviceEvent();
    void OnHelp();
    void OnSysCommand(unsigned int id);

    // Command generator
    void RefreshSwitch();
    void OnCommandSelChange();
    void UpdateCommandTexts();

    // The message the controller would show for a refused version.
    void ShowVersionMessage(HandshakeVerdict verdict);

    // The window's message boxes. Every box goes through here.
    void ShowMessageBox(const std::string& text);
    // With the box's type: MB_OK and an MB_ICON... value (the plain form shows no icon).
    void ShowMessageBox(const std::string& text, unsigned int nType);
    // Shows one box and returns once it is closed (the controller keeps a box that is open
    // from being shown again). 1 when the box was shown.
    int ShowBox(const std::string& caption, const std::string& text, unsigned int nType);

    // CPanelView: what the controller shows, on the window's thread (WindowView.cpp).
    void ShowConnectState(LinkKind link, int state) override;
    void ShowFrame(LinkKind link, bool bRed) override;
    void EnableConnect(LinkKind link, bool bEnabled) override;
    void ShowBusy(bool bBusy) override;
    void ShowProgressRange(int nUpper) override;
    void ShowProgress(int nPos) override;
    void ShowRouting(int routing) override;
    void ShowMessage(const PanelMessage& message) override;
    void Post(std::function<void()> task) override;
    void StartTimer(PanelTimer timer, int ms) override;
    void StopTimer(PanelTimer timer) override;
    void OnOpenEnded() override { emit linkOpened(); }
    void OnCloseEnded() override { emit linkClosed(); }

    void CreateControls();
    void Register(int id, QWidget* widget);
    void SetConnectImages(int english);
    // The connect button and group frame of a link.
    CBitButton* LinkButton(LinkKind link) const;
    CSxGroupBox* LinkGroup(LinkKind link) const;
    void ApplyKeptSettings();

    CQtPanelSettingsStore m_settingsStore;  // first: the controller keeps settings in it
    CPanelController m_panel{*this, &m_settingsStore};  // the panel's decisions and the connection
    class QTimer* m_timers[2] = {nullptr, nullptr};     // by PanelTimer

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
    std::string m_strKeptPort;  // the port of the last serial connect, as kept
    int m_nSwitchState = 0;
    int m_nCommandSel = 0;
    std::string m_strHelpPathEn;
    std::string m_strHelpPathChs;
    QIcon m_hIcon;

    SerialPortList m_extraPorts;
    PortLister m_portLister;
    class QSocketNotifier* m_deviceNotifier = nullptr;
    MessageBoxSink m_messageBoxSink;
    MessageBoxTypeSink m_messageBoxTypeSink;
    HelpOpener m_helpOpener;
    bool m_bShutdownBegun = false;
    bool m_bShutDown = false;
};
