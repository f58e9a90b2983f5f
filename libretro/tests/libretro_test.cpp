// The libretro core through its entry points, from our own small front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <spawn.h>
#include <sys/wait.h>

#include "frontend.h"
#include "palette.h"
#include "romident.h"
#include "testsupport.h"

// Runs small hand-made 6502 programs, disks, cartridges and ROM images through the core and checks
// what comes out: bytes left in RAM, pictures, samples, messages and saved states. Helpers build
// the content files in a temporary directory, and a fixture owns that directory and the front end
// the tests drive. A test sets options and the system directory, loads, runs some frames, reads
// the results and unloads, in that order. The last test compares sessions in this process with the
// same sessions in a newly spawned one, which inherits the environment through this variable.
extern char **environ;

// The test programs come as raw bytes. An array declared without a bound has no sizeof here, so
// each has a separate size that must go with it into blob().
extern const unsigned char lr_input_echo[];
extern const unsigned long lr_input_echo_size;
extern const unsigned char lr_disk_boot[];
extern const unsigned long lr_disk_boot_size;
extern const unsigned char lr_cart8k[];
extern const unsigned long lr_cart8k_size;
extern const unsigned char lr_echo5200[];
extern const unsigned long lr_echo5200_size;
extern const unsigned char lr_multijoy[];
extern const unsigned long lr_multijoy_size;

namespace {

using Bytes = std::vector<uint8_t>;
using lrtest::Frame;
using lrtest::Frontend;
using testsupport::TempDir;
using testsupport::WriteFile;

// The boot disk and the cartridge program store their marker here, so one byte tells which of them
// ran. It is the same address as ECHO_PORTA; which meaning holds depends on the program loaded.
constexpr uint16_t MARK = 0x0600;
// Where input_echo leaves what the chips present.
constexpr uint16_t ECHO_PORTA = 0x0600, ECHO_TRIG0 = 0x0601, ECHO_CONSOL = 0x0602, ECHO_KBCODE = 0x0603,
                   ECHO_SKSTAT = 0x0604, ECHO_POT0 = 0x0605, ECHO_POT1 = 0x0606, ECHO_FRAMES = 0x0607,
                   ECHO_PORTB = 0x0608, ECHO_TRIG2 = 0x0609, ECHO_TRIG3 = 0x060A;

Bytes blob(const unsigned char *data, unsigned long size) { return Bytes(data, data + size); }

// An executable with one segment at $2000 and its run address.
Bytes executable(const Bytes &code)
{
    // The segment's end address is inclusive: one byte of code gives $2000, 32 bytes give $201F.
    // Empty code would give $1FFF, an end before the start, so callers must pass at least one
    // byte.
    const uint16_t end = static_cast<uint16_t>(0x2000 + code.size() - 1);
    const uint8_t head[] = {0xFF, 0xFF, 0x00, 0x20, uint8_t(end), uint8_t(end >> 8)};
    // A second segment that fills $02E0-$02E1 with $2000, low byte first. It must stay the last
    // six bytes of the file, because the endless-init executable is made by inserting a segment
    // just before it.
    const uint8_t run[] = {0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20};
    Bytes x(sizeof head + code.size() + sizeof run);
    std::copy(std::begin(head), std::end(head), x.begin());
    std::copy(code.begin(), code.end(), x.begin() + sizeof head);
    std::copy(std::begin(run), std::end(run), x.end() - sizeof run);
    return x;
}

// A single-density ATR whose boot sector leaves `marker` at $0600.
Bytes bootDisk(uint8_t marker)
{
    // The ATR header counts the disk's size in 16-byte paragraphs: 720 * 128 / 16 = 5760 = $1680,
    // stored as $80, $16. The sector size, 128, follows; the rest of the 16 header bytes stay
    // zero.
    constexpr unsigned sectors = 720, paragraphs = sectors * 128 / 16;
    Bytes atr(16 + sectors * 128, 0);
    const uint8_t header[] = {0x96, 0x02, uint8_t(paragraphs), uint8_t(paragraphs >> 8), 128, 0};
    std::copy(std::begin(header), std::end(header), atr.begin());
    Bytes boot = blob(lr_disk_boot, lr_disk_boot_size);
    // Patches the value the boot program stores, so two disks can differ in their marker alone.
    // Offset 7 belongs to the layout of lr_disk_boot and has to move with it if that program
    // changes.
    boot[7] = marker;
    std::copy(boot.begin(), boot.end(), atr.begin() + 16);
    return atr;
}

// Puts the 16-byte CART header before the image. Type and checksum are big-endian there, and only
// the type's low byte is written, so the type must be below 256.
Bytes cartFile(const Bytes &rom, int type)
{
    uint32_t sum = 0;
    // The checksum is the plain sum of the image's bytes. An 8 KB image reaches at most 8192 *
    // 255, far below what 32 bits hold.
    for (uint8_t b : rom)
        sum += b;
    const uint8_t head[] = {'C', 'A', 'R', 'T', 0, 0, 0, uint8_t(type), uint8_t(sum >> 24), uint8_t(sum >> 16),
                            uint8_t(sum >> 8), uint8_t(sum), 0, 0, 0, 0};
    Bytes cart(sizeof head + rom.size());
    std::copy(std::begin(head), std::end(head), cart.begin());
    std::copy(rom.begin(), rom.end(), cart.begin() + sizeof head);
    return cart;
}

// Searches all messages the front end still holds, which include those of earlier sessions of the
// same Frontend. A match therefore doesn't prove that the current session sent it.
bool hasMessage(const Frontend &fe, const std::string &part)
{
    for (const std::string &m : fe.messages())
        if (m.find(part) != std::string::npos)
            return true;
    return false;
}

// Counts messages, not occurrences within one message. Like hasMessage() it looks across sessions,
// which is how a test can tell that a later session added no notice of its own.
int countMessages(const Frontend &fe, const std::string &part)
{
    return static_cast<int>(std::count_if(fe.messages().begin(), fe.messages().end(),
                                           [&](const std::string &m) { return m.find(part) != std::string::npos; }));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory,
// default options and no input held. The core behind the front end is loaded once per process and
// shared, so tests must not create a second Frontend beside this one.
class Libretro : public ::testing::Test {
protected:
    // Declared before the front end, so it is set up first and still exists while the front end is
    // destroyed.
    std::string dir = TempDir();
    Frontend fe;

    std::string echoProgram() { return WriteFile(dir, "echo.xex", executable(blob(lr_input_echo, lr_input_echo_size))); }

    // The echo program started with `options`, then the four pads held for
    // three frames; the session stays loaded for the checks.
    void holdPads(const std::map<std::string, std::string> &options, std::array<uint16_t, 4> pads)
    {
        fe.options = options;
        ASSERT_TRUE(fe.load(echoProgram()));
        // Sixty frames give the program time to load and start before input arrives. The three
        // frames after the pads are set let the input pass through the core and be copied to RAM
        // by the echo program.
        fe.run(60);
        std::copy(pads.begin(), pads.end(), fe.buttons);
        fe.run(3);
        // Letting go here doesn't disturb the checks: no frame runs afterwards, so RAM still shows
        // the pads as held. It only keeps the buttons out of the next session.
        std::fill(std::begin(fe.buttons), std::end(fe.buttons), 0);
    }
};

TEST_F(Libretro, ReportsItselfAsTheFrontEndExpects)
{
    retro_system_info info;
    Frontend::api().get_system_info(&info);
    EXPECT_EQ(Frontend::api().api_version(), unsigned(RETRO_API_VERSION));
    EXPECT_STREQ(info.library_name, "Tandivo");
    EXPECT_TRUE(info.need_fullpath);
    std::string extensions = info.valid_extensions;
    // Bars are put around both the list and the extension so that whole entries match. Without
    // them a short extension would also be found inside a longer one.
    for (const char *ext : {"xex", "atr", "xfd", "dcm", "car", "rom", "cas", "a8s", "m3u", "gz"})
        EXPECT_NE(("|" + extensions + "|").find(std::string("|") + ext + "|"), std::string::npos) << ext;
    // The options were offered with the names of our own settings.
    const auto &declared = fe.declaredOptions();
    // A declared option starts with its key and an equals sign. Including the sign in the prefix
    // stops a key from matching a longer key that begins the same way.
    for (const char *key : {"tandivo_sysMachineType", "tandivo_sysTVMode", "tandivo_sysDisableBasic",
                            "tandivo_sysEnableSIOPatch", "tandivo_screenArtifactMode", "tandivo_soundQuality",
                            "tandivo_soundEnableStereo", "tandivo_inputKeyboardLayout", "tandivo_inputJoyMultiJoy"})
        EXPECT_TRUE(std::any_of(declared.begin(), declared.end(),
                                [&](const std::string &d) { return d.rfind(std::string(key) + "=", 0) == 0; }))
            << key;
}

// The .info file front ends read before they load the core: its name, the
// extensions the core takes, and every ROM image the core recognises by its
// CRC32 (the known-image table keeps the CRC without its final inversion).
TEST_F(Libretro, InfoFileTellsWhatTheCoreTakes)
{
    std::map<std::string, std::string> info;
    std::ifstream in(TANDIVO_LIBRETRO_INFO);
    ASSERT_TRUE(in);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first " = " and removes one pair of quotes around the value:
        // supports_no_game = "false" gives the key supports_no_game and the value false. Comments,
        // blank lines and lines without the separator are skipped.
        const std::size_t eq = line.find(" = ");
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 3);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        info[line.substr(0, eq)] = value;
    }
    retro_system_info system;
    Frontend::api().get_system_info(&system);
    // Looking up a key the file lacks yields an empty string, so a missing entry shows as a failed
    // comparison and not as a crash.
    EXPECT_EQ(info["display_name"], "Atari - 8-bit (Tandivo)");
    EXPECT_EQ(info["supported_extensions"], system.valid_extensions);
    EXPECT_EQ(info["supports_no_game"], "false");
    EXPECT_EQ(info["memory_descriptors"], "true");
    EXPECT_EQ(info["firmware_count"], "5");
    for (const RomImage &rom : ROM_knownImages) {
        char crc[16];
        // Inverting the table's value gives the usual CRC32. The notes must spell it the same way,
        // with 0x and eight upper-case digits; those ten characters and the terminator fit the
        // buffer.
        std::snprintf(crc, sizeof crc, "0x%08X", ~rom.checksum);
        EXPECT_NE(info["notes"].find(crc), std::string::npos) << ROM_kindNames[rom.kind] << " " << rom.description;
    }
}

