/*
 * Gives the fuzz targets a private temporary folder for their input files and a machine in a known
 * state. The first request for a model boots it and keeps a snapshot in memory; later requests
 * load that snapshot instead of booting again. A target writes its input, runs some frames and
 * calls Fail when a rule is broken, which aborts the process.
 */
#include "fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "binload.h"
#include "cartridge.h"
#include "cassette.h"
#include "controller.h"
#include "log.h"
#include "state.h"
#include "sio.h"

namespace fuzz {
namespace {

std::string makeDir()
{
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // ends up as the folder's real name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tandivo-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        Fail("cannot create the temporary folder");
    // The converters' temporary copies go here as well.
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return pattern;
}

} // namespace

void RemoveTree(const std::string &dir)
{
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            std::string path = dir + "/" + e->d_name;
            // unlink fails on a directory, which is what leads to the recursion. A symbolic link
            // is itself unlinked, so its target is not entered.
            if (::unlink(path.c_str()) != 0)
                RemoveTree(path);
        }
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

namespace {

void removeAtExit() { RemoveTree(Dir()); }

// A 5200 BIOS that idles: JMP $F800 with RTI for the interrupts.
std::string write5200Bios()
{
    std::vector<uint8_t> bios(2048, 0xEA);
    const uint8_t loop[] = {0x4C, 0x00, 0xF8, 0x40};
    std::memcpy(bios.data(), loop, sizeof loop);
    // The 2048 bytes sit at $F800, so offset 0x7FA is $FFFA. Low byte first, NMI and IRQ point to
    // the RTI at $F803 and reset to the JMP at $F800.
    const uint8_t vectors[] = {0x03, 0xF8, 0x00, 0xF8, 0x03, 0xF8};
    std::memcpy(bios.data() + 0x7FA, vectors, sizeof vectors);
    return WriteInput("5200.rom", bios);
}

struct ModelSetup {
    MachineType type;
    int ram;
};
constexpr ModelSetup MODEL_SETUP[MODELS] = {
    {MT_XLXE, 64}, {MT_XLXE, 128}, {MT_OSB, 48}, {MT_5200, 16}, {MT_XLXE, 320}, {MT_XLXE, 1088},
};

std::vector<uint8_t> snapshots[MODELS];

} // namespace

const std::string &Dir()
{
    static const std::string dir = [] {
        std::string d = makeDir();
        return d;
    }();
    // Registered after dir is constructed, so at exit the handler runs before the string is
    // destroyed and can still use it.
    static const bool registered = std::atexit(removeAtExit) == 0;
    (void)registered;
    return dir;
}

std::string WriteInput(const std::string &name, const uint8_t *data, std::size_t size)
{
    std::string path = Dir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    // An empty input skips fwrite, as its data pointer may be null. The fclose result counts
    // because buffered bytes may only reach the disk there.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        Fail("cannot write the input file");
    return path;
}

std::string WriteInput(const std::string &name, const std::vector<uint8_t> &data)
{
    return WriteInput(name, data.data(), data.size());
}

void Machine(Model model)
{
    // Whatever the previous input left attached goes first, on both the boot and the snapshot
    // path.
    BINLOAD_Load(nullptr);
    SIO_DetachAll();
    CART_Remove();
    CASSETTE_Detach();
    Morvante_bootTape = false;
    std::vector<uint8_t> &snapshot = snapshots[model];
    if (snapshot.empty()) {
        static const std::string bios = write5200Bios();
        std::snprintf(Morvante_romPath5200, MORVANTE_PATH_MAX, "%s", bios.c_str());
        Morvante_emuOsMode = 2;
        Morvante_sioPatch = true;
        Morvante_machineType = MODEL_SETUP[model].type;
        Morvante_ramSize = MODEL_SETUP[model].ram;
        Morvante_tvSystem = TV_PAL;
        g_emuState = 0;
        if (!Morvante_BootMachine())
            Fail("the machine does not start");
        StateIo io(StateIo::Dir::Save);
        if (!STATE_SaveTo(io, true))
            Fail("the start-up state cannot be saved");
        snapshot = io.data();
    } else {
        StateIo io(StateIo::Dir::Load, snapshot);
        if (!STATE_LoadFrom(io))
            Fail("the start-up state does not load back");
    }
    // Clears a stop left by an earlier input; with EMU_STOPPED still set, RunFrames would run no
    // frames.
    g_emuState = 0;
    Log_Clear();
}

void RunFrames(int frames)
{
    // Only the last requested frame passes true, and a machine that stops early never gets to it.
    for (int f = 0; f < frames && !(g_emuState & EMU_STOPPED); f++)
        Morvante_Frame(FrameInput{}, f == frames - 1);
}

// abort skips the exit handlers, so the temporary folder and the input files in it remain after a
// failure.
void Fail(const char *what)
{
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
}

}  // namespace fuzz
