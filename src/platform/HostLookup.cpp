#include "platform/HostLookup.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Event.h"
#include "platform/Socket.h"
#include "platform/WaitSet.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

int SystemResolveIpv4(const std::string& name, std::string& dotted, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        reason = gai_strerror(rc);
        return 0;
    }
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
            dotted = text;
            break;
        }
    }
    freeaddrinfo(list);
    if (dotted.empty()) reason = "no IPv4 address";
    return dotted.empty() ? 0 : 1;
}

std::atomic<HostResolver> g_resolver{&SystemResolveIpv4};

// One lookup, shared by the caller and the thread that asks the resolver: whichever of the
// two is left last frees it, so a caller that gave up leaves nothing behind.
struct LookupJob {
    std::mutex mutex;  // guards the answer
    int nFound = 0;
    std::string strDotted;
    std::string strReason;
    CEvent done;
};

}  // namespace

HostResolver SetHostResolver(HostResolver resolver) { return g_resolver.exchange(resolver ? resolver : &SystemResolveIpv4); }

int LookUpIpv4(const std::string& name, std::string& dotted, std::string& reason, const CEvent* pCancel) {
    dotted.clear();
    reason.clear();
    // The test programs must not ask a name server anything: only the hosts file's name
    // for this machine is looked up (the connect guard then checks the address found).
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (SocketLoopbackOnly() && lower != "localhost") {
        reason = "only localhost is looked up in loopback-only mode";
        return 0;
    }
    const HostResolver resolve = g_resolver.load();
    if (!pCancel) return resolve(name, dotted, reason);

    auto job = std::make_shared<LookupJob>();
    try {
        std::thread([job, resolve, name] {
            std::string found, why;
            const int ok = resolve(name, found, why);
            {
                std::lock_guard<std::mutex> lock(job->mutex);
                job->nFound = ok;
                job->strDotted = found;
                job->strReason = why;
            }
            job->done.Set();
        }).detach();
    } catch (const std::system_error&) {
        return resolve(name, dotted, reason);  // no thread to spare: wait for the resolver here
    }
    CWaitSet waits;
    waits.Add(job->done);  // an answer that is there wins over a cancel
    waits.Add(*pCancel);
    if (waits.Wait(WAIT_INFINITE) != 0) {
        reason = "cancelled";
        return 0;
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    dotted = job->strDotted;
    reason = job->strReason;
    return job->nFound;
}