TEST_F(Libretro, BootsEveryKindOfContent)
{
    const Bytes cartRom = blob(lr_cart8k, lr_cart8k_size);
    ASSERT_EQ(cartRom.size(), 8192u);
    const Bytes atr = bootDisk(0xA5);
    // The same disk as a DCM archive: one pass of 720 single-density
    // sectors from sector 1, whose boot sector is stored whole.
    const uint8_t dcmHead[] = {0xFA, 0x80, 1, 0, 0xC7};
    // 5 + 128 + 1 = 134 bytes, all filled with 0x45 first. The two copies below cover bytes 0 to
    // 132, which leaves the fill value in byte 133.
    Bytes dcm(sizeof dcmHead + 128 + 1, 0x45);   // the last byte ends the pass
    std::copy(std::begin(dcmHead), std::end(dcmHead), dcm.begin());
    // Skips the ATR's 16-byte header, so the copy starts at sector 1.
    std::copy(atr.begin() + 16, atr.begin() + 16 + 128, dcm.begin() + sizeof dcmHead);
    const std::string disk = WriteFile(dir, "boot.atr", atr);
    testsupport::GzipTo(dir + "/zipped.atr.gz", atr);
    // The temporary stream closes at the end of the statement, so the playlist is complete on disk
    // before it is loaded. Its entry has no directory and must be found beside the playlist
    // itself.
    std::ofstream(dir + "/one.m3u") << "# a playlist\nboot.atr\n";
    // A state file of the desktop program, from the headless runner.
    const std::string state = dir + "/booted.a8s";
    // By frame 100 the disk has booted, so the saved RAM already holds the marker. The state file
    // case below then checks that this RAM arrives in the core.
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", disk, "--frames", "100", "--save-state", state}), 0);

    struct Case {
        const char *what;
        std::string path;
        uint8_t marker;
    } cases[] = {
        {"disk image", disk, 0xA5},
        {"XFD disk image", WriteFile(dir, "boot.xfd", Bytes(atr.begin() + 16, atr.end())), 0xA5},
        {"DCM disk image", WriteFile(dir, "boot.dcm", dcm), 0xA5},
        {"gzip'd disk image", dir + "/zipped.atr.gz", 0xA5},
        {"playlist of one disk", dir + "/one.m3u", 0xA5},
        {"CART cartridge", WriteFile(dir, "game.car", cartFile(cartRom, 1)), 0xC3},
        {"raw 8 KB cartridge of an ambiguous size", WriteFile(dir, "game.rom", cartRom), 0xC3},
        {"state file", state, 0xA5},
    };
    // The cases share one front end, so each load also follows the unload of a different kind of
    // content. The 120 frames are a bound on the boot, not an exact time.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fe.load(c.path));
        fe.run(120);
        EXPECT_EQ(fe.ram(MARK), c.marker);
        fe.unload();
    }

    // A cassette goes into the recorder (its boot needs the OS's tape loader).
    auto chunk = [](const char *type, uint16_t aux, const Bytes &data) {
        // A tape chunk has an eight-byte header: four letters of type, then the data length and an
        // auxiliary word, both low byte first. The 132-byte record gives $84, $00 for its length,
        // and the speed 600 gives $58, $02.
        Bytes c = {uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3]),
                   uint8_t(data.size()), uint8_t(data.size() >> 8), uint8_t(aux), uint8_t(aux >> 8)};
        c.resize(8 + data.size());
        std::copy(data.begin(), data.end(), c.begin() + 8);
        return c;
    };
    // The FUJI chunk goes first because it is what marks the file as a cassette image. The
    // auxiliary word is the speed in the baud chunk and the gap before the record in the data
    // chunk.
    Bytes tape = chunk("FUJI", 0, {'t', 'a', 'p', 'e'});
    for (const Bytes &c : {chunk("baud", 600, {}), chunk("data", 250, Bytes(132, 0x55))})
        tape.insert(tape.end(), c.begin(), c.end());
    EXPECT_TRUE(fe.load(WriteFile(dir, "game.cas", tape))) << "cassette";
    fe.unload();

    ASSERT_TRUE(fe.load(echoProgram()));
    fe.run(60);
    // The counter is one byte and may wrap during the ten frames, so the difference is cut back to
    // a byte: from $FB to $05 is still 10.
    const uint8_t seen = fe.ram(ECHO_FRAMES);
    fe.run(10);
    EXPECT_EQ(uint8_t(fe.ram(ECHO_FRAMES) - seen), 10) << "the executable runs once per frame";
}

// A raw image of a size that fits several types starts as the core option's
// type, or else as the first type of its size.
TEST_F(Libretro, AmbiguousRawCartridgeTakesTheOptionsType)
{
    const Bytes rom = blob(lr_cart8k, lr_cart8k_size);
    const std::string cart = WriteFile(dir, "game.rom", rom);
    struct Case {
        const char *type;
        uint16_t mappedAt;
        uint8_t marker;
    } cases[] = {
        {"first type of its size", 0xA000, 0xC3},
        {"Standard 8 KB cartridge", 0xA000, 0xC3},
        // The right slot's image lies at $8000; its start address points
        // into the left slot, which is empty.
        {"Right slot 8 KB cartridge", 0x8000, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // The options are replaced as a whole, so nothing is carried over from the case before.
        // The machine is the 800 because that model has the right cartridge slot the third case
        // needs.
        fe.options = {{"tandivo_sysMachineType", "800 (48 KB)"}, {"tandivo_sysCartType", c.type}};
        ASSERT_TRUE(fe.load(cart));
        fe.run(60);
        // Comparing the first 16 bytes with the image shows where it is mapped, even in the case
        // where the cartridge's code never runs.
        for (uint16_t i = 0; i < 16; i++)
            EXPECT_EQ(fe.ram(uint16_t(c.mappedAt + i)), rom[i]) << "byte " << i;
        // For the right slot this expects 0. The two sessions before left $C3 at this address, so
        // the check also needs a load to start with that RAM cleared.
        EXPECT_EQ(fe.ram(MARK), c.marker);
        fe.unload();
    }
}

TEST_F(Libretro, RefusesContentItCannotStart)
{
    std::ofstream(dir + "/empty.m3u") << "# nothing here\n\n";
    std::ofstream(dir + "/notes.txt") << "plain text, not an Atari image\n";
    struct Case {
        const char *what;
        std::string path;
    } cases[] = {
        {"no content", ""},
        {"missing file", dir + "/absent.atr"},
        {"unrecognised file", dir + "/notes.txt"},
        {"empty playlist", dir + "/empty.m3u"},
    };
    // There is no unload() between the refused loads: a load that fails must not leave a session
    // open. The good load after the loop relies on the same.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(fe.load(c.path));
    }
    EXPECT_TRUE(fe.load(echoProgram())) << "a refused load leaves the core ready for the next";
}

