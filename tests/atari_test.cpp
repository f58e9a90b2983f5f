// Machine set-up: the message log, option parsing, ROM loading, OS patches,
// escape traps and the machine section of the state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "atari.h"
#include "esc.h"
#include "cpu.h"
#include "host.h"
#include "log.h"
#include "memory.h"
#include "state.h"
#include "testsupport.h"

namespace {

// Puts the global options back to a 64 KB XL/XE with PAL timing, since they outlive a test and
// would carry over into the next. The ROM paths lead nowhere, so a start succeeds just when the
// test adds -emuos, sets a built-in OS mode or supplies its own ROM files.
void defaults()
{
    Morvante_machineType = MT_XLXE;
    Morvante_ramSize = 64;
    Morvante_tvSystem = TV_PAL;
    Morvante_emuOsMode = 0;
    Morvante_sioPatch = Morvante_hPatch = Morvante_pPatch = true;
    Morvante_rPatch = false;
    std::strcpy(Morvante_programDir, ".");
    std::strcpy(Morvante_romPathXLXE, "/nonexistent/atarixl.rom");
    std::strcpy(Morvante_romPathBASIC, "/nonexistent/ataribas.rom");
    std::strcpy(Morvante_romPathOSA, "/nonexistent/atariosa.rom");
    std::strcpy(Morvante_romPathOSB, "/nonexistent/atariosb.rom");
    // Flags that a test checks after this, such as EMU_ROMERROR or EMU_INIT, must then come from
    // its own start.
    g_emuState = 0;
    Log_Clear();
}

// Takes the vector by value because it adds to it and hands out pointers into its strings. The
// strings live until the call returns, so nothing started here may keep an argv pointer.
bool initialise(std::vector<std::string> args)
{
    // Element 0 is the program's name, as in main(). It goes in before the pointers are collected,
    // because inserting moves the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "tandivo");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    // C programs expect a null pointer after the last argument. It is not counted: argc comes from
    // args, not from argv.
    argv.push_back(nullptr);
    return Morvante_Initialise(static_cast<int>(args.size()), argv.data());
}

// Matches any part of the log, across entries too, so a test that must exclude older lines clears
// the log first.
bool logHas(const std::string &text) { return Log_Snapshot().find(text) != std::string::npos; }

TEST(Log, EntriesEndWithCrLfAndAFullLogIsDroppedAtOnce)
{
    Log_Clear();
    Log_Print("first %d", 1);
    EXPECT_EQ(Log_Snapshot(), "first 1\r\n");
    std::string big(5000, 'x');
    Log_Print("%s", big.c_str());
    // "first 1" with CR LF takes 9 bytes, the long entry 5000 + 2. The total of 5011 still fits,
    // so both entries are kept.
    EXPECT_EQ(Log_Snapshot().size(), 9 + 5002u);
    Log_Print("%s", big.c_str());   // would exceed 8192: the log restarts with it
    EXPECT_EQ(Log_Snapshot(), big + "\r\n");
}

TEST(Log, OverlongEntryIsCutNotOverrun)
{
    Log_Clear();
    // Longer than the whole buffer, so dropping the older entries cannot make room and the entry
    // itself has to be shortened.
    std::string huge(20000, 'y');
    Log_Print("%s", huge.c_str());
    std::string text = Log_Snapshot();
    EXPECT_EQ(text.size(), LOG_BUFFER_SIZE - 1);   // CR LF and the terminator fit
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Each entry is 19 characters long whatever the thread and number, so two writers mixed together
// show up as a wrong length. With CR LF the 8000 entries come to 168000 bytes, which makes the log
// restart many times while the threads are still writing.
TEST(Log, ConcurrentWritersNeverTearEntries)
{
    Log_Clear();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; t++)
        writers.emplace_back([t] {
            for (int i = 0; i < 2000; i++)
                Log_Print("thread %d entry %04d", t, i);
        });
    // The snapshot is taken after the last writer has ended. A std::thread destroyed without
    // join() would also terminate the program.
    for (auto &w : writers)
        w.join();
    std::string text = Log_Snapshot();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        // This has to end the test: npos + 2 wraps round to 1, and the loop would go over the same
        // text without end.
        ASSERT_NE(end, std::string::npos);
        std::string entry = text.substr(pos, end - pos);
        EXPECT_EQ(entry.size(), std::strlen("thread 0 entry 0000")) << entry;
        pos = end + 2;
    }
}

