// Autoboot: recognition of every kind by name and content, the attach steps
// with their cold-start rules, the report of attached media, portable paths
// and a headless run booting an executable through --autoboot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "atari.h"
#include "autoboot.h"
#include "binload.h"
#include "cartridge.h"
#include "cassette.h"
#include "flags.h"
#include "frontend_settings.h"
#include "gtia.h"
#include "host.h"
#include "settings.h"
#include "sio.h"
#include "state.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// LDA #$5A / STA $0600 / JMP * at $2000, run from its start.
const Bytes MARKER_PROGRAM = {0xFF, 0xFF, 0x00, 0x20, 0x07, 0x20, 0xA9, 0x5A, 0x8D, 0x00,
                              0x06, 0x4C, 0x05, 0x20, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20};

Bytes atrImage()
{
    // 720 single-density sectors: 720 x 128 / 16 = $1680 paragraphs.
    Bytes d(16 + 720 * 128);
    // The numbers are stored low byte first: $96 $02 is the signature, $80 $16 the size of $1680
    // paragraphs and $80 $00 the sector size of 128.
    const uint8_t header[] = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};
    std::memcpy(d.data(), header, sizeof header);
    return d;
}

Bytes casImage()
{
    // The description and baud chunks, then one data record (gap 250 ms):
    // sync, control $FE, 128 zero bytes, checksum.
    const uint8_t chunks[] = {'F', 'U', 'J', 'I', 4, 0, 0, 0, 'd', 'e', 'm', 'o', 'b', 'a', 'u', 'd', 0, 0, 0x58, 0x02,
                              'd', 'a', 't', 'a', 132, 0, 0xFA, 0x00, 0x55, 0x55, 0xFE};
    // The array ends with the control byte. The 129 bytes after it are the 128 zeros and the
    // checksum, which makes the record 2 + 1 + 128 + 1 = 132 bytes, the length in its chunk
    // header.
    Bytes d(sizeof chunks + 129);
    std::memcpy(d.data(), chunks, sizeof chunks);
    // The record starts at offset 28, behind the chunk header. The sum covers 131 bytes, the sync
    // and control bytes and the data, but not the checksum byte itself.
    d.back() = SIO_Checksum(d.data() + 28, 131);
    return d;
}

