/*
 * Recognises ROM images by their checksum and looks for them in folder trees. A file goes through
 * ROM_FileChecksum, which feeds its blocks to ROM_Checksum, and the result is compared with the
 * rows of ROM_knownImages for the wanted kind. ROM_SearchFolder runs one tree search per kind in a
 * worker thread and puts each find into that kind's path setting, while the calling thread reports
 * progress. The threads share ROM_searchCancel, which ends the search early, and a flag that tells
 * the caller the worker is done.
 */
#include "romident.h"

#include "hostutil.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atari.h"
#include "flags.h"
#include "log.h"
#include "settings.h"
#include "state.h"

// The array size is fixed in the header: a row too many does not compile, but a row too few would
// leave a zeroed entry with a null description, so change ROM_KNOWN_IMAGES along with the rows.
const RomImage ROM_knownImages[ROM_KNOWN_IMAGES] = {
    {ROM_OSA,   0x8D4C012B, "Rev.A  \t| 4/800\t| PAL"},
    {ROM_OSB,   0xC1D75E01, "Rev.B  \t| 4/800\t| PAL"},
    {ROM_OSB,   0xF17929E2, "Rev.B  \t| 4/800\t| NTSC"},
    {ROM_XLXE,  0x9BC43367, "Rev.1  \t| 600XL\t| 03/11/1983"},
    {ROM_XLXE,  0xE0632D8F, "Rev.2  \t| XL/XE\t| 05/10/1983"},
    {ROM_XLXE,  0xD60ECC08, "Rev.3  \t| 800XE\t| 03/01/1985"},
    {ROM_XLXE,  0xE150BFFD, "Rev.4  \t| XEGS \t| 05/07/1987"},
    {ROM_XLXE,  0x0F5DC92C, "Arabic \t| 65XE \t| 07/21/1987"},
    {ROM_XLXE,  0xA4E1520C, "Rev.3  \t| ARGS \t| ---"},
    {ROM_XLXE,  0x5E046405, "Rev.2.3\t| QMEG \t| ---"},
    {ROM_XLXE,  0x732B78E6, "Rev.3.2\t| QMEG \t| ---"},
    {ROM_XLXE,  0x870D3EFD, "Rev.3.8\t| QMEG \t| ---"},
    {ROM_XLXE,  0x9B3303AC, "Rev.4.2\t| QMEG \t| ---"},
    {ROM_XLXE,  0x41DDBD25, "Rev.4.3\t| QMEG \t| ---"},
    {ROM_XLXE,  0x86997F38, "---    \t| TOMS \t| ---"},
    {ROM_5200,  0xBDB72C1C, "---    \t| 5200 \t| ---"},
    {ROM_BASIC, 0xB413B21D, "Rev.A  \t| ---  \t| ---"},
    {ROM_BASIC, 0x0FDFD04C, "Rev.B  \t| ---  \t| ---"},
    {ROM_BASIC, 0x8297BE7B, "Rev.C  \t| ---  \t| ---"},
};

const char *const ROM_kindNames[ROM_KINDS] = {"OS-A", "OS-B", "XL/XE", "5200", "BASIC"};

std::atomic<bool> ROM_searchCancel{false};

namespace {

constexpr std::size_t CHECKSUM_BLOCK = 16384;
constexpr std::size_t ROM_PATH_SIZE = 260;

// Entry n is the effect of shifting the byte n through the CRC register. For n = 128 seven shifts
// bring the set bit down to 1, and the eighth step turns it into 0xEDB88320.
constexpr std::array<uint32_t, 256> CRC_TABLE = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();
static_assert(CRC_TABLE[1] == 0x77073096 && CRC_TABLE[255] == 0x2D02EF8D);


// Portable paths need no special case: "./os.rom" with the program directory "/opt/m/" becomes
// "/opt/m/./os.rom", which names the same file.
std::string insideProgramDir(const char *path)
{
    if (path[0] == '/')
        return path;
    return Settings_ProgramDir() + path;
}

bool matchesKnown(RomKind kind, uint32_t checksum)
{
    for (const RomImage &r : ROM_knownImages)
        if (r.kind == kind && r.checksum == checksum)
            return true;
    return false;
}

bool endsWithRom(const std::string &name)
{
    // The length test comes first because the pointer would otherwise start before the text of a
    // shorter name.
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".rom") == 0;
}

// The folder's entries in name order, so a search gives the same answer on
// every file system. Dot names are hidden entries and never looked at.
std::vector<std::string> listFolder(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent *e = ::readdir(dir))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool searchTree(char *destination, RomKind kind, const std::string &folder)
{
    // The list is read once and walked twice, so the files of this folder are all tried before any
    // subfolder is entered.
    std::vector<std::string> names = listFolder(folder);
    for (const std::string &name : names) {
        // The cancel flag is looked at between entries; a checksum already begun runs to its end.
        if (ROM_searchCancel)
            return false;
        if (!endsWithRom(name))
            continue;
        std::string path = folder + name;
        struct stat st;
        // Folders, devices, sockets and the like are never ROM images.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        int error;
        uint32_t checksum = ROM_FileChecksum(path.c_str(), error);
        if (error || !matchesKnown(kind, checksum))
            continue;
        // A matching file whose portable path does not fit is passed over, and the search goes on
        // to the next candidate.
        if (MakePortablePath(destination, path.c_str(), Settings_ProgramDir().c_str(), ROM_PATH_SIZE))
            return true;
    }
    for (const std::string &name : names) {
        if (ROM_searchCancel)
            return false;
        std::string path = folder + name;
        struct stat st;
        // Linked folders are not followed, so a link loop cannot trap the search.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (searchTree(destination, kind, path + "/"))
            return true;
    }
    return false;
}

} // namespace

