// The words of a message the panel's controller asks a window to show, in the chosen
// language: the same for every window toolkit.
#pragma once

#include <string>

#include "panel/PanelView.h"

// The box's text for `message`; empty when nothing is to be shown. A link's own words
// (PanelMessageId::LinkText) come back as they are: their caption and icon are the
// window's to apply.
std::string PanelMessageText(const PanelMessage& message, int english);