// The time differs from run to run, so the test compares the opening words and the length. The
// date in the sample serves for its length alone, which works because the fields have a fixed
// width.
TEST(Log, StartEntryCarriesTheDate)
{
    Log_Clear();
    Log_Start();
    std::string text = Log_Snapshot();
    // rfind() with position 0 can match at the very start and nowhere else, so this is a test for
    // a prefix.
    ASSERT_EQ(text.rfind("Start log [", 0), 0u);
    EXPECT_EQ(text.size(), std::strlen("Start log [2026.12.22 11:37:34]\r\n"));
}

// startType and startRam are set before the options are parsed; type and ram are what must be
// there afterwards.
struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    MachineType startType;
    int startRam;
    MachineType type;
    int ram;
};

TEST(Options, MachineSelection)
{
    // Options work from left to right on the machine reached so far, so their order counts. From a
    // 64 KB XL, -c and then -a ends at 48 KB, while -a and then -c ends at 52.
    const OptionCase cases[] = {
        {"c before a has no effect", {"-c", "-a"}, MT_XLXE, 64, MT_OSA, 48},
        {"a then c gives 52 KB", {"-a", "-c"}, MT_XLXE, 64, MT_OSA, 52},
        {"atari keeps an OS-A machine", {"-atari"}, MT_OSA, 16, MT_OSA, 16},
        {"atari makes OS-B 48 KB", {"-atari"}, MT_XLXE, 64, MT_OSB, 48},
        {"xe", {"-xe"}, MT_OSA, 48, MT_XLXE, 128},
        {"320xe is Compy Shop", {"-320xe"}, MT_OSA, 48, MT_XLXE, 321},
        {"rambo", {"-rambo"}, MT_OSA, 48, MT_XLXE, 320},
        {"last one wins", {"-5200", "-xl"}, MT_OSA, 48, MT_XLXE, 64},
    };
    for (const auto &c : cases) {
        defaults();
        Morvante_machineType = c.startType;
        Morvante_ramSize = c.startRam;
        std::vector<std::string> args = c.args;
        // The ROM paths of defaults() do not exist, so the built-in OS is asked for. The result of
        // the start is ignored, as just the type and the RAM size are compared.
        args.push_back("-emuos");
        initialise(args);
        EXPECT_EQ(Morvante_machineType, c.type) << c.name;
        EXPECT_EQ(Morvante_ramSize, c.ram) << c.name;
    }
}

