#include "panel/PanelController.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "links/UsbPort.h"
#include "platform/LinkTiming.h"
#include "platform/SerialDevice.h"
#include "platform/Socket.h"

namespace {

// The button and frame of a link type: its kind's.
bool LinkOf(int linkType, LinkKind& link) {
    const LinkKindRow* row = LinkKindOfType(linkType);
    if (row) link = row->eKind;
    return row != nullptr;
}

int LinkTypeOf(LinkKind kind) { return RowOf(kind).nLinkType; }

}  // namespace

CPanelController::CPanelController(CPanelView& view, CPanelSettingsStore* store)
    : m_view(view), m_pStore(store) {}

CPanelController::~CPanelController() {
    Shutdown();
}

// --- Connect buttons ---

void CPanelController::OnSerialConnect(const std::string& portText) {
    if (StopReconnectingByOperator()) return;
    m_strPort = portText;
    if (LinkType() != LINK_NONE) {
        CloseLink();
        return;
    }
    m_strSerialPath = m_strPort.empty() ? std::string() : SerialPortPath(m_strPort);
    // An empty port box names no port to open: reported like any port that cannot be opened.
    ConnectLink(LinkTypeOf(LinkKind::Serial), !m_strPort.empty());
}

void CPanelController::OnUsbConnect() {
    if (StopReconnectingByOperator()) return;
    if (LinkType() != LINK_NONE) {
        CloseLink();
        return;
    }
    ConnectLink(LinkTypeOf(LinkKind::Usb), true);
}

void CPanelController::OnNetConnect(const std::string& ipAddress) {
    if (StopReconnectingByOperator()) return;
    if (LinkType() != LINK_NONE) {
        CloseLink();
        return;
    }
    // An IPv4 address alone, blanks around it aside; anything else (a port, a host name,
    // nothing) is refused as typed and never changed into some other address.
    const std::size_t first = ipAddress.find_first_not_of(" \t\r\n");
    const std::string address =
        first == std::string::npos
            ? std::string()
            : ipAddress.substr(first, ipAddress.find_last_not_of(" \t\r\n") - first + 1);
    uint32_t parsed = 0;
    if (!SocketParseIpv4(address, &parsed)) {
        PanelMessage message;
        message.eId = PanelMessageId::AddressRefused;
        message.strText = ipAddress;
        ShowMessage(message);
        return;
    }
    m_strIpAddress = address;
    ConnectLink(LinkTypeOf(LinkKind::Tcp), true);
}

// Opens the transport in the background (FinishOpenLink goes on from there), or reports
// the link that cannot be opened.
void CPanelController::ConnectLink(int linkType, bool bCanOpen) {
    if (m_bShuttingDown) return;
    if (bCanOpen && OpenLink(linkType)) return;
    ShowOpenError(linkType);
}

// Opening can take seconds (a connect to an address where nothing answers, the USB link's
// pauses): the view stays live, shows the wait and takes no other connect. 1 when the
// open is under way.
int CPanelController::OpenLink(int linkType) {
    LinkTarget target;
    target.strSerialPath = m_strSerialPath;
    target.strIpAddress = m_strIpAddress;
    target.nNetPort = m_nNetPort;
    const int begun = m_connection.BeginOpen(linkType, target, [this] {
        // The opening thread: hand the end to the view's thread, never wait on it.
        m_view.Post([this] { FinishOpenLink(); });
    });
    if (!begun) return 0;
    EnableAll(false);
    m_view.ShowBusy(true);
    return 1;
}