TEST_F(Libretro, FindsRomsInTheSystemDirectoryByChecksum)
{
    fe.systemDir = dir + "/system";
    std::filesystem::create_directories(fe.systemDir);
    const std::string program = echoProgram();

    // Without ROMs the built-in OS runs, with its notice shown once per session.
    ASSERT_TRUE(fe.load(program));
    fe.run(5);
    // The new value reaches the core at its next frame, so frames must run before the reset.
    // Neither the change nor the reset may show the notice again.
    fe.setOption("tandivo_sysTVMode", "NTSC");
    fe.run(5);
    fe.reset();
    EXPECT_EQ(countMessages(fe, "built-in OS"), 1);
    fe.unload();

    // The 5200 has no built-in BIOS.
    fe.options["tandivo_sysMachineType"] = "5200";
    // The cartridge is filled with $EA, the 6502's NOP. Its content doesn't matter here, as the
    // first load must fail for want of a BIOS and the second is judged by the BIOS bytes in
    // memory.
    const std::string cart = WriteFile(dir, "game.a52", Bytes(4096, 0xEA));
    EXPECT_FALSE(fe.load(cart));
    EXPECT_TRUE(hasMessage(fe, "BIOS"));

    // A BIOS under any name is found by its checksum.
    Bytes bios(2044, 0xEA);
    // JMP $F800, a jump to itself at the address where the BIOS is mapped, so the processor stays
    // in one place. The bytes also tell this image from the unrelated file.
    bios[0] = 0x4C, bios[1] = 0x00, bios[2] = 0xF8;
    // WithChecksum() adds the four bytes that bring the image to the wanted checksum: 2044 + 4 =
    // 2048 bytes, the size of the BIOS. The value given is in the form ROM_Checksum() returns,
    // without the final inversion.
    bios = testsupport::WithChecksum(bios, 0xBDB72C1C);
    WriteFile(fe.systemDir, "my console.bin", bios);
    // This file has the same size as the BIOS, so size alone can't choose between the two.
    WriteFile(fe.systemDir, "unrelated.bin", Bytes(2048, 0x11));
    ASSERT_TRUE(fe.load(cart));
    for (uint16_t a = 0; a < 16; a++)
        EXPECT_EQ(fe.ram(uint16_t(0xF800 + a)), bios[a]) << "the BIOS is mapped at $F800";
    fe.unload();

    // An XL/XE OS and BASIC in the tandivo subfolder: no built-in notice.
    fe.options.clear();
    std::filesystem::create_directories(fe.systemDir + "/tandivo");
    // Again four bytes short of the full size: 16380 + 4 = 16384 for the OS, 8188 + 4 = 8192 for
    // BASIC. One goes in the subfolder and the other in the system directory itself, so both
    // places have to be searched.
    Bytes os = testsupport::WithChecksum(Bytes(16380, 0x5E), 0xE0632D8F);
    WriteFile(fe.systemDir + "/tandivo", "x.rom", os);
    WriteFile(fe.systemDir, "b", testsupport::WithChecksum(Bytes(8188, 0x60), 0x8297BE7B));
    ASSERT_TRUE(fe.load(program));
    EXPECT_EQ(countMessages(fe, "built-in OS"), 1) << "only the first session's notice";
    // The 16 KB OS begins at $C000, so $E000 is offset $2000 in the file, well inside the part
    // filled with $5E.
    EXPECT_EQ(fe.ram(0xE000), 0x5E) << "the OS from the file";
}

// Runs 40 frames from `state` with fire held for the first 20, and returns
// the pictures; the sound goes to `sound`.
std::vector<Frame> replay(Frontend &fe, std::vector<int16_t> &sound)
{
    // Drops the samples from before the replay, so that two replays from the same state can be
    // compared from their first sample.
    fe.clearAudio();
    std::vector<Frame> frames;
    for (int i = 0; i < 40; i++) {
        // Sets the whole button word for each frame, so whatever was held before the replay has no
        // influence on it. Releasing fire halfway covers both edges, and the pad ends up idle.
        fe.buttons[0] = i < 20 ? 1 << RETRO_DEVICE_ID_JOYPAD_B : 0;
        fe.run();
        frames.push_back(fe.lastFrame());
    }
    sound = fe.audio();
    return frames;
}

TEST_F(Libretro, SerializedStatesReplayExactly)
{
    for (const char *machine : {"800XL (64 KB)", "130XE (128 KB)", "1088 KB", "800 (48 KB)", "800 (52 KB)"}) {
        SCOPED_TRACE(machine);
        fe.options["tandivo_sysMachineType"] = machine;
        ASSERT_TRUE(fe.load(lrtest::DemoPath()));
        // The state is taken while the stick is held and the demo reacts to it, not from a machine
        // at rest.
        fe.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_RIGHT;
        fe.run(50);
        const std::size_t size = Frontend::api().serialize_size();
        const Bytes state = fe.serialize();
        ASSERT_FALSE(state.empty());
        std::vector<int16_t> sound, again;
        const std::vector<Frame> frames = replay(fe, sound);
        // Front ends size their buffers from this value once and go on using them, so it must not
        // change while the content runs.
        EXPECT_EQ(Frontend::api().serialize_size(), size) << "the size holds while the machine runs";

        ASSERT_TRUE(fe.unserialize(state));
        const std::vector<Frame> replayed = replay(fe, again);
        for (std::size_t i = 0; i < frames.size(); i++)
            ASSERT_TRUE(replayed[i] == frames[i]) << "frame " << i << " after the load";
        // Only the amount of sound is compared for each machine; SerializedStatesReplayTheSound
        // compares the samples themselves.
        EXPECT_EQ(again.size(), sound.size()) << "as many samples";
        fe.buttons[0] = 0;
        fe.unload();
    }
}

// Run-ahead as front ends do it: every frame is saved, run ahead and thrown
// away; the frames kept must be those of a plain run.
TEST_F(Libretro, RunAheadKeepsThePlainRunsFrames)
{
    ASSERT_TRUE(fe.load(lrtest::DemoPath()));
    // Taken before the first frame, so the second pass can start from the same point as the plain
    // run without another load.
    const Bytes start = fe.serialize();
    std::vector<Frame> plain;
    for (int i = 0; i < 150; i++) {
        fe.run();
        plain.push_back(fe.lastFrame());
    }
    ASSERT_TRUE(fe.unserialize(start));
    // Each turn keeps one frame, then runs two more and takes them back, so 450 frames run and 150
    // are kept. Anything the state leaves out would drift a little in each turn and show up as a
    // differing frame.
    for (int i = 0; i < 150; i++) {
        fe.run();
        ASSERT_TRUE(fe.lastFrame() == plain[i]) << "frame " << i;
        const Bytes state = fe.serialize();
        fe.run(2);
        ASSERT_TRUE(fe.unserialize(state));
    }
}

// The synthesisers' filters and phases travel in the state too: the sound
// after a load is the saved run's, sample for sample.
TEST_F(Libretro, SerializedStatesReplayTheSound)
{
    ASSERT_TRUE(fe.load(lrtest::DemoPath()));
    fe.run(50);
    const Bytes state = fe.serialize();
    std::vector<int16_t> sound, again;
    // The pictures are ignored here. Both replays get the same input, so the samples must agree in
    // value as well as in number.
    replay(fe, sound);
    ASSERT_TRUE(fe.unserialize(state));
    replay(fe, again);
    EXPECT_EQ(again, sound);
}

TEST_F(Libretro, DamagedStatesLeaveTheMachineAsItWas)
{
    ASSERT_TRUE(fe.load(lrtest::DemoPath()));
    fe.run(30);
    const Bytes good = fe.serialize();
    Bytes badMagic = good;
    // XOR with $FF flips all the bits of the first byte, so the result is sure to differ from the
    // good state whatever that byte holds.
    badMagic[0] ^= 0xFF;
    Bytes cut(good.begin(), good.begin() + good.size() / 3);
    Bytes badSnapshot = good;
    // The first twelve bytes stay as they were, so the magic still matches and the damage has to
    // be noticed further in.
    std::fill(badSnapshot.begin() + 12, badSnapshot.begin() + 24, 0);
    // Moves the machine away from the good state. If a damaged state were applied in part before
    // being refused, the machine would then no longer equal the one saved in the next line.
    fe.run(10);
    const Bytes before = fe.serialize();
    for (const Bytes *bad : {&badMagic, &cut, &badSnapshot}) {
        EXPECT_FALSE(fe.unserialize(*bad));
        // Serialising twice without a frame between must give equal bytes; the comparison depends
        // on that as well as on the refusal.
        EXPECT_EQ(fe.serialize(), before);
    }
    EXPECT_FALSE(Frontend::api().unserialize(good.data(), 8)) << "shorter than the header";
    EXPECT_TRUE(fe.unserialize(good));
}