// Builds a cartridge file with a 16-byte header and kb KB of equal bytes. The type is stored in
// one byte, so it must be below 256; a type such as 99 gives a sound header that no cartridge
// matches.
Bytes cartFile(int type, std::size_t kb)
{
    Bytes d(16 + kb * 1024, 0x60);
    const uint8_t header[] = {'C', 'A', 'R', 'T', 0, 0, 0, uint8_t(type), 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(d.data(), header, sizeof header);
    // The checksum covers the contents without the header and is stored high byte first, in bytes
    // 8 to 11.
    uint32_t sum = CART_Checksum(d.data() + 16, kb * 1024);
    for (int i = 0; i < 4; i++)
        d[8 + i] = uint8_t(sum >> (24 - 8 * i));
    return d;
}

// Records what autobooting asks of its surroundings: cold starts, warnings and the question for a
// cartridge type. Each test gets a booted XL with empty drives, no cartridge and a settings file
// in a folder of its own.
class Autoboot : public ::testing::Test {
protected:
    // Static, so that the hooks can reach them without a capture. They outlive a test, which is
    // why SetUp() resets them.
    static inline int coldStarts = 0;
    static inline std::vector<int> warnings;
    static inline int askedSize = 0;
    static inline int chosenType = 0;

    void SetUp() override
    {
        dir = testsupport::TempDir();
        // Keeps the user's settings out of reach and lets settings() read back what was stored.
        // The same folder is the program folder that portable paths start from.
        Settings_SetLocation(dir.c_str(), (dir + "/Tandivo.ini").c_str());
        Morvante_emuOsMode = 2;
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
        Morvante_tvSystem = TV_PAL;
        Morvante_sioPatch = true;
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        SIO_Initialise();
        CART_Remove();
        g_miscState = 0;
        coldStarts = askedSize = chosenType = 0;
        warnings.clear();
        // The cold-start hook counts and then really restarts the machine, clearing the stop flag
        // first. The warning hook keeps the message number and ignores its other arguments.
        AUTOBOOT_hooks = {[] {
                              coldStarts++;
                              g_emuState &= ~EMU_STOPPED;
                              Morvante_ColdStart();
                          },
                          [](int message, const char *, int) { warnings.push_back(message); }, true};
        // Stands in for the user's choice. It records the size it was asked about and answers with
        // chosenType, where 0 means cancelled.
        Host_AskCartType = [](int sizeKb) {
            askedSize = sizeKb;
            return chosenType;
        };
    }
    void TearDown() override
    {
        SIO_DetachAll();
        CASSETTE_Detach();
        // Ejecting a tape leaves its name remembered for the next start, so the name has to be
        // cleared separately.
        std::snprintf(CASSETTE_fileTape, sizeof CASSETTE_fileTape, "None");
        CART_Remove();
        Host_AskCartType = [](int) { return 0; };
        g_emuState = 0;
    }
    std::string file(const std::string &name, const Bytes &data) { return testsupport::WriteFile(dir, name, data); }
    // Reads the file anew at each call, so it shows what has been stored up to that moment.
    std::string settings()
    {
        Bytes d = testsupport::ReadFile(dir + "/Tandivo.ini");
        return std::string(d.begin(), d.end());
    }
    std::string dir;
};

TEST_F(Autoboot, RecognitionByNameAndContent)
{
    // The state is saved from the booted machine, so the file has real contents and not just the
    // right ending.
    ASSERT_TRUE(STATE_Save((dir + "/game.a8s").c_str(), false));
    const Bytes exe = MARKER_PROGRAM;
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'A', 't', 'a', 'r', 'i', ' ', 'f', 'i', 'l', 'e'};
    file("game.rom", Bytes(8192, 0x60));
    file("prog.xex", exe);
    file("demo.dat", exe);
    file("disk.atr", atrImage());
    file("disk.xfd", Bytes(720 * 128));
    // The upper-case name shows that the case of the endings does not matter, and the double one
    // that .GZ is looked through to the .ATR before it.
    testsupport::GzipTo(dir + "/GAME.ATR.GZ", atrImage());
    testsupport::GzipTo(dir + "/disk.atz", atrImage());
    file("disk.dcm", {0xFA, 0x00});
    file("tape.cas", casImage());
    file("tape.atr", casImage());
    file("junk.cas", junk);
    file("exe.cas", exe);
    file("demo.bin", cartFile(1, 8));
    file("demo.car", cartFile(2, 16));
    file("junk.txt", junk);
    file("short.dat", {0xFF});
    file("fuji.dat", {'F', 'U', 'J', 'I'});
    file("cart.dat", {'C', 'A', 'R'});
    file("empty.xex", {});
    ::mkdir((dir + "/GAMES.ATR").c_str(), 0755);
    file("GAMES.ATR/demo.xex", exe);
    ::mkdir((dir + "/folder.rom").c_str(), 0755);

    struct Case {
        const char *name;
        int mask;
        int kind;   // 0: not recognised
    };
    const Case cases[] = {
        {"game.a8s", IMAGE_ANY, IMAGE_STATE},
        {"game.rom", IMAGE_ANY, IMAGE_ROM},
        {"prog.xex", IMAGE_ANY, IMAGE_EXECUTABLE},
        {"demo.dat", IMAGE_ANY, IMAGE_EXECUTABLE},
        {"disk.atr", IMAGE_ANY, IMAGE_DISK},
        {"disk.xfd", IMAGE_ANY, IMAGE_DISK},
        {"GAME.ATR.GZ", IMAGE_ANY, IMAGE_DISK},
        {"disk.atz", IMAGE_ANY, IMAGE_DISK},
        {"disk.dcm", IMAGE_ANY, IMAGE_DISK},
        {"tape.cas", IMAGE_ANY, IMAGE_TAPE},
        {"tape.atr", IMAGE_ANY, IMAGE_TAPE},               // a CAS under any name
        {"junk.cas", IMAGE_ANY, 0},                        // rejected by the cassette layer
        {"exe.cas", IMAGE_ANY, IMAGE_EXECUTABLE},
        {"demo.bin", IMAGE_ANY, IMAGE_CART},               // the header wins over the name
        {"demo.car", IMAGE_ANY, IMAGE_CART},
        {"junk.txt", IMAGE_ANY, 0},
        {"short.dat", IMAGE_ANY, 0},                       // too short to tell
        {"fuji.dat", IMAGE_ANY, 0},                        // no whole chunk header
        {"cart.dat", IMAGE_ANY, 0},
        {"empty.xex", IMAGE_ANY, 0},
        {"GAMES.ATR/demo.xex", IMAGE_ANY, IMAGE_EXECUTABLE},   // the folder's name does not count
        {"folder.rom", IMAGE_ANY, 0},                      // a folder is no image
        {"missing.atr", IMAGE_ANY, 0},
        // The mask limits the kinds tried; the next in order may match.
        {"tape.atr", IMAGE_DISK, IMAGE_DISK},
        {"demo.bin", IMAGE_ROM | IMAGE_EXECUTABLE, IMAGE_ROM},
        {"game.rom", IMAGE_DISK | IMAGE_TAPE, 0},
        {"prog.xex", 0, 0},
    };
    for (const Case &c : cases) {
        // The mask goes in as the kinds to try and comes back as the kind found, or 0. It works on
        // a copy, as the table is constant.
        int mask = c.mask;
        EXPECT_EQ(RecogniseImage((dir + "/" + c.name).c_str(), mask), c.kind != 0) << c.name;
        EXPECT_EQ(mask, c.kind) << c.name;
    }
    int mask = IMAGE_ANY;
    // A null path counts as not recognised and still sets the mask to 0.
    EXPECT_FALSE(RecogniseImage(nullptr, mask));
    EXPECT_EQ(mask, 0);
}

