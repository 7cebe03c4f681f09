// The panel's icon, drawn here for installs whose res/ folder carries no icon image.
#pragma once

#include <QString>

constexpr int ICON_SIZE = 256;

// Paints the icon (ICON_SIZE square) and saves it as PNG. 1 on success, 0 otherwise.
int RenderPanelIcon(const QString& target);
