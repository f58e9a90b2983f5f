// Outside files and command lines that are short, damaged or random: every
// parser must refuse them with a message or make sense of them, and the
// machine must go on running. Each input is built here from a valid one by
// a fixed-seed generator, so a failure names a case that can be rerun.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "atari.h"
#include "controller.h"
#include "binload.h"
#include "cartridge.h"
#include "convert.h"
#include "cpu.h"
#include "log.h"
#include "memory.h"
#include "palette.h"
#include "profile.h"
#include "settings.h"
#include "sio.h"
#include "state.h"
#include "testsupport.h"

// Feeds the emulator's loaders, parsers and command lines with damaged, random or extreme input
// and checks that it is refused with a message or leaves a machine that goes on running. Rng
// supplies repeatable bytes, damaged turns one valid file into named variants, and builders such
// as cartFile, atrOf and dcmArchive make the valid files. The tests on the Robust fixture write a
// variant into a temporary directory, load it in this process and inspect the emulator's globals
// and log. The RobustHeadless tests start the headless runner instead and judge its exit status
// and error text.
TANDIVO_ASM_FIXTURE(binload_prog)

namespace {

using Bytes = std::vector<uint8_t>;

// Two byte strings as one, built in place: GCC 12 misreads an insert after a
// braced initialiser as out of bounds.
Bytes joined(const Bytes &a, const Bytes &b)
{
    Bytes out(a.size() + b.size());
    std::copy(a.begin(), a.end(), out.begin());
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(a.size()));
    return out;
}

// SplitMix64: the same sequence on every platform, unlike the distributions
// of <random>.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        // The state moves on by a constant and a copy of it is mixed, so the sequence depends on
        // the seed and the number of draws alone. A draw added early in a test therefore changes
        // the contents of the cases that come after it.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n of 0 it returns 0 and draws nothing, which avoids a division by
    // zero; damaged relies on this when headerSize is 0.
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
    Bytes bytes(std::size_t n)
    {
        Bytes out(n);
        for (uint8_t &b : out)
            b = byte();
        return out;
    }

private:
    uint64_t state_;
};

// The name goes into the failure trace, and some tests also pick out the undamaged file by the
// name "valid", so no damaged variant may carry it.
struct Variant {
    std::string name;
    Bytes data;
};

// Damaged copies of a valid file: cut at each of `cuts`, single bits
// flipped, and a few bytes overwritten (half of them inside the first
// `headerSize` bytes, where the lengths and types live).
std::vector<Variant> damaged(const Bytes &valid, std::initializer_list<std::size_t> cuts, int flips, int overwrites,
                             std::size_t headerSize, uint64_t seed)
{
    Rng rng(seed);
    std::vector<Variant> out;
    // A cut at or beyond the end is dropped, since it would give back the valid file; the callers
    // can then list fixed offsets for files of differing size.
    for (std::size_t cut : cuts)
        if (cut < valid.size())
            out.push_back({"cut at " + std::to_string(cut), Bytes(valid.begin(), valid.begin() + static_cast<long>(cut))});
    for (int i = 0; i < flips && !valid.empty(); i++) {
        Bytes d = valid;
        std::size_t at = rng.below(d.size());
        int bit = static_cast<int>(rng.below(8));
        d[at] ^= static_cast<uint8_t>(1 << bit);
        out.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped", d});
    }
    for (int i = 0; i < overwrites && !valid.empty(); i++) {
        Bytes d = valid;
        std::string name = "overwritten at";
        // Odd rounds draw from the whole file, even ones from the header. A headerSize of 0 makes
        // the span 0, and below then gives position 0, which exists because the file is not empty.
        std::size_t span = i % 2 ? d.size() : std::min(headerSize, d.size());
        // One to four bytes are replaced. A place may be drawn twice and a new byte may equal the
        // old, so a variant can turn out unchanged; callers cannot assume that it is refused.
        for (int n = 1 + static_cast<int>(rng.below(4)); n > 0; n--) {
            std::size_t at = rng.below(span);
            d[at] = rng.byte();
            name.append(" ").append(std::to_string(at));
        }
        out.push_back({name, d});
    }
    return out;
}

long fileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Packs by way of a file in dir, which the next call overwrites, and reads the result back. Empty
// input skips gzwrite and gives a gzip file with nothing inside, a case the gzip test wants.
Bytes gzipped(const Bytes &data, const std::string &dir)
{
    std::string path = dir + "/packed.gz";
    gzFile gz = gzopen(path.c_str(), "wb1");
    if (!data.empty())
        gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
    gzclose(gz);
    return testsupport::ReadFile(path);
}

// Files left behind in a directory by the disk converters.
int tempFilesIn(const std::string &dir)
{
    int count = 0;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::strncmp(e->d_name, "tandivo-disk-", 13) == 0)
                count++;
        ::closedir(d);
    }
    return count;
}

bool initialise(std::vector<std::string> args)
{
    // The program name goes in before the pointers are collected, because an insertion moves the
    // strings and would leave them dangling. args is a copy, so the callee gets writable text;
    // argc leaves out the closing null.
    args.insert(args.begin(), "tandivo");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return Morvante_Initialise(static_cast<int>(args.size()), argv.data());
}

void runFrames(int frames)
{
    for (int f = 0; f < frames; f++)
        Morvante_Frame(FrameInput{}, f == frames - 1);
}

class Robust : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        // The converters' temporary copies go here, where leaks can be counted.
        ::setenv("TMPDIR", dir.c_str(), 1);
        Morvante_emuOsMode = 2;
        Morvante_sioPatch = true;
        boot(MT_XLXE, 64);
    }
    void TearDown() override
    {
        BINLOAD_Load(nullptr);
        SIO_DetachAll();
        CART_Remove();
        ::unsetenv("TMPDIR");
    }

    void boot(MachineType type, int ram)
    {
        // Type, memory and TV system are settings for the boot, so they come first. The log is
        // emptied last: a test that finds text in it then knows that its own input caused it.
        Morvante_machineType = type;
        Morvante_ramSize = ram;
        Morvante_tvSystem = TV_PAL;
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        Log_Clear();
    }

    std::string write(const std::string &name, const Bytes &data) { return testsupport::WriteFile(dir, name, data); }

    std::string dir;
};

// A BIOS that idles in a loop, for the 5200.
void write5200Bios(const std::string &dir)
{
    // The 2 KB ROM sits at $F800 to $FFFF. It is filled with NOPs, then starts with a jump to
    // itself and an RTI at $F803.
    Bytes bios(2048, 0xEA);
    const uint8_t loop[] = {0x4C, 0x00, 0xF8, 0x40};   // JMP $F800; RTI
    std::memcpy(bios.data(), loop, sizeof loop);
    // Low byte first, from $FFFA: NMI to the RTI at $F803, reset to the loop at $F800, IRQ to the
    // RTI. Offset 0x7FA is $FFFA - $F800.
    const uint8_t vectors[] = {0x03, 0xF8, 0x00, 0xF8, 0x03, 0xF8};
    std::memcpy(bios.data() + 0x7FA, vectors, sizeof vectors);
    std::snprintf(Morvante_romPath5200, MORVANTE_PATH_MAX, "%s", testsupport::WriteFile(dir, "5200.rom", bios).c_str());
}

// The header has 16 bytes: the letters, the type and the checksum with the high byte first, then
// four zeros. Type 10 is stored as 0, 0, 0, 10. The sum covers the image alone, so a changed type
// field still comes with a right checksum.
Bytes cartFile(uint32_t type, const Bytes &image)
{
    uint32_t sum = CART_Checksum(image.data(), image.size());
    const Bytes head = {'C', 'A', 'R', 'T', uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type),
                 uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum), 0, 0, 0, 0};
    return joined(head, image);
}