TEST_F(Libretro, PadsReachTheirPorts)
{
    using B = uint16_t;
    constexpr B RIGHT = 1 << RETRO_DEVICE_ID_JOYPAD_RIGHT, UP = 1 << RETRO_DEVICE_ID_JOYPAD_UP,
                FIRE = 1 << RETRO_DEVICE_ID_JOYPAD_B, START = 1 << RETRO_DEVICE_ID_JOYPAD_START,
                SELECT = 1 << RETRO_DEVICE_ID_JOYPAD_SELECT, OPTION = 1 << RETRO_DEVICE_ID_JOYPAD_X;
    struct Case {
        const char *what;
        const char *player1Port;
        B pad1, pad2;
        // The lines are active low. PORTA has four bits per stick, up, down, left and right from
        // the lowest, with port 2 in the upper half: right on port 1 clears bit 3, $F7, and on
        // port 2 bit 7, $7F. In CONSOL, START, SELECT and OPTION are bits 0 to 2, so START with
        // SELECT leaves $04.
        uint8_t porta, trig0, consol;
    } cases[] = {
        {"nothing held", "1", 0, 0, 0xFF, 1, 0x07},
        {"player 1 right and fire", "1", RIGHT | FIRE, 0, 0xF7, 0, 0x07},
        {"player 2 up", "1", 0, UP, 0xEF, 1, 0x07},
        {"player 1 moved to port 2", "2", RIGHT, 0, 0x7F, 1, 0x07},
        {"START and SELECT", "1", START | SELECT, 0, 0xFF, 1, 0x04},
        {"OPTION", "1", OPTION, 0, 0xFF, 1, 0x03},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        holdPads({{"tandivo_inputJoyStick1", c.player1Port}}, {c.pad1, c.pad2, 0, 0});
        EXPECT_EQ(fe.ram(ECHO_PORTA), c.porta);
        EXPECT_EQ(fe.ram(ECHO_TRIG0), c.trig0);
        EXPECT_EQ(fe.ram(ECHO_CONSOL) & 0x07, c.consol);
        fe.unload();
    }
}

// The 800 has four joystick ports: players 3 and 4 reach the third and the
// fourth (PORTB, TRIG2 and TRIG3), or the port their option names.
TEST_F(Libretro, FourPlayersReachTheFourPortsOfThe800)
{
    using B = uint16_t;
    constexpr B RIGHT = 1 << RETRO_DEVICE_ID_JOYPAD_RIGHT, UP = 1 << RETRO_DEVICE_ID_JOYPAD_UP,
                LEFT = 1 << RETRO_DEVICE_ID_JOYPAD_LEFT, FIRE = 1 << RETRO_DEVICE_ID_JOYPAD_B;
    struct Case {
        const char *what;
        const char *player4Port;
        B pad3, pad4;
        // PORTB is laid out like PORTA, with port 3 in the lower half. Player 3 left clears bit 2
        // and player 4 right clears bit 7, which together give $7B. Moved to port 1, player 4's
        // left clears bit 2 of PORTA instead, $FB.
        uint8_t porta, portb, trig2, trig3;
    } cases[] = {
        {"player 3 right and fire", "4", RIGHT | FIRE, 0, 0xFF, 0xF7, 0, 1},
        {"player 4 up and fire", "4", 0, UP | FIRE, 0xFF, 0xEF, 1, 0},
        {"players 3 and 4 together", "4", LEFT, RIGHT, 0xFF, 0x7B, 1, 1},
        {"player 4 moved to port 1", "1", 0, LEFT, 0xFB, 0xFF, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        holdPads({{"tandivo_sysMachineType", "800 (48 KB)"}, {"tandivo_inputJoyStick4", c.player4Port}},
                 {0, 0, c.pad3, c.pad4});
        EXPECT_EQ(fe.ram(ECHO_PORTA), c.porta);
        EXPECT_EQ(fe.ram(ECHO_PORTB), c.portb);
        EXPECT_EQ(fe.ram(ECHO_TRIG2), c.trig2);
        EXPECT_EQ(fe.ram(ECHO_TRIG3), c.trig3);
        fe.unload();
    }
}

// The XL has two ports; a MultiJoy4 interface on the first shows four
// sticks, one at a time as PORTA's upper bits choose. Without it the first
// port shows player 1 whatever the bits say.
TEST_F(Libretro, MultiJoyShowsFourPlayersOnTheXL)
{
    const std::string program = WriteFile(dir, "multijoy.xex", executable(blob(lr_multijoy, lr_multijoy_size)));
    // The program leaves one byte per selected stick: four directions from $0600 and four triggers
    // from $0604.
    constexpr uint16_t STICKS = 0x0600, TRIGS = 0x0604;
    // Each player holds a different direction, so a mixed-up order would show: up $0E, down $0D,
    // left $0B, right $07. Without the interface all four reads give player 1's up, and player 4's
    // fire is not seen.
    struct Case {
        const char *multiJoy;
        uint8_t sticks[4], triggers[4];
    } cases[] = {
        {"enabled", {0x0E, 0x0D, 0x0B, 0x07}, {1, 1, 1, 0}},
        {"disabled", {0x0E, 0x0E, 0x0E, 0x0E}, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("MultiJoy ") + c.multiJoy);
        fe.options = {{"tandivo_inputJoyMultiJoy", c.multiJoy}};
        ASSERT_TRUE(fe.load(program));
        fe.run(60);
        // The pads are set only after the program has started and have to be held while it goes
        // through the four selections.
        fe.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_UP;
        fe.buttons[1] = 1 << RETRO_DEVICE_ID_JOYPAD_DOWN;
        fe.buttons[2] = 1 << RETRO_DEVICE_ID_JOYPAD_LEFT;
        fe.buttons[3] = 1 << RETRO_DEVICE_ID_JOYPAD_RIGHT | 1 << RETRO_DEVICE_ID_JOYPAD_B;
        fe.run(3);
        for (uint16_t n = 0; n < 4; n++) {
            EXPECT_EQ(fe.ram(uint16_t(STICKS + n)), c.sticks[n]) << "stick " << n + 1;
            EXPECT_EQ(fe.ram(uint16_t(TRIGS + n)), c.triggers[n]) << "trigger " << n + 1;
        }
        std::fill(std::begin(fe.buttons), std::end(fe.buttons), 0);
        fe.unload();
    }
}

// A 5200 BIOS that starts the cartridge, with the known image's checksum:
// the four bytes that make it up sit just before the vectors.
Bytes startingBios()
{
    // $7F6 bytes, four for the checksum and six of vectors make $800. Mapped at $F800, the vectors
    // then fall on $FFFA-$FFFF, where the 6502 reads them, so a change of length here would move
    // them.
    Bytes head(0x7F6, 0xEA);
    const uint8_t code[] = {0x6C, 0xFE, 0xBF,   // JMP ($BFFE): the cartridge's start
                            0x40};              // RTI
    std::copy(std::begin(code), std::end(code), head.begin());
    // The vectors are stored low byte first. RESET points to the jump at $F800; NMI and IRQ point
    // to $F803, the RTI just after that three-byte jump.
    return testsupport::WithChecksum(head, 0xBDB72C1C, {0x03, 0xF8, 0x00, 0xF8, 0x03, 0xF8});   // NMI, RESET, IRQ
}

// The 5200 controller: its keypad on the pad's buttons and the keyboard (the
// code in KBCODE bits 1-4 as the keypad's matrix gives it), the top button
// on POKEY's SHIFT line, fire on TRIG0.
TEST_F(Libretro, The5200KeypadAndButtonsReachTheConsole)
{
    fe.systemDir = dir + "/bios";
    std::filesystem::create_directories(fe.systemDir);
    const Bytes bios = startingBios();
    ASSERT_EQ(bios.size(), 2048u);
    // Checks the forged image before it is used, so that an error in startingBios() is reported
    // here and not as a core that refuses the cartridge.
    ASSERT_EQ(ROM_Checksum(bios.data(), bios.size()), 0xBDB72C1Cu);
    WriteFile(fe.systemDir, "bios.bin", bios);
    const std::string cart = WriteFile(dir, "echo.a52", blob(lr_echo5200, lr_echo5200_size));
    ASSERT_EQ(lr_echo5200_size, 4096u);

    using B = uint16_t;
    // The keypad code is what remains of KBCODE after shifting out bit 0: for the 5 key it is 10,
    // which is $14 in bits 1 to 4. A key of 0 means that nothing is pressed on the keyboard.
    struct Case {
        const char *what;
        B buttons;
        unsigned key;
        int keypad;   // -1: no key
        bool topButton, fire;
    } cases[] = {
        {"nothing", 0, 0, -1, false, false},
        {"fire", 1 << RETRO_DEVICE_ID_JOYPAD_B, 0, -1, false, true},
        {"top button", 1 << RETRO_DEVICE_ID_JOYPAD_A, 0, -1, true, false},
        {"Start on START", 1 << RETRO_DEVICE_ID_JOYPAD_START, 0, 12, false, false},
        {"Pause on SELECT", 1 << RETRO_DEVICE_ID_JOYPAD_SELECT, 0, 8, false, false},
        {"Reset on L2", 1 << RETRO_DEVICE_ID_JOYPAD_L2, 0, 4, false, false},
        {"* on L", 1 << RETRO_DEVICE_ID_JOYPAD_L, 0, 3, false, false},
        {"# on R", 1 << RETRO_DEVICE_ID_JOYPAD_R, 0, 1, false, false},
        {"1 on the keyboard", 0, RETROK_1, 15, false, false},
        {"5 on the keyboard", 0, RETROK_5, 10, false, false},
        {"0 on the keyboard", 0, RETROK_0, 2, false, false},
    };
    fe.options = {{"tandivo_sysMachineType", "5200"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fe.load(cart));
        fe.run(30);
        // Taken before the input, so the check after it shows that the cartridge is still running.
        // Three frames can't bring a byte counter round to the same value.
        const uint8_t frames = fe.ram(ECHO_FRAMES);
        fe.buttons[0] = c.buttons;
        if (c.key)
            fe.key(true, c.key);
        fe.run(3);
        EXPECT_NE(fe.ram(ECHO_FRAMES), frames) << "the cartridge runs";
        if (c.keypad >= 0) {
            EXPECT_EQ((fe.ram(ECHO_KBCODE) >> 1) & 0x0F, c.keypad);
            EXPECT_EQ(fe.ram(ECHO_SKSTAT) & 0x04, 0) << "a key is down";
        } else {
            EXPECT_EQ(fe.ram(ECHO_SKSTAT) & 0x04, 0x04) << "no key is down";
        }
        // SKSTAT is active low too: bit 2 is clear while a key is down, and bit 3 while the SHIFT
        // line, here the top button, is held.
        EXPECT_EQ(fe.ram(ECHO_SKSTAT) & 0x08, c.topButton ? 0 : 0x08);
        EXPECT_EQ(fe.ram(ECHO_TRIG0), c.fire ? 0 : 1);
        // The key is let go before the unload, with the same code it was pressed with, so the next
        // case starts with an empty keyboard.
        if (c.key)
            fe.key(false, c.key);
        fe.buttons[0] = 0;
        fe.unload();
    }
}

TEST_F(Libretro, SecondButtonSwitchesAutofire)
{
    ASSERT_TRUE(fe.load(echoProgram()));
    fe.run(60);
    // Runs frame by frame and notes the trigger after each one. A longer run with one look at the
    // end would miss the pulses.
    auto triggers = [&](int frames) {
        std::vector<int> seen;
        for (int i = 0; i < frames; i++) {
            fe.run();
            seen.push_back(fe.ram(ECHO_TRIG0));
        }
        return seen;
    };
    fe.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_B;
    std::vector<int> held = triggers(8);
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](int t) { return t == 0; })) << "plain fire holds";
    // The second button is held for a single frame and then released, with fire down throughout.
    // Autofire must go on after the release, which makes the button a switch and not something to
    // hold.
    fe.buttons[0] |= 1 << RETRO_DEVICE_ID_JOYPAD_A;
    fe.run();
    fe.buttons[0] &= ~(1 << RETRO_DEVICE_ID_JOYPAD_A);
    std::vector<int> autofire = triggers(8);
    // Asks only that pressed and released both occur within eight frames; the exact rhythm is left
    // open.
    EXPECT_TRUE(std::count(autofire.begin(), autofire.end(), 0) > 0 && std::count(autofire.begin(), autofire.end(), 1) > 0)
        << "autofire pulses the trigger";
    EXPECT_TRUE(hasMessage(fe, "autofire on"));
}

