// The window's own globals: the network connect's address and port, the language flag
// and the caption of the window's message boxes.
#pragma once

#include <string>


// The address and the TCP port the network connect opens: the IP box's text, and the
// device's port unless a seam (the simulated switcher) names another (0: the device's).
extern std::string g_strIpAddress;
extern int g_nNetPort;

// 0: Chinese texts and images; non-zero: English. Set only before the window starts.
extern int g_bEnglish;

// The application's display name: the caption of every message box of the window. The
// executable's name until Help is clicked, then "信息" / "Information".
extern std::string g_strAppDisplayName;
