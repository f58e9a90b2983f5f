// State files: round trips of every machine, the header checks, the RAM
// scheme marker, the 128 KB padding, the ROM re-read of normal XL states,
// the error report and a damaged file leaving the machine as it was; the
// extension block (a file without it, a damaged one); whole-machine
// snapshots continuing exactly like the run they were taken from.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

#include "antic.h"
#include "atari.h"
#include "cartridge.h"
#include "cassette.h"
#include "controller.h"
#include "cpu.h"
#include "gtia.h"
#include "log.h"
#include "memory.h"
#include "pokey.h"
#include "rtime.h"
#include "sio.h"
#include "sound.h"
#include "state.h"
#include "testsupport.h"

// Saves emulated machines to files or memory buffers, disturbs the running machine, loads the
// saved one back and compares. The emulator's state is global, so a test boots or runs something
// different between save and load; otherwise leftovers could pass for restored data. The State
// fixture boots a machine, writes a pattern into it and compares serialised streams, cutting or
// editing those streams for the failure cases. The Snapshot fixture runs a machine under scripted
// input and compares hashes frame by frame before and after a restore. There the order matters:
// settings, boot, medium, cold start, sound, then frames.
TANDIVO_ASM_FIXTURE(binload_prog)
TANDIVO_ASM_FIXTURE(snapshot_probe)
TANDIVO_ASM_FIXTURE(snapshot_cart)

namespace {

using Bytes = std::vector<uint8_t>;

// Searches whatever the log holds at the moment, so a message from an earlier step would match
// too. boot() ends by clearing the log for this reason.
bool logHas(const std::string &text) { return Log_Snapshot().find(text) != std::string::npos; }

// Everything the state file holds, as a verbose save writes it.
Bytes fingerprint()
{
    // The verbose form includes the ROM images, so comparing two fingerprints also compares the
    // ROMs. The check is EXPECT and not ASSERT because ASSERT returns without a value and cannot
    // be used in a function that returns one.
    StateIo io(StateIo::Dir::Save);
    EXPECT_TRUE(STATE_SaveTo(io, true));
    return io.data();
}

// Where the extension block starts in an uncompressed state: it is the last
// thing in the stream and its length field says where it ends.
std::size_t extensionStart(const Bytes &stream)
{
    // Walks backwards from the last place where the 13 bytes of block header fit: 8 of marker, 1
    // of version, 4 of length. It stops before the 10 bytes of file header, and a stream under 13
    // bytes skips the loop altogether.
    for (std::size_t p = stream.size() >= 13 ? stream.size() - 13 : 0; p > 10; p--) {
        if (std::memcmp(stream.data() + p, STATE_EXTENSION_MARKER, 8) != 0)
            continue;
        // The marker's bytes could also occur in saved memory, so a match counts when its length
        // reaches exactly to the end. In a stream of 1000 bytes a block at 900 must give a length
        // of 87, since 900 + 13 + 87 = 1000.
        if (p + 13 + static_cast<std::size_t>(STATE_DecodeInt(stream.data() + p + 9)) == stream.size())
            return p;
    }
    // Zero stands for no block found. It cannot be confused with a real position, because the file
    // header occupies the start of the stream.
    return 0;
}

class State : public ::testing::Test {
protected:
    // Sets the global options the State tests start from, as an earlier test may have changed
    // them. The 5200 cases boot from a BIOS file written into this test's own temporary directory.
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
        // Type and size have to be set before the boot, which builds the machine from them.
        Morvante_machineType = type;
        Morvante_ramSize = ram;
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        // The frames run before the pattern is written, so the booting machine cannot overwrite
        // it.
        for (int f = 0; f < 3; f++)
            Morvante_Frame(FrameInput{}, false);
        // The product is cut to a byte: with seed 3, index 100 gives 300, stored as 44. An odd
        // seed puts each of the 256 byte values in the page once, and two different small seeds
        // give different pages.
        for (int i = 0; i < 256; i++)
            MEMORY_space[0x3000 + i] = static_cast<uint8_t>(i * seed);
        // A step of 97 does not divide the 16 KB bank size, so the marked offsets shift from bank
        // to bank: 0, 97 and so on in the first, 9, 106 and so on in the second. With no extended
        // RAM the loop does nothing.
        for (std::size_t i = 0; i < MEMORY_extRamSize; i += 97)
            MEMORY_extRam[i] = static_cast<uint8_t>(i * seed + 1);
        // Makes the CPU's part of the state depend on the seed as well; seed 3 gives 0x43.
        CPU_regA = static_cast<uint8_t>(0x40 + seed);
        // Comes last, so that messages from the boot itself cannot satisfy a later logHas().
        Log_Clear();
    }

    std::string path(const char *name) const { return dir + "/" + name; }

    std::string dir;
};

// One row of the round-trip table. The size is in KB, except that 321 selects the Compy Shop
// banking of a 320 KB machine, where 320 selects Rambo.
struct MachineCase {
    const char *name;
    MachineType type;
    int ram;
    bool verbose;
};

