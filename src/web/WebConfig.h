// The [web] table of mq5830d's configuration: where the page and the HTTP API listen, the
// token that a change needs, and the certificate when they speak TLS.
#pragma once

#include <string>

constexpr const char* WEB_DEFAULT_HOST = "127.0.0.1";
constexpr int WEB_DEFAULT_PORT = 8080;

struct WebConfig {
    std::string strHost = WEB_DEFAULT_HOST;  // an IPv4 or IPv6 address to bind
    int nPort = WEB_DEFAULT_PORT;
    std::string strToken;    // read from token_file; never logged; empty: none
    std::string strTlsCert;  // PEM files; both or neither
    std::string strTlsKey;
    std::string strRoot;     // the page's folder; empty: the installed one
};

// True for an address of this machine only: 127.0.0.0/8, ::1, "localhost".
bool IsLoopbackHost(const std::string& host);
