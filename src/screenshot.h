// Screenshots of the visible 336 x 240 picture as PCX or PNG.
#pragma once
#include <cstddef>

constexpr std::size_t SCREENSHOT_NAME_MAX = 260;

// Writes the first free "atari%03d.png" (in `directory`, or the current one when
// null) into `buffer`; when all 1000 exist, the one with 999.
void SCREENSHOT_FindFreeName(char *buffer, const char *directory = nullptr);
// 1 when written; 0 for another extension than .pcx/.png or a write failure.
int SCREENSHOT_Save(const char *path, bool interlaced);