TEST_F(Libretro, KeyboardReachesPokeyAndConsole)
{
    struct Case {
        const char *what;
        const char *layout;
        unsigned key;
        uint16_t modifiers;
        // In KBCODE, SHIFT adds $40 and CTRL adds $80: A is $3F, with SHIFT $7F, and CTRL with 1
        // gives $80 + $1F = $9F. The layout decides which character is meant: SHIFT 0 is a closing
        // bracket in English, $32 + $40 = $72, but an equals sign in German, which has its own
        // Atari key, $0F.
        int kbcode;   // -1: CONSOL instead
        uint8_t consol;
    } cases[] = {
        {"A", "English", RETROK_a, 0, 0x3F, 0x07},
        {"SHIFT A", "English", RETROK_a, RETROKMOD_SHIFT, 0x7F, 0x07},
        {"CTRL 1", "English", RETROK_1, RETROKMOD_CTRL, 0x9F, 0x07},
        {"Help", "English", RETROK_F1, 0, 0x11, 0x07},
        {"Inverse", "English", RETROK_END, 0, 0x27, 0x07},
        {"Caps", "English", RETROK_CAPSLOCK, 0, 0x3C, 0x07},
        {"cursor left", "English", RETROK_LEFT, 0, 0x06, 0x07},
        {"SHIFT 0, English", "English", RETROK_0, RETROKMOD_SHIFT, 0x72, 0x07},
        {"SHIFT 0, German", "German", RETROK_0, RETROKMOD_SHIFT, 0x0F, 0x07},
        {"START on F2", "English", RETROK_F2, 0, -1, 0x06},
        {"OPTION on F4", "English", RETROK_F4, 0, -1, 0x03},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fe.options["tandivo_inputKeyboardLayout"] = c.layout;
        ASSERT_TRUE(fe.load(echoProgram()));
        fe.run(60);
        fe.key(true, c.key, c.modifiers);
        fe.run(3);
        // START and OPTION are not part of the keyboard matrix, so these cases look at CONSOL
        // alone. The other keys must leave CONSOL at $07.
        if (c.kbcode >= 0) {
            EXPECT_EQ(fe.ram(ECHO_KBCODE), c.kbcode);
            EXPECT_EQ(fe.ram(ECHO_SKSTAT) & 0x04, 0) << "a key is down";
        }
        EXPECT_EQ(fe.ram(ECHO_CONSOL) & 0x07, c.consol);
        // The release carries the same modifiers as the press. After it SKSTAT and CONSOL have to
        // be back at rest, or a key would be stuck.
        fe.key(false, c.key, c.modifiers);
        fe.run(3);
        EXPECT_EQ(fe.ram(ECHO_SKSTAT) & 0x04, 0x04) << "released";
        EXPECT_EQ(fe.ram(ECHO_CONSOL) & 0x07, 0x07);
        fe.unload();
    }

    // A press and release between two frames still reaches the machine.
    fe.options.clear();
    ASSERT_TRUE(fe.load(echoProgram()));
    fe.run(60);
    fe.key(true, RETROK_q);
    fe.key(false, RETROK_q);
    // Both events arrive before any frame has run, so the core has to keep the press until the
    // machine can see it. KBCODE holds the last code after the key is up, so it can still be read
    // here.
    fe.run(2);
    EXPECT_EQ(fe.ram(ECHO_KBCODE), 0x2F);
}

