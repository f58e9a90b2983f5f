// State files: round trips of every machine, the header checks, the RAM
// scheme marker, the 128 KB padding, the ROM re-read of normal XL states,
// the error report and a damaged file leaving the machine as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

#include "atari.h"
#include "cpu.h"
#include "log.h"
#include "memory.h"
#include "state.h"
#include "testsupport.h"

TANDIVO_ASM_FIXTURE(binload_prog)

namespace {

using Bytes = std::vector<uint8_t>;

bool logHas(const std::string &text) { return Log_Snapshot().find(text) != std::string::npos; }

// Everything the state file holds, as a verbose save writes it.
Bytes fingerprint()
{
    StateIo io(StateIo::Dir::Save);
    EXPECT_TRUE(STATE_SaveTo(io, true));
    return io.data();
}

class State : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        std::snprintf(Morvante_romPath5200, MORVANTE_PATH_MAX, "%s", testsupport::Write5200Bios(dir).c_str());
        Morvante_emuOsMode = 2;
        Morvante_tvSystem = TV_PAL;
        Morvante_sioPatch = true;
    }

    // A booted machine that has run a little, with RAM and extended banks
    // holding a pattern that depends on `seed`.
    void boot(MachineType type, int ram, int seed = 1)
    {
        Morvante_machineType = type;
        Morvante_ramSize = ram;
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        for (int f = 0; f < 3; f++)
            Morvante_Frame(false);
        for (int i = 0; i < 256; i++)
            MEMORY_space[0x3000 + i] = static_cast<uint8_t>(i * seed);
        for (std::size_t i = 0; i < MEMORY_extRamSize; i += 97)
            MEMORY_extRam[i] = static_cast<uint8_t>(i * seed + 1);
        CPU_regA = static_cast<uint8_t>(0x40 + seed);
        Log_Clear();
    }

    std::string path(const char *name) const { return dir + "/" + name; }

    std::string dir;
};

struct MachineCase {
    const char *name;
    MachineType type;
    int ram;
    bool verbose;
};

TEST_F(State, SaveThenLoadGivesTheSameMachine)
{
    const MachineCase cases[] = {
        {"OS-A 16 KB", MT_OSA, 16, false},    {"OS-A 48 KB", MT_OSA, 48, false},
        {"OS-B 48 KB", MT_OSB, 48, false},    {"XL 16 KB", MT_XLXE, 16, false},
        {"XL 64 KB", MT_XLXE, 64, false},     {"XL 64 KB verbose", MT_XLXE, 64, true},
        {"130XE", MT_XLXE, 128, false},       {"320 KB Rambo", MT_XLXE, 320, false},
        {"320 KB Compy Shop", MT_XLXE, 321, true}, {"576 KB", MT_XLXE, 576, false},
        {"1088 KB", MT_XLXE, 1088, false},    {"5200", MT_5200, 16, false},
    };
    for (const MachineCase &c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.type, c.ram, 3);
        // A 130XE with ANTIC looking at an extended bank while the CPU keeps main RAM.
        if (c.ram == 128) {
            for (auto [address, value] : {std::pair{0xD303, 0x30}, {0xD301, 0xFF}, {0xD303, 0x34}, {0xD301, 0xDF}})
                MEMORY_HwPutByte(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
        }
        const std::ptrdiff_t window = ANTIC_xe_window ? ANTIC_xe_window - MEMORY_extRam : -1;
        if (c.ram == 128) {
            EXPECT_EQ(window, 4 * 16384);
        }
        Bytes before = fingerprint();
        ASSERT_TRUE(STATE_Save(path("s.a8s").c_str(), c.verbose)) << Log_Snapshot();

        boot(c.type == MT_XLXE ? MT_OSB : MT_XLXE, c.type == MT_XLXE ? 48 : 128, 5);
        ASSERT_TRUE(STATE_Load(path("s.a8s").c_str())) << Log_Snapshot();
        EXPECT_EQ(Morvante_machineType, c.type);
        EXPECT_EQ(Morvante_ramSize, c.ram);
        EXPECT_EQ(Morvante_tvSystem, TV_PAL);
        EXPECT_TRUE(fingerprint() == before);
        const std::ptrdiff_t windowAfter = ANTIC_xe_window ? ANTIC_xe_window - MEMORY_extRam : -1;
        EXPECT_EQ(windowAfter, window) << "ANTIC's bank view is rebuilt inside the new extended RAM";
    }
}

TEST_F(State, A52KbAtari800LoadsAs48)
{
    boot(MT_OSB, 52);
    MEMORY_space[0xC123] = 0x5C;
    ASSERT_TRUE(STATE_Save(path("s.a8s").c_str(), false));
    boot(MT_XLXE, 64);
    ASSERT_TRUE(STATE_Load(path("s.a8s").c_str()));
    EXPECT_EQ(Morvante_machineType, MT_OSB);
    EXPECT_EQ(Morvante_ramSize, 48);
    EXPECT_EQ(MEMORY_space[0xC123], 0x5C);
}

