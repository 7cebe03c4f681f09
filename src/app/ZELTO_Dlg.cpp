#include "app/ZELTO_Dlg.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/AppGlobals.h"
#include "app/DisplayCheck.h"
#include "app/PanelOptions.h"
#include "app/PanelRun.h"

const char* FindSwitch(const char* text, const char* chars) {
    for (; *text; ++text)
        for (const char* c = chars; *c; ++c)
            if (*text == *c) return text + 1;
    return nullptr;
}

CZELTO_DlgApp::CZELTO_DlgApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {
    for (int i = 0; i < argc; ++i) {
        if (i) m_strCommandLine += ' ';
        m_strCommandLine += argv[i];
    }
    // The display name is the executable's name, as the captions of the boxes show it.
    if (argc > 0 && argv[0]) {
        const char* name = std::strrchr(argv[0], '/');
        g_strAppDisplayName = name ? name + 1 : argv[0];
    }
}

int CZELTO_DlgApp::InitComServer() {
    // There are no component classes to offer and nothing to register on this platform;
    // the switches still end the program without a window.
    m_bComServerInited = 1;
    bool switchFound = false;
    for (const char* token = FindSwitch(m_strCommandLine.c_str(), "-/"); token;
         token = FindSwitch(token, "-/")) {
        if (strcasecmp(token, "UnregServer") == 0 || strcasecmp(token, "RegServer") == 0) {
            switchFound = true;
            break;
        }
    }
    if (switchFound) {
        m_bComServerInited = 0;
        return 0;
    }
    return 1;
}

int CZELTO_DlgApp::InitInstance() {
    if (!InitComServer()) return 0;

    // Help and the version need no display: they are answered before Qt starts.
    QStringList words;
    for (int i = 0; i < m_argc; ++i) words << QString::fromLocal8Bit(m_argv[i]);
    const std::string locale = DesktopLocaleName();
    PanelOptions early;
    ParsePanelOptions(words, locale, early);
    if (early.bHelp) {
        std::fputs(PanelUsage(), stdout);
        return 0;
    }
    if (early.bVersion) {
        std::printf("%s\n", PanelVersion().c_str());
        return 0;
    }

    // Without a display the toolkit would abort: say so in one line and end with status 1.
    if (!DisplayAvailable(m_argc, m_argv)) {
        m_nExitCode = ReportNoDisplay("mq5830-panel");
        return 0;
    }
    BeginDisplayGuard("mq5830-panel");
    QApplication application(m_argc, m_argv);
    EndDisplayGuard();
    // Qt has taken its own options (-platform, -style ...) off the command line by now.
    PanelOptions options;
    ParsePanelOptions(QApplication::arguments(), locale, options);
    // Whatever else follows the program's name does not keep the window from opening.
    for (const std::string& note : options.notes)
        std::fprintf(stderr, "mq5830-panel: %s\n", note.c_str());
    if (!options.notes.empty()) std::fputs("mq5830-panel: --help lists the options\n", stderr);
    m_nExitCode = RunPanel(options);
    return 0;
}

int CZELTO_DlgApp::ExitInstance() {
    m_bComServerInited = 0;
    return m_nExitCode;
}
