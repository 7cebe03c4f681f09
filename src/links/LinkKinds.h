// The kinds of link a user chooses, in one table: per kind its word, the protocol's link
// type its frames carry, its port class, how its target is read from text, the part of
// the timing record it paces by and its help line. The connection makes its transports
// from it; the tool's options, the server's configuration, the panel's buttons and the
// tests iterate it. A new kind is a row here and its port class (and, for the panel, a
// button).
//
// A kind's receive and send buffers are the protocol's pair for its link type (serial,
// USB or network), handed to its port when the port opens: a port class serves whichever
// pair its row's link type names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "links/LinkPort.h"
#include "platform/LinkTiming.h"

class CCommand;

enum class LinkKind { Serial, Usb, Tcp };

struct LinkKindRow {
    LinkKind eKind;
    const char* szWord;  // "serial", "usb", "tcp": the tool's option, the server's link key, JSON
    int nLinkType;       // the protocol's link type of its frames (LINK_COM, ...)
    std::unique_ptr<CLinkPort> (*makePort)(CCommand& command);
    // Whether its target is given as text at all (the USB switcher is found by its ids).
    bool bTakesText;
    // Reads the target from the operator's text into `target`: 1, or 0 with `error` set.
    int (*readTarget)(const std::string& text, LinkTarget& target, std::string& error);
    // Its timing: how long it waits for one answer before it counts a failure, read from
    // the one timing record (platform/LinkTiming.h), whose section of its own paces the rest.
    int (*answerWaitMs)(const LinkTiming& timing);
    const char* szHelp;    // its line in a usage text, after the option
};

// Every kind, in the order the panel shows their buttons.
const std::vector<LinkKindRow>& LinkKindTable();
const LinkKindRow& RowOf(LinkKind kind);
// The row of a word or of a protocol link type; null for none.
const LinkKindRow* FindLinkKind(const std::string& word);
const LinkKindRow* LinkKindOfType(int linkType);
// "serial", "usb", "tcp".
const char* LinkKindWord(LinkKind kind);
// The words joined for a message: "serial, usb or tcp" (with `prefix` before each word).
std::string LinkKindWords(const char* prefix = "");

// The network target "HOST", "HOST:PORT", "[V6]", "[V6]:PORT" or a bare IPv6 text ("::1",
// no port) split into its host and port; `port` keeps its value when none is given.
// 1 on success; 0 with `error` set.
int SplitHostPort(const std::string& text, std::string& host, int& port, std::string& error);