// The options that change what the player sees and hears, each against a
// run with the defaults: the second POKEY on its own channel, the other
// synthesiser, a palette file, BASIC in the machine, disks at the serial
// port's own speed without the SIO patch.
TEST_F(Libretro, OptionsReachTheMachine)
{
    fe.systemDir = dir + "/system";
    std::filesystem::create_directories(fe.systemDir);
    Bytes palette(768);
    // 256 colours of three bytes, red first. Colour 5 is bytes 15, 16 and 17, which become $11, 5
    // and 5: the same red in all colours, while green and blue give the index.
    for (std::size_t i = 0; i < palette.size(); i++)
        palette[i] = uint8_t(i % 3 == 0 ? 0x11 : i / 3);   // red 0x11 in every colour
    WriteFile(fe.systemDir, "tandivo.pal", palette);
    const std::string disk = WriteFile(dir, "boot.atr", bootDisk(0xA5));

    // What a run shows: the demo's sound and last picture, the frames the
    // disk takes to boot, the bytes at $A000-$AFFF (below the screen, which
    // the OS puts under RAMTOP).
    struct Seen {
        std::vector<int16_t> sound;
        Frame picture;
        int bootFrames = 0;
        Bytes cartArea;
    };
    // Runs two sessions with the same options, first the demo and then the disk. It returns a
    // value, so it checks with EXPECT; the ASSERT macros need a function that returns nothing.
    auto see = [&](const std::map<std::string, std::string> &options) {
        Seen seen;
        fe.options = options;
        EXPECT_TRUE(fe.load(lrtest::DemoPath()));
        fe.clearAudio();
        fe.run(150);
        seen.sound = fe.audio();
        seen.picture = fe.lastFrame();
        fe.unload();
        EXPECT_TRUE(fe.load(disk));
        // Counts the frames until the marker appears. The limit ends the loop when the disk
        // doesn't boot, so a result of 600 stands for failure and the callers ask for less.
        while (fe.ram(MARK) != 0xA5 && seen.bootFrames < 600) {
            fe.run();
            seen.bootFrames++;
        }
        for (uint32_t a = 0xA000; a < 0xB000; a++)
            seen.cartArea.push_back(fe.ram(uint16_t(a)));
        fe.unload();
        return seen;
    };
    auto channelsDiffer = [](const std::vector<int16_t> &sound) {
        // Samples come in left and right pairs, so the step is two. The bound keeps i + 1 inside
        // the vector and gives false for an empty one.
        for (std::size_t i = 0; i + 1 < sound.size(); i += 2)
            if (sound[i] != sound[i + 1])
                return true;
        return false;
    };
    auto allZero = [](const Bytes &b) { return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; }); };

    // The run with defaults is the yardstick: each later run changes one option and is compared
    // with it, so a difference can be put down to that option.
    const Seen plain = see({});
    EXPECT_FALSE(channelsDiffer(plain.sound)) << "mono in both channels";
    EXPECT_TRUE(allZero(plain.cartArea)) << "RAM at $A000 without BASIC";
    EXPECT_LT(plain.bootFrames, 600);

    const Seen stereo = see({{"tandivo_soundEnableStereo", "enabled"}});
    EXPECT_TRUE(channelsDiffer(stereo.sound)) << "the second POKEY, silent, has the right channel";

    const Seen standard = see({{"tandivo_soundQuality", "standard"}});
    EXPECT_NE(standard.sound, plain.sound) << "the standard synthesiser";
    EXPECT_EQ(standard.sound.size(), plain.sound.size());

    const Seen coloured = see({{"tandivo_filePalette", "tandivo.pal from the system directory"}});
    // Pixels are XRGB with the top byte zero, so shifting right by 16 leaves red alone. A colour
    // that didn't come from the file would be unlikely to have exactly $11 there.
    EXPECT_TRUE(std::all_of(coloured.picture.pixels.begin(), coloured.picture.pixels.end(),
                            [](uint32_t p) { return (p >> 16) == 0x11; }))
        << "every colour from the file";
    EXPECT_NE(coloured.picture, plain.picture);

    // The option's value reads the other way round from its key: "enabled" means that BASIC is in
    // the machine.
    const Seen basic = see({{"tandivo_sysDisableBasic", "enabled"}});
    EXPECT_FALSE(allZero(basic.cartArea)) << "BASIC at $A000";

    const Seen serial = see({{"tandivo_sysEnableSIOPatch", "disabled"}});
    EXPECT_LT(serial.bootFrames, 600) << "the disk boots through the serial port too";
    EXPECT_GT(serial.bootFrames, plain.bootFrames) << "at its own speed";
}

TEST_F(Libretro, PaddlesFollowTheAnalogueSticks)
{
    // This option turns the sticks into paddles; the case is otherwise the ordinary echo program.
    fe.options["tandivo_inputMouseMode"] = "enabled";
    ASSERT_TRUE(fe.load(echoProgram()));
    fe.run(30);
    struct Case {
        int16_t player1, player2;
        // The values run against the stick: full left gives 228, the middle 114 and full right 0.
        // The two players move in opposite directions, so swapped paddles would show, and a
        // difference of one allows for rounding.
        int pot0, pot1;
    } cases[] = {
        {-32768, 32767, 228, 0},
        {0, 0, 114, 114},
        {32767, -32768, 0, 228},
    };
    for (const Case &c : cases) {
        fe.analogX[0] = c.player1;
        fe.analogX[1] = c.player2;
        fe.run(4);
        EXPECT_NEAR(fe.ram(ECHO_POT0), c.pot0, 1) << c.player1;
        EXPECT_NEAR(fe.ram(ECHO_POT1), c.pot1, 1) << c.player2;
    }
}

TEST_F(Libretro, DiskControlSwapsThePlaylistsDisks)
{
    WriteFile(dir, "side a.atr", bootDisk(0xA5));
    WriteFile(dir, "side b.atr", bootDisk(0x5A));
    // Covers what playlists may hold: CR LF line ends, a comment between entries, names with
    // spaces, and both a relative and an absolute path.
    std::ofstream(dir + "/game.m3u") << "side a.atr\r\n# the second side\r\n" << dir << "/side b.atr\r\n";
    ASSERT_TRUE(fe.load(dir + "/game.m3u"));
    fe.run(100);
    EXPECT_EQ(fe.ram(MARK), 0xA5);

    const auto &disks = fe.disks();
    ASSERT_EQ(disks.get_num_images(), 2u);
    char text[256];
    // The label is the bare file name, while the path is complete even for the entry that was
    // given relative to the playlist.
    ASSERT_TRUE(disks.get_image_label(1, text, sizeof text));
    EXPECT_STREQ(text, "side b.atr");
    ASSERT_TRUE(disks.get_image_path(0, text, sizeof text));
    EXPECT_EQ(std::string(text), dir + "/side a.atr");

    EXPECT_FALSE(disks.set_image_index(1)) << "only with the drive open";
    // The order is open, choose, close, as the refused change above shows. Changing the disk
    // doesn't restart the machine, so the reset below is needed before the second side boots.
    ASSERT_TRUE(disks.set_eject_state(true));
    EXPECT_TRUE(disks.get_eject_state());
    ASSERT_TRUE(disks.set_image_index(1));
    ASSERT_TRUE(disks.set_eject_state(false));
    EXPECT_EQ(disks.get_image_index(), 1u);
    fe.reset();
    fe.run(100);
    EXPECT_EQ(fe.ram(MARK), 0x5A) << "the second side booted";

    // A state remembers which disk was in.
    const Bytes state = fe.serialize();
    // Puts the first disk back, so the index of 1 after the load can only come from the state.
    disks.set_eject_state(true);
    disks.set_image_index(0);
    disks.set_eject_state(false);
    ASSERT_TRUE(fe.unserialize(state));
    EXPECT_EQ(disks.get_image_index(), 1u);
}

TEST_F(Libretro, PictureAndSoundAtTheMachinesRates)
{
    struct Case {
        const char *tv, *picture, *rate;
        double fps;
        unsigned width;
    } cases[] = {
        {"PAL", "whole frame (384x240)", "44100", 49.86, 384},
        {"NTSC", "visible area (336x240)", "48000", 59.92, 336},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tv);
        fe.options = {{"tandivo_sysTVMode", c.tv}, {"tandivo_screenCrop", c.picture}, {"tandivo_soundRate", c.rate}};
        ASSERT_TRUE(fe.load(lrtest::DemoPath()));
        // Read after the load, because the rates and the geometry follow the options of the
        // session.
        const retro_system_av_info info = fe.avInfo();
        EXPECT_NEAR(info.timing.fps, c.fps, 0.005);
        EXPECT_EQ(info.timing.sample_rate, std::atof(c.rate));
        EXPECT_EQ(info.geometry.base_width, c.width);
        EXPECT_EQ(info.geometry.base_height, 240u);
        fe.clearAudio();
        fe.run(200);
        EXPECT_EQ(fe.lastFrame().width, c.width);
        EXPECT_EQ(fe.lastFrame().height, 240u);
        const double pairs = fe.audio().size() / 2.0;
        // A frame's share of samples is not a whole number: at 44100 Hz and 49.86 frames a second
        // it is about 884.5 pairs. Over 200 frames the total may be off by one pair at most, so
        // the fractions must be carried from frame to frame.
        EXPECT_NEAR(pairs, 200 * info.timing.sample_rate / info.timing.fps, 1.0);
        // Compares with the first sample and not with zero, so a constant level counts as silence.
        const int16_t first = fe.audio().empty() ? 0 : fe.audio()[0];
        EXPECT_TRUE(std::any_of(fe.audio().begin(), fe.audio().end(), [&](int16_t v) { return v != first; }))
            << "the demo's tune is heard";
        fe.unload();
    }
}