TEST_F(Autoboot, ColdStartRules)
{
    const std::string cart = file("cart.car", cartFile(1, 8));
    const std::string disk = file("disk.atr", atrImage());
    const std::string exe = file("prog.xex", MARKER_PROGRAM);
    const std::string rom = file("game.rom", Bytes(4096, 0x60));
    const std::string tape = file("tape.cas", casImage());
    ASSERT_TRUE(STATE_Save((dir + "/game.a8s").c_str(), false));
    const std::string state = dir + "/game.a8s";

    // stopped and misc describe the machine before the call, restartStopped and boot are passed to
    // it, and the last two fields are the outcome. path is a reference, so the strings above must
    // live as long as the table.
    struct Case {
        const char *what;
        const std::string &path;
        bool stopped;
        bool restartStopped;
        bool boot;
        int misc;
        int coldStarts;
        bool cartridgeRemoved;
    };
    // No row with boot false has a cold start, and a halted machine gets one just where
    // restartStopped is true. On a running machine with boot set, a disk and a tape restart it, a
    // ROM does so if the preference says so, and an executable or a state needs no restart through
    // the hook.
    const Case cases[] = {
        {"disk, Autoboot command", disk, false, true, true, 0, 1, true},
        {"disk dropped with Shift, stop when inactive", disk, false, false, false, MISC_STOP_WHEN_INACTIVE, 0, false},
        {"disk dropped with Shift", disk, false, true, false, 0, 0, true},
        {"disk dropped on a halted machine, stop when inactive", disk, true, false, true, MISC_STOP_WHEN_INACTIVE, 0, true},
        {"disk, halted machine restarted", disk, true, true, true, 0, 1, true},
        {"executable on a running machine", exe, false, true, true, 0, 0, true},
        {"executable on a halted machine", exe, true, true, true, 0, 1, true},
        {"executable on a halted machine left halted", exe, true, false, true, MISC_STOP_WHEN_INACTIVE, 0, true},
        {"state on a running machine", state, false, true, true, 0, 0, true},
        {"state on a halted machine", state, true, true, true, 0, 1, true},
        {"ROM without reboot preference", rom, false, true, true, 0, 0, false},
        {"ROM with reboot preference", rom, false, true, true, MISC_REBOOT_CARTRIDGE, 1, false},
        {"ROM dropped with Shift", rom, false, true, false, MISC_REBOOT_CARTRIDGE, 0, false},
        {"tape, Autoboot command", tape, false, true, true, 0, 1, true},
        {"tape dropped with Shift", tape, false, true, false, 0, 0, true},
        {"tape on a halted machine left halted", tape, true, false, true, MISC_STOP_WHEN_INACTIVE, 0, true},
        {"ROM on a halted machine left halted", rom, true, false, true, MISC_REBOOT_CARTRIDGE | MISC_STOP_WHEN_INACTIVE,
         0, false},
    };
    for (const Case &c : cases) {
        // Put in afresh for each case, because the one before may have removed or replaced it. It
        // has type 1, the value expected where the cartridge stays.
        ASSERT_EQ(CART_Insert(cart.c_str()), 0) << c.what;
        g_miscState = c.misc;
        g_emuState = c.stopped ? EMU_STOPPED : 0;
        // Reset after the cartridge is in, so that the count covers the autoboot call alone.
        coldStarts = 0;
        warnings.clear();
        EXPECT_TRUE(AutobootImage(c.path.c_str(), c.restartStopped, c.boot)) << c.what;
        EXPECT_EQ(coldStarts, c.coldStarts) << c.what;
        EXPECT_TRUE(warnings.empty()) << c.what;
        // Removed, replaced by the 4 KB image (type 20), or left alone.
        const int expected = c.path == rom ? 20 : c.cartridgeRemoved ? CART_NONE : 1;
        EXPECT_EQ(CART_type, expected) << c.what;
    }
}

