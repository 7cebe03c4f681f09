// The words of a message the panel's controller asks a window to show, in the chosen
// language, and the box that carries them: the same for every window toolkit (the Qt window,
// the Win32 window).
#pragma once

#include <string>

#include "panel/PanelView.h"

// The box's text for `message`; empty when nothing is to be shown. A link's own words
// (PanelMessageId::LinkText) come back as they are: their caption and icon are the
// window's to apply.
std::string PanelMessageText(const PanelMessage& message, int english);

// A box's type, numbered as Windows numbers it: the OK button (the only one the window's
// boxes have) and at most one icon.
constexpr unsigned int BOX_OK = 0x00;
constexpr unsigned int BOX_ICON_ERROR = 0x10;
constexpr unsigned int BOX_ICON_WARNING = 0x30;
constexpr unsigned int BOX_ICON_INFORMATION = 0x40;
constexpr unsigned int BOX_ICON_MASK = 0xF0;

struct PanelBox {
    std::string strCaption;
    std::string strText;  // empty: no box
    unsigned int nType = BOX_OK;
};

// The box for `message`: a link's own words with their icon and caption (an empty one
// becomes `appCaption`), the window's messages plain under `appCaption`.
PanelBox PanelBoxFor(const PanelMessage& message, int english, const std::string& appCaption);
