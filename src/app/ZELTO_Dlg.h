// The application: the registration switches, the protocol reset, the main window's
// modal run and the exit step.
#pragma once

#include <string>

class QApplication;

// The position after the first character of `text` that is one of `chars`; null when
// there is none.
const char* FindSwitch(const char* text, const char* chars);

class CZELTO_DlgApp {
public:
    CZELTO_DlgApp(int& argc, char** argv);

    // Runs the program: returns FALSE (0) in every case, once the window has closed or
    // at once when a registration switch ends the program.
    int InitInstance();
    int ExitInstance();
    // The registration switches: 0 (FALSE) when the program must end without a window.
    int InitComServer();

    int m_bComServerInited = 0;

private:
    int m_nExitCode = 0;
    int& m_argc;
    char** m_argv;
    std::string m_strCommandLine;
};
