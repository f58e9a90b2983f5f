/*
 * Turns a workload's name into a running machine. The table holds command lines with placeholders;
 * StartFrameWorkload writes the fixture files, puts their paths in place of the placeholders and
 * sends the result through the same parser and start call as a real command line. It clears the
 * previous workload first through EndFrameWorkload, so workloads can follow one another in one
 * process. The static helpers wrap assembled programs into executable, disk and cartridge images.
 */
#include "workloads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>

#include "antic.h"
#include "atari.h"
#include "binload.h"
#include "cartridge.h"
#include "sio.h"
#include "state.h"
#include "testsupport.h"

TANDIVO_ASM_FIXTURE(hash_game)
TANDIVO_ASM_FIXTURE(hash_gtia)
TANDIVO_ASM_FIXTURE(hash_maps)
TANDIVO_ASM_FIXTURE(hash_text)
TANDIVO_ASM_FIXTURE(hash_dos)
TANDIVO_ASM_FIXTURE(hash_bios5200)
TANDIVO_ASM_FIXTURE(hash_cart5200)

namespace testsupport {

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes &to, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        to.push_back(b);
}

// A flat program at $2000 as a DOS executable that runs from its start.
Bytes executable(const unsigned char *data, unsigned long size)
{
    // Both ends of the segment are inclusive, so 0x300 bytes at $2000 end at $22FF.
    const uint16_t from = 0x2000, to = static_cast<uint16_t>(from + size - 1);
    Bytes x;
    append(x, {0xFF, 0xFF, uint8_t(from), uint8_t(from >> 8), uint8_t(to), uint8_t(to >> 8)});
    x.insert(x.end(), data, data + size);
    append(x, {0xE0, 0x02, 0xE1, 0x02, uint8_t(from), uint8_t(from >> 8)});
    return x;
}

// A single-density disk whose first sectors hold the boot program.
Bytes bootDisk(const unsigned char *data, unsigned long size)
{
    // The header gives the size in units of 16 bytes: 720 sectors of 128 bytes are 92160 bytes or
    // 5760 units, 0x1680, stored as 0x80, 0x16 and a zero high part.
    constexpr unsigned bytes = 720 * 128, paragraphs = bytes / 16;
    Bytes atr;
    append(atr, {0x96, 0x02, uint8_t(paragraphs), uint8_t(paragraphs >> 8), 128, 0, uint8_t(paragraphs >> 16), 0});
    // This fills the 8 bytes written so far up to the 16-byte header and zeroes all sectors; the
    // program is then copied over the first ones and cut if it exceeds the disk.
    atr.resize(16 + bytes, 0);
    std::memcpy(atr.data() + 16, data, std::min<std::size_t>(size, bytes));
    return atr;
}

// A CART file of the given type around a raw image.
Bytes cartFile(int type, const unsigned char *data, unsigned long size)
{
    // The sum covers the raw image only, not the header. It and the type are stored high byte
    // first, and only the type's low byte is written, so types must stay below 256.
    uint32_t sum = CART_Checksum(data, size);
    Bytes c;
    append(c, {'C', 'A', 'R', 'T', 0, 0, 0, uint8_t(type), uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8),
               uint8_t(sum), 0, 0, 0, 0});
    c.insert(c.end(), data, data + size);
    return c;
}

// One table row; StartFrameWorkload looks it up by name, and the arguments keep their order on the
// command line.
struct Workload {
    std::string name;
    // Options after the program name; "@game" and the like stand for the
    // fixture files written for the run.
    std::vector<std::string> args;
};