// Every way a program can reach the cartridge's switching logic: every value
// written to $D500 (the families that switch by value), a write and a read
// of each address of the page (those that switch by address), and the
// Bounty Bob window selects.
void exerciseBanks()
{
    // Nothing is checked in here: a bank that leads outside the image would show as a crash or a
    // sanitizer report. The callers run it for images of each type, and after refusals as well.
    for (int value = 0; value < 256; value++)
        CART_Write(0xD500, static_cast<uint8_t>(value));
    for (int a = 0; a < 256; a++) {
        CART_Write(static_cast<uint16_t>(0xD500 + a), 0xFF);
        CART_Access(static_cast<uint16_t>(0xD500 + a));
    }
    // The selects are the top 16 addresses of four 4 KB blocks, $4FF0 to $4FFF for the first. Both
    // window handlers get each address, whatever cartridge is in.
    for (uint16_t base : {0x4000, 0x5000, 0x8000, 0x9000})
        for (uint16_t select = 0x0FF0; select <= 0x0FFF; select++) {
            CART_BountyBob1(static_cast<uint16_t>(base + select));
            CART_BountyBob2(static_cast<uint16_t>(base + select));
        }
}

// What CART_Insert leaves behind must agree with its result.
void checkInsertion(int result)
{
    // The result falls into three kinds. 0 or CART_BAD_CHECKSUM means a known type is in, with an
    // image of that type's size; a positive number is the size in KB of an image whose type is
    // still to be chosen, so 16 goes with 16384 bytes; other negative codes mean refused, with the
    // slot empty and a reason logged.
    EXPECT_TRUE(result >= CART_BAD_CHECKSUM && result <= 1024) << result;
    ASSERT_GE(CART_type, CART_NONE);
    ASSERT_LE(CART_type, CART_LAST_TYPE);
    if (result == 0 || result == CART_BAD_CHECKSUM) {
        ASSERT_NE(CART_type, CART_NONE);
        EXPECT_EQ(CART_image.size(), static_cast<std::size_t>(CART_types[CART_type].sizeKb) * 1024);
    } else if (result > 0) {
        EXPECT_EQ(CART_image.size(), static_cast<std::size_t>(result) * 1024);
    } else {
        EXPECT_EQ(CART_type, CART_NONE);
        EXPECT_TRUE(CART_image.empty());
        EXPECT_NE(Log_Snapshot(), "") << "a refused image says why";
    }
}

TEST_F(Robust, CartridgeHeadersOfEveryTypeDamaged)
{
    Rng rng(1);
    write5200Bios(dir);
    for (int type = 1; type <= CART_LAST_TYPE; type++) {
        const std::size_t size = static_cast<std::size_t>(CART_types[type].sizeKb) * 1024;
        Bytes valid = cartFile(static_cast<uint32_t>(type), rng.bytes(size));
        std::vector<Variant> cases = {{"valid", valid}};
        // The cuts fall inside and after the four letters, on either side of the end of the
        // 16-byte header, in the middle of the image and one byte short of its end.
        for (Variant &v : damaged(valid, {0, 3, 4, 15, 16, 17, 16 + size / 2, valid.size() - 1}, 2, 4,
                                  CART_HEADER_SIZE, rng.next()))
            cases.push_back(v);
        for (uint32_t bad : {0u, 43u, 0x80000001u, 0xFFFFFFFFu}) {
            Bytes d = valid;
            // Writes the bad number into bytes 4 to 7, high byte first; 43 becomes 0, 0, 0, 0x2B.
            // The checksum stays right, so the type field alone decides what happens.
            for (int i = 0; i < 4; i++)
                d[4 + i] = static_cast<uint8_t>(bad >> (24 - 8 * i));
            cases.push_back({"type field " + std::to_string(bad), d});
        }
        Bytes longer = valid;
        longer.insert(longer.end(), 1024, 0x55);
        cases.push_back({"one KB too many", longer});
        // The image on its own machine with every damage; on the other one as it is.
        for (bool own : {true, false}) {
            // True when the machine to boot is a 5200. With own true it is the type's own machine;
            // with own false it is the other: a 5200 cartridge gives true == false, so an XL.
            bool on5200 = CART_types[type].is5200 == own;
            boot(on5200 ? MT_5200 : MT_XLXE, on5200 ? 16 : 64);
            for (const Variant &c : cases) {
                if (!own && c.name != "valid")
                    continue;
                SCOPED_TRACE(std::string(on5200 ? "5200, " : "XL, ") + CART_types[type].name + ", " + c.name);
                Log_Clear();
                int result = CART_Insert(write("cart.car", c.data).c_str());
                checkInsertion(result);
                if (c.name == "valid") {
                    EXPECT_EQ(result, 0) << Log_Snapshot();
                    EXPECT_EQ(CART_type, type);
                }
                // A positive result has left the type open, so the start is tried in that state;
                // the bank accesses below run even after a refusal.
                if (result > 0)
                    CART_Start();
                exerciseBanks();
            }
        }
    }
}

TEST_F(Robust, RawCartridgeSizesAndStaleTypes)
{
    Rng rng(2);
    const std::size_t sizes[] = {0, 1, 1023, 1024, 3072, 4096, 4097, 8192, 8193, 16384, 32768, 40960, 65536,
                                 131072, 262144, 524288, 1048576, 1049600, 2097152};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        Log_Clear();
        int result = CART_Insert(write("raw.rom", rng.bytes(size)).c_str());
        checkInsertion(result);
        bool someType = false;
        // A raw image has no header, so its size is all there is to go by: it is accepted exactly
        // when some type has that size, and 8193 bytes must fail where 8192 may pass.
        for (int t = 1; t <= CART_LAST_TYPE; t++)
            someType = someType || static_cast<std::size_t>(CART_types[t].sizeKb) * 1024 == size;
        EXPECT_EQ(result >= 0, someType) << Log_Snapshot();
        // Whatever type the user or a remembered setting then picks, of the
        // right size or not, the mapping stays inside the image.
        if (result >= 0) {
            // Runs from 0 to one past the last type, so both an unset and an unknown number are
            // tried. The image is not inserted again in between; CART_Start must either drop to
            // CART_NONE or end with a type whose size matches.
            for (int t = 0; t <= CART_LAST_TYPE + 1; t++) {
                SCOPED_TRACE("type " + std::to_string(t));
                CART_type = t;
                CART_Start();
                ASSERT_GE(CART_type, CART_NONE);
                ASSERT_LE(CART_type, CART_LAST_TYPE);
                if (CART_type != CART_NONE) {
                    EXPECT_EQ(CART_image.size(), static_cast<std::size_t>(CART_types[CART_type].sizeKb) * 1024);
                }
                exerciseBanks();
            }
        }
    }
    EXPECT_EQ(CART_Insert((dir + "/missing.rom").c_str()), CART_CANT_OPEN);
    Log_Clear();
    EXPECT_LT(CART_Insert(dir.c_str()), 0) << "a directory is no image";
    EXPECT_NE(Log_Snapshot(), "");
    EXPECT_EQ(CART_Insert(nullptr), CART_CANT_OPEN);
}

// Random cartridge contents are random programs: the OS may start them, and
// the machine runs on whatever they do.
TEST_F(Robust, MachineRunsRandomCartridgesOfEveryType)
{
    Rng rng(3);
    write5200Bios(dir);
    for (int type = 1; type <= CART_LAST_TYPE; type++) {
        SCOPED_TRACE(CART_types[type].name);
        boot(CART_types[type].is5200 ? MT_5200 : MT_XLXE, CART_types[type].is5200 ? 16 : 64);
        Bytes image = rng.bytes(static_cast<std::size_t>(CART_types[type].sizeKb) * 1024);
        // Make the computer's OS start the cartridge at a random address.
        if (image.size() >= 8192) {
            // In an 8 KB image at $A000, index 8192 - 3 = 8189 ($1FFD) is $BFFD, and one less is
            // $BFFC. The bytes before them, the start address, stay random; images under 8 KB are
            // left as they are.
            image[image.size() - 3] = 0x00;   // $BFFD: flags, start it
            image[image.size() - 4] = 0x00;   // $BFFC: present
        }
        ASSERT_EQ(CART_Insert(write("cart.car", cartFile(static_cast<uint32_t>(type), image)).c_str()), 0)
            << Log_Snapshot();
        Morvante_ColdStart();
        runFrames(4);
    }
}

