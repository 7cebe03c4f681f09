#include "app/ZELTO_Dlg.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/AppGlobals.h"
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
    QApplication application(m_argc, m_argv);
    PanelOptions options;
    std::string error;
    if (!ParsePanelOptions(QApplication::arguments(), options, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), PanelUsage());
        m_nExitCode = 2;
        return 0;
    }
    if (options.bHelp) {
        std::fputs(PanelUsage(), stdout);
        return 0;
    }
    m_nExitCode = RunPanel(options);
    return 0;
}

int CZELTO_DlgApp::ExitInstance() {
    m_bComServerInited = 0;
    return m_nExitCode;
}