void CPanelController::FinishOpenLink() {
    if (!m_connection.IsOpening()) return;
    const int linkType = m_connection.LinkType();
    const int opened = m_connection.FinishOpen();
    m_view.ShowBusy(false);
    EnableAll(true);
    // What the open's boxes said is in the open error's box when it failed.
    std::vector<PanelMessage> held;
    held.swap(m_heldOpenBoxes);
    if (m_bAbandonTry) {
        // A reconnect try called off while it opened: what opened is closed again without
        // a word, and a failure is nobody's concern.
        m_bAbandonTry = false;
        if (opened) CloseLink();
    } else if (opened) {
        m_view.ShowProgressRange(2);
        m_view.ShowProgress(0);
        StartLink(linkType);
        if (m_bKeepSettings && m_pStore) {
            if (linkType == LinkTypeOf(LinkKind::Serial)) m_pStore->Write(KEY_PORT, m_strPort);
            if (linkType == LinkTypeOf(LinkKind::Tcp)) m_pStore->Write(KEY_IP_ADDRESS, m_strIpAddress);
        }
        for (const PanelMessage& message : held) ShowMessage(message);
    } else if (IsReconnecting()) {
        // Still gone: no message, the next try follows.
        EnableOnly(m_nReconnectLink);
    } else {
        ShowOpenError(linkType);
    }
    m_view.OnOpenEnded();
    EndShutdownIfIdle();
}

void CPanelController::AbandonOpenLink() {
    if (!m_connection.IsOpening()) return;
    // A connect that waits for an answer gives up at once; whatever opened is closed next,
    // and nothing is reported.
    m_connection.CancelOpen();
    m_connection.FinishOpen();
    m_bAbandonTry = false;
    m_view.ShowBusy(false);
}

void CPanelController::StartLink(int linkType) {
    // The version query first, queued by the connection under its lock.
    m_connection.Start();
    ShowLinkOpen(linkType);
}

// The transport's close stops its worker and may pause for seconds (the network link's
// pauses): it runs off the view's thread. Until it has ended no connect button takes a
// click, and every piece of news of the closing link is dropped.
int CPanelController::CloseLink() {
    if (LinkType() == LINK_NONE || m_connection.IsClosing()) return 0;
    EnableAll(false);
    m_view.ShowBusy(true);
    m_connection.BeginClose([this] {
        // The close thread: hand the end to the view's thread, never wait on it.
        m_view.Post([this] { FinishCloseLink(); });
    });
    return 1;
}

void CPanelController::FinishCloseLink() {
    const int linkType = LinkType();
    if (!m_connection.FinishClose()) return;
    // The worker has ended: whatever it posted from now on belongs to a closed link.
    m_nLinkGeneration.fetch_add(1);
    ShowLinkClosed(linkType);
    m_view.ShowProgress(0);
    m_view.ShowBusy(false);
    // A link lost while auto-reconnect is on is tried again; any other close (the
    // operator's, a refused version, a slave unit, the window going) ends the trying.
    const bool bLost = m_bClosingLostLink;
    m_bClosingLostLink = false;
    if (bLost && m_bAutoReconnect && !m_bShuttingDown)
        StartReconnecting(linkType);
    else
        StopReconnecting();
    m_view.OnCloseEnded();
    EndShutdownIfIdle();
}

void CPanelController::Shutdown() {
    // Whoever waits here is going itself: nobody is told of the end any more.
    m_shutdownEnded = nullptr;
    m_bShuttingDown = true;
    StopReconnecting();
    AbandonOpenLink();
    CloseLink();
    FinishCloseLink();
}

void CPanelController::BeginShutdown(std::function<void()> ended) {
    m_bShuttingDown = true;
    m_shutdownEnded = std::move(ended);
    StopReconnecting();
    if (m_connection.IsOpening()) {
        // The open gives up at once; FinishOpenLink closes whatever opened, without a word.
        m_connection.CancelOpen();
        m_bAbandonTry = true;
    } else {
        CloseLink();
    }
    EndShutdownIfIdle();
}

void CPanelController::EndShutdownIfIdle() {
    if (!m_shutdownEnded || m_connection.IsOpening() || m_connection.IsClosing()) return;
    const std::function<void()> ended = std::move(m_shutdownEnded);
    m_shutdownEnded = nullptr;
    ended();
}

// --- The panel's look ---