// Segment files: header words, then the data.
Bytes segment(uint16_t start, uint16_t end, const Bytes &data)
{
    // Both addresses are stored low byte first, and end is the last address filled, not one past
    // it. It is not derived from data, so a caller can make a header promise more bytes than
    // follow.
    const Bytes head = {uint8_t(start), uint8_t(start >> 8), uint8_t(end), uint8_t(end >> 8)};
    return joined(head, data);
}

Bytes executable(std::initializer_list<Bytes> segments)
{
    Bytes out = {0xFF, 0xFF};
    for (const Bytes &s : segments)
        out.insert(out.end(), s.begin(), s.end());
    return out;
}

// The boot through the built-in OS and a few frames of whatever the file
// put in memory; then the valid program must still load and run, so no
// damaged file leaves the loader or the machine broken.
TEST_F(Robust, ExecutablesDamagedAndHostile)
{
    Rng rng(4);
    const Bytes valid(asm_binload_prog, asm_binload_prog + asm_binload_prog_size);
    std::vector<Variant> cases;
    for (std::size_t cut = 0; cut < valid.size(); cut += cut < 12 ? 1 : 5)
        cases.push_back({"cut at " + std::to_string(cut), Bytes(valid.begin(), valid.begin() + static_cast<long>(cut))});
    for (Variant &v : damaged(valid, {}, 12, 16, 8, rng.next()))
        cases.push_back(v);
    const Bytes rts = {0x60};
    cases.push_back({"0xFF all the way", Bytes(65536, 0xFF)});
    // $FFF0 up to $000F is 32 bytes only if the address wraps: 16 to the top and 16 from $0000.
    cases.push_back({"segment wrapping past $FFFF", executable({segment(0xFFF0, 0x000F, rng.bytes(32))})});
    cases.push_back({"segment over all memory", executable({segment(0x0000, 0xFFFF, rng.bytes(65536))})});
    cases.push_back({"segment ending early", executable({segment(0x2000, 0xFFFF, rng.bytes(100))})});
    cases.push_back({"stack page", executable({segment(0x0100, 0x01FF, rng.bytes(256))})});
    cases.push_back({"chip registers", executable({segment(0xD000, 0xD7FF, rng.bytes(2048))})});
    // Writing $02E2 and $02E3 sets the address that the loader calls after the segment; $02E0 and
    // $02E1 hold the run address. These cases send the CPU to zero page, to random bytes at $4000
    // and to $0706.
    cases.push_back({"init into zero page", executable({segment(0x02E2, 0x02E3, {0x00, 0x00})})});
    cases.push_back({"init into random code",
                     executable({segment(0x4000, 0x40FF, rng.bytes(256)), segment(0x02E2, 0x02E3, {0x00, 0x40})})});
    cases.push_back({"run into the loader's escape", executable({segment(0x02E0, 0x02E1, {0x06, 0x07})})});
    cases.push_back({"run address cut", executable({segment(0x02E0, 0x02E1, {0x06})})});
    // One RTS at $4000, then 300 segments that each name it as init routine, so the loader has to
    // call and return 300 times in a row.
    Bytes manyInits = executable({segment(0x4000, 0x4000, rts)});
    for (int i = 0; i < 300; i++) {
        Bytes s = segment(0x02E2, 0x02E3, {0x00, 0x40});
        manyInits.insert(manyInits.end(), s.begin(), s.end());
    }
    cases.push_back({"300 init calls", manyInits});
    for (int i = 0; i < 8; i++) {
        Bytes junk = rng.bytes(1 + rng.below(4096));
        junk.insert(junk.begin(), {0xFF, 0xFF});
        cases.push_back({"random after the signature " + std::to_string(i), junk});
    }
    cases.push_back({"valid", valid});

    for (const Variant &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("prog.xex", c.data);
        ASSERT_TRUE(initialise({"-emuos", "-xl", "-run", path})) << Log_Snapshot();
        // Only the two signature bytes decide whether the file is taken. A refusal does not fail
        // the start: the machine comes up and the log tells of it.
        bool accepted = c.data.size() >= 2 && c.data[0] == 0xFF && c.data[1] == 0xFF;
        if (!accepted) {
            EXPECT_NE(Log_Snapshot().find("operation failed"), std::string::npos) << Log_Snapshot();
        }
        // Until the loader is done (about 30 frames), then some of the program.
        int after = 0;
        // At most 80 frames, as the loader may still be waiting on a damaged file. Once
        // BINLOAD_file is null, eight more frames run, the last of them with the flag set; a
        // machine that has stopped ends the loop early.
        for (int frame = 0; frame < 80 && after < 8 && !(g_emuState & EMU_STOPPED); frame++) {
            Morvante_Frame(FrameInput{}, after == 7);
            if (!BINLOAD_file)
                after++;
        }
        BINLOAD_Load(nullptr);
    }

    ASSERT_TRUE(initialise({"-emuos", "-xl", "-run", write("prog.xex", valid)}));
    for (int frame = 0; frame < 300 && MEMORY_space[0x3103] != 0xAA; frame++)
        Morvante_Frame(FrameInput{}, false);
    EXPECT_EQ(MEMORY_space[0x3103], 0xAA) << Log_Snapshot();
    EXPECT_EQ(MEMORY_space[0x3100], 1) << "init routine called once";
}

