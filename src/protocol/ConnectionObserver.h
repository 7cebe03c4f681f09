// What a connection tells its user, typed, and the values it hands over with it. Every
// call comes from the connection's worker with the connection's lock held: an observer
// returns at once, calls nothing of the connection back and hands the news over to its
// own thread (the window's event loop, a tool's queue, a server's loop). What it needs of
// the connection's state comes with the call, as a snapshot the worker took under the lock
// it already held: no user ever waits for that lock to read the state.
#pragma once

#include <string>

#include "protocol/LinkBuffer.h"

// The verdict of the connection sequence. Accepted: the device's version is one this
// program speaks with and the unit is a host; the state polling has begun. Every other
// verdict refuses the device: the user closes the link and says why.
enum class HandshakeVerdict {
    Accepted,
    TagMissing,      // the version block carries no "KQ-DV" tag
    VersionTooLow,   // its major version is below the range this program accepts
    VersionTooHigh,  // above it
    SlaveUnit,       // the version block names a slave unit
    SlaveState,      // a state report names a slave unit (at any time while polling)
};

// Why a link's step failed, typed; the text beside it says which step and the system's
// words ("receive: no answer in time"). A user decides on the cause, never on the text.
enum class LinkFailure {
    None,
    OpenFailed,  // the port, the device or the address could not be opened or set up
    NoAnswer,    // the device stayed silent past the link's time-outs
    Refused,     // answers came, but none the link could accept
    Broken,      // the line or the connection broke (hung up, reset, closed, a failed write or read)
    DeviceGone,  // the device could not be found again
    Other,       // a failure of the link's own machinery (a wait that failed)
};

// The connection's state as a user may see it: a copy, taken by the worker under the
// connection's lock (or while no worker runs), consistent in itself.
struct ConnectionSnapshot {
    int nLinkType = LINK_NONE;  // the protocol's link type of the open link
    int bStateKnown = 0;        // the device has reported its state on this connection
    int nRouting = ROUTING_A;   // the routing the panel shows (the device's once known)
    int nRole = 1;              // non-zero: a host unit
    int bSwitchPending = 0;     // the operator's switch is on its way to the device
    // The switches asked for on this connection so far: a snapshot whose count is below a
    // user's own number of switches was taken before its last one, and its routing is older.
    unsigned int nSwitchCount = 0;
    std::string strVersionTag;  // the version block's tag as the device sent it (raw bytes)
    // The version texts a refusal names: the device tag this program expects ("KQ-DV1")
    // and the software tag the device's major digit asks for ("KQ-SV4").
    std::string strDevVerTag;
    std::string strSwVerTag;
    // The link's last failure (None before any), kept across a close.
    LinkFailure eFailure = LinkFailure::None;
    std::string strFailure;
};

// How a link's own message is to be shown: as an error (with the error icon) or plain.
enum class LinkMessageKind { Plain, Error };

class CConnectionObserver {
public:
    virtual ~CConnectionObserver() = default;

    virtual void OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot& snapshot) = 0;
    // The device's state became known (its first report after the version) or changed on
    // its own (a front-panel switch).
    virtual void OnDeviceState(const ConnectionSnapshot& snapshot) = 0;
    // The device has taken the operator's switch (acknowledged it, or reports the routing
    // asked for): no switch is pending any more.
    virtual void OnSwitchDone(const ConnectionSnapshot& snapshot) { (void)snapshot; }
    // The link of `linkType` failed for good and its worker has stopped trying: the user
    // closes it. `text` is the failed step and the system's words ("receive: timed out").
    virtual void OnLinkLost(int linkType, LinkFailure cause, const std::string& text) = 0;
    // A link's own message for the operator (a port configuration step that failed, a
    // short USB report). An empty caption asks for the program's own caption.
    virtual void OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind kind) {
        (void)caption, (void)text, (void)kind;
    }
};
