// What a connection tells its user, typed. Every call comes from the connection's worker
// with the connection's lock held: an observer returns at once, calls nothing of the
// connection back and hands the news over to its own thread (the window's event loop, a
// tool's queue, a server's loop).
#pragma once

#include <string>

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

// How a link's own message is to be shown: as an error (with the error icon) or plain.
enum class LinkMessageKind { Plain, Error };

class CConnectionObserver {
public:
    virtual ~CConnectionObserver() = default;

    virtual void OnHandshake(HandshakeVerdict verdict) = 0;
    // The device's state became known (its first report after the version) or changed on
    // its own (a front-panel switch): read it from the connection.
    virtual void OnDeviceState() = 0;
    // The link of `linkType` failed for good and its worker has stopped trying: the user
    // closes it. `reason` is the failed step and the system's text ("receive: timed out").
    virtual void OnLinkLost(int linkType, const std::string& reason) = 0;
    // A link's own message for the operator (a port configuration step that failed, a
    // short USB report). An empty caption asks for the program's own caption.
    virtual void OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind kind) {
        (void)caption, (void)text, (void)kind;
    }
};