TEST_F(State, SaveThenLoadGivesTheSameMachine)
{
    // The rows mix both save forms; a plain save leaves the ROMs out, a verbose one carries them.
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
            // The first write clears bit 2 of the port's control register, so $D301 addresses the
            // direction register and 0xFF makes its lines outputs. Setting bit 2 again brings the
            // data register back. 0xDF then clears bit 5, which gives ANTIC the extended bank, and
            // leaves bit 4 set, which keeps the CPU on main RAM. Another order would put the
            // values in the wrong register.
            for (auto [address, value] : {std::pair{0xD303, 0x30}, {0xD301, 0xFF}, {0xD303, 0x34}, {0xD301, 0xDF}})
                MEMORY_HwPutByte(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
        }
        // Kept as an offset and not as a pointer, since a load may place the extended RAM
        // elsewhere. Minus one means ANTIC has no view of its own.
        const std::ptrdiff_t window = ANTIC_xe_window ? ANTIC_xe_window - MEMORY_extRam : -1;
        if (c.ram == 128) {
            // 0xDF has both bank bits set, which is bank 3, and the banks begin one 16 KB unit
            // into the extended RAM, so the view starts at (3 + 1) * 16384 = 65536.
            EXPECT_EQ(window, 4 * 16384);
        }
        Bytes before = fingerprint();
        ASSERT_TRUE(STATE_Save(path("s.a8s").c_str(), c.verbose)) << Log_Snapshot();

        // Starts a machine of another family with another size and seed, so an equal fingerprint
        // afterwards has to come from the file. An XL/XE row is followed by a 48 KB OS-B machine,
        // the others by a 130XE.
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

// Every row of the machine table, also those no case above names, comes back
// from a state file as itself, after a start as a machine of another family.
TEST_F(State, EveryMachineVariantRoundTrips)
{
    // Walks the emulator's own table, so a machine added there is tested without a change here.
    for (const MachineVariant &v : MORVANTE_variants) {
        SCOPED_TRACE(testing::Message() << "machine " << v.machine << ", " << v.ramKb << " KB");
        boot(v.machine, v.ramKb, 3);
        ASSERT_TRUE(STATE_Save(path("v.a8s").c_str(), false)) << Log_Snapshot();
        // The machine in between also differs strongly in size: 16 KB after an XL/XE, 1088 KB
        // after the others, so the load has to shrink or grow the extended RAM.
        boot(v.machine == MT_XLXE ? MT_OSA : MT_XLXE, v.machine == MT_XLXE ? 16 : 1088, 5);
        ASSERT_TRUE(STATE_Load(path("v.a8s").c_str())) << Log_Snapshot();
        EXPECT_EQ(Morvante_machineType, v.machine);
        EXPECT_EQ(Morvante_ramSize, v.ramKb);
        // Variants without extended banks are skipped here. For the rest the size is the bank
        // count times 16 KB; 17 banks, for instance, make 278528 bytes.
        if (v.extBanks) {
            EXPECT_EQ(MEMORY_extRamSize, static_cast<std::size_t>(v.extBanks) * 16384);
        }
    }
}

// The fixed layout can only say 48 KB for this machine; the exact 52 is in the extension block.
// One save is loaded with and without its block to show both outcomes.
TEST_F(State, A52KbAtari800LoadsAs48WithoutTheExtensionBlock)
{
    boot(MT_OSB, 52);
    // $C123 lies in the 4 KB above the 48 KB limit. The byte has to survive in both files, because
    // the memory section stores the full address space whatever size is reported.
    MEMORY_space[0xC123] = 0x5C;
    ASSERT_TRUE(STATE_Save(path("s.a8s").c_str(), false));
    Bytes stream = testsupport::Gunzip(path("s.a8s"));
    // Keeps what stands before the block and compresses it again, which gives a valid gzip file
    // whose stream ends with the fixed layout.
    testsupport::GzipTo(path("stripped.a8s"), Bytes(stream.begin(), stream.begin() + static_cast<long>(extensionStart(stream))));
    for (const char *name : {"stripped.a8s", "s.a8s"}) {
        SCOPED_TRACE(name);
        boot(MT_XLXE, 64);
        ASSERT_TRUE(STATE_Load(path(name).c_str()));
        EXPECT_EQ(Morvante_machineType, MT_OSB);
        EXPECT_EQ(Morvante_ramSize, std::string(name) == "s.a8s" ? 52 : 48) << "the block keeps the exact size";
        EXPECT_EQ(MEMORY_space[0xC123], 0x5C);
    }
}

TEST_F(State, A130XeSectionHasTheSizeOfA320KbOne)
{
    // Measures the uncompressed stream of a freshly booted XL/XE machine. Comparing whole streams
    // also requires their other parts to be of equal length.
    auto streamSize = [this](int ram) {
        boot(MT_XLXE, ram);
        StateIo io(StateIo::Dir::Save);
        STATE_SaveTo(io, false);
        return io.data().size();
    };
    std::size_t xe = streamSize(128);
    EXPECT_EQ(xe, streamSize(320));
    EXPECT_EQ(xe, streamSize(321));
    // Against a 64 KB machine the difference is exactly 17 * 16384 = 278528 bytes, although a
    // 130XE has four extra banks to fill. The remainder is padding up to the 320 KB form.
    EXPECT_EQ(xe - streamSize(64), 17u * 16384);
}

TEST_F(State, NormalXlStatesNeedTheRomFiles)
{
    // This mode makes the boot use the ROM files named below, which the test depends on. The OS
    // file holds a real system image so the machine runs; the BASIC file is filled with one byte
    // that is easy to recognise.
    Morvante_emuOsMode = 0;
    std::string os = testsupport::WriteFile(dir, "xl.rom", Bytes(tandivo_os_xl, tandivo_os_xl + 16384));
    std::string basic = testsupport::WriteFile(dir, "basic.rom", Bytes(8192, 0xBA));
    std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", os.c_str());
    std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", basic.c_str());
    boot(MT_XLXE, 64);
    ASSERT_TRUE(STATE_Save(path("normal.a8s").c_str(), false));
    ASSERT_TRUE(STATE_Save(path("verbose.a8s").c_str(), true));
    Bytes saved = fingerprint();

    // The second boot changes RAM, and wiping the BASIC image ensures that 0xBA can come back only
    // by reading the file during the load.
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

    // A row names the two ROM files present at load time and the message expected. The second row
    // reuses short.rom, which the first row's initialiser has already written; braced lists are
    // evaluated from left to right.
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
        // The good paths are set first because the boot needs readable ROMs. The row's paths
        // replace them afterwards, so that the load alone meets the short file.
        std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", basic.c_str());
        std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", os.c_str());
        boot(MT_XLXE, 64, 9);
        std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", c.basicFile.c_str());
        std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", c.osFile.c_str());
        // Taken after the paths are swapped and just before the load, so it is the state a refused
        // load has to leave behind.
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
    // The stream starts with 8 bytes of magic, then the version at offset 8 and the verbose flag
    // at offset 9. The cuts in the table below are placed by these offsets.
    ASSERT_EQ(std::string(stream.begin(), stream.begin() + 8), "MORVANTE");
    EXPECT_EQ(stream[8], 3);
    EXPECT_EQ(stream[9], 0);

    Bytes version2 = stream;
    version2[8] = 2;
    Bytes foreign = stream;
    foreign[0] = 'X';
    // The expected message depends on where the data runs out. Nine bytes hold magic and version
    // but no verbose flag. 40000 falls in the memory section, which begins 64 bytes in, and the
    // cut one byte before the extension block takes the last byte of the POKEY section.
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
        {"ends in the POKEY section", Bytes(stream.begin(), stream.begin() + static_cast<long>(extensionStart(stream)) - 1),
         "State-save failed."},
        {"ends in the extension block", Bytes(stream.begin(), stream.end() - 1), "State-save failed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The running machine has another size and seed than the saved one, so even a partly
        // applied load would show. The boot also clears the log, which ties the message to this
        // row.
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
    // Guards the positions used below: offset 12, the middle, and places counted back from the end
    // must be distinct parts of the file.
    ASSERT_GT(file.size(), 200u);

    // Returns a copy with one bit inverted, leaving the intact file for the other rows. A gzip
    // file ends in 4 bytes of CRC and 4 of length, so the position 6 from the end is inside the
    // CRC, and cutting 8 bytes removes the trailer.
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
        // Which message appears depends on how much could be unpacked: with too little data for
        // the magic the file is not recognised, while later damage fails as a read error.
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
    // One failed load logs two messages: the path it tried, and the system's reason for the failed
    // open.
    EXPECT_TRUE(logHas("Could not open " + path("missing.a8s") + " for state read."));
    EXPECT_TRUE(logHas("The following general file I/O error occured: No such file or directory"));
    EXPECT_FALSE(STATE_Save(path("no/such/dir.a8s").c_str(), false));
    EXPECT_TRUE(logHas("Could not open " + path("no/such/dir.a8s") + " for state save."));
}

// The format stores the magnitude in the low 31 bits, low byte first, and the sign in the top bit
// of the last byte. For -0x12345678 the last byte is 0x12 with 0x80 added, which is 0x92. The rows
// span -0x7FFFFFFF to 0x7FFFFFFF, the range this form can hold.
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
    // Collects the seven values one after another, 28 bytes in all. They are read back below in
    // the same order, because the stream carries no names or positions.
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
    // This is the eighth read from a stream of seven integers. It must set the failure flag and
    // not write to its argument.
    int untouched = 42;
    in.integer(untouched);
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(untouched, 42) << "a read past the end leaves the field";
}

// A state saved after N frames and loaded into a fresh run continues like
// the uninterrupted run.
TEST(StateRun, LoadedStateContinuesLikeTheUninterruptedRun)
{
    // One process runs 100 frames; a second saves after 60, and a third loads that file and runs
    // the other 40. Separate processes mean that nothing but the state file can carry the machine
    // across.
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
    // Without this check two runs in which the program never started would also compare equal.
    EXPECT_EQ(a[0x3103], 0xAA) << "the program ran";
    // Compares byte by byte to report the first differing address, and stops there so that one
    // early divergence does not print thousands of failures.
    for (std::size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            ADD_FAILURE() << "first difference at $" << std::hex << i << ": " << int(a[i]) << " vs " << int(b[i]);
            break;
        }
}

// ---------------------------------------------------------------------------
// The extension block

// The fixed layout of a normal XL/XE 64 KB state: header, machine, ANTIC,
// CPU with memory (space, attributes, RAM under BASIC and the OS), GTIA,
// PIA, POKEY.
constexpr std::size_t XL_LAYOUT_SIZE = 10 + 18 + 30 + 6 + (65536 * 2 + 8192 + 16384) + 2 + 51 + 22 + 69;

TEST_F(State, AFileWithoutItsExtensionBlockLoadsWithTheFixedLayoutIntact)
{
    boot(MT_XLXE, 64, 3);
    RTIME_PutByte(9);   // the clock half-way through an access
    ASSERT_TRUE(STATE_Save(path("full.a8s").c_str(), false));
    Bytes stream = testsupport::Gunzip(path("full.a8s"));
    const std::size_t block = extensionStart(stream);
    // The constant adds up to 155856 bytes: 64 before the memory, 155648 of memory, attributes and
    // hidden RAM, and 144 after it. A field added to the fixed layout would move the block and
    // fail here.
    ASSERT_EQ(block, XL_LAYOUT_SIZE) << "the fixed layout ends where the extension block begins";
    Bytes layout(stream.begin(), stream.begin() + static_cast<long>(block));
    testsupport::GzipTo(path("stripped.a8s"), layout);

    // The machine in between has another size, and its clock is again left half-way through an
    // access. If the load skipped the clock when the block is absent, that state would still be
    // there at the end.
    boot(MT_XLXE, 128, 5);
    RTIME_Reset();
    RTIME_PutByte(9);
    ASSERT_TRUE(STATE_Load(path("stripped.a8s").c_str())) << Log_Snapshot();
    EXPECT_EQ(Morvante_ramSize, 64);
    // Saves the loaded machine once more and compares the part before the block. The new save has
    // an extension block again, which is outside the comparison.
    StateIo again(StateIo::Dir::Save);
    ASSERT_TRUE(STATE_SaveTo(again, false));
    EXPECT_TRUE(Bytes(again.data().begin(), again.data().begin() + static_cast<long>(block)) == layout)
        << "every section of the fixed layout read back as written";
    EXPECT_EQ(RTIME_GetByte(), 0) << "the block's modules at their reset state, not as they were running";
}

// A snapshot damaged in its extension block is refused whole.
TEST_F(State, ADamagedExtensionBlockFailsTheWholeLoad)
{
    boot(MT_XLXE, 64, 3);
    Bytes good;
    ASSERT_TRUE(STATE_SaveSnapshot(good));
    const std::size_t block = extensionStart(good);
    // Later offsets are counted from the block, so a block that was not found has to stop the test
    // here.
    ASSERT_GT(block, 0u);
    // After the 13-byte block header comes the first section: a 4-byte name, a 4-byte length, then
    // its fields.
    const std::size_t firstSection = block + 13;
    // Applies one change to a copy, so the rows do not build on each other's damage.
    auto edited = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    auto setInt = [](Bytes &b, std::size_t at, int v) { STATE_EncodeInt(v, b.data() + at); };
    const int blockLength = STATE_DecodeInt(good.data() + block + 9);
    const int sectionLength = STATE_DecodeInt(good.data() + firstSection + 4);
    // A missing block is accepted, but bytes in its place with a wrong marker are not. An unknown
    // section name can be skipped because its length says where the next begins. Giving a section
    // the length of the whole block makes it overrun by its own 8 bytes of name and length.
    struct Case {
        const char *name;
        Bytes data;
        bool loads;
    } cases[] = {
        {"intact", good, true},
        {"without the block", Bytes(good.begin(), good.begin() + static_cast<long>(block)), true},
        {"an unknown section is passed over", edited([&](Bytes &b) { std::memcpy(b.data() + firstSection, "ZZZZ", 4); }), true},
        {"marker changed", edited([&](Bytes &b) { b[block] ^= 1; }), false},
        {"a later version", edited([&](Bytes &b) { b[block + 8]++; }), false},
        {"block length too long", edited([&](Bytes &b) { setInt(b, block + 9, blockLength + 1); }), false},
        {"block length too short", edited([&](Bytes &b) { setInt(b, block + 9, blockLength - 1); }), false},
        {"a section longer than the block",
         edited([&](Bytes &b) { setInt(b, firstSection + 4, blockLength); }), false},
        {"a section shorter than its fields", edited([&](Bytes &b) {
             // Removes the first byte of the section's fields and lowers both lengths by one. The
             // sizes then agree with the stream, so the refusal has to come from the section
             // running out while its fields are read.
             setInt(b, firstSection + 4, sectionLength - 1);
             b.erase(b.begin() + static_cast<long>(firstSection + 8));
             setInt(b, block + 9, blockLength - 1);
         }), false},
        {"a section longer than its fields", edited([&](Bytes &b) {
             // The opposite case: a zero is added behind the last field and both lengths grow by
             // one, leaving one unread byte in a stream whose sizes otherwise agree.
             setInt(b, firstSection + 4, sectionLength + 1);
             b.insert(b.begin() + static_cast<long>(firstSection + 8 + sectionLength), 0);
             setInt(b, block + 9, blockLength + 1);
         }), false},
        {"cut inside the block", Bytes(good.begin(), good.end() - 3), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot(MT_XLXE, 128, 7);
        // The hash is taken before the load and compared when the load is refused. The sizes, 128
        // KB running and 64 KB saved, tell the two machines apart as well.
        const uint64_t running = STATE_Hash();
        Log_Clear();
        EXPECT_EQ(STATE_LoadSnapshot(c.data.data(), c.data.size()), c.loads) << Log_Snapshot();
        if (!c.loads) {
            EXPECT_EQ(STATE_Hash(), running) << "the machine is left as it was";
            EXPECT_EQ(Morvante_ramSize, 128);
        } else {
            EXPECT_EQ(Morvante_ramSize, 64);
        }
    }
}

// ---------------------------------------------------------------------------
// Whole-machine snapshots

std::tm fixedTime()
{
    // A clock that stands still keeps real time from making the original and the restored run
    // differ. tm_year counts from 1900 and tm_mon from 0.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 24;
    t.tm_hour = 12;
    return t;
}

constexpr int SAMPLE_RATE = 44100;
// A PAL machine makes 50 frames a second, so a frame takes 44100 / 50 = 882 samples for each
// channel.
constexpr int SAMPLES_PER_FRAME = SAMPLE_RATE / 50;

enum class Media { None, Xegs, MegaCart, Disk, Tape };

// Page-zero parameters of the probe program.
constexpr uint8_t PROBE_PIA = 0x01, PROBE_MULTIJOY = 0x02, PROBE_XEBANK = 0x04, PROBE_CASSETTE = 0x08,
                  PROBE_STEREO = 0x10, PROBE_RTIME = 0x20, PROBE_VOLUME = 0x40;

struct MachineSetUp {
    const char *name;
    MachineType type;
    int ram;
    Media media;
    int probe;              // the probe's parts; -1: no probe (the OS or the cartridge runs)
    int soundQuality;       // 1 standard synthesiser, 2 band-limited
    bool stereo, digitized;
    int mouseMode;          // a mouse-driven device, or off
    uint16_t table;         // 256 bytes that the run must fill with more than one value
};

// Per-frame hashes of the picture, the 64 KB address space, the extended RAM
// and the samples, so a difference names its frame.
struct Trace {
    // The four lists grow together, one entry per traced frame, so an index counts frames from the
    // start of the trace.
    std::vector<uint64_t> screen, memory, extended, sound;
};

// The input of frame `f`: sticks and triggers moving, keys, console keys,
// mouse motion. `pattern` 1 is another player altogether.
FrameInput scriptedInput(long f, int pattern, bool mouseCaptured)
{
    // The centre position, then the eight directions. A direction has one bit, which is 0 while
    // pushed: 0x0E is up, 0x0A up and left.
    static constexpr uint8_t MOVES[] = {0x0F, 0x0E, 0x0A, 0x0B, 0x09, 0x0D, 0x05, 0x07, 0x06};
    FrameInput in;
    for (int i = 0; i < CONTROLLER_PORTS; i++) {
        // The input depends on nothing but the arguments, so replaying the same frame numbers
        // repeats it exactly. Higher ports move faster. For frame 10 and port 1, pattern 0 gives
        // index (10 + 0 + 1) % 9 = 2, and pattern 1 gives (10 + 4 + 1) % 9 = 6.
        in.stick[i] = MOVES[(f * (i + 1) / 2 + pattern * 4 + i) % 9];
        in.trigger[i] = ((f + i + pattern) / 3) & 1;
    }
    // A key is down in one frame of five and released in the rest, so presses and releases both
    // occur. At frame 5 with pattern 0 the key is 35.
    const int key = (f + pattern) % 5 == 0 ? static_cast<int>((f * 7 + pattern) % 0x40) : CONTROLLER_KEY_NONE;
    CONTROLLER_SetInputKey(in, key, ((f + pattern) / 4) & 1);
    // The console bits are 0 while pressed, so 7 means no key; the exclusive or steps through the
    // eight combinations, three frames apiece.
    in.console = static_cast<uint8_t>(7 ^ ((f / 3 + pattern) & 7));
    // Ranges from -4 to 8, so the pointer moves both ways but drifts to one side; the vertical
    // motion below stays within -4 to 4.
    in.mouseDX = static_cast<int16_t>((f * 5 + pattern * 3) % 13 - 4);
    in.mouseDY = static_cast<int16_t>((f * 3 + pattern) % 9 - 4);
    in.mouseButtons = static_cast<uint8_t>((f / 4 + pattern) & 3);
    if (mouseCaptured)
        in.flags |= FRAMEINPUT_MOUSE_CAPTURED;
    return in;
}

// A CART file of `type` around `image`.
Bytes cartFile(int type, const Bytes &image)
{
    // The file header is 16 bytes: the magic, the type as four bytes with the high one first, the
    // checksum and four zeros. The type is placed in the last byte alone, so it must be below 256.
    Bytes f = {'C', 'A', 'R', 'T', 0, 0, 0, static_cast<uint8_t>(type)};
    uint32_t sum = CART_Checksum(image.data(), image.size());
    // Appends the checksum from its top byte down, in the same byte order as the type.
    for (int shift = 24; shift >= 0; shift -= 8)
        f.push_back(static_cast<uint8_t>(sum >> shift));
    f.insert(f.end(), 4, 0);
    f.insert(f.end(), image.begin(), image.end());
    return f;
}

// The cartridge program with its bank mask, and banks whose first byte tells them apart.
Bytes bankedCart(Media media)
{
    Bytes code(asm_snapshot_cart, asm_snapshot_cart + asm_snapshot_cart_size);
    // The mask offset 0x1FF0 and the bank layouts below both assume a program of exactly 8 KB.
    EXPECT_EQ(code.size(), 8192u);
    Bytes image;
    if (media == Media::Xegs) {
        // Banks 0-2 switch at $8000, the last one (the code) is fixed at $A000.
        code[0x1FF0] = 0x03;
        // Fills the three switched banks with 0x10, 0x32 and 0x54, so one read at $8000 tells
        // which is selected. Other tests here rely on these values.
        for (int b = 0; b < 3; b++) {
            Bytes bank(8192, static_cast<uint8_t>(0x10 + 0x22 * b));
            image.insert(image.end(), bank.begin(), bank.end());
        }
        // The code has to be the last 8 KB, since that is the bank fixed at $A000. With it the
        // image is 32 KB.
        image.insert(image.end(), code.begin(), code.end());
        return cartFile(12, image);
    }
    // 16 KB banks over $8000-$BFFF: the code is in each one.
    code[0x1FF0] = 0x01;
    // A bank is 8 KB of marker, 0x40 or 0x64, followed by the code. Because the code is repeated
    // at the same address, the program keeps running when it switches the bank it is executing
    // from.
    for (int b = 0; b < 2; b++) {
        Bytes low(8192, static_cast<uint8_t>(0x40 + 0x24 * b));
        image.insert(image.end(), low.begin(), low.end());
        image.insert(image.end(), code.begin(), code.end());
    }
    return cartFile(27, image);
}

// A boot disk whose boot record loads 40 sectors to $3000: with the SIO
// patch off the OS spends many frames on it.
Bytes bootDisk()
{
    // A 16-byte header followed by 720 sectors of 128 bytes.
    Bytes atr(16 + 720 * 128, 0);
    // The header gives the size in units of 16 bytes: 92160 / 16 = 5760, or 0x1680, stored as 0x80
    // and 0x16, with the top byte kept further on. The 0x80, 0x00 pair between them is the sector
    // size.
    const uint32_t paragraphs = 720 * 128 / 16;
    const uint8_t header[] = {0x96, 0x02, uint8_t(paragraphs), uint8_t(paragraphs >> 8), 0x80, 0x00,
                              uint8_t(paragraphs >> 16)};
    std::copy(std::begin(header), std::end(header), atr.begin());
    // Gives the sectors varied contents, so the area they are loaded into does not stay uniform.
    // The boot record must be copied in after this, or the fill would overwrite it.
    for (std::size_t i = 16; i < atr.size(); i++)
        atr[i] = static_cast<uint8_t>(i * 13 / 7);
    const uint8_t boot[] = {0x00, 40, 0x00, 0x30, 0x06, 0x30, 0x18, 0x60};   // flags, count, $3000, init $3006: CLC RTS
    std::copy(std::begin(boot), std::end(boot), atr.begin() + 16);
    return atr;
}

// A CAS tape of data records with short gaps.
Bytes tapeImage()
{
    // An empty FUJI chunk opens the tape, and a baud chunk sets 0x0258 = 600 baud.
    Bytes cas = {'F', 'U', 'J', 'I', 0, 0, 0, 0, 'b', 'a', 'u', 'd', 0, 0, 0x58, 0x02};
    for (int r = 0; r < 20; r++) {
        // The chunk header gives 132 data bytes and a gap of 100 milliseconds, both stored low
        // byte first.
        const uint8_t chunk[] = {'d', 'a', 't', 'a', 132, 0, 100, 0};
        cas.insert(cas.end(), std::begin(chunk), std::end(chunk));
        for (int i = 0; i < 132; i++)
            cas.push_back(static_cast<uint8_t>(r * 31 + i * 5));
    }
    return cas;
}

class Snapshot : public ::testing::Test {
protected:
    // The fixed random seed and clock remove two sources of difference between runs. The tests
    // also call this by hand, after TearDown(), to begin a further case with the same settings.
    void SetUp() override
    {
        dir = testsupport::TempDir();
        std::snprintf(Morvante_romPath5200, MORVANTE_PATH_MAX, "%s", testsupport::Write5200Bios(dir).c_str());
        Morvante_emuOsMode = 2;
        Morvante_tvSystem = TV_PAL;
        POKEY_randomSeed = 4321;
        RTIME_SetTimeSource(fixedTime);
    }
    // Takes out the media and puts the global settings back, so that neither a later test nor the
    // next case of a loop inherits them.
    void TearDown() override
    {
        CART_Remove();
        SIO_DetachAll();
        CASSETTE_Detach();
        Morvante_sioPatch = true;
        POKEY_enableStereo = false;
        SOUND_quality = 2;
        SOUND_digitized = false;
        CONTROLLER_joyMultiJoy = 0;
        CONTROLLER_mouseMode = CONTROLLER_MOUSE_OFF;
        POKEY_randomSeed = -1;
        RTIME_SetTimeSource(nullptr);
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
    }

    void start(const MachineSetUp &c)
    {
        Morvante_machineType = c.type;
        Morvante_ramSize = c.ram;
        // Disk and tape run without the patch, so a transfer is spread over many frames and a
        // snapshot can fall in the middle of one.
        Morvante_sioPatch = c.media != Media::Disk && c.media != Media::Tape;
        POKEY_enableStereo = c.stereo;
        SOUND_quality = c.soundQuality;
        SOUND_digitized = c.digitized;
        // The test for a negative value is needed: -1 means no probe, but as a bit mask it has the
        // MultiJoy bit set.
        CONTROLLER_joyMultiJoy = (c.probe >= 0 && (c.probe & PROBE_MULTIJOY)) ? 1 : 0;
        CONTROLLER_mouseMode = c.mouseMode;
        mouseCaptured = c.mouseMode != CONTROLLER_MOUSE_OFF;
        testsupport::BuildVideoTables();
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        switch (c.media) {
        case Media::Xegs:
        case Media::MegaCart:
            ASSERT_EQ(CART_Insert(testsupport::WriteFile(dir, "game.car", bankedCart(c.media)).c_str()), 0);
            break;
        case Media::Disk:
            ASSERT_TRUE(SIO_AttachImage(1, testsupport::WriteFile(dir, "boot.atr", bootDisk()).c_str(), false));
            break;
        case Media::Tape:
            ASSERT_TRUE(CASSETTE_Attach(testsupport::WriteFile(dir, "tape.cas", tapeImage()).c_str()));
            break;
        case Media::None:
            break;
        }
        // Starts the machine again now that the cartridge, disk or tape is in place; the boot
        // above ran before it was attached.
        Morvante_ColdStart();
        CONTROLLER_ResetPosition(true);
        const int chips = c.stereo ? 2 : 1;
        SOUND_Init(SAMPLE_RATE, chips, SOUND_FLAG_16BIT | (c.stereo ? SOUND_FLAG_STEREO : 0), true);
        // The scripted input is a function of this counter, so starting at zero gives a case the
        // same input whenever it runs.
        frame = 0;
        run(20, 0, nullptr);
        if (c.probe >= 0) {
            const bool is5200 = c.type == MT_5200;
            // The probe finds its hardware through three low-byte-first addresses at $80: GTIA,
            // the first POKEY and the second. They are $D000, $D200 and $D210 on the computers,
            // $C000, $E800 and $E810 on the 5200. The byte after them selects the parts to
            // exercise.
            const uint8_t params[] = {0x00, uint8_t(is5200 ? 0xC0 : 0xD0), 0x00, uint8_t(is5200 ? 0xE8 : 0xD2),
                                      0x10, uint8_t(is5200 ? 0xE8 : 0xD2), uint8_t(c.probe)};
            std::copy(std::begin(params), std::end(params), MEMORY_space + 0x80);
            std::copy(asm_snapshot_probe, asm_snapshot_probe + asm_snapshot_probe_size, MEMORY_space + 0x2000);
            // The 20 frames before this let the system start up. From here the CPU executes the
            // probe, which was copied to the same address just above.
            CPU_regPC = 0x2000;
        }
        // The disk case runs longer to get into the loading of its sectors; the test checks that a
        // transfer is under way.
        run(c.media == Media::Disk ? 25 : 12, 0, nullptr);
        // A cartridge is saved showing a bank other than its first, which
        // its next frame selects again.
        const uint8_t firstBank = c.media == Media::Xegs ? 0x10 : 0x40;
        // Runs up to eight more frames, stopping as soon as $8000 no longer shows the first bank's
        // marker. For other media the condition is false at once, so the marker chosen above does
        // not matter.
        for (int n = 0; n < 8 && (c.media == Media::Xegs || c.media == Media::MegaCart) &&
                        MEMORY_space[0x8000] == firstBank;
             n++)
            run(1, 0, nullptr);
    }

    void run(int frames, int pattern, Trace *trace)
    {
        const std::size_t channels = POKEY_enableStereo ? 2 : 1;
        // The buffer holds one frame for the channels in use: 882 values for mono, 1764 for
        // stereo.
        samples.assign(SAMPLES_PER_FRAME * channels, 0);
        // The fixture's frame counter advances with the loop, also when nothing is traced, so a
        // later call continues the script where this one stopped.
        for (int n = 0; n < frames; n++, frame++) {
            Morvante_Frame(scriptedInput(frame, pattern, mouseCaptured), true);
            // Samples are drawn in untraced frames too. The synthesisers keep state of their own,
            // which would otherwise stand still while the machine runs on.
            SOUND_Fill(samples.data(), static_cast<int>(samples.size()));
            if (!trace)
                continue;
            trace->screen.push_back(STATE_HashBytes(VIDEO_frame, VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT));
            trace->memory.push_back(STATE_HashBytes(MEMORY_space, sizeof MEMORY_space));
            trace->extended.push_back(STATE_HashBytes(MEMORY_extRam, MEMORY_extRamSize));
            trace->sound.push_back(
                STATE_HashBytes(reinterpret_cast<const uint8_t *>(samples.data()), samples.size() * sizeof(int16_t)));
        }
    }

    std::string dir;
    long frame = 0;
    bool mouseCaptured = false;
    std::vector<int16_t> samples;
};

// The first frame at which two traces part, or -1.
long firstDifference(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b)
{
    // Goes to the longer length, so a missing entry counts as a difference: lists of 3 and 5
    // entries with the same beginning part at 3.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); i++)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            return static_cast<long>(i);
    return -1;
}

TEST_F(Snapshot, ARestoredMachineRunsOnExactlyLikeTheOriginal)
{
    const MachineSetUp cases[] = {
        {"XEGS cartridge switching banks", MT_XLXE, 64, Media::Xegs, -1, 2, false, false, CONTROLLER_MOUSE_OFF, 0x0600},
        {"MegaCart switching 16 KB banks", MT_XLXE, 64, Media::MegaCart, -1, 2, false, false, CONTROLLER_MOUSE_OFF,
         0x0600},
        {"MultiJoy4 with the sticks moving, R-Time 8", MT_XLXE, 64, Media::None,
         PROBE_PIA | PROBE_MULTIJOY | PROBE_RTIME, 2, false, false, CONTROLLER_MOUSE_OFF, 0x3000},
        {"disk boot in progress, SIO patch off", MT_XLXE, 64, Media::Disk, -1, 2, false, false, CONTROLLER_MOUSE_OFF,
         0x3000},
        {"cassette loading", MT_XLXE, 64, Media::Tape, PROBE_PIA | PROBE_CASSETTE, 2, false, false,
         CONTROLLER_MOUSE_OFF, 0x3700},
        {"130XE switching banks", MT_XLXE, 128, Media::None, PROBE_PIA | PROBE_XEBANK, 2, false, false,
         CONTROLLER_MOUSE_OFF, 0x3600},
        {"1088 KB switching banks", MT_XLXE, 1088, Media::None, PROBE_PIA | PROBE_XEBANK, 2, false, false,
         CONTROLLER_MOUSE_OFF, 0x3600},
        {"5200 with its keypad", MT_5200, 16, Media::None, 0, 2, false, false, CONTROLLER_MOUSE_OFF, 0x3200},
        {"paddles on the mouse", MT_XLXE, 64, Media::None, PROBE_PIA, 2, false, false, CONTROLLER_MOUSE_PAD, 0x3400},
        {"Amiga mouse stepping per scanline", MT_XLXE, 64, Media::None, PROBE_PIA, 2, false, false,
         CONTROLLER_MOUSE_AMIGA, 0x3000},
        {"standard synthesiser, two POKEYs, level stream", MT_XLXE, 64, Media::None,
         PROBE_PIA | PROBE_STEREO | PROBE_VOLUME, 1, true, true, CONTROLLER_MOUSE_OFF, 0x3500},
        {"band-limited synthesiser, two POKEYs", MT_XLXE, 64, Media::None, PROBE_PIA | PROBE_STEREO | PROBE_VOLUME, 2,
         true, false, CONTROLLER_MOUSE_OFF, 0x3500},
    };
    for (const MachineSetUp &c : cases) {
        SCOPED_TRACE(c.name);
        start(c);
        // An ASSERT inside start() leaves start() alone, so the test has to look for the failure
        // itself before going on with a machine that is half set up.
        if (HasFatalFailure())
            return;
        if (c.media == Media::Disk) {
            EXPECT_GT(POKEY_serialInDelay, 0) << "the snapshot falls inside a sector's transfer";
        }
        Bytes snapshot;
        ASSERT_TRUE(STATE_SaveSnapshot(snapshot));
        const uint64_t atSnapshot = STATE_Hash();
        // The frame counter belongs to the fixture and is not part of the snapshot, so it is
        // remembered separately.
        const long resumeAt = frame;

        Trace original;
        run(40, 0, &original);
        // A page holding one single value would mean that the program never recorded anything, and
        // two such runs would match without proving much.
        std::set<uint8_t> values(MEMORY_space + c.table, MEMORY_space + c.table + 256);
        EXPECT_GT(values.size(), 1u) << "the case exercised what it is about";
        // Another player takes over before the snapshot comes back.
        run(17, 1, nullptr);
        // Confirms that the 17 frames of other input really changed the machine; if they had not,
        // a load that did nothing could pass.
        ASSERT_NE(STATE_Hash(), atSnapshot);

        ASSERT_TRUE(STATE_LoadSnapshot(snapshot.data(), snapshot.size())) << Log_Snapshot();
        EXPECT_EQ(STATE_Hash(), atSnapshot) << "the restored machine is the one saved";
        // Rewinds the script, so the restored run gets the same input as the original 40 frames.
        frame = resumeAt;
        Trace restored;
        run(40, 0, &restored);
        EXPECT_EQ(firstDifference(original.screen, restored.screen), -1) << "frame buffer";
        EXPECT_EQ(firstDifference(original.memory, restored.memory), -1) << "64 KB memory";
        EXPECT_EQ(firstDifference(original.extended, restored.extended), -1) << "extended RAM";
        EXPECT_EQ(firstDifference(original.sound, restored.sound), -1) << "sound samples";
        // The loop handles several machines within one test, so the fixture is reset by hand here.
        TearDown();
        SetUp();
    }
}

// The bank a program selects after a load is switched to, whatever bank the
// running machine had selected since the save: the same one again, or the
// power-on one.
TEST_F(Snapshot, ALoadedCartridgeSwitchesFromTheSavedBank)
{
    // The first bytes of the three switched banks as bankedCart() fills them: 0x10 + 0x22 * bank.
    constexpr uint8_t MARKER[] = {0x10, 0x32, 0x54};
    for (bool file : {false, true}) {
        // With bank 2 the program asks after the load for the bank the running machine had before
        // it. If the load restored memory but kept the old bank number, that request would look
        // like no change and the saved bank would stay visible. Bank 0 does the same for the
        // power-on value.
        for (int bank : {2, 0}) {
            SCOPED_TRACE(std::string(file ? "state file" : "snapshot") + ", bank " + std::to_string(bank));
            start({"XEGS", MT_XLXE, 64, Media::Xegs, -1, 2, false, false, CONTROLLER_MOUSE_OFF, 0});
            // A write to $D500 selects the bank, here bank 1, which is neither the power-on bank
            // nor one of those selected later.
            MEMORY_HwPutByte(0xD500, 1);
            ASSERT_EQ(MEMORY_space[0x8000], MARKER[1]);
            Bytes snapshot;
            ASSERT_TRUE(STATE_SaveSnapshot(snapshot));
            ASSERT_TRUE(STATE_Save((dir + "/xegs.a8s").c_str(), false));
            MEMORY_HwPutByte(0xD500, static_cast<uint8_t>(bank));
            ASSERT_TRUE(file ? STATE_Load((dir + "/xegs.a8s").c_str())
                             : STATE_LoadSnapshot(snapshot.data(), snapshot.size()));
            EXPECT_EQ(MEMORY_space[0x8000], MARKER[1]) << "bank 1, as saved";
            MEMORY_HwPutByte(0xD500, static_cast<uint8_t>(bank));
            EXPECT_EQ(MEMORY_space[0x8000], MARKER[bank]);
            TearDown();
            SetUp();
        }
    }
}

// A snapshot buffer, once it has held a machine, takes the next without
// growing; loading leaves the caller's bytes alone.
TEST_F(Snapshot, BuffersAreReusedAndHashesFollowTheMachine)
{
    start({"XL", MT_XLXE, 1088, Media::None, PROBE_PIA | PROBE_XEBANK, 2, false, false, CONTROLLER_MOUSE_OFF, 0});
    Bytes buffer;
    ASSERT_TRUE(STATE_SaveSnapshot(buffer));
    const uint64_t atCopy = STATE_Hash();
    // The address and the capacity together show that the second save allocated nothing new. The
    // separate copy keeps the first machine, because that save overwrites the buffer.
    const uint8_t *storage = buffer.data();
    const std::size_t capacity = buffer.capacity();
    const Bytes copy = buffer;
    run(3, 0, nullptr);
    ASSERT_TRUE(STATE_SaveSnapshot(buffer));
    EXPECT_EQ(buffer.data(), storage);
    EXPECT_EQ(buffer.capacity(), capacity);
    EXPECT_NE(STATE_Hash(), atCopy);
    ASSERT_TRUE(STATE_LoadSnapshot(copy.data(), copy.size()));
    EXPECT_EQ(STATE_Hash(), atCopy);
    MEMORY_extRam[5] ^= 1;
    EXPECT_NE(STATE_Hash(), atCopy) << "one bit of extended RAM shows";
    MEMORY_extRam[5] ^= 1;
    // An empty snapshot must be refused. The hash check after the sound is set up again also shows
    // that this attempt left the machine unchanged.
    EXPECT_FALSE(STATE_LoadSnapshot(nullptr, 0));

    // Two hosts playing the same machine at other sound settings agree.
    SOUND_Init(48000, 1, 0, true);
    EXPECT_EQ(STATE_Hash(), atCopy);
    Bytes otherSound;
    ASSERT_TRUE(STATE_SaveSnapshot(otherSound));
    EXPECT_NE(otherSound, copy) << "the snapshot itself keeps the synthesiser's state";
}

} // namespace