// The picture handed over is the machine's screen through the palette, the
// whole frame or its visible area, also where only a few pixels of a line
// change from one frame to the next (the demo's moving parts).
TEST_F(Libretro, PicturesAreTheScreenThroughThePalette)
{
    constexpr int FRAMES = 200;
    const std::string dump = dir + "/screen.raw";
    // The runner writes its last screen before any palette is applied, one byte per pixel. The
    // seed is fixed so that the dump is the same each time.
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "--autoboot", lrtest::DemoPath(), "--seed", "0", "--frames",
                                        std::to_string(FRAMES), "--frame-dump", dump}),
              0);
    const Bytes screen = testsupport::ReadFile(dump);
    ASSERT_EQ(screen.size(), 384u * 240u);
    // Must come before PALETTE_table is read below, since it fills that table from the default
    // settings.
    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    struct Case {
        const char *picture;
        unsigned left, width;
    } cases[] = {
        {"whole frame (384x240)", 0, 384},
        {"visible area (336x240)", 24, 336},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture);
        Frame expected;
        expected.width = c.width;
        expected.height = 240;
        for (unsigned y = 0; y < 240; y++)
            for (unsigned x = 0; x < c.width; x++)
                expected.pixels.push_back(PALETTE_table[screen[y * 384 + c.left + x]]);
        fe.options = {{"tandivo_screenCrop", c.picture}};
        ASSERT_TRUE(fe.load(lrtest::DemoPath()));
        // The core loads the executable before its first frame: the runner's
        // last frame is one of the first few hundred.
        int shown = 0;
        // The core and the runner start the demo at different frames, so the picture is searched
        // for and not expected at a set number. Counting from 1 leaves 0 to mean that it wasn't
        // found.
        for (int i = 1; i <= FRAMES + 100 && !shown; i++) {
            fe.run();
            if (fe.lastFrame() == expected)
                shown = i;
        }
        // A match in the first hundred frames would more likely be a still picture from the start
        // than the runner's last one, so it isn't accepted.
        EXPECT_GT(shown, FRAMES / 2) << "the runner's last picture among the core's";
        fe.unload();
    }
}