TEST_F(Autoboot, AttachingRemembersThePortablePaths)
{
    ::mkdir((dir + "/games").c_str(), 0755);
    const std::string disk = file("games/disk.atr", atrImage());
    ASSERT_TRUE(AutobootImage(disk.c_str(), true, true));
    EXPECT_EQ(SIO_status[0], SIO_READ_WRITE);
    EXPECT_STREQ(SIO_filename[0], disk.c_str()) << "the drive keeps the path it opened";
    // The drive works with the full path, while the settings store it relative to the program
    // folder, so the folder can be moved as a whole.
    EXPECT_NE(settings().find("pathDiskDrive1=./games/disk.atr"), std::string::npos) << settings();

    g_miscState = MISC_DISKS_READ_ONLY;
    ASSERT_TRUE(AutobootImage(disk.c_str(), true, true));
    // The same disk as before, now attached for reading alone because of the preference, although
    // the file itself is writable.
    EXPECT_EQ(SIO_status[0], SIO_READ_ONLY);

    const std::string exe = file("games/prog.xex", MARKER_PROGRAM);
    ASSERT_TRUE(AutobootImage(("./games/prog.xex"), true, true)) << "a portable path is opened in the program folder";
    EXPECT_TRUE(BINLOAD_pending);
    // The path was given as ./games/prog.xex, but it is the resolved full path that is remembered.
    // The setting beside it holds the folder in portable form.
    EXPECT_STREQ(Morvante_lastExecutable, exe.c_str());
    EXPECT_STREQ(g_pathExe, "./games");

    ASSERT_TRUE(STATE_Save((dir + "/games/game.a8s").c_str(), false));
    ASSERT_TRUE(AutobootImage((dir + "/games/game.a8s").c_str(), true, true));
    // The state is kept twice: in portable form for the settings and in full as the last state
    // loaded.
    EXPECT_STREQ(g_fileState, "./games/game.a8s");
    EXPECT_STREQ(Morvante_lastState, (dir + "/games/game.a8s").c_str());

    // An 8 KB raw image fits three computer types: the user is asked.
    const std::string rom = file("games/game.rom", Bytes(8192, 0x60));
    chosenType = 21;
    ASSERT_TRUE(AutobootImage(rom.c_str(), true, true));
    // The question carries the size in KB: 8192 bytes are asked about as 8. The answer 21 then
    // becomes the cartridge type.
    EXPECT_EQ(askedSize, 8);
    EXPECT_EQ(CART_type, 21);
    EXPECT_STREQ(CART_fileRomCurrent, rom.c_str());
    EXPECT_STREQ(CART_fileRomCartridge, rom.c_str());
    // One reading covers the state and executable paths stored further up too, and so shows that
    // attaching the cartridge did not lose them.
    const std::string text = settings();
    EXPECT_NE(text.find("fileRomCurrent=./games/game.rom"), std::string::npos) << text;
    EXPECT_NE(text.find("fileRomCartridge=./games/game.rom"), std::string::npos) << text;
    EXPECT_NE(text.find("sysCartType=21"), std::string::npos) << text;
    EXPECT_NE(text.find("fileState=./games/game.a8s"), std::string::npos) << text;
    EXPECT_NE(text.find("pathExe=./games"), std::string::npos) << text;

    // A cancelled type choice leaves no cartridge and asks nothing more.
    chosenType = 0;
    // The call still returns true: the file was recognised, and cancelling the choice is neither a
    // failure nor worth a warning.
    ASSERT_TRUE(AutobootImage(rom.c_str(), true, true));
    EXPECT_EQ(CART_type, CART_NONE);
    EXPECT_STREQ(CART_fileRomCurrent, "None");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(Autoboot, FailedAttachWarnsButCountsAsRecognised)
{
    struct Case {
        const char *name;
        Bytes data;
        int message;
    };
    // Each file is recognised by its name or header and fails on its contents: a state of 3 bytes,
    // a ROM of 1000 bytes, which is no multiple of 1024, and a header with type 99.
    const Case cases[] = {
        {"broken.a8s", {'x', 'y', 'z'}, MSG_AUTOBOOT_STATE},
        {"broken.rom", Bytes(1000, 0), MSG_AUTOBOOT_CARTRIDGE},   // neither a CART file nor whole KB
        {"badtype.bin", cartFile(99, 8), MSG_AUTOBOOT_CARTRIDGE},
    };
    for (const Case &c : cases) {
        warnings.clear();
        EXPECT_TRUE(AutobootImage(file(c.name, c.data).c_str(), true, true)) << c.name;
        // Compares the whole list, so a second warning for the same file would fail as well.
        EXPECT_EQ(warnings, std::vector<int>{c.message}) << c.name;
    }
    warnings.clear();
    // A file that is not recognised gives false and no warning, which leaves the report to the
    // caller.
    EXPECT_FALSE(AutobootImage(file("junk.txt", {1, 2, 3, 4}).c_str(), true, true));
    EXPECT_FALSE(AutobootImage((dir + "/missing.xex").c_str(), true, true));
    EXPECT_TRUE(warnings.empty());
    // The counter is reset in SetUp() alone, so this covers the failed attachments above as well.
    EXPECT_EQ(coldStarts, 0);
}

TEST_F(Autoboot, TapeBootsWithStartHeld)
{
    const std::string disk = file("disk.atr", atrImage());
    // Puts a disk in drive 1 first, so there is something for the tape start to switch off. Drives
    // are numbered from 1 here, while SIO_status starts at 0.
    ASSERT_TRUE(SIO_AttachImage(1, disk.c_str(), false));
    const std::string tape = file("tape.cas", casImage());
    ASSERT_TRUE(AutobootImage(tape.c_str(), true, true));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(coldStarts, 1);
    EXPECT_STREQ(CASSETTE_fileTape, tape.c_str());
    EXPECT_NE(settings().find("fileTape=./tape.cas"), std::string::npos) << settings();
    EXPECT_EQ(SIO_status[0], SIO_OFF) << "drive 1 would boot after the tape";
    int mask = IMAGE_ANY;
    EXPECT_TRUE(GetAttachedImage(mask));
    EXPECT_EQ(mask, IMAGE_TAPE);
    EXPECT_TRUE(Morvante_bootTape);

    // Ejected, it is no longer reported, though remembered for the next start.
    CASSETTE_Detach();
    // The last call changed the mask, so it has to be set again before asking.
    mask = IMAGE_TAPE;
    EXPECT_FALSE(GetAttachedImage(mask));
    // Bit 0 belongs to START, and the console keys read 0 while pressed, so a cleared bit means
    // that the key is held.
    EXPECT_EQ(GTIA_consoleHold & 0x01, 0) << "START held at the cold start";
}

TEST_F(Autoboot, AttachedMediaReport)
{
    const std::string disk = file("disk.atr", atrImage());
    const std::string exe = file("prog.xex", MARKER_PROGRAM);
    const std::string cart = file("cart.car", cartFile(1, 8));
    int mask = IMAGE_ANY;
    EXPECT_FALSE(GetAttachedImage(mask));
    // With nothing attached the mask comes back as 0, just as from RecogniseImage().
    EXPECT_EQ(mask, 0);

    // With both flags false the machine is not restarted, and the disk, the executable and the
    // cartridge end up attached side by side.
    ASSERT_TRUE(AutobootImage(disk.c_str(), false, false));
    ASSERT_TRUE(AutobootImage(exe.c_str(), false, false));
    ASSERT_EQ(CART_Insert(cart.c_str()), 0);
    char path[512] = "";
    mask = IMAGE_ANY;
    EXPECT_TRUE(GetAttachedImage(mask, path, sizeof path));
    // The mask reports each kind found among those asked for, but the path has room for one file,
    // so the order of the kinds decides which it names.
    EXPECT_EQ(mask, IMAGE_ROM | IMAGE_EXECUTABLE | IMAGE_DISK);
    EXPECT_EQ(std::string(path), cart) << "the first kind found, in the order state, cartridge, executable";

    mask = IMAGE_DISK | IMAGE_TAPE;
    EXPECT_TRUE(GetAttachedImage(mask, path, sizeof path));
    EXPECT_EQ(mask, IMAGE_DISK);
    EXPECT_EQ(std::string(path), disk);

    char small[8];
    mask = IMAGE_DISK;
    EXPECT_TRUE(GetAttachedImage(mask, small, sizeof small));
    // Eight bytes hold 7 characters and the terminator, so a longer path is cut and still ends
    // properly.
    EXPECT_EQ(std::string(small), disk.substr(0, 7));

    // The 5200 has no executables, drives or tapes to report.
    Morvante_machineType = MT_5200;
    mask = IMAGE_ANY;
    EXPECT_TRUE(GetAttachedImage(mask));
    EXPECT_EQ(mask, IMAGE_ROM);
    // Back to the XL, or the check below would fail to find an executable because of the machine
    // and not because of the file.
    Morvante_machineType = MT_XLXE;

    // A file rewritten since it was loaded is no longer an executable.
    file("prog.xex", {'j', 'u', 'n', 'k'});
    mask = IMAGE_EXECUTABLE;
    // The answer depends on what the file holds now, so the report must look into it again and not
    // rely on the earlier recognition.
    EXPECT_FALSE(GetAttachedImage(mask));
}

TEST_F(Autoboot, PortablePaths)
{
    struct Case {
        std::string path, portable;
    };
    const Case cases[] = {
        {dir + "/disk.atr", "./disk.atr"},
        {dir + "/sub/game.rom", "./sub/game.rom"},
        {"/elsewhere/disk.atr", "/elsewhere/disk.atr"},
        {dir + "x/disk.atr", dir + "x/disk.atr"},   // a folder that only begins alike
    };
    // Checks both directions, so that a path stored in the settings leads back to the same file.
    // From the program folder, sub/game.rom becomes ./sub/game.rom and then the full path again.
    for (const Case &c : cases) {
        EXPECT_EQ(AUTOBOOT_PortablePath(c.path.c_str()), c.portable) << c.path;
        EXPECT_EQ(AUTOBOOT_ResolvePath(c.portable.c_str()), c.path) << c.portable;
    }
    // A bare name without ./ is looked for in the program folder too, although shortening a path
    // does not produce that form.
    EXPECT_EQ(AUTOBOOT_ResolvePath("game.rom"), dir + "/game.rom");
}

TEST(AutobootHeadless, BootsAnExecutable)
{
    std::string dir = testsupport::TempDir();
    // The ending .dat says nothing about the kind, so the program must be recognised by its
    // contents.
    std::string exe = testsupport::WriteFile(dir, "marker.dat", MARKER_PROGRAM);
    std::string out, err;
    // 150 frames give the OS time to start and load the program. It stores $5A at $0600 and then
    // jumps to itself, so the value is still there when the dump is made.
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "--autoboot", exe, "--frames", "150", "--dump", "0600", "0600"},
                                       &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("0600: 5a"), std::string::npos) << out;

    std::string junk = testsupport::WriteFile(dir, "junk.txt", {'n', 'o', 'p', 'e'});
    // An image that is not recognised ends the run with 2, the same code as a wrong command line.
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "--autoboot", junk, "--frames", "1"}, &out, &err), 2);
    EXPECT_NE(err.find("is not a recognised Atari image"), std::string::npos) << err;
}

} // namespace
