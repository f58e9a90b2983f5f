/*
 * Puts the emulator's global state into a known condition and gives tests the fixtures to feed it.
 * A CPU test calls BareMachine or VideoMachine, then LoadProgram, then RunUntilPc; the order
 * matters because the machine setup clears memory and resets the CPU. The headless helpers work on
 * a separate process instead and exchange data with it through files. The remaining functions
 * build or read file images, among them ones forged to a wanted checksum.
 */
#include "testsupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "memory.h"
#include "osvars.h"
#include "romident.h"
#include "sio.h"
#include "state.h"

extern char **environ;

namespace testsupport {

void BareMachine()
{
    // The previous case's machine is forgotten first: every module's state
    // comes from the same table as the cold start's.
    STATE_ResetModules();
    Morvante_machineType = MT_XLXE;
    Morvante_ramSize = 64;
    Morvante_tvSystem = TV_PAL;
    // No ROM images and nothing banked in: the memory map's record agrees
    // with the plain RAM below.
    std::memset(Morvante_osImage, 0, sizeof Morvante_osImage);
    std::memset(Morvante_basicImage, 0, sizeof Morvante_basicImage);
    MEMORY_selfTestMapped = MEMORY_cart8000Mapped = MEMORY_cartA000Mapped = false;
    MEMORY_xeBank = 0;
    ANTIC_xe_window = nullptr;
    std::memset(MEMORY_space, 0, sizeof MEMORY_space);
    // All of memory becomes RAM first and the chip range is marked afterwards; the other way round
    // the RAM call would overwrite the hardware marks.
    MEMORY_SetAttr(0x0000, 0xFFFF, MEMORY_RAM);
    MEMORY_SetAttr(0xD000, 0xD7FF, MEMORY_HARDWARE);
    ANTIC_line_cycle = 0;
    ANTIC_wsync_halt = false;
    ANTIC_wsync_delay = 0;
    ANTIC_scanline = 0;
    CPU_regA = CPU_regX = CPU_regY = 0;
    CPU_Reset();
}

void BuildVideoTables()
{
    ANTIC_UseDefaultFrame();
    // The cycle maps never change: build them once per test program.
    static bool mapsBuilt = false;
    // ANTIC_Setup runs once per process, whereas GTIA_Setup below runs on every call.
    if (!mapsBuilt) {
        char name[] = "test";
        char *argv[] = {name, nullptr};
        ANTIC_Setup(1, argv);
        mapsBuilt = true;
    }
    GTIA_Setup();
}

void VideoMachine()
{
    BareMachine();
    BuildVideoTables();
    // ANTIC needs its own reset because its setup is skipped after the first call; GTIA is reset
    // by the GTIA_Setup call in BuildVideoTables.
    ANTIC_ColdReset();
    CPU_ybreak = 0xFFFF;
}

void LoadProgram(const unsigned char *data, unsigned long size, uint16_t address)
{
    // The sum is wider than 16 bits, so a program running past the top is cut instead of wrapping
    // to zero: 32 bytes at $FFF0 store only 16, and the vector below then replaces those at $FFFC
    // and $FFFD.
    for (unsigned long i = 0; i < size && address + i < 0x10000; i++)
        MEMORY_space[address + i] = data[i];
    MEMORY_space[0xFFFC] = address & 0xFF;
    MEMORY_space[0xFFFD] = address >> 8;
    // Set directly, since the CPU reset in BareMachine has already happened and the new vector
    // alone would not move the PC.
    CPU_regPC = address;
}

bool RunUntilPc(uint16_t address, long maxCycles)
{
    long used = 0;
    while (used < maxCycles) {
        if (CPU_regPC == address)
            return true;
        int before = ANTIC_line_cycle;
        // The CPU is asked for one more cycle at a time, so the PC is compared as often as
        // possible and the target is not run past unnoticed.
        CPU_RunToCycle(ANTIC_line_cycle + 1);
        used += ANTIC_line_cycle - before;
        // Subtracting keeps the overshoot: ending 3 cycles past the line's end continues at cycle
        // 3 of the next one.
        if (ANTIC_line_cycle >= ANTIC_LINE_CYCLES)
            ANTIC_line_cycle -= ANTIC_LINE_CYCLES;
        if (ANTIC_line_cycle == before && !ANTIC_wsync_halt)
            used++;   // never spin without progress
        // No frame loop runs here to release a CPU halted by WSYNC, so the halt ends at once at
        // the start of a line. The cycles skipped that way are not added to used.
        if (ANTIC_wsync_halt) {
            ANTIC_wsync_halt = false;
            ANTIC_line_cycle = 0;
        }
    }
    // The last step may reach the address just as the budget runs out, after the loop's own check.
    return CPU_regPC == address;
}

static std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Executable(const unsigned char *code, unsigned long size)
{
    // The header names the last byte, not the one after it: 0x100 bytes give $20FF, stored low
    // byte first.
    uint16_t end = static_cast<uint16_t>(0x2000 + size - 1);
    const uint8_t header[] = {0xFF, 0xFF, 0x00, 0x20, uint8_t(end), uint8_t(end >> 8)};
    // A second segment fills $02E0-$02E1 with $2000, the address the loader starts the program
    // from.
    const uint8_t runAddress[] = {0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20};
    std::vector<uint8_t> x(sizeof header + size + sizeof runAddress);
    std::copy(header, header + sizeof header, x.begin());
    std::copy(code, code + size, x.begin() + sizeof header);
    std::copy(runAddress, runAddress + sizeof runAddress, x.end() - sizeof runAddress);
    return x;
}

pid_t StartHeadless(const std::vector<std::string> &args, const std::string &outPath,
                    const std::string &errPath)
{
    std::vector<char *> argv;
    std::string exe = TANDIVO_HEADLESS;
    argv.push_back(exe.data());
    // argv needs writable strings, so the arguments are copied. The vector is complete before
    // pointers into it are taken; growing it afterwards would invalidate them.
    std::vector<std::string> copies(args);
    for (auto &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so the runner cannot wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int WaitHeadless(pid_t pid)
{
    int status = -1;
    // A failed start passes -1 here, which waitpid would take as a request for any child. A child
    // ended by a signal also gives -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

int RunHeadless(const std::vector<std::string> &args, std::string *out, std::string *err)
{
    std::string dir = TempDir();
    std::string outPath = dir + "/out", errPath = dir + "/err";
    // The output files are read only after the process has ended, when they are complete.
    int status = WaitHeadless(StartHeadless(args, outPath, errPath));
    if (out)
        *out = slurp(outPath);
    if (err)
        *err = slurp(errPath);
    // rmdir removes only empty directories, so both files go first.
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    rmdir(dir.c_str());
    return status;
}

std::string TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tandivo-test-XXXXXX";
    // mkdtemp replaces the X characters in place and therefore needs a writable, terminated
    // buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    char *made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string("/tmp");
}

std::string WriteFile(const std::string &dir, const std::string &name, const std::vector<uint8_t> &data)
{
    std::string path = dir + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    // The path is returned even when the write failed; a caller that must know reads the file
    // back, as StartFrameWorkload does.
    return path;
}

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Gunzip(const std::string &path)
{
    std::vector<uint8_t> out;
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz)
        return out;
    uint8_t chunk[65536];
    int n;
    // gzread gives 0 at the end and -1 on an error; both end the loop, and what was read so far is
    // kept.
    while ((n = gzread(gz, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    gzclose(gz);
    return out;
}

void GzipTo(const std::string &path, const std::vector<uint8_t> &data)
{
    gzFile gz = gzopen(path.c_str(), "wb");
    if (!gz)
        return;
    if (!data.empty())
        gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
    gzclose(gz);
}

std::string Write5200Bios(const std::string &dir)
{
    std::vector<uint8_t> bios(2048, 0xEA);
    const uint8_t loop[] = {0x4C, 0x00, 0xF8, 0x40};   // JMP $F800; RTI
    std::copy(loop, loop + sizeof loop, bios.begin());
    // The 2048 bytes occupy $F800-$FFFF, so offset 0x7FA is $FFFA: NMI goes to the RTI at $F803,
    // reset to the loop at $F800, IRQ to the RTI again.
    const uint8_t vectors[] = {0x03, 0xF8, 0x00, 0xF8, 0x03, 0xF8};
    std::copy(vectors, vectors + sizeof vectors, bios.begin() + 0x7FA);
    return WriteFile(dir, "5200.rom", bios);
}

namespace {
uint32_t crcTableEntry(uint32_t n)
{
    for (int k = 0; k < 8; k++)
        n = n & 1 ? 0xEDB88320u ^ (n >> 1) : n >> 1;
    return n;
}
}

// Four bytes that take the CRC register from any value to `target`: the
// register after them depends only on the four table entries they select,
// and the top bytes of the entries are all different.
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> data, uint32_t target, const std::vector<uint8_t> &tail)
{
    uint32_t table[256];
    int byTopByte[256];
    for (uint32_t n = 0; n < 256; n++) {
        table[n] = crcTableEntry(n);
        // Inverse lookup: entry 1 is 0x77073096, so byTopByte[0x77] is 1.
        byTopByte[table[n] >> 24] = static_cast<int>(n);
    }
    // The register the tail must start from: each step backwards finds the
    // entry its byte selected by the top byte.
    for (auto b = tail.rbegin(); b != tail.rend(); ++b) {
        const uint32_t n = static_cast<uint32_t>(byTopByte[target >> 24]);
        // A forward step is table[n] ^ (crc >> 8) with n = (crc ^ b) & 0xFF. Removing the entry
        // and shifting left restores the upper 24 bits of the old register, and n ^ b is its low
        // byte.
        target = ((target ^ table[n]) << 8) | (n ^ *b);
    }
    int index[4];
    uint32_t rest = target;
    for (int k = 3; k >= 0; k--) {
        index[k] = byTopByte[rest >> 24];
        // The low byte is unknown here and left zero. That does no harm, since four rounds use
        // only the four bytes of target that are known.
        rest = (rest ^ table[index[k]]) << 8;
    }
    // ROM_Checksum's result is carried on as the running register, so target has to be in that
    // same form.
    uint32_t crc = ROM_Checksum(data.data(), data.size());
    for (int k = 0; k < 4; k++) {
        // The byte is chosen so that it selects the planned entry: register low byte 0x34 and
        // index 0x12 give 0x26, and 0x34 ^ 0x26 is 0x12.
        uint8_t b = static_cast<uint8_t>((crc ^ static_cast<uint32_t>(index[k])) & 0xFF);
        data.push_back(b);
        crc = table[index[k]] ^ (crc >> 8);
    }
    // The register now holds the rewound value, and the tail's bytes carry it forward to the
    // target the caller asked for.
    data.insert(data.end(), tail.begin(), tail.end());
    return data;
}

void CallPatchedSio(const SioRequest &r)
{
    using namespace osvars;
    // The control block must be complete before SIO_PatchEntry runs. Words are stored low byte
    // first: address $0400 puts $00 in DBUFLO and $04 in DBUFHI.
    MEMORY_space[DDEVIC] = r.device;
    MEMORY_space[DUNIT] = r.unit;
    MEMORY_space[DCOMND] = r.command;
    MEMORY_space[DBUFLO] = uint8_t(r.address);
    MEMORY_space[DBUFHI] = uint8_t(r.address >> 8);
    MEMORY_space[DBYTLO] = uint8_t(r.length);
    MEMORY_space[DBYTHI] = uint8_t(r.length >> 8);
    MEMORY_space[DAUX1] = uint8_t(r.aux);
    MEMORY_space[DAUX2] = uint8_t(r.aux >> 8);
    MEMORY_space[CRITIC] = 1;
    CPU_regPC = SIOV + 2;
    SIO_PatchEntry();
}

}  // namespace testsupport