// A disk whose every sector starts with its own number, so a read shows
// where it came from. `bootSlot` is 128 for packed boot sectors, 256 when
// they fill 256-byte slots.
Bytes sectors(int count, int sectorSize, int bootSlot)
{
    Bytes out;
    for (int n = 1; n <= count; n++) {
        // Sectors count from 1, and the first three take bootSlot bytes. Sector 720 begins with
        // 0xD0 0x02, its number low byte first, and is filled with 0xA0, as 720 % 16 is 0.
        Bytes s(static_cast<std::size_t>(n <= 3 ? bootSlot : sectorSize), static_cast<uint8_t>(0xA0 + n % 16));
        s[0] = static_cast<uint8_t>(n);
        s[1] = static_cast<uint8_t>(n >> 8);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

Bytes atrOf(const Bytes &body, int sectorSize)
{
    // The header gives the size in units of 16 bytes, spread over bytes 2, 3, 6 and 7. 720 sectors
    // of 128 are 92160 bytes, so 5760 or 0x1680: 0x80, 0x16 and two zeros.
    long paragraphs = static_cast<long>(body.size()) / 16;
    const Bytes head = {0x96, 0x02, uint8_t(paragraphs), uint8_t(paragraphs >> 8), uint8_t(sectorSize), uint8_t(sectorSize >> 8),
                 uint8_t(paragraphs >> 16), uint8_t(paragraphs >> 24), 0, 0, 0, 0, 0, 0, 0, 0};
    return joined(head, body);
}

constexpr int SECTOR_RESULTS[] = {0, SIO_COMPLETE, SIO_ERROR, SIO_NAK};

bool isSectorResult(int r) { return std::find(std::begin(SECTOR_RESULTS), std::end(SECTOR_RESULTS), r) != std::end(SECTOR_RESULTS); }

// Reads and writes back every sector the geometry claims, two beyond, and a
// few far outside; the file never grows (nothing is written past its end)
// and each buffer, exactly as long as a sector, is never overrun. Returns
// the number of sectors that read complete.
int sweepDrive(int drive, const std::string &path)
{
    // Without a path this is -1 and the size check at the end falls away.
    const long before = fileSize(path);
    // Attaching counts drives from 1, the geometry, sector and status calls from 0, hence drive -
    // 1 throughout.
    const SioGeometry g = SIO_Geometry(drive - 1);
    EXPECT_TRUE(g.sectorSize == 128 || g.sectorSize == 256) << g.sectorSize;
    EXPECT_GE(g.sectorCount, 0);
    EXPECT_LE(g.sectorCount, 65535);
    // Numbers on both sides of the 16-bit range and the limits of int, where a file offset worked
    // out from the number could overflow.
    std::vector<int> numbers = {-1, 0, 65535, 65536, INT_MAX, INT_MIN};
    for (int n = 1; n <= g.sectorCount + 2; n++)
        numbers.push_back(n);
    int complete = 0;
    for (int n : numbers) {
        // Sectors 1 to 3 have 128 bytes even on a 256-byte disk, and the buffer is cut to that, so
        // a sanitizer catches a byte too many.
        std::vector<uint8_t> buffer(static_cast<std::size_t>(n >= 1 && n <= 3 ? 128 : g.sectorSize));
        int r = SIO_LoadSector(drive - 1, n, buffer.data());
        EXPECT_TRUE(isSectorResult(r)) << "sector " << n << ": " << r;
        if (r == SIO_COMPLETE) {
            complete++;
            // Writes back what was just read, so the image keeps its contents and later sectors
            // are not affected.
            int w = SIO_StoreSector(drive - 1, n, buffer.data());
            // The converted copy of a compressed image (no path here) is only read.
            if (path.empty()) {
                EXPECT_TRUE(w == SIO_COMPLETE || w == SIO_ERROR) << "sector " << n << ": " << w;
            } else {
                // The status decides: a drive that is not SIO_READ_WRITE must refuse the write
                // with SIO_ERROR though the read went well.
                EXPECT_EQ(w, SIO_status[drive - 1] == SIO_READ_WRITE ? SIO_COMPLETE : SIO_ERROR) << "sector " << n;
            }
        } else {
            EXPECT_TRUE(isSectorResult(SIO_StoreSector(drive - 1, n, buffer.data())));
        }
    }
    uint8_t status[4], percom[12];
    EXPECT_TRUE(isSectorResult(SIO_DriveStatus(status, drive - 1)));
    EXPECT_TRUE(isSectorResult(SIO_GetPercom(percom, drive - 1)));
    if (before >= 0) {
        EXPECT_EQ(fileSize(path), before) << "written beyond the image";
    }
    return complete;
}

struct DiskCase {
    const char *name;
    Bytes file;
    int sectorSize, sectorCount;   // of the valid images: every sector reads
};

std::vector<DiskCase> validDisks()
{
    Bytes dd = sectors(720, 256, 256);
    // Packed boot sectors, then 384 zero bytes where slots would be.
    Bytes ddReserved = sectors(3, 128, 128);
    ddReserved.insert(ddReserved.end(), 384, 0);
    Bytes rest = sectors(720, 256, 128);
    // Skips the 384 bytes of rest's own boot sectors and appends from sector 4 on. The total is
    // 384 + 384 + 717 * 256 = 184320, the same as with boot slots, so the size cannot tell the two
    // layouts apart.
    ddReserved.insert(ddReserved.end(), rest.begin() + 384, rest.end());
    return {
        {"ATR single density", atrOf(sectors(720, 128, 128), 128), 128, 720},
        {"ATR enhanced density", atrOf(sectors(1040, 128, 128), 128), 128, 1040},
        {"ATR double density, packed boot", atrOf(sectors(720, 256, 128), 256), 256, 720},
        {"ATR double density, boot slots", atrOf(dd, 256), 256, 720},
        {"ATR double density, reserved", atrOf(ddReserved, 256), 256, 720},
        {"XFD single density", sectors(720, 128, 128), 128, 720},
        {"XFD double density", sectors(720, 256, 128), 256, 720},
    };
}

TEST_F(Robust, DiskImagesWithHeadersClaimingWhatTheFileLacks)
{
    Rng rng(5);
    for (const DiskCase &disk : validDisks()) {
        SCOPED_TRACE(disk.name);
        std::string path = write("disk.atr", disk.file);
        ASSERT_TRUE(SIO_AttachImage(1, path.c_str(), false));
        EXPECT_EQ(SIO_Geometry(0).sectorSize, disk.sectorSize);
        EXPECT_EQ(SIO_Geometry(0).sectorCount, disk.sectorCount);
        // Every sector of an undamaged image reads complete, and the numbers outside it do not, so
        // the count equals the geometry.
        EXPECT_EQ(sweepDrive(1, path), disk.sectorCount);
        // Sectors 3 and 4 stand on either side of the change from boot size to full size, where a
        // wrong offset would first show.
        for (int n : {1, 3, 4, disk.sectorCount}) {
            Bytes buffer(256);
            ASSERT_EQ(SIO_LoadSector(0, n, buffer.data()), SIO_COMPLETE);
            EXPECT_EQ(buffer[0] | buffer[1] << 8, n) << "sector " << n << " read from its place";
        }
        SIO_DetachImage(1);

        std::vector<Variant> cases = damaged(disk.file, {0, 1, 15, 16, 17, 200, 16 + 384, disk.file.size() / 2 + 7, disk.file.size() - 1},
                                             2, 8, disk.file[0] == 0x96 ? 16 : 0, rng.next());
        // An ATR starts with 0x96; the headerless images start with 1, the low byte of their first
        // sector's number.
        if (disk.file[0] == 0x96) {
            // Copies the valid file and sets single header bytes, given as offset and value: 2, 3,
            // 6 and 7 for the size, 4 and 5 for the sector size, 15 for write protection.
            auto header = [&](const char *name, std::initializer_list<std::pair<int, uint8_t>> bytes) {
                Bytes d = disk.file;
                for (auto [at, value] : bytes)
                    d[static_cast<std::size_t>(at)] = value;
                cases.push_back({name, d});
            };
            header("size of 4 GB", {{2, 0xFF}, {3, 0xFF}, {6, 0xFF}, {7, 0xFF}});
            header("twice the size", {{3, static_cast<uint8_t>(disk.file[3] * 2)}, {6, static_cast<uint8_t>(disk.file[6] * 2 + (disk.file[3] >> 7))}});
            header("size 0", {{2, 0}, {3, 0}, {6, 0}, {7, 0}});
            header("size of one paragraph", {{2, 1}, {3, 0}, {6, 0}, {7, 0}});
            header("odd size", {{2, 0x01}});
            header("sector size 0", {{4, 0}, {5, 0}});
            header("sector size 1", {{4, 1}, {5, 0}});
            header("sector size 512", {{4, 0}, {5, 2}});
            header("sector size 65535", {{4, 0xFF}, {5, 0xFF}});
            header("write protected", {{15, 1}});
        }
        bool readOnly = false;
        for (const Variant &c : cases) {
            SCOPED_TRACE(c.name);
            std::string copy = write("damaged.atr", c.data);
            // Read-only and writable take turns, beginning with read-only, so both ways of
            // attaching meet damaged files.
            readOnly = !readOnly;
            Log_Clear();
            if (SIO_AttachImage(1, copy.c_str(), readOnly)) {
                sweepDrive(1, copy);
            } else {
                EXPECT_NE(Log_Snapshot(), "") << "a refused image says why";
                // A refusal must leave the drive empty, not half set up: no disk in the status and
                // SIO_NAK to a read.
                EXPECT_EQ(SIO_status[0], SIO_NO_DISK);
                uint8_t buffer[256];
                EXPECT_EQ(SIO_LoadSector(0, 1, buffer), SIO_NAK);
            }
            SIO_DetachImage(1);
        }
    }
    EXPECT_FALSE(SIO_AttachImage(1, (dir + "/missing.atr").c_str(), false));
    EXPECT_FALSE(SIO_AttachImage(0, write("x.atr", Bytes(1024)).c_str(), false));
    EXPECT_FALSE(SIO_AttachImage(9, write("x.atr", Bytes(1024)).c_str(), false));
}

// A DCM archive of a few sectors using every block type, as a single pass.
Bytes dcmArchive(bool doubleDensity)
{
    // 0xFA opens the pass, the flag byte carries 0x80 for the last pass and 0x20 for double
    // density, and 1, 0 is the first sector, low byte first.
    Bytes d = {0xFA, static_cast<uint8_t>(doubleDensity ? 0xA0 : 0x80), 1, 0};
    d.push_back(0xC7);                                   // sector 1 as it is
    for (int i = 0; i < 128; i++)
        d.push_back(static_cast<uint8_t>(i));
    d.push_back(0xC6);                                   // sector 2 repeats it
    d.insert(d.end(), {0xC1, 1, 0xBB, 0xAA});            // sector 3 changes its start
    // The offset plus the two bytes reach the sector's end: 126 + 2 = 128, or 254 + 2 = 256.
    d.insert(d.end(), {0xC4, static_cast<uint8_t>(doubleDensity ? 254 : 126), 0x11, 0x22});   // sector 4: its end
    // A packed sector. The blocks before it have the top bit set and go on with the next sector;
    // 0x43 lacks it, so the number of the following sector, 100, stands at the end as 100, 0.
    d.insert(d.end(), {0x43, 0, 64, 0xEE, 68, 0x55, 0x66, 0x77, 0x00, 0, 0x99, 100, 0});
    d.push_back(0xC7);                                   // sector 100
    d.insert(d.end(), doubleDensity ? 256 : 128, 0x42);
    d.push_back(0x45);
    return d;
}

// The converted copy of a compressed image is removed when the drive lets
// it go, and a refused archive leaves none behind.
void attachConverted(const std::string &path, const std::string &tempDir)
{
    Log_Clear();
    if (SIO_AttachImage(1, path.c_str(), false)) {
        // One temporary file while attached and none after the detach shows who owns the copy: the
        // drive. The sweep gets no path, since the copy's name is not known here.
        EXPECT_EQ(tempFilesIn(tempDir), 1);
        sweepDrive(1, "");
    } else {
        EXPECT_NE(Log_Snapshot(), "") << "a refused image says why";
        EXPECT_NE(SIO_status[0], SIO_READ_WRITE);
    }
    SIO_DetachImage(1);
    EXPECT_EQ(tempFilesIn(tempDir), 0) << "temporary copy left behind";
}

TEST_F(Robust, GzipImagesDamaged)
{
    Rng rng(6);
    const Bytes atr = atrOf(sectors(720, 128, 128), 128);
    const Bytes packed = gzipped(atr, dir);
    // The gzip header is 10 bytes and the last 8 are the checksum and length, so the cuts fall
    // around both; the data can then be unpacked in full before the damage shows.
    std::vector<Variant> cases = damaged(packed, {0, 1, 2, 9, 10, 11, 20, packed.size() / 2, packed.size() - 8,
                                                  packed.size() - 4, packed.size() - 1},
                                         6, 10, 10, rng.next());
    cases.push_back({"plain bytes, no gzip header", atr});
    cases.push_back({"gzip of 10 bytes", gzipped(Bytes(atr.begin(), atr.begin() + 10), dir)});
    cases.push_back({"gzip of nothing", gzipped({}, dir)});
    cases.push_back({"gzip of random bytes", gzipped(rng.bytes(5000), dir)});
    cases.push_back({"valid", packed});
    for (const Variant &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("disk.atr.gz", c.data);
        attachConverted(path, dir);
        char temp[SIO_FILENAME_MAX] = "";
        // Attaching hides the temporary name, so the converter is also called directly. On success
        // the caller owns the open file and its name and has to close and remove them; on failure
        // the name must be empty.
        if (FILE *f = CONVERT_GzipToTemp(1, path.c_str(), temp)) {
            EXPECT_NE(temp[0], '\0');
            std::fclose(f);
            std::remove(temp);
        } else {
            EXPECT_EQ(temp[0], '\0') << "no name of a removed file";
        }
        EXPECT_EQ(tempFilesIn(dir), 0);
    }
    ASSERT_TRUE(SIO_AttachImage(1, write("disk.atz", packed).c_str(), false)) << Log_Snapshot();
    EXPECT_EQ(sweepDrive(1, ""), 720);
}

TEST_F(Robust, DcmArchivesDamaged)
{
    Rng rng(7);
    for (bool doubleDensity : {false, true}) {
        const Bytes valid = dcmArchive(doubleDensity);
        SCOPED_TRACE(doubleDensity ? "double density" : "single density");
        std::vector<Variant> cases;
        // The blocks up to sector 100 end at byte 155, so single steps below 160 cut each of them
        // at each byte; after that comes plain sector data, and steps of 17 will do.
        for (std::size_t cut = 0; cut < valid.size(); cut += cut < 160 ? 1 : 17)
            cases.push_back({"cut at " + std::to_string(cut), Bytes(valid.begin(), valid.begin() + static_cast<long>(cut))});
        for (Variant &v : damaged(valid, {}, 24, 40, 160, rng.next()))
            cases.push_back(v);
        // Block types and sector numbers that point anywhere.
        for (uint8_t type : {0x00, 0x41, 0x43, 0x44, 0x46, 0x47, 0x45, 0xF9, 0xFA, 0xFF, 0xC3}) {
            Bytes d = valid;
            d[4] = type;
            cases.push_back({"first block type " + std::to_string(type), d});
        }
        // 720 and 1040 are the last sectors of the usual disks, each tried with the next number; 0
        // and 65535 lie at the ends of the field's range.
        for (uint16_t start : {0, 3, 4, 720, 721, 1040, 1041, 65535}) {
            Bytes d = valid;
            d[2] = static_cast<uint8_t>(start);
            d[3] = static_cast<uint8_t>(start >> 8);
            cases.push_back({"starts at sector " + std::to_string(start), d});
        }
        // 2000 repeats of the previous sector, starting from sector 1, run far past 1040 and are
        // closed by no end block.
        Bytes endless = {0xFA, 0x00, 1, 0};
        for (int i = 0; i < 2000; i++)
            endless.insert(endless.end(), {0xC6});
        cases.push_back({"runs past the last sector", endless});
        Bytes twoPasses = valid;
        // Clearing the top flag bit makes the first copy one pass of several, so the reader has to
        // go on to the second, which is marked as last.
        twoPasses[1] &= 0x7F;
        twoPasses.insert(twoPasses.end(), valid.begin(), valid.end());
        cases.push_back({"two passes", twoPasses});
        cases.push_back({"random after the header", [&] {
                             Bytes d = {0xFA, 0x80, 1, 0};
                             Bytes r = rng.bytes(3000);
                             d.insert(d.end(), r.begin(), r.end());
                             return d;
                         }()});
        cases.push_back({"valid", valid});

        for (const Variant &c : cases) {
            SCOPED_TRACE(c.name);
            std::string in = write("disk.dcm", c.data);
            std::string out = dir + "/out.atr";
            FILE *fi = std::fopen(in.c_str(), "rb");
            FILE *fo = std::fopen(out.c_str(), "wb+");
            Log_Clear();
            bool ok = CONVERT_DcmToAtr(fi, fo, in.c_str(), out.c_str());
            std::fclose(fi);
            std::fclose(fo);
            if (ok) {
                // An archive describes at most 1040 sectors of 256 bytes.
                EXPECT_LE(fileSize(out), 16 + 1040 * 256);
            } else {
                std::string log = Log_Snapshot();
                EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 2) << "a refused archive says why: " << log;
            }
            if (c.name == "valid") {
                EXPECT_TRUE(ok) << Log_Snapshot();
            }
            attachConverted(in, dir);
        }
    }
    EXPECT_FALSE(CONVERT_DcmToAtr(nullptr, nullptr, "a", "b"));
}

// The SIO patch reads its command block from memory, which any program may
// fill with anything; the serial path takes any bytes the program sends.
TEST_F(Robust, SioCommandsFromARandomProgram)
{
    Rng rng(8);
    std::string path = write("disk.atr", atrOf(sectors(720, 256, 128), 256));
    for (int round = 0; round < 4000; round++) {
        // The writes and formats of earlier rounds change the image, so it is built again every
        // 500 rounds.
        if (round % 500 == 0) {
            ASSERT_TRUE(SIO_AttachImage(1, write("disk.atr", atrOf(sectors(720, 256, 128), 256)).c_str(), false));
            Log_Clear();
        }
        static constexpr uint8_t COMMANDS[] = {0x21, 0x22, 0x4E, 0x4F, 0x50, 0x52, 0x53, 0x57, 0xD2, 0x00, 0xFF};
        // Three rounds in four address a disk drive, and likewise drive 1 in the next line; an
        // entirely random block would seldom get as far as a sector.
        MEMORY_space[0x0300] = rng.below(4) ? 0x31 : rng.below(2) ? 0x60 : rng.byte();
        MEMORY_space[0x0301] = rng.below(4) ? 1 : rng.byte();
        // Formatting rewrites the whole image; now and then is enough.
        uint8_t command = COMMANDS[rng.below(std::size(COMMANDS))];
        // Lets about one format command in 50 through and turns the others into 0x52, a sector
        // read.
        if ((command == 0x21 || command == 0x22) && rng.below(50))
            command = 0x52;
        MEMORY_space[0x0302] = command;
        MEMORY_space[0x0304] = rng.byte();
        MEMORY_space[0x0305] = rng.byte();
        static constexpr int LENGTHS[] = {0, 4, 12, 128, 256, 257, 0xFFFF};
        int length = rng.below(4) ? LENGTHS[rng.below(std::size(LENGTHS))] : static_cast<int>(rng.below(65536));
        MEMORY_space[0x0308] = static_cast<uint8_t>(length);
        MEMORY_space[0x0309] = static_cast<uint8_t>(length >> 8);
        int sector = rng.below(3) ? static_cast<int>(rng.below(730)) : static_cast<int>(rng.below(65536));
        MEMORY_space[0x030A] = static_cast<uint8_t>(sector);
        MEMORY_space[0x030B] = static_cast<uint8_t>(sector >> 8);
        SIO_PatchEntry();
        uint8_t status = MEMORY_space[0x0303];
        EXPECT_TRUE(status == 1 || status == 138 || status == 144 || status == 146) << int(status);

        // The same command, and random bytes, through the serial port.
        SIO_CommandLine(true);
        // Sends $0300 to $0302 and then the first two again, with about one byte in eight random.
        // The last byte is not worked out as a checksum, so the frame is right only by chance.
        for (int i = 0; i < 5; i++)
            SIO_SerialOut(rng.below(8) ? MEMORY_space[0x0300 + i % 3] : rng.byte());
        SIO_CommandLine(false);
        // n is drawn once, in the loop's first clause, for 0 to 299 steps that mix writes and
        // reads after SIO_CommandLine(false).
        for (int i = 0, n = static_cast<int>(rng.below(300)); i < n; i++) {
            if (rng.below(2))
                SIO_SerialOut(rng.byte());
            else
                SIO_SerialIn();
        }
        // Now and then the line is left in a random position, so the next round may start in the
        // middle of something.
        if (rng.below(10) == 0)
            SIO_CommandLine(rng.below(2));
    }
    SIO_DetachImage(1);
}

// Everything a state holds, as a verbose save writes it.
Bytes fingerprint()
{
    StateIo io(StateIo::Dir::Save);
    EXPECT_TRUE(STATE_SaveTo(io, true));
    return io.data();
}

// A state file damaged as a file (its gzip stream cut or flipped) and as a
// stream (cut, or fields overwritten, then compressed again so that only
// the sections' own checks stand between the bytes and the machine). A
// failed load leaves the machine as it was; a load that passes gives a
// machine that runs.
TEST_F(Robust, StateFilesDamagedAndRecompressed)
{
    Rng rng(9);
    struct Machine {
        const char *name;
        MachineType type;
        int ram;
        bool verbose;
        std::size_t step;   // of the bytes overwritten one by one
    } machines[] = {
        {"800XL, verbose", MT_XLXE, 64, true, 1},
        {"130XE", MT_XLXE, 128, false, 4},
        {"800", MT_OSB, 48, false, 4},
    };
    for (const Machine &m : machines) {
        SCOPED_TRACE(m.name);
        boot(m.type, m.ram);
        runFrames(3);
        const std::string validPath = dir + "/valid.a8s";
        ASSERT_TRUE(STATE_Save(validPath.c_str(), m.verbose));
        const Bytes saved = fingerprint();
        const Bytes file = testsupport::ReadFile(validPath);
        const Bytes plain = testsupport::Gunzip(validPath);
        ASSERT_GT(plain.size(), 65536u);

        std::vector<Variant> cases = damaged(file, {0, 5, 10, 11, 20, file.size() / 2, file.size() - 8, file.size() - 4,
                                                    file.size() - 1},
                                             4, 4, 20, rng.next());
        // Compressing the damaged stream again gives it a right gzip checksum, so zlib accepts it
        // and the state reader meets the damage itself.
        auto packed = [&](std::string name, const Bytes &stream) { cases.push_back({"stream " + name, gzipped(stream, dir)}); };
        for (std::size_t cut : {0ul, 8ul, 9ul, 10ul, 11ul, 12ul, 27ul, 28ul, 40ul, 1000ul, 65546ul, plain.size() - 1})
            packed("cut at " + std::to_string(cut), Bytes(plain.begin(), plain.begin() + static_cast<long>(cut)));
        // The header and the machine and ANTIC sections lead the stream; the
        // chips' registers, counters and indices end it.
        auto overwrite = [&](std::size_t at, uint8_t value) {
            Bytes d = plain;
            d[at] = value;
            packed("byte " + std::to_string(at) + " = " + std::to_string(value), d);
        };
        // Each byte on one machine; a sample on the others.
        for (std::size_t at = 8; at < 64; at += m.step)
            overwrite(at, at % 2 ? 0xFF : rng.byte());
        // At step 1 this covers the last 180 bytes, two in three with random values and the rest
        // with 0xFF, the largest value a count or index byte can have.
        for (std::size_t at = plain.size() - 180; at < plain.size(); at += m.step)
            overwrite(at, at % 3 ? rng.byte() : 0xFF);
        for (std::size_t i = 0; i < 24 / m.step; i++)
            overwrite(rng.below(plain.size()), rng.byte());
        Bytes longer = plain;
        Bytes extra = rng.bytes(100);
        longer.insert(longer.end(), extra.begin(), extra.end());
        packed("with 100 bytes more", longer);
        packed("random", rng.bytes(plain.size()));

        for (const Variant &c : cases) {
            SCOPED_TRACE(c.name);
            std::string path = write("damaged.a8s", c.data);
            // Taken anew for each case, since a damaged state that loads may have changed the
            // machine for the ones after it.
            const MachineType typeBefore = Morvante_machineType;
            const int ramBefore = Morvante_ramSize;
            const Bytes memoryBefore(MEMORY_space, MEMORY_space + sizeof MEMORY_space);
            Log_Clear();
            if (!STATE_Load(path.c_str())) {
                EXPECT_NE(Log_Snapshot(), "") << "a refused state says why";
                EXPECT_EQ(Morvante_machineType, typeBefore);
                EXPECT_EQ(Morvante_ramSize, ramBefore);
                EXPECT_TRUE(std::equal(memoryBefore.begin(), memoryBefore.end(), MEMORY_space))
                    << "the failed load is undone";
            }
            // A load that passes can bring a stopped machine, or the frames before may have
            // stopped it; the flag is cleared so that the two frames really run.
            g_emuState &= ~EMU_STOPPED;
            runFrames(2);
        }
        Log_Clear();
        // The fingerprint must match to the byte, which shows that no earlier load left something
        // behind that a state does not reset.
        ASSERT_TRUE(STATE_Load(validPath.c_str())) << Log_Snapshot();
        EXPECT_TRUE(fingerprint() == saved) << "the valid state loads as saved after all the damaged ones";
        runFrames(2);
    }
}

TEST_F(Robust, PaletteFilesAndOptions)
{
    Rng rng(10);
    const Bytes valid = rng.bytes(768);
    struct Case {
        const char *name;
        Bytes file;
        int result;
        int entriesRead;   // entries taken from the file
    } cases[] = {
        // The entry being read when the file ends keeps what arrived (zeros, if nothing).
        {"empty", {}, 0, 1},
        {"one byte", Bytes(valid.begin(), valid.begin() + 1), 0, 1},
        {"one entry", Bytes(valid.begin(), valid.begin() + 3), 0, 2},
        {"one byte short", Bytes(valid.begin(), valid.end() - 1), 0, 256},
        {"whole", valid, 1, 256},
        {"longer", [&] { Bytes d = valid; d.resize(100000, 0x77); return d; }(), 1, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The marker has a non-zero top byte, and an entry read from the file has a zero one, so
        // the loop can tell them apart. A file of 3 bytes fills entry 0 and starts entry 1, hence
        // two entries read; 767 bytes make 255 whole ones and a part.
        std::fill(std::begin(PALETTE_table), std::end(PALETTE_table), 0xDEADBEEFu);
        EXPECT_EQ(PALETTE_LoadFile(write("pal.act", c.file).c_str()), c.result);
        for (int i = 0; i < 256; i++) {
            if (i < c.entriesRead) {
                EXPECT_EQ(PALETTE_table[i] >> 24, 0u) << "entry " << i;
            } else {
                EXPECT_EQ(PALETTE_table[i], 0xDEADBEEFu) << "entry " << i << " untouched";
            }
        }
    }
    EXPECT_EQ(PALETTE_LoadFile((dir + "/missing.act").c_str()), 0);
    EXPECT_EQ(PALETTE_LoadFile(dir.c_str()), 0) << "a directory is no palette";

    // Levels far outside 0-255 on the command line.
    const char *values[] = {"-2147483648", "2147483647", "99999999999", "-1", "256", "abc", ""};
    for (const char *option : {"-black", "-white", "-colors", "-colshift"})
        for (const char *value : values)
            for (bool generate : {false, true}) {
                SCOPED_TRACE(std::string(option) + " " + value + (generate ? " -genpal" : ""));
                std::vector<std::string> args = {"tandivo", option, value, "-white", "2147483647"};
                if (generate)
                    args.push_back("-genpal");
                std::vector<char *> argv;
                for (auto &a : args)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                Log_Clear();
                PALETTE_Setup(static_cast<int>(args.size()), argv.data());
                // strtol reads "abc" and the empty string as 0, which is in range, so a message is
                // demanded only for the numbers outside 0-255.
                long v = std::strtol(value, nullptr, 10);
                if (std::strcmp(option, "-black") == 0 && (v < 0 || v > 255)) {
                    EXPECT_NE(Log_Snapshot().find("must be 0-255"), std::string::npos) << Log_Snapshot();
                }
            }
    // An option without its value at the end of the line.
    for (const char *option : {"-black", "-white", "-colors", "-colshift", "-palette"}) {
        // The strings are locals because argv needs writable text. The option is the last word
        // before the null, and the call must come back without reading on.
        std::string a0 = "tandivo", a1 = option;
        char *argv[] = {a0.data(), a1.data(), nullptr};
        PALETTE_Setup(2, argv);
    }
}

// Settings files as a crash, an editor or a disk error may leave them.
TEST_F(Robust, SettingsFilesWithHugeLinesAndJunk)
{
    Rng rng(11);
    const std::string section = std::string("[") + SETTINGS_SECTION + "]\n";
    const std::string version = "VERSION=" + std::to_string(SETTINGS_VERSION) + "\n";
    std::string everyKeyJunk = section + version;
    for (const char *key : {"sysMachineType", "sysTVMode", "sysRamSizeOSA", "sysRamSizeOSB", "sysRamSizeXLXE", "sysCartType",
                            "screenArtifactMode", "screenColorBlack", "screenColorWhite", "screenColorSaturation",
                            "screenColorShift", "miscRefreshRate", "inputMousePort", "soundRate", "miscSpeedPercent"})
        everyKeyJunk += std::string(key) + "=" + (rng.below(2) ? "-99999999999999999999" : "2147483647") + "\n";
    auto text = [](const std::string &t) { return Bytes(t.begin(), t.end()); };
    Bytes binary = rng.bytes(4096);
    Bytes binaryAfterHeader = text(section + version);
    binaryAfterHeader.insert(binaryAfterHeader.end(), binary.begin(), binary.end());
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"binary junk", binary},
        {"binary junk after a valid start", binaryAfterHeader},
        {"a 20 KB line", text(section + version + std::string(20000, 'x') + "\nsysTVMode=262\n")},
        {"a 20 KB value", text(section + version + "fileRomXLXE=" + std::string(20000, 'r') + "\n")},
        {"a 20 KB section name", text("[" + std::string(20000, 's') + "]\n" + version)},
        {"every key out of range", text(everyKeyJunk)},
        {"no newline at the end", text(section + version + "sysTVMode=262")},
        {"unclosed section", text("[Software\\Tandivo\n" + version)},
        {"keys without values", text(section + version + "sysTVMode\nsysCartType=\n=\n==\n")},
        {"carriage returns only", text(section + "\r" + version + "\rsysTVMode=262\r")},
        {"NUL bytes inside lines", [&] {
             Bytes d = text(section + version + "fileRomXLXE=ab");
             d.push_back(0);
             Bytes rest = text("cd\nsysTVMode=2\0" "62\n");
             d.insert(d.end(), rest.begin(), rest.end());
             return d;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("Tandivo.ini", c.file);
        Settings_SetLocation(dir.c_str(), path.c_str());
        Log_Clear();
        ReadSettings();
        // Whatever the file said, the machine's settings are ones it can run.
        EXPECT_GE(Morvante_machineType, MT_OSA);
        EXPECT_LE(Morvante_machineType, MT_5200);
        EXPECT_TRUE(Morvante_tvSystem == TV_PAL || Morvante_tvSystem == TV_NTSC) << Morvante_tvSystem;
        EXPECT_GE(CART_type, CART_NONE);
        EXPECT_LE(CART_type, CART_LAST_TYPE);
        EXPECT_GE(Morvante_refreshRate, 1);
        for (int level : {PALETTE_black, PALETTE_white, PALETTE_saturation, PALETTE_shift}) {
            EXPECT_GE(level, 0);
            EXPECT_LE(level, 255);
        }
        // strnlen gives 260 when it finds no end, so a smaller result shows that the text was cut
        // and closed even after the 20 KB value.
        for (const char *text : {Morvante_romPathXLXE, Morvante_romPathOSB, Morvante_romPathBASIC, PALETTE_file,
                                 CART_fileRomCurrent, SIO_filename[0], SIO_filename[7]})
            EXPECT_LT(strnlen(text, 260), 260u);
        PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
        PALETTE_Adjust(PALETTE_black, PALETTE_white, PALETTE_saturation);
        ASSERT_TRUE(initialise({"-emuos"})) << Log_Snapshot();
        runFrames(2);
        // The run goes on with the same file, through the headless runner.
        std::string err;
        // The file is written again, so that the runner reads the damage itself and not what this
        // process may have saved over it.
        EXPECT_EQ(testsupport::RunHeadless({"-inifile", write("Tandivo.ini", c.file), "-emuos", "--frames", "2"}, nullptr, &err), 0)
            << err;
    }
}

TEST_F(Robust, ProfileReadsWithHugeLinesAndSmallBuffers)
{
    const std::string longValue(10000, 'v');
    // A line is read up to PROFILE_LINE_MAX characters; "key=" takes four, so that many fewer
    // remain of the long value. A pair of quotes is stripped, a single one is kept.
    struct Case {
        const char *name;
        std::string file;
        bool found;
        std::string value;   // before it is cut to the buffer
    } cases[] = {
        {"no newline at the end", "[S]\nkey=value", true, "value"},
        {"a long line before the key", "[S]\n" + std::string(100000, 'x') + "\nkey=v\n", true, "v"},
        {"the key inside a long line", "[S]\n" + std::string(300, 'x') + "key=v\n", false, ""},
        {"a long value", "[S]\nkey=" + longValue + "\n", true, std::string(PROFILE_LINE_MAX - 4, 'v')},
        {"a long section name", "[" + std::string(1000, 'S') + "]\nkey=v\n", false, ""},
        {"the section never closed", "[S\nkey=v\n", false, ""},
        {"one quote", "[S]\nkey=\"\n", true, "\""},
        {"two quotes", "[S]\nkey=\"\"\n", true, ""},
        {"NUL in the value", std::string("[S]\nkey=a\0b\n", 12), true, std::string("a\0b", 3)},
        {"binary only", std::string("\xFF\xFE\x00\x01[\x80]", 7), false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("p.ini", Bytes(c.file.begin(), c.file.end()));
        for (std::size_t size : {1ul, 2ul, 4ul, 256ul, 20000ul}) {
            SCOPED_TRACE("buffer of " + std::to_string(size));
            // Filled with Z, so that the closing zero found below was written by the call and not
            // there before.
            std::vector<char> buffer(size, 'Z');
            EXPECT_EQ(Profile_GetString(path.c_str(), "S", "key", buffer.data(), size), c.found);
            // The text is cut to leave room for the zero: a buffer of 4 gets "val" of "value", a
            // buffer of 1 just the zero. For a missing key the value is empty, so the buffer must
            // come back as an empty string.
            std::string expected = c.value.substr(0, size - 1);
            EXPECT_EQ(std::string(buffer.data(), std::min(size - 1, expected.size())), expected);
            EXPECT_EQ(buffer[expected.size()], '\0');
        }
        int value = 1;
        Profile_GetInt(path.c_str(), "S", "key", value);
        // Whatever state the file is in, a value written to it must come back on the next read,
        // also where the key or its section was missing before.
        EXPECT_TRUE(Profile_SetString(path.c_str(), "S", "key", "new"));
        char buffer[8];
        EXPECT_TRUE(Profile_GetString(path.c_str(), "S", "key", buffer, sizeof buffer));
        EXPECT_STREQ(buffer, "new");
    }
}

// The runner's error text is searched because its sanitizer reports reach the test only that way;
// "runtime error" is how the undefined-behaviour checker words its own.
bool sanitizerSpoke(const std::string &err)
{
    return err.find("AddressSanitizer") != std::string::npos || err.find("runtime error") != std::string::npos;
}

// Each runner option that takes a value, with values it must refuse: exit
// status 2 and a line saying so, before any frame runs.
TEST(RobustHeadless, BadRunnerOptionValues)
{
    // Twenty digits are too many for a 64-bit integer, while LONG_MAX is the largest that fits a
    // long; the first must be refused, the second taken as a frame.
    const std::string huge = "99999999999999999999";
    const std::string longMax = std::to_string(LONG_MAX);
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"--frames", ""}}, {{"--frames", "-1"}}, {{"--frames", "ten"}}, {{"--frames", "5x"}}, {{"--frames", huge}},
        {{"--dump", "0", "-1"}}, {{"--dump", "FFFF", "0"}}, {{"--dump", "10000", "10001"}}, {{"--dump", "g", "1"}},
        {{"--dump", "", ""}}, {{"--seed", "-5"}}, {{"--seed", "x"}}, {{"--seed", huge}},
        {{"--sound-rate", "7999"}}, {{"--sound-rate", "65536"}}, {{"--sound-rate", "fast"}}, {{"--sound-rate", huge}},
        {{"--sound-quality", "8"}}, {{"--sound-quality", "-1"}}, {{"--sound-quality", ""}},
        {{"--keys", ""}}, {{"--keys", ","}}, {{"--keys", ":"}}, {{"--keys", "1:"}}, {{"--keys", ":A"}},
        {{"--keys", "1-:A"}}, {{"--keys", "5-2:A"}}, {{"--keys", "-1:A"}}, {{"--keys", "1:NOKEY"}},
        {{"--keys", "1:SHIFT+START"}}, {{"--keys", "1:A,,2:B"}}, {{"--keys", huge + ":A"}},
        {{"--keys", "0-" + huge + ":A"}}, {{"--keys", std::string(100000, '1') + ":A"}},
        {{"--joy", ""}}, {{"--joy", "1:1"}}, {{"--joy", "1:0:UP"}}, {{"--joy", "1:5:UP"}}, {{"--joy", "1:12:UP"}},
        {{"--joy", "1:1:"}}, {{"--joy", "1:1:UP+"}}, {{"--joy", "1:1:SIDEWAYS"}}, {{"--joy", "2-1:1:UP"}},
        {{"--joy", huge + ":1:UP"}},
        {{"--nonsense"}}, {{"--"}}, {{"--frames=5"}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Every option with values, given none at the end of the line.
    for (const char *option : {"--frames", "--dump", "--dump-file", "--frame-dump", "--screenshot",
                               "--screenshot-interlaced", "--keys", "--joy", "--seed", "--save-state",
                               "--save-state-verbose", "--wav", "--sound-rate", "--sound-quality", "--find-roms"})
        all.push_back({{option}});
    all.push_back({{"--dump", "0"}});
    // The last frame there can be is a frame all the same.
    for (std::string script : {"--keys", "--joy"}) {
        std::string err;
        // The run has only two frames, so the event never comes; what counts is that the number is
        // read without overflow.
        EXPECT_EQ(testsupport::RunHeadless({"-emuos", "--frames", "2", script, longMax + (script == "--keys" ? ":A" : ":1:FIRE")},
                                           nullptr, &err),
                  0)
            << err;
        EXPECT_FALSE(sanitizerSpoke(err)) << err;
    }
    for (const Case &c : all) {
        std::string line;
        for (const std::string &a : c.args)
            line += (a.size() > 40 ? a.substr(0, 40) + "..." : a) + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> args = {"-emuos", "-xl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(testsupport::RunHeadless(args, nullptr, &err), 2) << err;
        EXPECT_NE(err.find("tandivo-headless: "), std::string::npos) << err;
        EXPECT_FALSE(sanitizerSpoke(err)) << err;
    }
}

// Files that cannot be written, and core options with values that make no
// sense: a message, never a crash or a sanitizer report.
TEST(RobustHeadless, UnwritableOutputsAndBadEmulatorOptions)
{
    const std::string nowhere = "/nonexistent/dir/out";
    for (const char *option : {"--dump-file", "--frame-dump", "--screenshot", "--screenshot-interlaced", "--save-state",
                               "--save-state-verbose", "--wav"}) {
        SCOPED_TRACE(option);
        std::string err;
        // The directory does not exist, so the output cannot be opened; the exit status is the
        // same 2 as for a bad option.
        EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "--frames", "2", option, nowhere + ".png"}, nullptr, &err), 2)
            << err;
        EXPECT_NE(err.find("tandivo-headless: "), std::string::npos) << err;
        EXPECT_FALSE(sanitizerSpoke(err)) << err;
    }
    {
        std::string out, err;
        EXPECT_NE(testsupport::RunHeadless({"--find-roms", nowhere}, &out, &err), 0);
        EXPECT_NE(out.find("No system ROMs"), std::string::npos) << out;
        EXPECT_FALSE(sanitizerSpoke(err)) << err;
    }
    std::string dir = testsupport::TempDir();
    std::string junk = testsupport::WriteFile(dir, "junk.bin", Rng(12).bytes(3000));
    const std::vector<std::vector<std::string>> coreCases = {
        {"-refresh", "abc"}, {"-refresh", "-5"}, {"-refresh", "99999999999"}, {"-black", "-2147483648"},
        {"-white", "2147483647", "-genpal"}, {"-colors", "-99999"}, {"-colshift", "99999999", "-genpal"},
        {"-palette", junk}, {"-palette", nowhere}, {"-mouse", "bogus"}, {"-mouseport", "0"}, {"-mouseport", "99"},
        {"-mousespeed", "0"}, {"-mousespeed", "x"}, {"-artif", "9"}, {"-artif", "-1"}, {"-cart", junk},
        {"-cart", nowhere}, {"-run", junk}, {"-run", nowhere}, {"-state", junk}, {"-state", nowhere},
        {"-xlxe_rom", nowhere}, {"-basic_rom", junk}, {junk}, {nowhere}, {"-5200", "-5200_rom", junk},
        {"-atari", "-osb_rom", junk},
    };
    for (const auto &c : coreCases) {
        std::string line;
        for (const std::string &a : c)
            line += a + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> args = {"-emuos", "-xl", "--frames", "3"};
        args.insert(args.end(), c.begin(), c.end());
        std::string err;
        int status = testsupport::RunHeadless(args, nullptr, &err);
        // These options belong to the emulator and not the runner: it may carry on with a value it
        // can use or give up with 1, but a crash or the runner's own 2 is wrong.
        EXPECT_TRUE(status == 0 || status == 1) << status << ": " << err;
        EXPECT_FALSE(sanitizerSpoke(err)) << err;
    }
    // An option that ends the line without its value is a bad option.
    for (const char *option : {"-cart", "-run", "-state", "-refresh", "-palette", "-mouse", "-mouseport", "-artif",
                               "-xlxe_rom"}) {
        SCOPED_TRACE(option);
        std::string err;
        EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "--frames", "3", option}, nullptr, &err), 2);
        EXPECT_EQ(err, std::string("tandivo-headless: '") + option + "' needs a value\n");
    }
}

} // namespace
