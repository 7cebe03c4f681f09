// Name lookup for the network link: a host name into one IPv4 address, through the
// system's resolver (hosts file, DNS). It blocks for as long as the resolver takes, so it
// runs where an open may wait (a background open), never on a loop that serves others.
#pragma once

#include <string>

// Looks `name` up for IPv4 only. 1 with the first address in dotted text; 0 with the
// resolver's reason ("Name or service not known"). The socket layer must be started. In
// loopback-only mode (Socket.h) every name but "localhost" fails without a query.
int LookUpIpv4(const std::string& name, std::string& dotted, std::string& reason);
