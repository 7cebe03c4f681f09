// Runs the main window for the options given: language, simulator, scripted pictures.
#pragma once

#include "app/PanelOptions.h"

// Returns the program's exit code.
int RunPanel(const PanelOptions& options);