void CPanelController::ShowLinkOpen(int linkType) {
    LinkKind own;
    if (!LinkOf(linkType, own)) return;
    m_view.ShowConnectState(own, 1);
    m_view.ShowFrame(own, true);
    for (const LinkKindRow& row : LinkKindTable())
        if (row.eKind != own) m_view.EnableConnect(row.eKind, false);
}

void CPanelController::ShowLinkClosed(int linkType) {
    LinkKind link;
    if (LinkOf(linkType, link)) {
        m_view.ShowConnectState(link, 0);
        m_view.ShowFrame(link, false);
    }
    EnableAll(true);
}

void CPanelController::EnableOnly(int linkType) {
    LinkKind own = LinkKind::Serial;
    const bool bAny = LinkOf(linkType, own);
    for (const LinkKindRow& row : LinkKindTable()) m_view.EnableConnect(row.eKind, bAny && row.eKind == own);
}

void CPanelController::EnableAll(bool bEnabled) {
    for (const LinkKindRow& row : LinkKindTable()) m_view.EnableConnect(row.eKind, bEnabled);
}

// --- Messages ---

PanelMessage CPanelController::OpenErrorMessage(int linkType) const {
    PanelMessage message;
    message.eId = PanelMessageId::OpenError;
    message.nLinkType = linkType;
    LinkKind kind = LinkKind::Tcp;
    if (LinkOf(linkType, kind) && kind == LinkKind::Serial) {
        // With no port named nothing was opened, and the link's error is an old one.
        message.bAdvice = !m_strPort.empty();
        message.strSerialPath = m_strSerialPath;
        message.nSerialErrno = m_connection.LastOpenErrno();
    } else if (kind == LinkKind::Usb) {
        message.bAdvice = true;
        message.strOpenError = m_connection.LastOpenError();
    }
    return message;
}

void CPanelController::ShowOpenError(int linkType) {
    ShowMessage(OpenErrorMessage(linkType));
}

PanelMessage CPanelController::VersionMessage(HandshakeVerdict verdict) const {
    PanelMessage message;
    message.eId = PanelMessageId::VersionRefused;
    message.eVerdict = verdict;
    // The texts of the version block the refusal answered, handed over with it.
    message.strDevTag = m_snapshot.strDevVerTag;
    message.strSwTag = m_snapshot.strSwVerTag;
    return message;
}

// --- The switch and the device ---

int CPanelController::OnSwitch() {
    const int routing = m_nRouting == ROUTING_A ? ROUTING_B : ROUTING_A;
    // The open link's worker writes the new block at its next cycle, once the device's
    // state is known; a click before that gives way to the device's routing.
    if (m_connection.RequestSwitch(routing)) ++m_nSwitches;
    m_nRouting = routing;
    return routing;
}

void CPanelController::OnDeviceRemoved(const std::string& devicePath) {
    m_connection.OnDeviceRemoved(devicePath);
}

// --- The connection's news ---

void CPanelController::PostForLink(void (CPanelController::*handler)(int), int arg,
                                   const ConnectionSnapshot* snapshot) {
    const unsigned int generation = m_nLinkGeneration.load();
    const bool bSnapshot = snapshot != nullptr;
    m_view.Post([this, handler, arg, generation, bSnapshot,
                 copy = bSnapshot ? *snapshot : ConnectionSnapshot()] {
        // News of a link closed (or closing) since it was posted must not act on the panel:
        // a late version result would queue a poll with no link open, a late link-closed
        // would close a link opened after it.
        if (generation != m_nLinkGeneration.load() || LinkType() == LINK_NONE ||
            m_connection.IsClosing())
            return;
        if (bSnapshot) TakeSnapshot(copy);
        (this->*handler)(arg);
    });
}

void CPanelController::TakeSnapshot(const ConnectionSnapshot& snapshot) {
    m_snapshot = snapshot;
    // A snapshot taken before the operator's last click carries the routing from before
    // it: the click's routing stands.
    if (snapshot.nSwitchCount == m_nSwitches) m_nRouting = snapshot.nRouting;
}

