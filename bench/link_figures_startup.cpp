// The panel's start-up under a virtual display (run by scripts/with-xvfb.sh, which sets DISPLAY):
// from the launch to its first painted window, and its resident memory once started. The
// watcher is an X client of its own: it learns of the new top-level window from the root's structure events and of
// its drawing from the DAMAGE extension, and takes as "painted" the first drawing after
// which the window holds more than a plain fill. It never polls.
#include "link_figures.h"

#include <cstdio>

#if MQ5830_BENCH_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

namespace {
constexpr int PAINT_PATIENCE_MS = 30000;
constexpr int SETTLE_MS = 1000;       // after the first paint, before the memory is read
constexpr int MIN_WINDOW_SIDE = 100;  // smaller top-levels are Qt's helper windows
constexpr int PAINTED_COLOURS = 4;    // a plain fill or a border has fewer

void QuietStdio() {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
    }
}

void EndProcess(int& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// A window that went away or reaches past the screen fails a request; the watch goes on.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool Painted(Display* dpy, Window w, int width, int height) {
    XImage* image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                              ZPixmap);
    if (!image) return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < height && colours.size() < PAINTED_COLOURS; y += 7) {
        for (int x = 0; x < width && colours.size() < PAINTED_COLOURS; x += 7) colours.insert(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return colours.size() >= PAINTED_COLOURS;
}

struct StartupRun {
    double dMappedMs = -1, dPaintMs = -1;
};

// Launches the panel and watches for its first painted window.
StartupRun LaunchAndWatch(Display* dpy, int damageBase, const std::string& exe, int& panelPid, std::string& error) {
    StartupRun run;
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const FigureClock::time_point launched = FigureClock::now();
    panelPid = fork();
    if (panelPid == 0) {
        QuietStdio();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (panelPid < 0) {
        error = "cannot start the panel";
        return run;
    }
    const auto since = [&] { return std::chrono::duration<double, std::milli>(FigureClock::now() - launched).count(); };
    Window mapped = 0;
    int width = 0, height = 0;
    const FigureClock::time_point giveUp = launched + std::chrono::milliseconds(PAINT_PATIENCE_MS);
    while (run.dPaintMs < 0) {
        if (XPending(dpy) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - FigureClock::now()).count();
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) {
                error = "no painted window within 30 s";
                break;
            }
            if (waitpid(panelPid, nullptr, WNOHANG) == panelPid) {
                panelPid = 0;
                error = "the panel ended before it showed a window";
                break;
            }
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
            XDamageCreate(dpy, ev.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (ev.type == MapNotify && ev.xmap.event == root && mapped == 0) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, ev.xmap.window, &a) && a.width >= MIN_WINDOW_SIDE &&
                a.height >= MIN_WINDOW_SIDE) {
                mapped = ev.xmap.window;
                width = a.width;
                height = a.height;
                run.dMappedMs = since();
                if (Painted(dpy, mapped, width, height)) run.dPaintMs = since();
            }
        } else if (ev.type == damageBase + XDamageNotify) {
            const auto* d = reinterpret_cast<const XDamageNotifyEvent*>(&ev);
            XDamageSubtract(dpy, d->damage, None, None);
            if (mapped != 0 && d->drawable == mapped && Painted(dpy, mapped, width, height)) run.dPaintMs = since();
        }
    }
    XSelectInput(dpy, root, NoEventMask);
    return run;
}
}  // namespace

StartupFigures MeasureStartup(const std::string& panelExe, int runs, PanelProcesses& last) {
    StartupFigures figures;
    if (panelExe.empty() || access(panelExe.c_str(), X_OK) != 0) {
        figures.strError = panelExe.empty() ? std::string("the panel was not built") : std::string("no panel binary at ").append(panelExe);
        return figures;
    }
    const char* display = std::getenv("DISPLAY");
    Display* dpy = display ? XOpenDisplay(display) : nullptr;
    XSetErrorHandler(IgnoreXError);
    int damageBase = 0, damageError = 0;
    if (!dpy || !XDamageQueryExtension(dpy, &damageBase, &damageError)) {
        if (dpy) XCloseDisplay(dpy);
        figures.strError = "no X display with the DAMAGE extension";
        return figures;
    }
    // The panel starts with settings of its own, the loopback address kept in them: never
    // the user's, and never the built-in address of a real switcher.
    std::string settingsDir = "/tmp/link_figures_settings.XXXXXX";
    if (!mkdtemp(settingsDir.data()) ||
        std::system(("'" MQ5830_SEED_SETTINGS "' '" + settingsDir + "'").c_str()) != 0) {
        XCloseDisplay(dpy);
        figures.strError = "cannot make the panel's own settings";
        return figures;
    }
    setenv("XDG_CONFIG_HOME", settingsDir.c_str(), 1);
    std::vector<double> mapped, painted;
    for (int i = 0; i < runs && figures.strError.empty(); ++i) {
        EndProcess(last.nPanelPid);
        const StartupRun run = LaunchAndWatch(dpy, damageBase, panelExe, last.nPanelPid, figures.strError);
        if (run.dMappedMs >= 0) mapped.push_back(run.dMappedMs);
        if (run.dPaintMs >= 0) painted.push_back(run.dPaintMs);
    }
    XCloseDisplay(dpy);
    figures.mappedMs = SpreadOf(mapped);
    figures.firstPaintMs = SpreadOf(painted);
    if (figures.strError.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SETTLE_MS));
        figures.nRssKb = ResidentKb(last.nPanelPid);
    } else {
        EndPanel(last);
    }
    return figures;
}

void EndPanel(PanelProcesses& processes) { EndProcess(processes.nPanelPid); }

#else

StartupFigures MeasureStartup(const std::string&, int, PanelProcesses&) {
    StartupFigures figures;
    figures.strError = "built without X11 and XDamage";
    return figures;
}

void EndPanel(PanelProcesses&) {}

#endif

std::string FormatStartupLine(const StartupFigures& f) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "STARTUP runs=%zu mapped=%.3f,%.3f,%.3f,%.3f paint=%.3f,%.3f,%.3f,%.3f rss=%ld error=%s", f.firstPaintMs.n,
                  f.mappedMs.dMedian, f.mappedMs.dP95, f.mappedMs.dMin, f.mappedMs.dMax, f.firstPaintMs.dMedian,
                  f.firstPaintMs.dP95, f.firstPaintMs.dMin, f.firstPaintMs.dMax, f.nRssKb,
                  f.strError.empty() ? "-" : f.strError.c_str());
    return line;
}

bool ParseStartupLine(const std::string& line, StartupFigures& f) {
    Spread& m = f.mappedMs;
    Spread& p = f.firstPaintMs;
    const int n = std::sscanf(line.c_str(), "STARTUP runs=%zu mapped=%lf,%lf,%lf,%lf paint=%lf,%lf,%lf,%lf rss=%ld", &p.n,
                              &m.dMedian, &m.dP95, &m.dMin, &m.dMax, &p.dMedian, &p.dP95, &p.dMin, &p.dMax, &f.nRssKb);
    if (n != 10) return false;
    m.n = p.n;
    f.strError = ErrorField(line);
    return true;
}
