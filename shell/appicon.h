// The program's icon: the SVG shipped in the resources, drawn at any size for
// the window, and installed beside the desktop entries that name it.
#pragma once
#include <QIcon>
#include <QImage>
#include <string>

// The icon drawn at `size` x `size` pixels (the SVG's shapes).
QImage APPICON_Draw(int size);
// The window icon, at the sizes desktops ask for.
QIcon APPICON_Icon();
// Writes the SVG and PNGs of 16-256 pixels under `dataHome`/icons/hicolor
// (the user's XDG data directory), where "Icon=tandivo" finds them.
bool APPICON_Install(const std::string &dataHome);