void CPanelController::OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot& snapshot) {
    PostForLink(&CPanelController::OnVersionResult, static_cast<int>(verdict), &snapshot);
}

void CPanelController::OnDeviceState(const ConnectionSnapshot& snapshot) {
    PostForLink(&CPanelController::OnDeviceStateNews, 0, &snapshot);
}

void CPanelController::OnLinkLost(int linkType, LinkFailure, const std::string&) {
    PostForLink(&CPanelController::OnLinkClosed, linkType, nullptr);
}

void CPanelController::OnLinkMessage(const std::string& caption, const std::string& text,
                                     LinkMessageKind kind) {
    PostLinkBox(caption, text,
                kind == LinkMessageKind::Error ? PanelBoxKind::Error : PanelBoxKind::Plain);
}

void CPanelController::PostLinkBox(const std::string& caption, const std::string& text,
                                   PanelBoxKind kind) {
    const unsigned int generation = m_nLinkGeneration.load();
    m_view.Post([this, caption, text, kind, generation] {
        // A box of a link closed (or closing) since it was posted tells of a link that is
        // gone. One posted while no link ran (an open that failed) is shown.
        if (generation != m_nLinkGeneration.load() || m_connection.IsClosing()) return;
        PanelMessage message;
        message.eId = PanelMessageId::LinkText;
        message.eKind = kind;
        message.strCaption = caption;
        message.strText = text;
        // A box of an open under way (a set-up step of the port that failed) waits for the
        // open's end: an open that fails says so in one box of its own.
        if (m_connection.IsOpening()) {
            m_heldOpenBoxes.push_back(message);
            return;
        }
        ShowMessage(message);
    });
}

void CPanelController::ShowMessage(const PanelMessage& message) {
    // A box runs its own event loop, in which more news arrives: a device that keeps
    // repeating a fault must not stack one box on another, so a box the same as one still
    // open is not shown again.
    for (const PanelMessage* open : m_openBoxes)
        if (*open == message) return;
    m_openBoxes.push_back(&message);
    m_view.ShowMessage(message);
    m_openBoxes.erase(std::find(m_openBoxes.begin(), m_openBoxes.end(), &message));
}

void CPanelController::OnVersionResult(int verdict) {
    const auto eVerdict = static_cast<HandshakeVerdict>(verdict);
    PanelMessage message;
    switch (eVerdict) {
        case HandshakeVerdict::Accepted:
            m_view.ShowProgress(2);
            // A lost link that came back ends the trying.
            StopReconnecting();
            return;
        case HandshakeVerdict::SlaveUnit:
            message.eId = PanelMessageId::SlaveVersion;
            break;
        case HandshakeVerdict::SlaveState:
            message.eId = PanelMessageId::SlaveRefused;
            break;
        default:
            message = VersionMessage(eVerdict);
            break;
    }
    CloseLink();
    ShowMessage(message);
}

void CPanelController::OnDeviceStateNews(int) {
    // What the news brought (TakeSnapshot): the view's thread never waits for the lock.
    if (m_snapshot.nRole != 0) {
        m_view.ShowRouting(m_nRouting);
        return;
    }
    CloseLink();
    PanelMessage message;
    message.eId = PanelMessageId::SlaveRefused;
    ShowMessage(message);
}

void CPanelController::OnLinkClosed(int) {
    m_bClosingLostLink = true;
    if (!CloseLink()) m_bClosingLostLink = false;
}

// --- Reconnecting a lost link ---

void CPanelController::SetAutoReconnect(bool bOn) {
    m_bAutoReconnect = bOn;
    if (m_bKeepSettings && m_pStore) m_pStore->Write(KEY_AUTO_RECONNECT, KeptFlagText(bOn));
    if (!bOn) StopReconnecting();
}