TEST_F(Libretro, RamIsTheAddressSpace)
{
    EXPECT_EQ(fe.ramSize(), 0u) << "nothing before a load";
    ASSERT_TRUE(fe.load(echoProgram()));
    fe.run(60);
    EXPECT_EQ(fe.ramSize(), 65536u);
    // Points into the machine's own memory, which is why the write below is seen by the running
    // program: two frames take the counter from $40 to $42.
    auto *memory = static_cast<uint8_t *>(Frontend::api().get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ASSERT_NE(memory, nullptr);
    // A cheat's write reaches the running program: the frame counter goes on from it.
    memory[ECHO_FRAMES] = 0x40;
    fe.run(2);
    EXPECT_EQ(fe.ram(ECHO_FRAMES), 0x42);
    // The memory map for achievements: the same 64 KB at address 0.
    ASSERT_EQ(fe.memoryMap().size(), 1u);
    const retro_memory_descriptor &d = fe.memoryMap()[0];
    EXPECT_EQ(d.ptr, memory);
    EXPECT_EQ(d.start, 0u);
    EXPECT_EQ(d.len, 65536u);
    EXPECT_TRUE(d.flags & RETRO_MEMDESC_SYSTEM_RAM);
}

// Where two states of the core first differ: the extension block's module
// tag, or the offset in the fixed part.
std::string firstDifference(const Bytes &a, const Bytes &b)
{
    // Sizes go first: the comparison below walks the second state along the length of the first
    // and must not run past its end.
    if (a.size() != b.size())
        return "the sizes";
    const char marker[] = "TANDIVOX";
    // If the marker isn't found, the search gives the end of the state, and any difference is then
    // reported as part of the fixed part.
    const std::size_t block = std::search(a.begin(), a.end(), marker, marker + 8) - a.begin();
    const std::size_t at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
    if (at == a.size())
        return "";
    if (at < block)
        return "fixed part, byte " + std::to_string(at);
    // Thirteen bytes from the marker's start lies the first module: a four-letter tag, a four-byte
    // length with the low byte first, then the data.
    std::size_t p = block + 13;
    while (p + 8 <= a.size()) {
        // The top byte is widened before the shift, because a value of $80 or more moved up by 24
        // bits would not fit an int.
        const std::size_t length = a[p + 4] | a[p + 5] << 8 | a[p + 6] << 16 | std::size_t(a[p + 7]) << 24;
        // The offset reported counts from the start of the module's data: with a module at byte
        // 113, a difference at byte 125 is given as its tag and +4.
        if (at < p + 8 + length)
            return std::string(a.begin() + long(p), a.begin() + long(p) + 4) + " +" + std::to_string(at - p - 8);
        p += 8 + length;
    }
    return "after the extension block, byte " + std::to_string(at);
}

// The same session in a process that has run nothing before.
lrtest::SessionTrace inNewProcess(const lrtest::SessionSpec &spec, const std::string &dir)
{
    const std::string traceFile = dir + "/trace.bin";
    // Removes the trace of an earlier call, which used the same name. Otherwise a session that
    // failed to write one could be judged by old results.
    std::remove(traceFile.c_str());
    // A dash stands for no system directory, so the options that follow keep their place in the
    // argument list.
    std::vector<std::string> args = {LRTEST_SESSION, traceFile, spec.path, spec.systemDir.empty() ? "-" : spec.systemDir};
    for (const auto &[key, value] : spec.options)
        args.push_back(key + "=" + value);
    std::vector<char *> argv;
    // The pointers lead into the strings of args, so that list must be complete by now; adding to
    // it later could move the strings. The list of pointers has to end with a null.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    lrtest::SessionTrace trace;
    // The steps run from left to right and stop at the first failure. A status other than 0 covers
    // both an error code and a death by signal; the trace then stays marked as not loaded, which
    // the caller checks.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0 || !lrtest::ReadTrace(traceFile, trace))
        ADD_FAILURE() << "the session in a new process did not run";
    return trace;
}

// The first frame whose hash differs, or -1.
int firstFrameDiffering(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b)
{
    // Goes on to the longer length, so a missing frame counts as a difference: with 120 and 118
    // equal hashes the result is 118.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); i++)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            return static_cast<int>(i);
    return -1;
}

// Whatever a session did, the next one runs as it would in a new process:
// netplay and run-ahead need every start of the same content alike, and a
// player gets the same game whatever was played before.
TEST_F(Libretro, SessionsRunAsInANewProcess)
{
    const std::string disk = WriteFile(dir, "boot.atr", bootDisk(0xA5));
    const std::string biosDir = dir + "/bios", forgedDir = dir + "/forged";
    std::filesystem::create_directories(biosDir);
    std::filesystem::create_directories(forgedDir);
    Bytes bios(2044, 0xEA);
    bios[0] = 0x4C, bios[1] = 0x00, bios[2] = 0xF8;
    WriteFile(biosDir, "bios", testsupport::WithChecksum(bios, 0xBDB72C1C));
    WriteFile(forgedDir, "os", testsupport::WithChecksum(Bytes(16380, 0x5E), 0xE0632D8F));
    WriteFile(forgedDir, "basic", testsupport::WithChecksum(Bytes(8188, 0x60), 0x8297BE7B));
    // A palette of our own, which the next session must not keep.
    Bytes palette(768);
    // The product is cut to a byte, so the values wrap: entry 37 gives 259 - 256 = 3. They only
    // need to be unlike the usual palette.
    for (std::size_t i = 0; i < palette.size(); i++)
        palette[i] = uint8_t(i * 7);
    WriteFile(forgedDir, "tandivo.pal", palette);
    // Fills the RAM under the OS and an extended bank, leaves the console
    // speaker on, then waits.
    const Bytes hiddenRam = {0x78, 0xA9, 0x00, 0x8D, 0x0E, 0xD4,   // SEI, NMIEN = 0
                             0x8D, 0x1F, 0xD0,                     // CONSOL = 0: the speaker on
                             0xA9, 0xFE, 0x8D, 0x01, 0xD3,         // the OS off
                             0xA9, 0x77, 0x8D, 0x00, 0xC0,         // $C000 = $77
                             0xA9, 0xE2, 0x8D, 0x01, 0xD3,         // a bank at $4000
                             0x8D, 0x00, 0x40,                     // $4000 = $E2
                             0xA9, 0xFF, 0x8D, 0x01, 0xD3,         // the OS back, the bank away
                             0x4C, 0x20, 0x20};
    // An executable whose init segment never returns: the session ends with
    // the loader's file still open.
    Bytes endlessInit = executable({0x60});
    // Two segments: JMP $3000 placed at $3000, a loop on itself, and the address $3000 in
    // $02E2-$02E3, which a loader calls before it reads on.
    const uint8_t init[] = {0xFF, 0xFF, 0x00, 0x30, 0x02, 0x30, 0x4C, 0x00, 0x30,
                            0xE2, 0x02, 0xE3, 0x02, 0x00, 0x30};
    // Goes in before the six bytes of the run address, so the loader gets stuck in the init call
    // while part of the file is still unread.
    endlessInit.insert(endlessInit.end() - 6, std::begin(init), std::end(init));
    const std::string state = dir + "/booted.a8s";
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", disk, "--frames", "100", "--save-state", state}), 0);
    WriteFile(dir, "side b.atr", bootDisk(0x5A));
    std::ofstream(dir + "/sides.m3u") << "boot.atr\nside b.atr\n";

    const std::string machine = "tandivo_sysMachineType", tv = "tandivo_sysTVMode";
    // The sessions whose course must not depend on what came before. They differ in machine, video
    // standard, synthesiser and input, so that a setting left over from another session has
    // somewhere to show.
    const lrtest::SessionSpec references[] = {
        {"disk on the 130XE", disk, {{machine, "130XE (128 KB)"}}, ""},
        {"5200 cartridge", WriteFile(dir, "game.a52", Bytes(4096, 0xEA)), {{machine, "5200"}, {tv, "NTSC"}}, biosDir},
        {"the demo as it starts", lrtest::DemoPath(), {}, ""},
        {"the demo with the standard synthesiser", lrtest::DemoPath(), {{"tandivo_soundQuality", "standard"}}, ""},
        {"paddles, stereo at 48 kHz, cropped", echoProgram(),
         {{tv, "NTSC"}, {"tandivo_inputMouseMode", "enabled"}, {"tandivo_soundEnableStereo", "enabled"},
          {"tandivo_soundRate", "48000"}, {"tandivo_screenCrop", "visible area (336x240)"}},
         ""},
    };

    // Sessions that change all they can: then a few frames, and something
    // left held, open or changed at the unload.
    struct Other {
        lrtest::SessionSpec spec;
        // A plain function pointer, so the lambdas given here can't capture anything and get the
        // front end as an argument.
        void (*atEnd)(Frontend &);
    };
    auto nothing = [](Frontend &) {};
    const Other others[] = {
        {{"forged OS, its palette, GTIA artifacts", echoProgram(),
          {{"tandivo_filePalette", "tandivo.pal from the system directory"}, {"tandivo_screenArtifactMode", "GTIA"}},
          forgedDir},
         nothing},
        {{"crash", WriteFile(dir, "jam.xex", executable({0x02})), {}, ""}, nothing},
        {{"hidden RAM filled", WriteFile(dir, "fill.xex", executable(hiddenRam)), {{machine, "130XE (128 KB)"}, {tv, "NTSC"}}, ""},
         nothing},
        {{"5200 with a key and a button held", references[1].path, {{machine, "5200"}, {tv, "NTSC"}}, biosDir},
         [](Frontend &fe) {
             // Pad and key are still down when the session is unloaded. runOther() clears the pad
             // afterwards, but nothing releases the key, so the core itself has to forget it.
             fe.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_A | 1 << RETRO_DEVICE_ID_JOYPAD_START;
             fe.key(true, RETROK_KP5);
             fe.run(3);
         }},
        {{"cartridge on the 800, BASIC on, no SIO patch", WriteFile(dir, "game.car", cartFile(blob(lr_cart8k, lr_cart8k_size), 1)),
          {{machine, "800 (48 KB)"}, {"tandivo_sysDisableBasic", "enabled"}, {"tandivo_sysEnableSIOPatch", "disabled"}},
          ""},
         nothing},
        {{"1088 KB, standard sound, German keys", lrtest::DemoPath(),
          {{machine, "1088 KB"}, {tv, "NTSC"}, {"tandivo_soundQuality", "standard"},
           {"tandivo_inputKeyboardLayout", "German"}},
          ""},
         nothing},
        {{"state file, players on other ports, MultiJoy", state,
          {{"tandivo_inputJoyStick1", "3"}, {"tandivo_inputJoyMultiJoy", "enabled"}}, ""},
         nothing},
        {{"playlist left on its second disk, ejected", dir + "/sides.m3u", {}, ""},
         [](Frontend &fe) {
             // Opens the drive, chooses the second disk, closes it so that the disk goes in, and
             // opens it again. The session thus ends with a changed index and an open drive.
             fe.disks().set_eject_state(true);
             fe.disks().set_image_index(1);
             fe.disks().set_eject_state(false);
             fe.disks().set_eject_state(true);
         }},
        {{"loader that never finishes, RESET and autofire held", WriteFile(dir, "endless.xex", endlessInit), {}, ""},
         [](Frontend &fe) {
             fe.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_L2 | 1 << RETRO_DEVICE_ID_JOYPAD_A;
             fe.key(true, RETROK_LSHIFT);
             fe.key(true, RETROK_F2);
             fe.run(2);
         }},
        {{"options changed while running", lrtest::DemoPath(), {{"tandivo_sysCartType", "first type of its size"}}, ""},
         [](Frontend &fe) {
             // The video standard is changed first and gets two frames to take effect; then the
             // machine and the paddles change in one step. At the unload the options in force
             // differ from those of the load.
             fe.setOption("tandivo_sysTVMode", "NTSC");
             fe.run(2);
             fe.setOption("tandivo_sysMachineType", "576 KB");
             fe.setOption("tandivo_inputMouseMode", "enabled");
             fe.run(2);
         }},
    };
    auto runOther = [&](const Other &o) {
        SCOPED_TRACE(o.spec.what);
        fe.options = o.spec.options;
        fe.systemDir = o.spec.systemDir;
        ASSERT_TRUE(fe.load(o.spec.path));
        fe.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_B | 1 << RETRO_DEVICE_ID_JOYPAD_UP;
        fe.analogX[0] = fe.analogX[1] = 20000;
        // Forty frames with fire, up and both sticks held make sure the session has really used
        // its settings before atEnd() adds its own changes.
        fe.run(40);
        o.atEnd(fe);
        fe.unload();
        // Cleared only after the unload, so the session ends with its input held while the
        // reference that follows starts from an idle pad.
        fe.buttons[0] = 0;
        fe.analogX[0] = fe.analogX[1] = 0;
    };

    for (const lrtest::SessionSpec &reference : references) {
        SCOPED_TRACE(reference.what);
        // One new process per reference is enough, since its trace is compared with the run after
        // each of the other sessions.
        const lrtest::SessionTrace fresh = inNewProcess(reference, dir);
        ASSERT_TRUE(fresh.loaded);
        for (const Other &other : others) {
            SCOPED_TRACE("after " + other.spec.what);
            runOther(other);
            const lrtest::SessionTrace again = lrtest::RunSession(fe, reference);
            ASSERT_TRUE(again.loaded);
            // The state at the load is compared apart from the one at the end, so a failure tells
            // whether something was left over at the start or went astray later.
            EXPECT_EQ(firstDifference(fresh.atLoad, again.atLoad), "") << "at the start";
            EXPECT_EQ(firstDifference(fresh.atEnd, again.atEnd), "") << lrtest::SESSION_FRAMES << " frames on";
            EXPECT_EQ(firstFrameDiffering(fresh.pictures, again.pictures), -1) << "the first picture that differs";
            EXPECT_EQ(firstFrameDiffering(fresh.sounds, again.sounds), -1) << "the first frame whose sound differs";
        }
    }
    // Shows that the crash session did stop its machine. It can be asked this late because
    // messages are kept from one session to the next.
    EXPECT_TRUE(hasMessage(fe, "machine stopped"));

    // The first disk boot after the crash.
    fe.options.clear();
    // Goes back to the default machine without a system directory, so that the boot below uses
    // nothing from the forged ROMs.
    fe.systemDir.clear();
    ASSERT_TRUE(fe.load(disk));
    fe.run(120);
    EXPECT_EQ(fe.ram(MARK), 0xA5);
}

}  // namespace
