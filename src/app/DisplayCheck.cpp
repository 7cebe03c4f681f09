/*
 * Decides whether a window can open before the toolkit starts, and covers the case where that
 * start fails anyway. The first check is made on strings alone: the requested platform is read
 * from the command line or the environment, then matched against the display variables. A variable
 * may still name a display that cannot be reached, so a message handler is installed around the
 * toolkit's start. BeginDisplayGuard and EndDisplayGuard must be called as a pair, since they
 * share one state holding the earlier handler and the messages kept back.
 */
#include "app/DisplayCheck.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// The first match on the command line wins. A "-platform" that is the last word has no value, so
// the loop ends and the environment decides.
std::string RequestedPlatform(int argc, char** argv, const char* envPlatform) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "-platform") == 0 || std::strcmp(word, "--platform") == 0) {
            if (i + 1 < argc) return argv[i + 1];
        } else if (std::strncmp(word, "-platform=", 10) == 0) {
            return word + 10;
        } else if (std::strncmp(word, "--platform=", 11) == 0) {
            return word + 11;
        }
    }
    return envPlatform ? envPlatform : "";
}

namespace {

bool IsSet(const char* value) { return value && *value; }

// One platform name, its options (after ':') aside.
bool PlatformHasDisplay(std::string name, const char* display, const char* waylandDisplay) {
    // Without a ':' find gives npos, and substr then keeps the whole name.
    name = name.substr(0, name.find(':'));
    if (name == "xcb") return IsSet(display);
    // A prefix match, so "wayland-egl" counts as well as "wayland".
    if (name.rfind("wayland", 0) == 0) return IsSet(waylandDisplay);
    return true;  // offscreen, minimal, vnc, eglfs, linuxfb, and the other systems' own
}

}  // namespace

bool DisplayAvailable(const std::string& platform, const char* display, const char* waylandDisplay) {
    if (platform.empty()) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
        return IsSet(display) || IsSet(waylandDisplay);
#else
        return true;  // the system's own window platform always has its desktop
#endif
    }
    // "wayland;xcb": the first that starts is taken.
    std::size_t start = 0;
    // For "wayland;xcb" (11 characters) the names are cut at 0 to 7 and 8 to 11; start then
    // becomes 12 and ends the loop.
    while (start <= platform.size()) {
        const std::size_t end = std::min(platform.find(';', start), platform.size());
        if (PlatformHasDisplay(platform.substr(start, end - start), display, waylandDisplay)) return true;
        start = end + 1;
    }
    return false;
}

bool DisplayAvailable(int argc, char** argv) {
    return DisplayAvailable(RequestedPlatform(argc, argv, std::getenv("QT_QPA_PLATFORM")),
                            std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

int ReportNoDisplay(const char* program) {
    std::fprintf(stderr, "%s: %s\n", program, NO_DISPLAY_MESSAGE);
    return NO_DISPLAY_EXIT_CODE;
}

namespace {

struct GuardState {
    std::mutex lock;
    QtMessageHandler previous = nullptr;
    std::string strProgram;
    std::vector<std::string> held;
};

// Built at the first call and shared by the handler and both guard functions.
GuardState& Guard() {
    static GuardState state;
    return state;
}

void GuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    GuardState& state = Guard();
    // The toolkit may log from more than one thread, and held is shared.
    std::lock_guard<std::mutex> hold(state.lock);
    if (type == QtFatalMsg) {
        // The toolkit found no display it can use (the only fatal error of its start):
        // one line of ours in place of its abort.
        std::fflush(stdout);
        // _Exit runs no exit handlers and flushes no streams, hence the flush of stdout before it.
        std::_Exit(ReportNoDisplay(state.strProgram.c_str()));
    }
    state.held.push_back(qFormatLogMessage(type, context, message).toStdString());
}

}  // namespace

void BeginDisplayGuard(const char* program) {
    GuardState& state = Guard();
    std::lock_guard<std::mutex> hold(state.lock);
    state.strProgram = program;
    state.held.clear();
    state.previous = qInstallMessageHandler(GuardHandler);
}

void EndDisplayGuard() {
    GuardState& state = Guard();
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        qInstallMessageHandler(state.previous);
        // The lines are taken out under the lock and printed after it is released.
        held.swap(state.held);
    }
    for (const std::string& line : held) std::fprintf(stderr, "%s\n", line.c_str());
}
