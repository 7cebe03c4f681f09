// Runs the main window for the options given: language, simulator, scripted pictures.
#pragma once

#include "app/PanelOptions.h"

// The window's language (1 English, 0 Chinese): the command line's choice, which is kept
// for the next start; without one the kept choice, else the desktop's (options.bEnglish).
int ResolveLanguage(const PanelOptions& options);

// Returns the program's exit code.
int RunPanel(const PanelOptions& options);
