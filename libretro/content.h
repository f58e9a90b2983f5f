// What the libretro core finds on disk: the images an M3U playlist lists,
// and the ROM images of the front end's system directory.
#pragma once
#include <string>
#include <vector>

#include "romident.h"

// The entries of an M3U playlist in order, relative ones taken beside the
// playlist; comment and blank lines are skipped. False (with the reason in
// the log) when the file cannot be read or lists nothing.
bool LRCONTENT_ReadM3u(const std::string &path, std::vector<std::string> &images);

// Whether the path names a playlist (".m3u", any case).
bool LRCONTENT_IsM3u(const std::string &path);

// The known ROM images in `folder` and its "tandivo" subfolder, recognised
// by size and checksum whatever their names: one path per kind, empty when
// none was found.
struct LrRoms {
    std::string path[ROM_KINDS];
};
LrRoms LRCONTENT_FindRoms(const std::string &folder);

// The file name without its folder, for disk labels.
std::string LRCONTENT_BaseName(const std::string &path);
