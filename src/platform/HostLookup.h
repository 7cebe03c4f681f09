// Name lookup for the network link: a host name into one IPv4 address, through the
// system's resolver (hosts file, DNS). The resolver blocks for as long as it takes (a name
// server that does not answer: many seconds), so the lookup runs on a thread of its own
// and the caller waits for its answer or for a cancel, whichever comes first.
#pragma once

#include <string>

class CEvent;

// Looks `name` up for IPv4 only. 1 with the first address in dotted text; 0 with the
// resolver's reason ("Name or service not known"), or "cancelled" when `pCancel` (may be
// null) was set first: the resolver then finishes on its own and its answer is dropped.
// The socket layer must be started. In loopback-only mode (Socket.h) every name but
// "localhost" fails without a query.
int LookUpIpv4(const std::string& name, std::string& dotted, std::string& reason, const CEvent* pCancel = nullptr);

// What answers a lookup: the system's resolver unless a test puts a resolver of its own
// here (one that takes its time, say). Returns the one it replaces.
using HostResolver = int (*)(const std::string& name, std::string& dotted, std::string& reason);
HostResolver SetHostResolver(HostResolver resolver);
