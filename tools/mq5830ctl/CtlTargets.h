// The link targets as the command line names them, made ready for the links: a --tcp host
// resolved to the IPv4 address the network link connects to, and a --serial path checked
// to be a serial port at all before the link tries to configure it.
#pragma once

#include <string>

struct CtlOptions;

// Resolves options.strHostName (getaddrinfo: a name, or numeric IPv4 or IPv6 text) and
// sets options.strHost to its first IPv4 address. 1 on success; 0 with the reason in
// `error` ("Name or service not known"; or that the host has only IPv6 addresses, which
// the network link cannot reach yet).
int ResolveTcpHost(CtlOptions& options, std::string& error);

// 1 when `path` may be a serial port (a character device, or nothing there: the link's
// own open reports that); 0 when it is a regular file, a directory or another kind of
// file, with "PATH is not a serial port: REASON" in `error`, REASON in the system's words.
int CheckSerialPath(const std::string& path, std::string& error);