char *ROM_KindPath(RomKind kind)
{
    switch (kind) {
    case ROM_OSA: return Morvante_romPathOSA;
    case ROM_OSB: return Morvante_romPathOSB;
    case ROM_XLXE: return Morvante_romPathXLXE;
    case ROM_5200: return Morvante_romPath5200;
    case ROM_BASIC: return Morvante_romPathBASIC;
    }
    // Reached only for a value outside the five kinds, so callers must pass a real kind before
    // using the result as a buffer.
    return nullptr;
}

int ROM_KindDontShow(RomKind kind)
{
    constexpr int BITS[ROM_KINDS] = {DONTSHOW_CRC_OSA, DONTSHOW_CRC_OSB, DONTSHOW_CRC_XLXE, DONTSHOW_CRC_5200,
                                     DONTSHOW_CRC_BASIC};
    return kind >= 0 && kind < ROM_KINDS ? BITS[kind] : 0;
}

uint32_t ROM_Checksum(const uint8_t *data, std::size_t size, uint32_t crc)
{
    // The register is returned as it stands, so the result for one block can be passed in as the
    // start for the next. That gives the same value as one call over all the data.
    for (std::size_t i = 0; i < size; i++)
        crc = CRC_TABLE[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t ROM_FileChecksum(const char *path, int &error)
{
    error = 1;
    if (!path)
        return 0;
    FILE *f = OpenRegularFile(path);
    if (!f)
        return 0;
    std::vector<uint8_t> block(CHECKSUM_BLOCK);
    uint32_t crc = 0xFFFFFFFF;
    std::size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
        crc = ROM_Checksum(block.data(), n, crc);
    // fread returns 0 at the end of the file and on a read error alike. Without this test the
    // checksum of the part read so far would pass as that of the whole file.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return 0;
    error = 0;
    return crc;
}

const char *ROM_Identify(const char *path, RomKind kind)
{
    if (!path || !*path)
        return nullptr;
    int error;
    uint32_t checksum = ROM_FileChecksum(insideProgramDir(path).c_str(), error);
    // Failure is reported as 0, and no known image has that checksum, so this one test also covers
    // files that cannot be read.
    if (checksum == 0)
        return nullptr;
    for (const RomImage &r : ROM_knownImages)
        if (r.kind == kind && r.checksum == checksum)
            return r.description;
    return nullptr;
}

bool ROM_SearchTree(char *destination, RomKind kind, const char *folder)
{
    // Paths below are built by plain joining, so the start folder must end in a slash.
    std::string start = folder && *folder ? folder : Settings_ProgramDir();
    if (start.back() != '/')
        start += '/';
    return searchTree(destination, kind, start);
}

bool ROM_SearchFolder(const char *folder, void (*progress)(int spinner), bool *found)
{
    // Clearing the flag here, before the thread exists, means that a cancel set earlier has no
    // effect, while one set from the progress callback is kept.
    ROM_searchCancel = false;
    std::string start = folder ? folder : "";
    bool kindsFound[ROM_KINDS] = {};
    std::atomic<bool> finished{false};
    bool result = false;
    // The lambda works on this function's locals by reference, so the function must not return
    // before the worker has been joined. Kinds found before a cancel keep their new paths.
    auto search = [&] {
        for (int k = 0; k < ROM_KINDS && !ROM_searchCancel; k++) {
            RomKind kind = static_cast<RomKind>(k);
            char path[ROM_PATH_SIZE];
            if (ROM_SearchTree(path, kind, start.c_str())) {
                std::snprintf(ROM_KindPath(kind), MORVANTE_PATH_MAX, "%s", path);
                kindsFound[k] = true;
                result = true;
            }
        }
        finished = true;
    };
    std::thread worker;
    // The thread constructor throws when no thread can be started; no path has been changed at
    // that point.
    try {
        worker = std::thread(search);
    } catch (...) {
        Log_Print("Cannot start the ROM search");
        return false;
    }
    // The progress is shown at once, however quickly the search ends.
    int spinner = 0;
    for (int pass = 1;; pass++) {
        if (progress) {
            // The spinner moves on every 21st pass, roughly each 210 ms: pass 21 shows 1, pass 63
            // shows 3 and pass 84 shows 0 again.
            if (pass % 21 == 0)
                spinner = (spinner + 1) % 4;
            progress(spinner);
        }
        if (finished)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The join comes before the results are read, because they are plain variables that the worker
    // writes.
    worker.join();
    if (found)
        std::copy(kindsFound, kindsFound + ROM_KINDS, found);
    return result;
}

bool ROM_ReloadForState() { return STATE_ReloadRoms(); }
