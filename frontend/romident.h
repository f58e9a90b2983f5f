// ROM images: identification by checksum against the known images, the search
// of a folder tree for them, and re-reading them after a state load.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// The first four equal the MachineType that uses the image.
enum RomKind { ROM_OSA = 0, ROM_OSB = 1, ROM_XLXE = 2, ROM_5200 = 3, ROM_BASIC = 4 };
constexpr int ROM_KINDS = 5;

struct RomImage {
    RomKind kind;
    uint32_t checksum;         // as ROM_FileChecksum gives it
    const char *description;   // revision \t| model \t| date or TV system
};
constexpr int ROM_KNOWN_IMAGES = 19;
extern const RomImage ROM_knownImages[ROM_KNOWN_IMAGES];

// "OS-A", "OS-B", "XL/XE", "5200", "BASIC".
extern const char *const ROM_kindNames[ROM_KINDS];
// The setting each kind's path lives in ("fileRomOSA" ... "fileRomBASIC").
char *ROM_KindPath(RomKind kind);
// The kind's don't-show bit for the unknown-image warning (DONTSHOW_CRC_*).
int ROM_KindDontShow(RomKind kind);

// The CRC-32 register (reflected $EDB88320) run over `data`, starting from
// `crc`, without the final inversion.
uint32_t ROM_Checksum(const uint8_t *data, std::size_t size, uint32_t crc = 0xFFFFFFFF);
// The checksum of a whole file, read in 16 KB blocks: the complement of the
// usual CRC-32, so an empty file gives $FFFFFFFF. 0 with error = 1 when the
// file cannot be read.
uint32_t ROM_FileChecksum(const char *path, int &error);
// The description of the first known image of that kind with the file's
// checksum, or null. A relative path is taken inside the program directory.
const char *ROM_Identify(const char *path, RomKind kind);

// Set to stop a running search; the search clears it when it starts.
extern std::atomic<bool> ROM_searchCancel;
// Searches the tree below `folder` (the program directory when null) for a
// known image of `kind`: the ".rom" files of a folder first, then its
// subfolders, depth first; hidden entries and dot-folders are skipped. The
// find goes to `destination` (260 characters) as a portable path.
bool ROM_SearchTree(char *destination, RomKind kind, const char *folder);
// All five kinds, in a thread of their own, into their path settings; the
// caller keeps a copy of the paths if it may want them back. `progress` is
// called about every 10 ms with the spinner position 0-3 while the search
// runs; `found` (optional) gets which kinds were found. True when any was.
bool ROM_SearchFolder(const char *folder, void (*progress)(int spinner) = nullptr, bool *found = nullptr);

// After a state load: BASIC (8192 bytes) and the XL/XE OS (16384 bytes) again
// from their paths into the machine's ROM buffers; true when both were read.
bool ROM_ReloadForState();
