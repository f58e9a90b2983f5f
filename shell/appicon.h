// The program's icon, built in: the window's, and the files written beside
// the desktop entries.
#pragma once
#include <QIcon>

QIcon APP_Icon();
// Points the file associations at the built-in icon files.
void APP_InstallIconFiles();
