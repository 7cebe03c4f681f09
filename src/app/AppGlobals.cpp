/*
 * Gives the window's shared globals the values they start with.
 */
#include "app/AppGlobals.h"

int g_bEnglish = 0;
std::string g_strAppDisplayName = "mq5830-panel";
std::string g_strIpAddress = "10.10.100.254";
int g_nNetPort = 0;
