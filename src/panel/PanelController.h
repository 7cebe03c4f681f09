// The panel's decisions, without any window toolkit: which link opens and closes and
// when, the busy states, the open and the close off the view's thread, reconnecting a
// lost link, the switch, the answer to the version check, which message the operator
// sees and which settings are kept. It owns the switcher's connection and is its
// observer; it talks to its window through CPanelView (PanelView.h).
//
// Threads: every public call except the observer's comes on the view's thread. What the
// connection tells on its worker's thread, and the end of a background open or close, is
// posted to the view's thread; news of a link closed since it was posted is dropped there
// (the link generation).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "links/Connection.h"
#include "platform/SerialPortList.h"
#include "protocol/DeviceProfile.h"
#include "panel/PanelSettings.h"
#include "panel/PanelView.h"

// The port box's only item when the machine has no serial port.
constexpr const char* NULL_PORT_ITEM = "NULL";

// What the port box shows at start-up: its items in the box's order, and the one chosen.
struct PanelPortChoice {
    std::vector<std::string> labels;
    std::size_t nChosen = 0;
};

class CPanelController : public CConnectionObserver {
public:
    // `store` may be null: nothing is kept then.
    CPanelController(CPanelView& view, CPanelSettingsStore* store);
    ~CPanelController() override;  // Shutdown
    CPanelController(const CPanelController&) = delete;
    CPanelController& operator=(const CPanelController&) = delete;

    // --- The operator's input ---
    // A connect button: connects when no link is open, disconnects otherwise; while a
    // lost link is being tried again, a press of its button stops the trying.
    // `portText` is what the port box shows (a listed port, a bare name, a whole path).
    void OnSerialConnect(const std::string& portText);
    void OnUsbConnect();
    // `ipAddress` is the IP box's text.
    void OnNetConnect(const std::string& ipAddress);
    // Flips the routing the operator wants and returns it (the face to show at once); the
    // open link writes it once the device's state is known.
    int OnSwitch();
    void SetAutoReconnect(bool bOn);
    // The system says a device went away (its device path).
    void OnDeviceRemoved(const std::string& devicePath);
    // A timer of the view's (StartTimer) went off.
    void OnTimer(PanelTimer timer);
    // The window is going: reconnecting stops, an open under way gives up at once, an
    // open link is closed and the close waited for. Nothing opens afterwards.
    void Shutdown();
    // The same without waiting, for a window that goes at once: an open link's close (the
    // network link's pauses) runs on in the background, and `ended` runs on the view's
    // thread once no open and no close remain (at once when none runs).
    void BeginShutdown(std::function<void()> ended);

    // --- Start-up and seams ---
    // Reads the kept settings (when kept): takes the auto-reconnect choice and returns
    // what the view shows; an address that is not dotted IPv4 comes back empty.
    PanelSettings LoadKeptSettings();
    // The port box at start-up, from the listed ports: their labels sorted as a sorted box
    // sorts them (case aside), NULL_PORT_ITEM alone when there is none. Chosen, each found
    // by its whole name (ttyUSB1 is not ttyUSB12), any case: the kept port, else
    // `preferred`, else the first USB port in list order, else the first item.
    static PanelPortChoice StartupPorts(const SerialPortList& ports, const std::string& preferred,
                                        const std::string& kept);
    // Off: nothing is read or written (the simulated switcher's run).
    void SetKeepSettings(bool bKeep) { m_bKeepSettings = bKeep; }
    // The address the network link connects to until the next network connect names one
    // (a reconnect tries it again).
    void SetIpAddress(const std::string& address) { m_strIpAddress = address; }
    // The TCP port the network link connects to; 0 the device's.
    void SetNetPort(int port) { m_nNetPort = port; }

    // --- What the view may read ---
    bool AutoReconnect() const { return m_bAutoReconnect; }
    bool IsReconnecting() const { return m_nReconnectLink != LINK_NONE; }
    bool IsOpening() const { return m_connection.IsOpening(); }
    bool IsClosing() const { return m_connection.IsClosing(); }
    // The link type of the open or opening link (LINK_NONE when there is none).
    int LinkType() const { return m_connection.LinkType(); }
    // The routing the panel shows: the operator's last click, or the device's routing as
    // the last news of the open link told it.
    int Routing() const { return m_nRouting; }
    // The last snapshot the connection handed over with news that reached the panel.
    const ConnectionSnapshot& LastSnapshot() const { return m_snapshot; }
    // The serial path the last serial connect opened (empty for an empty port box).
    const std::string& SerialPath() const { return m_strSerialPath; }
    const std::string& IpAddress() const { return m_strIpAddress; }
    CConnection& Connection() { return m_connection; }

