/*
 * Finds what the emulator needs on disk: the disk images named by an M3U playlist, and the ROM
 * images in a system folder and its subfolder. ROMs are recognised by size and content, not by
 * file name, and each kind keeps the first match.
 */
#include "content.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include <dirent.h>
#include <sys/stat.h>

#include "log.h"

namespace {

// The image size of each kind: OS-A and OS-B 10 KB, XL/XE 16 KB, the 5200
// BIOS 2 KB and BASIC 8 KB.
constexpr long ROM_SIZES[ROM_KINDS] = {10240, 10240, 16384, 2048, 8192};

// Keeps the final slash so a name can be appended directly: "/a/b.m3u" gives "/a/", and a bare
// name gives an empty string.
std::string folderOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void scanFolder(const std::string &folder, LrRoms &roms)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent *e = ::readdir(dir))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    ::closedir(dir);
    // The same choice whatever order the file system lists them in.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string path = folder + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        for (int k = 0; k < ROM_KINDS; k++) {
            // The size test spares reading files that cannot match. It does not tell the first two
            // kinds apart, both 10240 bytes, so ROM_Identify decides.
            if (!roms.path[k].empty() || st.st_size != ROM_SIZES[k])
                continue;
            if (ROM_Identify(path.c_str(), static_cast<RomKind>(k)))
                roms.path[k] = path;
        }
    }
}

} // namespace

bool LRCONTENT_IsM3u(const std::string &path)
{
    // Without this test the subtraction below would wrap around and substr would throw.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".m3u";
}

bool LRCONTENT_ReadM3u(const std::string &path, std::vector<std::string> &images)
{
    images.clear();
    std::ifstream in(path);
    if (!in) {
        Log_Print("Cannot read the playlist %s", path.c_str());
        return false;
    }
    const std::string base = folderOf(path);
    std::string line;
    while (std::getline(in, line)) {
        // Removes the carriage return that a playlist with Windows line ends leaves after getline.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        line = line.substr(start);
        images.push_back(line[0] == '/' ? line : base + line);
    }
    if (images.empty()) {
        Log_Print("The playlist %s lists no images", path.c_str());
        return false;
    }
    return true;
}

LrRoms LRCONTENT_FindRoms(const std::string &folder)
{
    LrRoms roms;
    if (folder.empty())
        return roms;
    scanFolder(folder, roms);
    // Scanned second, so it only fills the kinds that the main folder lacks.
    scanFolder(folder + "/tandivo", roms);
    return roms;
}

std::string LRCONTENT_BaseName(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