TEST_F(State, A130XeSectionHasTheSizeOfA320KbOne)
{
    auto streamSize = [this](int ram) {
        boot(MT_XLXE, ram);
        StateIo io(StateIo::Dir::Save);
        STATE_SaveTo(io, false);
        return io.data().size();
    };
    std::size_t xe = streamSize(128);
    EXPECT_EQ(xe, streamSize(320));
    EXPECT_EQ(xe, streamSize(321));
    EXPECT_EQ(xe - streamSize(64), 17u * 16384);
}

TEST_F(State, NormalXlStatesNeedTheRomFiles)
{
    Morvante_emuOsMode = 0;
    std::string os = testsupport::WriteFile(dir, "xl.rom", Bytes(tandivo_os_xl, tandivo_os_xl + 16384));
    std::string basic = testsupport::WriteFile(dir, "basic.rom", Bytes(8192, 0xBA));
    std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", os.c_str());
    std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", basic.c_str());
    boot(MT_XLXE, 64);
    ASSERT_TRUE(STATE_Save(path("normal.a8s").c_str(), false));
    ASSERT_TRUE(STATE_Save(path("verbose.a8s").c_str(), true));
    Bytes saved = fingerprint();

    boot(MT_XLXE, 64, 7);
    std::memset(Morvante_basicImage, 0, sizeof Morvante_basicImage);
    ASSERT_TRUE(STATE_Load(path("normal.a8s").c_str())) << Log_Snapshot();
    EXPECT_EQ(Morvante_basicImage[100], 0xBA) << "BASIC read again from its file";
    EXPECT_TRUE(fingerprint() == saved);
    // With its file gone, the built-in BASIC stands in, as at a boot.
    std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", (dir + "/none.rom").c_str());
    ASSERT_TRUE(STATE_Load(path("normal.a8s").c_str())) << Log_Snapshot();
    EXPECT_TRUE(std::equal(tandivo_basic, tandivo_basic + 8192, Morvante_basicImage));
    std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", basic.c_str());

    struct Case {
        const char *name;
        std::string basicFile, osFile, message;
    } cases[] = {
        {"BASIC short", testsupport::WriteFile(dir, "short.rom", Bytes(100, 0)), os,
         "Could not read all of atari basic from " + dir + "/short.rom."},
        {"OS short", basic, dir + "/short.rom", "Could not read entire atari ROM from " + dir + "/short.rom."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", basic.c_str());
        std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", os.c_str());
        boot(MT_XLXE, 64, 9);
        std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", c.basicFile.c_str());
        std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", c.osFile.c_str());
        Bytes running = fingerprint();
        EXPECT_FALSE(STATE_Load(path("normal.a8s").c_str()));
        EXPECT_TRUE(logHas(c.message)) << Log_Snapshot();
        EXPECT_TRUE(fingerprint() == running) << "the failed load is undone";
        // A verbose state carries its ROMs.
        EXPECT_TRUE(STATE_Load(path("verbose.a8s").c_str())) << Log_Snapshot();
        EXPECT_TRUE(fingerprint() == saved);
    }
}

TEST_F(State, HeaderChecks)
{
    boot(MT_XLXE, 64);
    ASSERT_TRUE(STATE_Save(path("s.a8s").c_str(), false));
    Bytes stream = testsupport::Gunzip(path("s.a8s"));
    ASSERT_EQ(std::string(stream.begin(), stream.begin() + 8), "MORVANTE");
    EXPECT_EQ(stream[8], 3);
    EXPECT_EQ(stream[9], 0);

    Bytes version2 = stream;
    version2[8] = 2;
    Bytes foreign = stream;
    foreign[0] = 'X';
    struct Case {
        const char *name;
        Bytes data;
        const char *message;
    } cases[] = {
        {"version 2", version2, "Cannot read this state file because it is an incompatible version."},
        {"another file", foreign, "This is not an Morvante state save file."},
        {"empty", {}, "This is not an Morvante state save file."},
        {"ends inside the magic", Bytes(stream.begin(), stream.begin() + 5), "This is not an Morvante state save file."},
        {"ends before the verbose flag", Bytes(stream.begin(), stream.begin() + 9),
         "Failed read from Atari state file."},
        {"ends inside the memory", Bytes(stream.begin(), stream.begin() + 40000), "State-save failed."},
        {"ends in the last section", Bytes(stream.begin(), stream.end() - 1), "State-save failed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot(MT_XLXE, 128, 11);
        Bytes running = fingerprint();
        testsupport::GzipTo(path("bad.a8s"), c.data);
        EXPECT_FALSE(STATE_Load(path("bad.a8s").c_str()));
        EXPECT_TRUE(logHas(c.message)) << Log_Snapshot();
        EXPECT_EQ(Morvante_ramSize, 128);
        EXPECT_TRUE(fingerprint() == running);
    }
    // A short plain stream is reported as zlib's end of data.
    EXPECT_TRUE(logHas("ZLIB returned the following error: "));
}

TEST_F(State, DamagedFilesFailAndLeaveTheMachineAlone)
{
    boot(MT_XLXE, 64);
    ASSERT_TRUE(STATE_Save(path("s.a8s").c_str(), true));
    Bytes file = testsupport::ReadFile(path("s.a8s"));
    ASSERT_GT(file.size(), 200u);

    auto flipped = [&](std::size_t at) {
        Bytes f = file;
        f[at] ^= 0x10;
        return f;
    };
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"cut in the middle", Bytes(file.begin(), file.begin() + static_cast<long>(file.size() / 2))},
        {"cut after the gzip header", Bytes(file.begin(), file.begin() + 12)},
        {"cut before the trailer", Bytes(file.begin(), file.end() - 8)},
        {"bit flipped in the data", flipped(file.size() / 2)},
        {"bit flipped in the checksum", flipped(file.size() - 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot(MT_XLXE, 1088, 13);
        Bytes running = fingerprint();
        testsupport::WriteFile(dir, "bad.a8s", c.file);
        Log_Clear();
        EXPECT_FALSE(STATE_Load(path("bad.a8s").c_str()));
        EXPECT_TRUE(logHas("State-save failed.") || logHas("This is not an Morvante state save file."))
            << Log_Snapshot();
        EXPECT_EQ(Morvante_ramSize, 1088);
        EXPECT_TRUE(fingerprint() == running);
    }
}

TEST_F(State, UnopenableFiles)
{
    boot(MT_XLXE, 64);
    EXPECT_FALSE(STATE_Load(path("missing.a8s").c_str()));
    EXPECT_TRUE(logHas("Could not open " + path("missing.a8s") + " for state read."));
    EXPECT_TRUE(logHas("The following general file I/O error occured: No such file or directory"));
    EXPECT_FALSE(STATE_Save(path("no/such/dir.a8s").c_str(), false));
    EXPECT_TRUE(logHas("Could not open " + path("no/such/dir.a8s") + " for state save."));
}

TEST(StateInts, SignAndMagnitude)
{
    struct Case {
        int value;
        uint8_t bytes[4];
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {5, {5, 0, 0, 0}},
        {-5, {5, 0, 0, 0x80}},
        {0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {-0x12345678, {0x78, 0x56, 0x34, 0x92}},
        {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {-0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    StateIo out(StateIo::Dir::Save);
    for (Case &c : cases) {
        uint8_t got[4];
        STATE_EncodeInt(c.value, got);
        EXPECT_EQ(std::memcmp(got, c.bytes, 4), 0) << c.value;
        EXPECT_EQ(STATE_DecodeInt(c.bytes), c.value);
        out.integer(c.value);
    }
    StateIo in(StateIo::Dir::Load, out.data());
    for (const Case &c : cases) {
        int v = 0;
        in.integer(v);
        EXPECT_EQ(v, c.value);
    }
    int untouched = 42;
    in.integer(untouched);
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(untouched, 42) << "a read past the end leaves the field";
}

// A state saved after N frames and loaded into a fresh run continues like
// the uninterrupted run.
TEST(StateRun, LoadedStateContinuesLikeTheUninterruptedRun)
{
    std::string dir = testsupport::TempDir();
    std::string exe = testsupport::WriteFile(dir, "prog.xex", Bytes(asm_binload_prog, asm_binload_prog + asm_binload_prog_size));
    std::string state = dir + "/run.a8s", whole = dir + "/whole.bin", resumed = dir + "/resumed.bin";
    ASSERT_EQ(testsupport::RunHeadless({"-xl", "-emuos", "-run", exe, "--frames", "100", "--dump-file", whole}), 0);
    ASSERT_EQ(testsupport::RunHeadless({"-xl", "-emuos", "-run", exe, "--frames", "60", "--save-state", state}), 0);
    std::string err;
    ASSERT_EQ(testsupport::RunHeadless({"-xl", "-emuos", "-state", state, "--frames", "40", "--dump-file", resumed,
                                        "--log"},
                                       nullptr, &err),
              0);
    EXPECT_EQ(err.find("operation failed"), std::string::npos) << err;
    Bytes a = testsupport::ReadFile(whole), b = testsupport::ReadFile(resumed);
    ASSERT_EQ(a.size(), 65536u);
    ASSERT_EQ(b.size(), 65536u);
    EXPECT_EQ(a[0x3103], 0xAA) << "the program ran";
    for (std::size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            ADD_FAILURE() << "first difference at $" << std::hex << i << ": " << int(a[i]) << " vs " << int(b[i]);
            break;
        }
}

} // namespace