    // Closes the open link off the view's thread (FinishCloseLink ends it); 1 when a
    // close began.
    int CloseLink();
    // Ends a close that CloseLink began: posted once the transport has closed, or called
    // where the caller must not go on without it (it waits for the transport).
    void FinishCloseLink();
    // The messages as the controller would show them now.
    PanelMessage OpenErrorMessage(int linkType) const;
    PanelMessage VersionMessage(HandshakeVerdict verdict) const;
    // Shows a box unless the same box is open now (each view's box is modal: this returns
    // once it is closed).
    void ShowMessage(const PanelMessage& message);
    // A box of the open link's: dropped on arrival once that link has closed.
    void PostLinkBox(const std::string& caption, const std::string& text, PanelBoxKind kind);

    // --- CConnectionObserver: the worker's thread; each is posted to the view's ---
    void OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot& snapshot) override;
    void OnDeviceState(const ConnectionSnapshot& snapshot) override;
    void OnLinkLost(int linkType, LinkFailure cause, const std::string& text) override;
    void OnLinkMessage(const std::string& caption, const std::string& text,
                       LinkMessageKind kind) override;

private:
    // Posts `handler(arg)` to the view's thread tagged with the link generation now: it runs
    // only while that link is still the open one and not closing, and then takes the
    // snapshot that came with the news (when one came) as the panel's.
    void PostForLink(void (CPanelController::*handler)(int), int arg, const ConnectionSnapshot* snapshot);
    void TakeSnapshot(const ConnectionSnapshot& snapshot);
    void ConnectLink(int linkType, bool bCanOpen);
    int OpenLink(int linkType);
    void FinishOpenLink();
    void AbandonOpenLink();
    void StartLink(int linkType);
    void ShowLinkOpen(int linkType);
    void ShowLinkClosed(int linkType);
    void EnableOnly(int linkType);
    void EnableAll(bool bEnabled);
    void ShowOpenError(int linkType);
    void StartReconnecting(int linkType);
    void StopReconnecting();
    bool StopReconnectingByOperator();
    void OnReconnectTimer();
    void OnBlinkTimer();
    // The posted news, on the view's thread.
    void OnVersionResult(int verdict);
    void OnDeviceStateNews(int);
    void OnLinkClosed(int linkType);
    // Runs the shutdown's `ended` once nothing opens or closes any more.
    void EndShutdownIfIdle();

    CPanelView& m_view;
    CPanelSettingsStore* m_pStore;
    CConnection m_connection{this};

    std::string m_strPort;        // the port box's text at the last serial click
    std::string m_strSerialPath;  // the path it names
    std::string m_strIpAddress = DEVICE_NET_ADDRESS;
    int m_nNetPort = 0;

    bool m_bKeepSettings = true;
    bool m_bAutoReconnect = false;
    bool m_bClosingLostLink = false;   // the close under way follows a lost link
    bool m_bAbandonTry = false;        // the open under way was a reconnect try called off
    bool m_bShuttingDown = false;      // the window is going: nothing opens any more
    std::function<void()> m_shutdownEnded;  // BeginShutdown's, until it has run
    std::vector<const PanelMessage*> m_openBoxes;  // the boxes open now, innermost last
    std::vector<PanelMessage> m_heldOpenBoxes;     // the boxes of the open under way
    int m_nReconnectLink = LINK_NONE;  // the lost link being tried again
    bool m_bBlinkOn = false;

    // What the panel knows of the connection: the last snapshot handed over (the view's
    // thread only), the routing it shows and the switches it asked for, which tell whether
    // a snapshot's routing is older than the operator's last click.
    ConnectionSnapshot m_snapshot;
    int m_nRouting = ROUTING_A;
    unsigned int m_nSwitches = 0;

    // Counts the links closed so far. News carries the count at the time it was posted;
    // FinishCloseLink has joined the worker before it counts, so everything a closed link
    // posted carries an older count than any later link's news.
    std::atomic<unsigned int> m_nLinkGeneration{0};
};
