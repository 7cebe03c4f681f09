// What the panel controller asks of its window, whatever toolkit draws it. Every call
// comes on the view's own thread, except Post, which any thread may call. A view only
// shows and asks: it decides nothing about the links.
#pragma once

#include <functional>
#include <string>

#include "links/LinkKinds.h"
#include "protocol/ConnectionObserver.h"
#include "protocol/LinkBuffer.h"

// A connect button and its group frame per link kind (links/LinkKinds.h).

// The controller's timers: trying a lost link again, and the lost link's blinking frame.
enum class PanelTimer { Reconnect, Blink };

// Which message the operator is shown; the view words it in its language.
enum class PanelMessageId {
    OpenError,       // a link that cannot be opened (nLinkType, and the facts for advice)
    VersionRefused,  // a refused version or a missing tag (eVerdict, strDevTag, strSwTag)
    SlaveVersion,    // the version block names a slave unit
    SlaveRefused,    // a state report names a slave unit
    LinkText,        // a link's own words (strCaption, strText)
    AddressRefused,  // the network box holds no IPv4 address alone (strText: what was typed)
};

// How a box looks: plain, or with an icon.
enum class PanelBoxKind { Plain, Error, Warning, Information };

struct PanelMessage {
    PanelMessageId eId = PanelMessageId::LinkText;
    PanelBoxKind eKind = PanelBoxKind::Plain;

    // OpenError: the link type, and what an advice on access rests on. bAdvice is false
    // where nothing was opened (a serial connect with an empty port box).
    int nLinkType = LINK_NONE;
    bool bAdvice = false;
    std::string strSerialPath;  // the serial path tried
    int nSerialErrno = 0;       // the serial port's errno
    std::string strOpenError;   // the system's text of the failed open (the USB link's)

    // VersionRefused
    HandshakeVerdict eVerdict = HandshakeVerdict::Accepted;
    std::string strDevTag;
    std::string strSwTag;

    // LinkText: an empty caption asks for the program's own caption.
    std::string strCaption;
    std::string strText;

    bool operator==(const PanelMessage&) const = default;
};

class CPanelView {
public:
    virtual ~CPanelView() = default;

    // A connect button's state (0 idle, 1 connected), its frame (red while connected or
    // blinking on; near-black otherwise) and whether it takes a click.
    virtual void ShowConnectState(LinkKind link, int state) = 0;
    virtual void ShowFrame(LinkKind link, bool bRed) = 0;
    virtual void EnableConnect(LinkKind link, bool bEnabled) = 0;
    // Busy while an open or a close runs in the background; the calls nest.
    virtual void ShowBusy(bool bBusy) = 0;
    // The connection's progress: a range of 0..nUpper, a position.
    virtual void ShowProgressRange(int nUpper) = 0;
    virtual void ShowProgress(int nPos) = 0;
    // The device's routing (ROUTING_A / ROUTING_B): the switch's face, the command
    // generator back at its first item.
    virtual void ShowRouting(int routing) = 0;
    // A modal box with an OK button; returns once the operator has closed it.
    virtual void ShowMessage(const PanelMessage& message) = 0;

    // Runs `task` on the view's thread, later; never waits. Any thread.
    virtual void Post(std::function<void()> task) = 0;
    // A repeating timer: the view calls the controller's OnTimer(timer) every `ms` on its
    // thread until it is stopped. Starting a running timer starts it afresh.
    virtual void StartTimer(PanelTimer timer, int ms) = 0;
    virtual void StopTimer(PanelTimer timer) = 0;

    // News for whoever watches the view (its tests, a demo): an open or a close the
    // controller began has ended.
    virtual void OnOpenEnded() {}
    virtual void OnCloseEnded() {}
};