const std::vector<Workload> &workloads()
{
    // A static local, so the iterator StartFrameWorkload holds into the table stays valid. The row
    // order is also the order of FrameWorkloadNames.
    static const std::vector<Workload> table = {
        {"ReadyScreenXl", {"-xl", "-pal", "-emuos", "-artif", "0"}},
        {"ReadyScreen800Ntsc", {"-atari", "-ntsc", "-emuos", "-artif", "0"}},
        {"DosPrompt", {"-xl", "-pal", "-emuos", "-artif", "0", "@dos"}},
        {"TextProgram", {"-xl", "-pal", "-emuos", "-artif", "0", "-run", "@text"}},
        {"HiresGame", {"-xe", "-pal", "-emuos", "-artif", "0", "-run", "@game"}},
        {"GtiaPicture", {"-xl", "-pal", "-emuos", "-artif", "0", "-run", "@gtia"}},
        {"DliDemo", {"-xl", "-pal", "-emuos", "-artif", "0", "-run", "@demo"}},
        {"Console5200", {"-5200", "-ntsc", "-artif", "0", "-5200_rom", "@bios", "-cart", "@cart"}},
        {"HiresGameArtifacting1", {"-xl", "-ntsc", "-emuos", "-artif", "1", "-run", "@game"}},
        {"HiresGameArtifacting2", {"-xl", "-ntsc", "-emuos", "-artif", "2", "-run", "@game"}},
        {"HiresGameArtifacting3", {"-xl", "-ntsc", "-emuos", "-artif", "3", "-run", "@game"}},
        {"HiresGameArtifacting4", {"-xl", "-ntsc", "-emuos", "-artif", "4", "-run", "@game"}},
        {"TextProgramArtifacting3", {"-xl", "-ntsc", "-emuos", "-artif", "3", "-run", "@text"}},
        {"MapModesMidLine", {"-xl", "-pal", "-emuos", "-artif", "0", "-run", "@maps"}},
    };
    return table;
}

}  // namespace

const std::vector<std::string> &FrameWorkloadNames()
{
    // Built from the table on the first call, so a new row shows up here without further change.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const Workload &w : workloads())
            v.push_back(w.name);
        return v;
    }();
    return names;
}

void EndFrameWorkload()
{
    BINLOAD_Load(nullptr);
    SIO_DetachAll();
    CART_Remove();
    // These settings are global and outlive a workload, so they are put back for whatever runs
    // next.
    Morvante_emuOsMode = 0;
    Morvante_basicDisabled = true;
    Morvante_sioPatch = true;
    g_emuState = 0;
    // The beam runs on through a cold start; a workload starts at the top.
    ANTIC_line_cycle = ANTIC_cycle_limit = ANTIC_scanline = 0;
    ANTIC_wsync_halt = false;
    ANTIC_wsync_delay = 0;
}

bool StartFrameWorkload(const std::string &name, const std::string &dir)
{
    // An unknown name returns before any file is written or the current machine is touched.
    auto w = std::find_if(workloads().begin(), workloads().end(), [&](const Workload &x) { return x.name == name; });
    if (w == workloads().end())
        return false;
    // All fixtures are written whichever workload runs, but only those its arguments name are
    // checked below.
    std::map<std::string, std::string> files = {
        {"@game", WriteFile(dir, "game.xex", executable(asm_hash_game, asm_hash_game_size))},
        {"@gtia", WriteFile(dir, "gtia.xex", executable(asm_hash_gtia, asm_hash_gtia_size))},
        {"@maps", WriteFile(dir, "maps.xex", executable(asm_hash_maps, asm_hash_maps_size))},
        {"@text", WriteFile(dir, "text.xex", executable(asm_hash_text, asm_hash_text_size))},
        {"@dos", WriteFile(dir, "dos.atr", bootDisk(asm_hash_dos, asm_hash_dos_size))},
        {"@bios", WriteFile(dir, "5200.rom", Bytes(asm_hash_bios5200, asm_hash_bios5200 + asm_hash_bios5200_size))},
        {"@cart", WriteFile(dir, "cart.car", cartFile(19, asm_hash_cart5200, asm_hash_cart5200_size))},
        {"@demo", std::string(TANDIVO_BINARY_DIR) + "/samples/demo.xex"},
    };
    // From here on the previous workload is gone, even if a later step returns false.
    EndFrameWorkload();
    std::vector<std::string> args = {"tandivo"};
    for (const std::string &a : w->args) {
        auto file = files.find(a);
        // Reading the file back catches both a failed write and a demo that was not built. With
        // "@game" the argument becomes the path of game.xex in dir; options such as "-run" are not
        // in the map and pass unchanged.
        if (file != files.end() && ReadFile(file->second).empty())
            return false;
        args.push_back(file != files.end() ? file->second : a);
    }
    // These pointers lead into the strings of args, which must not change until parsing is done.
    // The closing null is not part of the count passed to the parser.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A fresh machine from the default configuration, whatever ran before:
    // the beam as a power-on leaves it, too.
    STATE_ResetModules();
    ANTIC_line_cycle = 0;
    ANTIC_cycle_limit = 0;
    MachineConfig config;
    if (!Morvante_ParseCommandLine(static_cast<int>(args.size()), argv.data(), config))
        return false;
    return Morvante_Start(config);
}

}  // namespace testsupport
