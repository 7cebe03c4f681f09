// What the operator typed in the network box, checked before a connect: an IPv4 address
// alone is taken as it is; anything else (a port, a host name, an IPv6 address, nothing)
// is refused with a box that says why, and never changed into some other address.
#pragma once

#include <string>

struct IpAddressInput {
    std::string strAddress;  // the address to connect to (the typed one without surrounding blanks)
    std::string strProblem;  // the box's text when refused; empty when accepted
};

// The typed text shown in a box is cut to this many characters.
constexpr std::size_t IP_INPUT_SHOWN_MAX = 40;

IpAddressInput CheckIpAddressInput(const std::string& typed, int english);