TEST(Options, MissingValueEndsInitialisationAtOnce)
{
    defaults();
    testing::internal::CaptureStdout();
    // -cart is the last word, so no value follows it. The message goes to standard output, which
    // is why the output is captured around this call.
    EXPECT_FALSE(initialise({"-emuos", "-cart"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Missing argument for '-cart'\n");
    // defaults() cleared the flags, so this one was set by the failed call and is still set when
    // it returns early.
    EXPECT_TRUE(g_emuState & EMU_INIT);
}

TEST(Options, LeftoverArgumentsBecomeDiskNames)
{
    defaults();
    // The names stand before and between options, to show that their position does not matter.
    // Neither file exists, yet the start succeeds: a missing disk is logged and no more.
    EXPECT_TRUE(initialise({"game.atr", "-xl", "-emuos", "other.atr"}));
    EXPECT_EQ(Morvante_machineType, MT_XLXE);
    std::string log = Log_Snapshot();
    std::size_t first = log.find("Disk File game.atr not found");
    std::size_t second = log.find("Disk File other.atr not found");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // The log grows at its end, so a smaller position means an earlier attempt: the names are
    // tried in the order given.
    EXPECT_LT(first, second);
}

TEST(Options, RefreshAndHelp)
{
    defaults();
    // A refresh rate of 0 is raised to 1, while 3 is taken as it stands.
    initialise({"-emuos", "-refresh", "0"});
    EXPECT_EQ(Morvante_refreshRate, 1);
    initialise({"-emuos", "-refresh", "3"});
    EXPECT_EQ(Morvante_refreshRate, 3);
    Log_Clear();
    // -help and -v must be used up as options. If either were left over, it would be tried as a
    // disk name and leave a "Disk File" line in the log.
    initialise({"-emuos", "-help", "-v"});
    EXPECT_TRUE(logHas("\t-xl              Emulate Atari 800XL\r\n"));
    EXPECT_TRUE(logHas("\t-v               Show version/release number\r\n"));
    EXPECT_FALSE(logHas("Disk File -help"));
    EXPECT_FALSE(logHas("Disk File -v"));
    // The log gets the same lines as the usage text the programs print.
    std::string usage = Morvante_Usage(), logged;
    // Log entries end in CR LF and the usage text in LF alone, so the CRs are left out before the
    // two are compared.
    for (char ch : Log_Snapshot())
        if (ch != '\r')
            logged += ch;
    EXPECT_NE(logged.find(usage), std::string::npos);
}

// The command line becomes a configuration value and nothing else: the
// machine changes only when a start is built from it.
TEST(Options, CommandLineParsesIntoAConfiguration)
{
    defaults();
    // Parsing starts from the current machine, so a setting the command line does not mention
    // keeps its present value.
    MachineConfig config = Morvante_CurrentConfig();
    std::vector<std::string> words = {"tandivo", "-a", "-c", "-basic", "-nopatch", "game.atr",
                                      "-tape", "t.cas", "-osa_rom", "x.rom", "-v"};
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    ASSERT_TRUE(Morvante_ParseCommandLine(static_cast<int>(argv.size()), argv.data(), config));
    EXPECT_EQ(config.machine, MT_OSA);
    // -a selects the OS-A machine and the -c after it raises the RAM to 52 KB, the same rule as in
    // MachineSelection.
    EXPECT_EQ(config.ramKb, 52);
    EXPECT_FALSE(config.basicDisabled);
    // -nopatch switches off the SIO patch alone; the H: patch keeps the value it had from
    // defaults().
    EXPECT_FALSE(config.sioPatch);
    EXPECT_TRUE(config.hPatch);
    EXPECT_EQ(config.romOSA, "x.rom");
    EXPECT_TRUE(config.tapeGiven);
    EXPECT_EQ(config.arguments, (std::vector<std::string>{"game.atr", "-tape", "t.cas", "-v"}))
        << "the tape goes on to the cassette, -v is taken by no one here";
    EXPECT_EQ(Morvante_machineType, MT_XLXE);
    EXPECT_TRUE(Morvante_sioPatch);

    const std::string usage = Morvante_UsageText();
    // Pins the number of lines in the text, so an option added to it or taken away has to be
    // counted here as well.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 25);
    EXPECT_EQ(usage.rfind("\t-atari           Emulate Atari 800\n", 0), 0u);
    EXPECT_NE(usage.find("\t-basic_rom <fil> Load BASIC ROM from file\n\t-cart <file> "), std::string::npos);
    // -emuos is accepted, as the other tests rely on, but the text does not list it.
    EXPECT_EQ(usage.find("-emuos"), std::string::npos);
}

TEST(Roms, MissingOrShortFilesStopTheBoot)
{
    defaults();
    std::string dir = testsupport::TempDir();
    // This file can be opened but holds too few bytes, so it fails with another message than the
    // file that does not exist further down.
    std::string shortRom = testsupport::WriteFile(dir, "short.rom", std::vector<uint8_t>(100, 0));
    std::strcpy(Morvante_romPathXLXE, shortRom.c_str());
    EXPECT_FALSE(initialise({"-xl"}));
    EXPECT_TRUE(logHas("Error reading " + shortRom));
    EXPECT_TRUE(logHas("Failed loading specified Atari OS ROM or BASIC!\r\nCheck filename under the 'Atari/ROM images' menu."));
    EXPECT_TRUE(g_emuState & EMU_ROMERROR);

    // Clears the log, the error flag and the ROM path, so that the second half cannot pass on what
    // the first left behind.
    defaults();
    EXPECT_FALSE(initialise({"-xl"}));
    EXPECT_TRUE(logHas("Error loading rom: /nonexistent/atarixl.rom"));
}

TEST(Roms, LongerFilesAreAcceptedAndRelativePathsUseTheProgramDirectory)
{
    defaults();
    std::string dir = testsupport::TempDir();
    // The file is 100 bytes longer than the 16 KB OS. The OS starts at $C000, so the RESET vector
    // at $FFFC lies at offset $3FFC, low byte first: $00, $F8 gives $F800.
    std::vector<uint8_t> os(16384 + 100, 0xEA);
    os[0x3FFC] = 0x00;   // RESET vector -> $F800
    os[0x3FFD] = 0xF8;
    testsupport::WriteFile(dir, "xl.rom", os);
    testsupport::WriteFile(dir, "basic.rom", std::vector<uint8_t>(8192, 0xBA));
    // Bare file names are looked up in this folder. It must be set after defaults(), which puts
    // "." there.
    std::strcpy(Morvante_programDir, dir.c_str());
    std::strcpy(Morvante_romPathXLXE, "xl.rom");
    std::strcpy(Morvante_romPathBASIC, "basic.rom");
    // -nopatchall keeps the OS as the file has it, so memory can be compared with the fill byte
    // $EA.
    EXPECT_TRUE(initialise({"-xl", "-nopatchall"}));
    EXPECT_EQ(MEMORY_space[0xC000], 0xEA);
    EXPECT_EQ(CPU_regPC, 0xF800);
    EXPECT_FALSE(g_emuState & EMU_ROMERROR);
}

// A BASIC file that is there is read (and must be good while BASIC is on);
// none set or none found means the built-in BASIC. The report names the
// file that stopped the boot, and why.
TEST(Roms, BasicFileWinsAndTheBuiltInBasicStandsIn)
{
    // Static, so that the handler can reach it without a capture. It keeps its contents from case
    // to case and is cleared for each one.
    static std::vector<std::string> reports;
    Host_LoadFailed = [](const char *path, const char *reason) { reports.push_back(std::string(path) + ": " + reason); };
    std::string dir = testsupport::TempDir();
    std::vector<uint8_t> os(16384, 0xEA);
    os[0x3FFC] = 0x00;
    os[0x3FFD] = 0xF8;
    std::string xl = testsupport::WriteFile(dir, "xl.rom", os);
    std::string basic = testsupport::WriteFile(dir, "basic.rom", std::vector<uint8_t>(8192, 0xBA));
    std::string shortBasic = testsupport::WriteFile(dir, "short.rom", std::vector<uint8_t>(100, 0xBA));
    // An empty report means that the host must not be told of a failure at all.
    struct Case {
        const char *name;
        const char *basicOption;
        std::string basicPath;
        bool boots;
        std::string report;
    };
    const Case cases[] = {
        {"BASIC off, no file", "-nobasic", "/nonexistent/ataribas.rom", true, ""},
        {"BASIC off, a file", "-nobasic", basic, true, ""},
        {"BASIC on, a file", "-basic", basic, true, ""},
        {"BASIC on, no file", "-basic", "/nonexistent/ataribas.rom", true, ""},
        {"BASIC on, a short file", "-basic", shortBasic, false,
         shortBasic + ": the BASIC ROM must have 8192 bytes, the file has 100"},
        {"BASIC off, none set", "-nobasic", "None", true, ""},
        {"BASIC on, none set", "-basic", "None", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults();
        reports.clear();
        // An image left by the case before could otherwise pass for the one this case should have
        // loaded.
        std::memset(Morvante_basicImage, 0, sizeof Morvante_basicImage);
        std::strcpy(Morvante_romPathXLXE, xl.c_str());
        std::strcpy(Morvante_romPathBASIC, c.basicPath.c_str());
        EXPECT_EQ(initialise({"-xl", "-nopatchall", c.basicOption}), c.boots);
        // Compares the whole list, so a second report for the same failure would be noticed too.
        EXPECT_EQ(reports, c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report});
        if (c.boots) {
            // The file is filled with $BA, which marks its image. It is read with -nobasic as
            // well; that option does not stop the loading.
            if (c.basicPath == basic)
                EXPECT_EQ(Morvante_basicImage[0], 0xBA);
            else
                EXPECT_TRUE(std::equal(tandivo_basic, tandivo_basic + 8192, Morvante_basicImage)) << "the built-in BASIC";
            EXPECT_FALSE(logHas("Error loading rom")) << "a missing file the machine does not need is no error";
        }
    }
    // The OS named in the report is the one of the machine being started.
    defaults();
    reports.clear();
    // The XL ROM is good here, so the failure can come just from the 5200 ROM named on the command
    // line.
    std::strcpy(Morvante_romPathXLXE, xl.c_str());
    EXPECT_FALSE(initialise({"-5200", "-5200_rom", "/nonexistent/5200.rom"}));
    EXPECT_EQ(reports, std::vector<std::string>{"/nonexistent/5200.rom: cannot read the 5200 BIOS ROM: No such file or directory"});
    // The handler is global. The empty one keeps failures of later tests out of the list.
    Host_LoadFailed = [](const char *, const char *) {};
}

TEST(Roms, BuiltInOsStandsInOnlyWhenAsked)
{
    defaults();
    Morvante_emuOsMode = 1;   // fall back when the file is missing
    Morvante_machineType = MT_OSB;
    Morvante_ramSize = 48;
    // The OS-B file does not exist, so mode 1 has to bring in the built-in OS. $F800 is where that
    // OS begins to run.
    EXPECT_TRUE(Morvante_BootMachine());
    EXPECT_EQ(CPU_regPC, 0xF800);
    defaults();
    Morvante_machineType = MT_OSB;
    Morvante_ramSize = 48;
    // The same machine and the same missing file, but defaults() has put the mode back to 0, so
    // nothing stands in for the ROM.
    EXPECT_FALSE(Morvante_BootMachine());
}

// Fills the whole OS image with $EA, so a byte that reads otherwise after the set-up was either
// placed by the test or patched. putOs() changes the image and not the machine's memory, so a test
// calls it before MEMORY_SetupForMachine().
class PatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults();
        ESC_RemoveAll();   // patches of earlier tests must not count
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
        std::memset(Morvante_osImage, 0xEA, sizeof Morvante_osImage);
        std::memset(Morvante_basicImage, 0, sizeof Morvante_basicImage);
    }
    // Takes the address as the CPU sees it: $FD13 goes to offset $3D13 of the image. The caller
    // must keep the address and the bytes after it within $C000 to $FFFF.
    void putOs(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        int i = 0;
        for (uint8_t b : bytes)
            Morvante_osImage[address - 0xC000 + i++] = b;
    }
};

TEST_F(PatchTest, XlWithCassettePatternGetsAllEscapes)
{
    // The cassette patches go in where these bytes are found. The test after this one changes the
    // last byte of the first group and loses the patch.
    putOs(0xFD13, {0xA9, 0x03, 0x8D, 0x2A, 0x02});
    putOs(0xFD60, {0xA9, 0x03, 0x20, 0x5C, 0xE4});
    MEMORY_SetupForMachine();
    // $F2 begins an escape and the byte after it is the code, here $A8. The second cassette place
    // gets code $A9 in the same way.
    EXPECT_EQ(MEMORY_space[0xFD13], 0xF2);
    EXPECT_EQ(MEMORY_space[0xFD14], 0xA8);
    EXPECT_EQ(MEMORY_space[0xFD61], 0xA9);
    // The SIO entry gets the form that ends in $60, an RTS, so the CPU returns to the caller once
    // the handler has run. Its code is 0.
    EXPECT_EQ(MEMORY_space[0xE459], 0xF2);
    EXPECT_EQ(MEMORY_space[0xE45A], 0x00);
    EXPECT_EQ(MEMORY_space[0xE45B], 0x60);
    // These bytes belong to the checksum patch that goes with the others. With the patches
    // switched off they keep the fill value $EA.
    EXPECT_EQ(MEMORY_space[0xC314], 0x8E);
    EXPECT_EQ(MEMORY_space[0xC31A], 0xFF);
}

TEST_F(PatchTest, XlWithOtherCassetteBytesStillGetsSioAndChecksumPatch)
{
    // One byte differs from the expected pattern, $03 in place of $02. That is enough to leave the
    // cassette code alone, while the SIO patch does not depend on it.
    putOs(0xFD13, {0xA9, 0x03, 0x8D, 0x2A, 0x03});
    MEMORY_SetupForMachine();
    EXPECT_EQ(MEMORY_space[0xFD13], 0xA9);
    // Holds because SetUp() removed the handlers of earlier tests; one left from the test before
    // would be found here.
    EXPECT_EQ(ESC_Handler(0xA8), nullptr);
    EXPECT_EQ(MEMORY_space[0xE459], 0xF2);
    EXPECT_EQ(MEMORY_space[0xC314], 0x8E);
}

TEST_F(PatchTest, NothingPatchedLeavesChecksumBytes)
{
    // The three patches are switched off together, since the checksum bytes have to stay as they
    // are when no patch is made.
    Morvante_sioPatch = Morvante_hPatch = Morvante_pPatch = false;
    MEMORY_SetupForMachine();
    EXPECT_EQ(MEMORY_space[0xC314], 0xEA);
    EXPECT_EQ(MEMORY_space[0xE459], 0xEA);
}

TEST_F(PatchTest, The5200IsNotPatched)
{
    Morvante_machineType = MT_5200;
    Morvante_ramSize = 16;
    MEMORY_SetupForMachine();
    // The OS patching is reached for the 5200 too. It knows no patches for that machine and says
    // so in the log.
    EXPECT_TRUE(logHas("Fatal Error in Morvante_PatchOS(): Unknown machine"));
}

TEST_F(PatchTest, RepatchRestoresTheOsAfterSwitchOff)
{
    MEMORY_SetupForMachine();
    EXPECT_EQ(MEMORY_space[0xE459], 0xF2);
    Morvante_sioPatch = false;
    // The escape has overwritten the OS bytes at $E459, so switching the option off is not enough:
    // the repatch has to bring the old bytes back and drop the handler as well.
    Morvante_RepatchOS();
    EXPECT_EQ(MEMORY_space[0xE459], 0xEA);
    EXPECT_EQ(ESC_Handler(0x00), nullptr);
}

// The handler takes no arguments and returns nothing, so it reports through this counter. A test
// sets it to 0 before it dispatches.
int escapeCalls;
void countingHandler() { escapeCalls++; }

TEST(Escapes, InstallFormsAndDispatch)
{
    testsupport::BareMachine();
    // This form takes three bytes: $F2, the code and an RTS. The returning form below starts with
    // $D2 instead.
    ESC_InstallWithRts(0x3000, 0x42, countingHandler);
    EXPECT_EQ(MEMORY_space[0x3000], 0xF2);
    EXPECT_EQ(MEMORY_space[0x3001], 0x42);
    EXPECT_EQ(MEMORY_space[0x3002], 0x60);
    ESC_InstallReturning(0x3010, 0x43, countingHandler);
    EXPECT_EQ(MEMORY_space[0x3010], 0xD2);

    escapeCalls = 0;
    g_emuState = 0;
    // At dispatch the program counter already stands behind the two-byte escape, so an escape at
    // $3000 is dispatched with $3002.
    CPU_regPC = 0x3002;
    ESC_Dispatch(0x42);
    EXPECT_EQ(escapeCalls, 1);
    EXPECT_EQ(g_emuState & EMU_STOPPED, 0);

    Log_Clear();
    CPU_regPC = 0x4002;   // the right code at the wrong place
    ESC_Dispatch(0x42);
    EXPECT_EQ(escapeCalls, 1);
    // The message names the address of the escape, not the program counter: $4002 - 2 = $4000. The
    // code is printed in hexadecimal.
    EXPECT_TRUE(logHas("Invalid ESC Code 42 at Address 4000"));
    EXPECT_TRUE(g_emuState & EMU_STOPPED);

    g_emuState = 0;
    ESC_Remove(0x42);
    CPU_regPC = 0x3002;   // a removed code is invalid even where it was
    ESC_Dispatch(0x42);
    EXPECT_TRUE(g_emuState & EMU_STOPPED);
}

TEST(MachineState, CodesRoundTrip)
{
    // The loaded type and size can differ from the saved ones, because several sizes share one
    // code in the file: 52 KB comes back as 48 and 320 as 321.
    struct Case { MachineType type; int ram; MachineType loadedType; int loadedRam; };
    const Case cases[] = {
        {MT_OSB, 52, MT_OSB, 48}, {MT_OSA, 48, MT_OSA, 48}, {MT_OSA, 16, MT_OSA, 16},
        {MT_XLXE, 16, MT_XLXE, 16}, {MT_XLXE, 64, MT_XLXE, 64}, {MT_XLXE, 128, MT_XLXE, 128},
        {MT_XLXE, 320, MT_XLXE, 321}, {MT_XLXE, 576, MT_XLXE, 576}, {MT_XLXE, 1088, MT_XLXE, 1088},
        {MT_5200, 16, MT_5200, 16},
    };
    for (const auto &c : cases) {
        Morvante_machineType = c.type;
        Morvante_ramSize = c.ram;
        Morvante_tvSystem = TV_NTSC;
        StateIo out(StateIo::Dir::Save);
        Morvante_SaveState(out);
        ASSERT_EQ(out.data().size(), 18u);
        // Sets other values between saving and loading, so that what is compared afterwards must
        // come from the saved bytes.
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
        Morvante_tvSystem = TV_PAL;
        StateIo in(StateIo::Dir::Load, out.data());
        Morvante_LoadState(in);
        EXPECT_EQ(Morvante_machineType, c.loadedType) << c.type << "/" << c.ram;
        EXPECT_EQ(Morvante_ramSize, c.loadedRam) << c.type << "/" << c.ram;
        EXPECT_EQ(Morvante_tvSystem, TV_NTSC);
    }
}

// The machine code and model field are what other programs' state files
// carry, so they are pinned here apart from the machine table.
TEST(MachineState, EveryVariantWritesTheFilesCodes)
{
    // Neither field is enough by itself. Code 5 stands for 16 KB on both OS-A and OS-B, told apart
    // by models 1 and 2; model 6 is shared by the 576 KB XE and the 5200, told apart by codes 7
    // and 4.
    struct Codes { MachineType type; int ram; uint8_t code; uint8_t model; };
    const Codes expected[] = {
        {MT_OSA, 16, 5, 1},   {MT_OSA, 48, 0, 1},    {MT_OSA, 52, 0, 1},  {MT_OSB, 16, 5, 2},   {MT_OSB, 48, 0, 2},
        {MT_OSB, 52, 0, 2},   {MT_XLXE, 16, 6, 3},   {MT_XLXE, 64, 1, 3}, {MT_XLXE, 128, 2, 4}, {MT_XLXE, 320, 3, 5},
        {MT_XLXE, 321, 3, 5}, {MT_XLXE, 576, 7, 6},  {MT_XLXE, 1088, 8, 7}, {MT_5200, 16, 4, 6},
        // Sizes no machine has are saved as the machine's usual one.
        {MT_XLXE, 48, 1, 3},  {MT_OSB, 64, 0, 2},
    };
    // The last two rows are sizes that the machine table does not have, hence the 2: 16 rows here
    // stand for 14 variants.
    ASSERT_EQ(std::size(MORVANTE_variants), std::size(expected) - 2) << "a new machine row wants its codes here";
    for (const Codes &c : expected) {
        Morvante_machineType = c.type;
        Morvante_ramSize = c.ram;
        StateIo out(StateIo::Dir::Save);
        Morvante_SaveState(out);
        ASSERT_EQ(out.data().size(), 18u);
        // The code is byte 1 of the 18 and the model byte 14. Moving either one breaks the
        // exchange of state files.
        EXPECT_EQ(out.data()[1], c.code) << c.type << "/" << c.ram;
        EXPECT_EQ(out.data()[14], c.model) << c.type << "/" << c.ram;
    }
}

TEST(MachineTable, TheMenuSizesAndTheRowsAgree)
{
    for (const MachineVariant &v : MORVANTE_variants) {
        // Compares addresses, not contents. If two rows had the same machine and size, the look-up
        // could return just one of them, and the other would fail here.
        EXPECT_EQ(Morvante_FindVariant(v.machine, v.ramKb), &v) << "one row per machine and size";
        EXPECT_EQ(std::count(std::begin(MORVANTE_menuRamSizes), std::end(MORVANTE_menuRamSizes), v.ramKb), 1)
            << v.ramKb;
        EXPECT_EQ(v.extBanks != 0, v.scheme != RamScheme::None) << v.ramKb;
        if (v.extBanks) {
            // Clearing the lowest bit turns 321, the second 320 KB machine, into 320. Then 320 -
            // 64 = 256 KB is 16 banks of 16 KB, and extBanks is one more, 17. For 128 KB it is 5.
            EXPECT_EQ((v.ramKb & ~1) - 64, (v.extBanks - 1) * 16) << "the banks hold the RAM beyond 64 KB";
        }
    }
    // The other direction: a size in the menu that no machine offers could be chosen but never
    // started.
    for (int size : MORVANTE_menuRamSizes)
        EXPECT_TRUE(std::any_of(std::begin(MORVANTE_variants), std::end(MORVANTE_variants),
                                [size](const MachineVariant &v) { return v.ramKb == size; }))
            << size;
    EXPECT_EQ(Morvante_FindVariant(MT_XLXE, 48), nullptr);
    EXPECT_EQ(Morvante_FindVariant(MT_5200, 64), nullptr);
}

TEST(MachineState, UnknownCodeFallsBackTo800Xl)
{
    Log_Clear();
    // 18 bytes is the size Morvante_SaveState() writes. Code 99 lies outside the codes 0 to 8 that
    // it uses.
    std::vector<uint8_t> bytes(18, 0);
    bytes[1] = 99;
    StateIo in(StateIo::Dir::Load, bytes);
    Morvante_LoadState(in);
    EXPECT_EQ(Morvante_machineType, MT_XLXE);
    EXPECT_EQ(Morvante_ramSize, 64);
    EXPECT_TRUE(logHas("Warning: Bad machine type read in from state save, defaulting to 800 XL"));
}

TEST(Headless, RunsTheBuiltInOsAndDumpsMemory)
{
    std::string out;
    // $0000 to $000F is 16 bytes, which the dump prints as a single line that starts with the
    // address.
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "--frames", "50", "--dump", "0000", "000F"}, &out), 0);
    EXPECT_EQ(out.rfind("0000:", 0), 0u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(testsupport::RunHeadless({"--frames", "x"}), 2);
    EXPECT_EQ(testsupport::RunHeadless({"--unknown"}), 2);
    // Exit code 2 above means a wrong command line. Here the words are right but the ROM cannot be
    // read, and that gives 1.
    EXPECT_EQ(testsupport::RunHeadless({"-xl", "-xlxe_rom", "/nonexistent.rom", "--frames", "1"}), 1);
}

} // namespace