void CPanelController::StartReconnecting(int linkType) {
    m_nReconnectLink = linkType;
    EnableOnly(linkType);
    m_view.StartTimer(PanelTimer::Reconnect, Timing().nPanelReconnectInterval);
    m_view.StartTimer(PanelTimer::Blink, PANEL_BLINK_MS);
}

void CPanelController::StopReconnecting() {
    if (m_nReconnectLink == LINK_NONE) return;
    const int linkType = m_nReconnectLink;
    m_nReconnectLink = LINK_NONE;
    m_view.StopTimer(PanelTimer::Reconnect);
    m_view.StopTimer(PanelTimer::Blink);
    if (m_connection.IsOpening()) {
        // A try is under way: it is called off, and the panel shows no link meanwhile.
        m_bAbandonTry = true;
        LinkKind link;
        if (LinkOf(linkType, link)) {
            m_view.ShowFrame(link, false);
            m_view.ShowConnectState(link, 0);
        }
        return;
    }
    // The panel shows what is: a link that came back, or none.
    if (m_connection.IsClosing()) return;
    if (LinkType() != LINK_NONE)
        ShowLinkOpen(LinkType());
    else
        ShowLinkClosed(linkType);
}

bool CPanelController::StopReconnectingByOperator() {
    if (m_nReconnectLink == LINK_NONE) return false;
    StopReconnecting();
    // A try that is under way ends too.
    if (LinkType() != LINK_NONE) CloseLink();
    return true;
}

void CPanelController::OnTimer(PanelTimer timer) {
    if (timer == PanelTimer::Reconnect)
        OnReconnectTimer();
    else
        OnBlinkTimer();
}

void CPanelController::OnReconnectTimer() {
    // A try still opening, checking the version or closing is left to finish.
    if (m_bShuttingDown || m_nReconnectLink == LINK_NONE || LinkType() != LINK_NONE ||
        m_connection.IsClosing() || m_connection.IsOpening())
        return;
    // The same sequence as the connect button's; FinishOpenLink keeps a failed try silent.
    OpenLink(m_nReconnectLink);
}

void CPanelController::OnBlinkTimer() {
    if (m_nReconnectLink == LINK_NONE) return;
    m_bBlinkOn = !m_bBlinkOn;
    LinkKind link;
    if (LinkOf(m_nReconnectLink, link)) m_view.ShowFrame(link, m_bBlinkOn);
}

// --- Start-up ---

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool NameBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](unsigned char x, unsigned char y) {
                                            return std::tolower(x) < std::tolower(y);
                                        });
}

}  // namespace

PanelPortChoice CPanelController::StartupPorts(const SerialPortList& ports,
                                               const std::string& preferred,
                                               const std::string& kept) {
    PanelPortChoice choice;
    for (const SerialPortEntry& entry : ports)
        if (!entry.strLabel.empty()) choice.labels.push_back(entry.strLabel);
    if (choice.labels.empty()) {
        choice.labels.push_back(NULL_PORT_ITEM);
        return choice;
    }
    std::stable_sort(choice.labels.begin(), choice.labels.end(), NameBefore);
    const auto find = [&choice](const std::string& name) {
        if (name.empty()) return false;
        for (std::size_t i = 0; i < choice.labels.size(); ++i)
            if (SameName(choice.labels[i], name)) {
                choice.nChosen = i;
                return true;
            }
        return false;
    };
    if (find(kept) || find(preferred)) return choice;
    for (const SerialPortEntry& entry : ports)
        if (entry.bUsb && find(entry.strLabel)) return choice;
    return choice;
}

// --- Kept settings ---

PanelSettings CPanelController::LoadKeptSettings() {
    if (!m_bKeepSettings || !m_pStore) return {};
    PanelSettings kept = ReadPanelSettings(*m_pStore);
    uint32_t address = 0;
    if (kept.strIpAddress.empty() || !SocketParseIpv4(kept.strIpAddress, &address))
        kept.strIpAddress.clear();
    else
        m_strIpAddress = kept.strIpAddress;
    m_bAutoReconnect = kept.bAutoReconnect;
    return kept;
}
