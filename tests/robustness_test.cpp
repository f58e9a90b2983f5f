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

TANDIVO_ASM_FIXTURE(binload_prog)

namespace {

using Bytes = std::vector<uint8_t>;

// SplitMix64: the same sequence on every platform, unlike the distributions
// of <random>.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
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
        std::size_t span = i % 2 ? d.size() : std::min(headerSize, d.size());
        for (int n = 1 + static_cast<int>(rng.below(4)); n > 0; n--) {
            std::size_t at = rng.below(span);
            d[at] = rng.byte();
            name += " " + std::to_string(at);
        }
        out.push_back({name, d});
    }
    return out;
}

Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

long fileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

Bytes gzipped(const Bytes &data, const std::string &dir)
{
    std::string path = dir + "/packed.gz";
    gzFile gz = gzopen(path.c_str(), "wb1");
    if (!data.empty())
        gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
    gzclose(gz);
    return readFile(path);
}

Bytes gunzipped(const std::string &path)
{
    Bytes out;
    gzFile gz = gzopen(path.c_str(), "rb");
    uint8_t chunk[65536];
    int n;
    while ((n = gzread(gz, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    gzclose(gz);
    return out;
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
        Morvante_Frame(f == frames - 1);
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
    Bytes bios(2048, 0xEA);
    const uint8_t loop[] = {0x4C, 0x00, 0xF8, 0x40};   // JMP $F800; RTI
    std::memcpy(bios.data(), loop, sizeof loop);
    const uint8_t vectors[] = {0x03, 0xF8, 0x00, 0xF8, 0x03, 0xF8};
    std::memcpy(bios.data() + 0x7FA, vectors, sizeof vectors);
    std::snprintf(Morvante_romPath5200, MORVANTE_PATH_MAX, "%s", testsupport::WriteFile(dir, "5200.rom", bios).c_str());
}

Bytes cartFile(uint32_t type, const Bytes &image)
{
    uint32_t sum = CART_Checksum(image.data(), image.size());
    Bytes out = {'C', 'A', 'R', 'T', uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type),
                 uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum), 0, 0, 0, 0};
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// Every way a program can reach the cartridge's switching logic: every value
// written to $D500 (the families that switch by value), a write and a read
// of each address of the page (those that switch by address), and the
// Bounty Bob window selects.
void exerciseBanks()
{
    for (int value = 0; value < 256; value++)
        CART_Write(0xD500, static_cast<uint8_t>(value));
    for (int a = 0; a < 256; a++) {
        CART_Write(static_cast<uint16_t>(0xD500 + a), 0xFF);
        CART_Access(static_cast<uint16_t>(0xD500 + a));
    }
    for (uint16_t base : {0x4000, 0x5000, 0x8000, 0x9000})
        for (uint16_t select = 0x0FF0; select <= 0x0FFF; select++) {
            CART_BountyBob1(static_cast<uint16_t>(base + select));
            CART_BountyBob2(static_cast<uint16_t>(base + select));
        }
}

// What CART_Insert leaves behind must agree with its result.
void checkInsertion(int result)
{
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
        for (Variant &v : damaged(valid, {0, 3, 4, 15, 16, 17, 16 + size / 2, valid.size() - 1}, 2, 4,
                                  CART_HEADER_SIZE, rng.next()))
            cases.push_back(v);
        for (uint32_t bad : {0u, 43u, 0x80000001u, 0xFFFFFFFFu}) {
            Bytes d = valid;
            for (int i = 0; i < 4; i++)
                d[4 + i] = static_cast<uint8_t>(bad >> (24 - 8 * i));
            cases.push_back({"type field " + std::to_string(bad), d});
        }
        Bytes longer = valid;
        longer.insert(longer.end(), 1024, 0x55);
        cases.push_back({"one KB too many", longer});
        // The image on its own machine with every damage; on the other one as it is.
        for (bool own : {true, false}) {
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
        for (int t = 1; t <= CART_LAST_TYPE; t++)
            someType = someType || static_cast<std::size_t>(CART_types[t].sizeKb) * 1024 == size;
        EXPECT_EQ(result >= 0, someType) << Log_Snapshot();
        // Whatever type the user or a remembered setting then picks, of the
        // right size or not, the mapping stays inside the image.
        if (result >= 0) {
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
    Bytes out = {uint8_t(start), uint8_t(start >> 8), uint8_t(end), uint8_t(end >> 8)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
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
    cases.push_back({"segment wrapping past $FFFF", executable({segment(0xFFF0, 0x000F, rng.bytes(32))})});
    cases.push_back({"segment over all memory", executable({segment(0x0000, 0xFFFF, rng.bytes(65536))})});
    cases.push_back({"segment ending early", executable({segment(0x2000, 0xFFFF, rng.bytes(100))})});
    cases.push_back({"stack page", executable({segment(0x0100, 0x01FF, rng.bytes(256))})});
    cases.push_back({"chip registers", executable({segment(0xD000, 0xD7FF, rng.bytes(2048))})});
    cases.push_back({"init into zero page", executable({segment(0x02E2, 0x02E3, {0x00, 0x00})})});
    cases.push_back({"init into random code",
                     executable({segment(0x4000, 0x40FF, rng.bytes(256)), segment(0x02E2, 0x02E3, {0x00, 0x40})})});
    cases.push_back({"run into the loader's escape", executable({segment(0x02E0, 0x02E1, {0x06, 0x07})})});
    cases.push_back({"run address cut", executable({segment(0x02E0, 0x02E1, {0x06})})});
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
        bool accepted = c.data.size() >= 2 && c.data[0] == 0xFF && c.data[1] == 0xFF;
        if (!accepted) {
            EXPECT_NE(Log_Snapshot().find("operation failed"), std::string::npos) << Log_Snapshot();
        }
        // Until the loader is done (about 30 frames), then some of the program.
        int after = 0;
        for (int frame = 0; frame < 80 && after < 8 && !(g_emuState & EMU_STOPPED); frame++) {
            Morvante_Frame(after == 7);
            if (!BINLOAD_file)
                after++;
        }
        BINLOAD_Load(nullptr);
    }

    ASSERT_TRUE(initialise({"-emuos", "-xl", "-run", write("prog.xex", valid)}));
    for (int frame = 0; frame < 300 && MEMORY_space[0x3103] != 0xAA; frame++)
        Morvante_Frame(false);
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
        Bytes s(static_cast<std::size_t>(n <= 3 ? bootSlot : sectorSize), static_cast<uint8_t>(0xA0 + n % 16));
        s[0] = static_cast<uint8_t>(n);
        s[1] = static_cast<uint8_t>(n >> 8);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

Bytes atrOf(const Bytes &body, int sectorSize)
{
    long paragraphs = static_cast<long>(body.size()) / 16;
    Bytes out = {0x96, 0x02, uint8_t(paragraphs), uint8_t(paragraphs >> 8), uint8_t(sectorSize), uint8_t(sectorSize >> 8),
                 uint8_t(paragraphs >> 16), uint8_t(paragraphs >> 24), 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

constexpr int SECTOR_RESULTS[] = {0, SIO_COMPLETE, SIO_ERROR, SIO_NAK};

bool isSectorResult(int r) { return std::find(std::begin(SECTOR_RESULTS), std::end(SECTOR_RESULTS), r) != std::end(SECTOR_RESULTS); }

// Reads and writes back every sector the geometry claims, two beyond, and a
// few far outside; the file never grows (nothing is written past its end)
// and each buffer, exactly as long as a sector, is never overrun. Returns
// the number of sectors that read complete.
int sweepDrive(int drive, const std::string &path)
{
    const long before = fileSize(path);
    const SioGeometry g = SIO_Geometry(drive - 1);
    EXPECT_TRUE(g.sectorSize == 128 || g.sectorSize == 256) << g.sectorSize;
    EXPECT_GE(g.sectorCount, 0);
    EXPECT_LE(g.sectorCount, 65535);
    std::vector<int> numbers = {-1, 0, 65535, 65536, INT_MAX, INT_MIN};
    for (int n = 1; n <= g.sectorCount + 2; n++)
        numbers.push_back(n);
    int complete = 0;
    for (int n : numbers) {
        std::vector<uint8_t> buffer(static_cast<std::size_t>(n >= 1 && n <= 3 ? 128 : g.sectorSize));
        int r = SIO_LoadSector(drive - 1, n, buffer.data());
        EXPECT_TRUE(isSectorResult(r)) << "sector " << n << ": " << r;
        if (r == SIO_COMPLETE) {
            complete++;
            EXPECT_EQ(SIO_StoreSector(drive - 1, n, buffer.data()), SIO_status[drive - 1] == SIO_READ_WRITE ? SIO_COMPLETE : SIO_ERROR)
                << "sector " << n;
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
        EXPECT_EQ(sweepDrive(1, path), disk.sectorCount);
        for (int n : {1, 3, 4, disk.sectorCount}) {
            Bytes buffer(256);
            ASSERT_EQ(SIO_LoadSector(0, n, buffer.data()), SIO_COMPLETE);
            EXPECT_EQ(buffer[0] | buffer[1] << 8, n) << "sector " << n << " read from its place";
        }
        SIO_DetachImage(1);

        std::vector<Variant> cases = damaged(disk.file, {0, 1, 15, 16, 17, 200, 16 + 384, disk.file.size() / 2 + 7, disk.file.size() - 1},
                                             2, 8, disk.file[0] == 0x96 ? 16 : 0, rng.next());
        if (disk.file[0] == 0x96) {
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
            readOnly = !readOnly;
            Log_Clear();
            if (SIO_AttachImage(1, copy.c_str(), readOnly)) {
                sweepDrive(1, copy);
            } else {
                EXPECT_NE(Log_Snapshot(), "") << "a refused image says why";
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

} // namespace
