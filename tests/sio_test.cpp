// Disk drives: image geometry, sector access, the SIO patch and the serial path.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

#include "antic.h"
#include "atari.h"
#include "controller.h"
#include "cpu.h"
#include "log.h"
#include "memory.h"
#include "osvars.h"
#include "pokey.h"
#include "sio.h"
#include "testsupport.h"

// Exercises the emulated disk drives through direct sector calls, through the patched SIOV entry
// and byte by byte over the serial line. Tests build ATR or raw images, write them to a temporary
// directory, mount them, and then check result codes, emulated memory, CPU registers or the bytes
// left in the file. Drives, machine memory, the POKEY delay and the log are global state, so the
// base fixture resets the drives and clears the log before a test and detaches the images
// afterwards. Attach and detach number drives from 1, while sector, geometry and status access use
// an index from 0, so drive 1 is index 0.
TANDIVO_ASM_FIXTURE(sio_ddboot)

namespace {

using namespace osvars;

// Builds the 16-byte ATR header. imageBytes excludes the header itself and must be a multiple of
// 16, because the size is stored in 16-byte units: 183936 bytes give 11496, or 0x2CE8, so byte 2
// is 0xE8 and byte 3 is 0x2C. The upper half of that count goes to bytes 6 and 7, after the sector
// size, and byte 15 carries the write-protect flag.
std::vector<uint8_t> atrHeader(long imageBytes, int sectorSize, bool protect = false)
{
    long p = imageBytes / 16;
    std::vector<uint8_t> h = {0x96, 0x02, uint8_t(p), uint8_t(p >> 8), uint8_t(sectorSize), uint8_t(sectorSize >> 8),
                              uint8_t(p >> 16), uint8_t(p >> 24), 0, 0, 0, 0, 0, 0, 0, uint8_t(protect ? 1 : 0)};
    return h;
}

// An image whose every sector byte is its sector number's low byte.
std::vector<uint8_t> numberedAtr(int count, int sectorSize)
{
    // The first three sectors are 128 bytes at either sector size, hence the fixed 384. With count
    // below 3 the size here would no longer match the data appended below.
    long bytes = 384 + static_cast<long>(count - 3) * sectorSize;
    std::vector<uint8_t> img = atrHeader(bytes, sectorSize);
    // The fill value wraps at 256, so sector 720 is filled with 208. With 128-byte sectors, sector
    // n starts at file offset 16 + (n - 1) * 128, which the tests use to find a sector in the
    // file.
    for (int n = 1; n <= count; n++)
        img.insert(img.end(), n <= 3 ? 128 : sectorSize, uint8_t(n));
    return img;
}

class SioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SIO_ResetDrives();
        dir = testsupport::TempDir();
        Log_Clear();
    }
    // Derived fixtures that override SetUp must still call the base version, but they inherit this
    // cleanup unchanged.
    void TearDown() override { SIO_DetachAll(); }
    std::string write(const std::string &name, const std::vector<uint8_t> &data)
    {
        return testsupport::WriteFile(dir, name, data);
    }
    std::string dir;
};

TEST_F(SioTest, GeometryAtMountTime)
{
    // In layout, 0 means sector 4 follows directly after 3 x 128 boot bytes, 1 means the boot
    // sectors occupy full 256-byte slots, and 2 means 768 bytes are set aside but the area after
    // the first 384 is blank.
    struct Case { const char *name; std::vector<uint8_t> data; int size, count, layout; };
    std::vector<uint8_t> dd = atrHeader(183936, 256);       // 3 x 128 + 717 x 256
    dd.resize(16 + 183936);
    std::vector<uint8_t> ddSlots = atrHeader(184320, 256);  // 720 x 256, boot in slots
    ddSlots.resize(16 + 184320, 0);
    // This single byte is the only difference from the reserved.atr image below, and it alone
    // moves the detected layout from 2 to 1.
    ddSlots[16 + 384 + 5] = 1;                              // something in the slot area
    std::vector<uint8_t> ddReserved = atrHeader(184320, 256);
    ddReserved.resize(16 + 184320, 0);
    // Raw images have no header, so size decides: 184320 is 720 x 256 and 133120 is 1040 x 128.
    // One byte more than the latter falls back to 256-byte sectors after a 384-byte boot area:
    // (133121 - 384) / 256 rounds down to 518, plus 3 makes 521. An all-zero raw image still
    // reports layout 1, unlike the all-zero ATR.
    const Case cases[] = {
        {"sd.atr", numberedAtr(720, 128), 128, 720, 0},
        {"dd.atr", dd, 256, 720, 0},
        {"slots.atr", ddSlots, 256, 720, 1},
        {"reserved.atr", ddReserved, 256, 720, 2},
        {"dd.xfd", std::vector<uint8_t>(184320), 256, 720, 1},
        {"ed.xfd", std::vector<uint8_t>(133120), 128, 1040, 0},
        {"odd.xfd", std::vector<uint8_t>(133121), 256, 521, 0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(SIO_AttachImage(1, write(c.name, c.data).c_str(), false)) << c.name;
        SioGeometry g = SIO_Geometry(0);
        EXPECT_EQ(g.sectorSize, c.size) << c.name;
        EXPECT_EQ(g.sectorCount, c.count) << c.name;
        EXPECT_EQ(g.bootLayout, c.layout) << c.name;
        EXPECT_EQ(SIO_status[0], SIO_READ_WRITE) << c.name;
    }
}

TEST_F(SioTest, SectorAccessResults)
{
    std::string path = write("d.atr", numberedAtr(720, 128));
    uint8_t buf[256];
    EXPECT_EQ(SIO_LoadSector(0, 1, buf), 0);                // drive off
    ASSERT_TRUE(SIO_AttachImage(1, path.c_str(), false));
    // Sector numbers start at 1, so 0 is as invalid as 721 on a 720-sector disk.
    EXPECT_EQ(SIO_LoadSector(0, 0, buf), SIO_ERROR);
    EXPECT_EQ(SIO_LoadSector(0, 721, buf), SIO_ERROR);
    EXPECT_EQ(SIO_LoadSector(0, 720, buf), SIO_COMPLETE);
    EXPECT_EQ(buf[0], uint8_t(720));
    EXPECT_STREQ(SIO_sectorCounter, "1: 720");

    // The whole 256-byte buffer is filled, yet only 128 bytes may reach the file. Any overrun
    // would show up in sector 6 in the full comparison below.
    std::memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(SIO_StoreSector(0, 5, buf), SIO_COMPLETE);
    std::vector<uint8_t> after = testsupport::ReadFile(path);
    std::vector<uint8_t> expected = numberedAtr(720, 128);
    std::fill(expected.begin() + 16 + 4 * 128, expected.begin() + 16 + 5 * 128, 0xAB);
    EXPECT_EQ(after, expected);                             // only sector 5 changed

    SIO_DetachImage(1);
    // A detached drive is still switched on and answers with a NAK, whereas the drive that was off
    // at the start of the test returned 0.
    EXPECT_EQ(SIO_LoadSector(0, 1, buf), SIO_NAK);
    EXPECT_STREQ(SIO_filename[0], "Empty");
}

TEST_F(SioTest, ShortImageRefusesSectorsPastItsEnd)
{
    std::vector<uint8_t> img = numberedAtr(720, 128);
    // Ten sectors remain after the header. Sector 10 ends exactly at the end of the file and
    // sector 11 would start there, which makes them the two sides of the boundary.
    img.resize(16 + 128 * 10);                              // header claims 720 sectors
    std::string path = write("short.atr", img);
    ASSERT_TRUE(SIO_AttachImage(1, path.c_str(), false));
    uint8_t buf[128] = {};
    EXPECT_EQ(SIO_LoadSector(0, 10, buf), SIO_COMPLETE);
    EXPECT_EQ(SIO_LoadSector(0, 11, buf), SIO_ERROR);
    EXPECT_EQ(SIO_StoreSector(0, 200, buf), SIO_ERROR);
    // A refused write must not extend the file either.
    EXPECT_EQ(testsupport::ReadFile(path).size(), img.size());
}

TEST_F(SioTest, WriteProtectedAtrOpensReadOnly)
{
    std::vector<uint8_t> img = numberedAtr(720, 128);
    img[15] = 1;
    // The caller asks for read-write access here, and the flag in header byte 15 overrides it.
    ASSERT_TRUE(SIO_AttachImage(1, write("p.atr", img).c_str(), false));
    EXPECT_EQ(SIO_status[0], SIO_READ_ONLY);
    uint8_t buf[128] = {};
    EXPECT_EQ(SIO_StoreSector(0, 4, buf), SIO_ERROR);
}

TEST_F(SioTest, StatusBytes)
{
    std::vector<uint8_t> dd = atrHeader(183936, 256);
    dd.resize(16 + 183936);
    ASSERT_TRUE(SIO_AttachImage(1, write("dd.atr", dd).c_str(), true));
    uint8_t buf[256];
    ASSERT_EQ(SIO_LoadSector(0, 4, buf), SIO_COMPLETE);
    uint8_t st[4];
    // A read-write 128-byte disk reports 0x10 in the first byte, as the patch test below shows.
    // The 256-byte sectors and read-only mount add 0x28 to make 0x38, and the failed access
    // further down adds 0x04 to make 0x3C.
    ASSERT_EQ(SIO_DriveStatus(st, 0), SIO_COMPLETE);
    EXPECT_EQ(std::vector<uint8_t>(st, st + 4), (std::vector<uint8_t>{0x38, 0xFF, 0x01, 0x00}));
    SIO_LoadSector(0, 0, buf);                              // a failed access sets bit 2
    SIO_DriveStatus(st, 0);
    EXPECT_EQ(st[0], 0x3C);
}

TEST_F(SioTest, PercomWithSeventySevenTracksFormats2002Sectors)
{
    std::string path = write("f.atr", numberedAtr(720, 128));
    ASSERT_TRUE(SIO_AttachImage(1, path.c_str(), false));
    // 77 tracks x 26 sectors x 1 side gives 2002 sectors, and the size bytes 0x00, 0x80 give 128
    // bytes per sector. Setting the block changes only what the next format will use.
    const uint8_t percom[12] = {77, 1, 0, 26, 0, 4, 0x00, 0x80, 1, 0xC0, 0, 0};
    EXPECT_EQ(SIO_SetPercom(percom, 0), SIO_COMPLETE);
    uint8_t buf[256];
    uint8_t out[12];
    SIO_GetPercom(out, 0);
    EXPECT_EQ(out[3], 18);                                  // still the mounted disk's geometry
    // This fixture does not prepare a machine as PatchTest does, so it has to be done here before
    // the device control block is filled in.
    testsupport::BareMachine();
    // Format through the patch with the drive's format geometry.
    MEMORY_space[DDEVIC] = 0x31; MEMORY_space[DUNIT] = 1; MEMORY_space[DCOMND] = 0x21;
    MEMORY_space[DBUFLO] = 0x00; MEMORY_space[DBUFHI] = 0x40;
    MEMORY_space[DBYTLO] = 128; MEMORY_space[DBYTHI] = 0;
    SIO_PatchEntry();
    EXPECT_EQ(CPU_regY, 1);
    EXPECT_EQ(SIO_Geometry(0).sectorCount, 2002);
    EXPECT_EQ(testsupport::ReadFile(path).size(), 16u + 2002 * 128);
    // The format command also returns data, which lands in the buffer at 0x4000.
    EXPECT_EQ(MEMORY_space[0x4000], 0xFF);
    (void)buf;
}

TEST_F(SioTest, PercomBlockDescribesTheMountedDisk)
{
    // Tracks, step rate, sectors per track (high, low), sides - 1, recording
    // (0 FM, 4 MFM), bytes per sector (high, low).
    struct Case { const char *name; int count, size; std::vector<uint8_t> head; } cases[] = {
        {"single density", 720, 128, {40, 1, 0, 18, 0, 0, 0x00, 0x80}},
        {"enhanced density", 1040, 128, {40, 1, 0, 26, 0, 4, 0x00, 0x80}},
        {"double density", 720, 256, {40, 1, 0, 18, 0, 4, 0x01, 0x00}},
        {"double-sided double density", 1440, 256, {40, 1, 0, 18, 1, 4, 0x01, 0x00}},
    };
    // Tracks x sectors per track x sides must reproduce the count: 40 x 26 x 1 is 1040 and 40 x 18
    // x 2 is 1440.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SIO_AttachImage(1, write("p.atr", numberedAtr(c.count, c.size)).c_str(), false));
        uint8_t block[12] = {};
        ASSERT_EQ(SIO_GetPercom(block, 0), SIO_COMPLETE);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 8), c.head);
        // Writing the block back keeps the disk's format geometry.
        ASSERT_EQ(SIO_SetPercom(block, 0), SIO_COMPLETE);
        uint8_t again[12] = {};
        SIO_GetPercom(again, 0);
        EXPECT_EQ(std::memcmp(block, again, 8), 0);
    }
}

// A double-density disk whose boot sectors read the rest through SIOV, on
// the built-in OS through either SIO path.
TEST_F(SioTest, DoubleDensityBootLoaderReadsItsSecondStage)
{
    const std::vector<uint8_t> code(asm_sio_ddboot, asm_sio_ddboot + asm_sio_ddboot_size);
    // The assembled code must fill the three boot sectors and sectors 4 and 5 exactly, since it is
    // copied to the start of the image without any padding between its parts.
    ASSERT_EQ(code.size(), 3u * 128 + 2 * 256);
    std::vector<uint8_t> img = atrHeader(3 * 128 + 717L * 256, 256);
    img.insert(img.end(), code.begin(), code.end());
    img.resize(16 + 3 * 128 + 717L * 256, 0);
    const std::string path = write("ddboot.atr", img);
    // The patch switch is set before the machine boots, and each pass mounts the image afresh, so
    // both paths start from the same state.
    for (bool patch : {true, false}) {
        SCOPED_TRACE(patch ? "SIO patch" : "serial path");
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
        Morvante_tvSystem = TV_PAL;
        Morvante_emuOsMode = 2;
        Morvante_sioPatch = patch;
        g_emuState = 0;
        ASSERT_TRUE(SIO_AttachImage(1, path.c_str(), true));
        ASSERT_TRUE(Morvante_BootMachine());
        // The loader stores 0xAA at 0x3234 when it finishes and a nonzero step number at 0x3230
        // when it fails. Either ends the loop early, and 300 frames bound a loader that hangs.
        for (int frame = 0; frame < 300 && MEMORY_space[0x3234] != 0xAA && MEMORY_space[0x3230] == 0; frame++)
            Morvante_Frame(FrameInput{}, false);
        EXPECT_EQ(MEMORY_space[0x3230], 0) << "failed step";
        ASSERT_EQ(MEMORY_space[0x3234], 0xAA) << Log_Snapshot();
        // Each of the loader's five SIO calls leaves its result in its own byte from 0x3220 on,
        // where 1 means success.
        for (int step = 0; step < 5; step++)
            EXPECT_EQ(MEMORY_space[0x3220 + step], 1) << "SIO call " << step + 1;
        EXPECT_EQ(MEMORY_space[0x3200], 0x38) << "status: double density, write-protected";
        EXPECT_EQ(MEMORY_space[0x3232] | MEMORY_space[0x3233] << 8, 256);
        SIO_DetachAll();
    }
}

class PatchTest : public SioTest {
protected:
    // Issues one request to drive 1 through the patch. The length must match what the drive will
    // transfer, or the call fails with 146.
    void request(uint8_t command, int sector, int length, uint16_t address = 0x4000)
    {
        testsupport::CallPatchedSio({0x31, 1, command, address, length, uint16_t(sector)});
    }
    void SetUp() override
    {
        SioTest::SetUp();
        testsupport::BareMachine();
    }
};

TEST_F(PatchTest, ReadAndWriteThroughTheDeviceControlBlock)
{
    std::string path = write("p.atr", numberedAtr(720, 128));
    ASSERT_TRUE(SIO_AttachImage(1, path.c_str(), false));
    // Success shows in four places: 1 in Y, 1 in DSTATS, CRITIC back at zero and a clear N flag.
    // Checking 0x4000 and 0x407F covers both ends of the 128 bytes.
    request('R', 7, 128);
    EXPECT_EQ(CPU_regY, 1);
    EXPECT_EQ(MEMORY_space[DSTATS], 1);
    EXPECT_EQ(MEMORY_space[CRITIC], 0);
    EXPECT_EQ(CPU_regP & CPU_N_FLAG, 0);
    EXPECT_EQ(MEMORY_space[0x4000], 7);
    EXPECT_EQ(MEMORY_space[0x407F], 7);

    std::memset(MEMORY_space + 0x5000, 0x5A, 128);
    request('W', 9, 128, 0x5000);
    EXPECT_EQ(CPU_regY, 1);
    std::vector<uint8_t> img = testsupport::ReadFile(path);
    // Sector 9 starts 8 x 128 bytes after the header. The next line checks that the first byte of
    // sector 10 kept its value.
    EXPECT_EQ(img[16 + 8 * 128], 0x5A);
    EXPECT_EQ(img[16 + 9 * 128], 10);

    request('S', 0, 4);
    EXPECT_EQ(MEMORY_space[0x4000], 0x10);
}

TEST_F(PatchTest, ErrorCodesReachTheMachine)
{
    std::vector<uint8_t> dd = atrHeader(183936, 256);
    dd.resize(16 + 183936);
    std::vector<uint8_t> prot = numberedAtr(720, 128);
    prot[15] = 1;
    ASSERT_TRUE(SIO_AttachImage(1, write("dd.atr", dd).c_str(), false));
    // A marker value in the buffer reveals whether a rejected read has touched memory.
    MEMORY_space[0x4000] = 0x77;
    request('R', 4, 128);                                   // 256-byte sector, DBYT 128
    EXPECT_EQ(CPU_regY, 146);
    EXPECT_NE(CPU_regP & CPU_N_FLAG, 0);
    EXPECT_EQ(MEMORY_space[0x4000], 0x77);                  // nothing transferred

    ASSERT_TRUE(SIO_AttachImage(1, write("prot.atr", prot).c_str(), false));
    // A write to a protected disk gives the same 146 as a length mismatch, while an unknown
    // command gives 144.
    request('W', 4, 128);
    EXPECT_EQ(CPU_regY, 146);
    request('X', 4, 128);
    EXPECT_EQ(CPU_regY, 144);
    // The request helper can only address drive 1, so the unit is changed by hand and the patch
    // entered directly. Drive 2 was never attached and yields 138.
    MEMORY_space[DUNIT] = 2;                               // drive 2 is off
    MEMORY_space[DCOMND] = 'R';
    SIO_PatchEntry();
    EXPECT_EQ(CPU_regY, 138);
}

TEST_F(PatchTest, RepeatedBootSectorReadWaits)
{
    ASSERT_TRUE(SIO_AttachImage(1, write("b.atr", numberedAtr(720, 128)).c_str(), false));
    request('R', 1, 128);
    EXPECT_EQ(CPU_regY, 1);
    int waits = 0;
    // While the wait lasts, the patch leaves the program counter at SIOV, so the CPU would enter
    // it again. The scan line advances between calls as it would in a 312-line frame, and the
    // limit of 5000 keeps the test finite if the wait never ends.
    for (int line = 0; line < 5000; line++) {
        ANTIC_scanline = line % 312;
        request('R', 1, 128);
        if (CPU_regPC != SIOV)
            break;
        waits++;
    }
    // The call after the 3199 waits completes, which makes it the 3200th repeat of the read.
    EXPECT_EQ(waits, 3199);
    EXPECT_EQ(CPU_regY, 1);
    request('R', 2, 128);                                   // another sector resets the wait
    request('R', 1, 128);
    // A program counter past SIOV on the first try shows that the read of sector 2 in between
    // cancelled the wait.
    EXPECT_EQ(CPU_regPC, SIOV + 2);
}

// Drives the serial state machine the way POKEY does: every byte the
// machine sends, and the reply bytes as the serial-input delay runs out.
class SerialTest : public SioTest {
protected:
    void send(std::vector<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            SIO_SerialOut(b);
    }
    // Sends a five-byte frame of device, command, sector low, sector high and checksum, all while
    // the command line is active. The checksum covers the first four bytes only.
    void command(uint8_t cmd, int sector)
    {
        SIO_CommandLine(true);
        std::vector<uint8_t> frame = {0x31, cmd, uint8_t(sector), uint8_t(sector >> 8)};
        frame.push_back(SIO_Checksum(frame.data(), 4));
        send(frame);
        SIO_CommandLine(false);
    }
    // Collects reply bytes with the delay that preceded each.
    std::vector<std::pair<uint8_t, int>> receive(int count)
    {
        std::vector<std::pair<uint8_t, int>> got;
        for (int i = 0; i < count; i++) {
            int delay = POKEY_serialInDelay;
            // Clearing the delay first means that a nonzero value seen on the next round was set
            // by this SIO_SerialIn call and is not left over from an earlier byte.
            POKEY_serialInDelay = 0;
            got.push_back({SIO_SerialIn(), delay});
        }
        return got;
    }
};

TEST_F(SerialTest, ReadReplyTimingFollowsAudf3)
{
    ASSERT_TRUE(SIO_AttachImage(1, write("s.atr", numberedAtr(720, 128)).c_str(), false));
    POKEY_WriteRegister(0xD204, 0x28);   // AUDF3 at the standard rate
    command('R', 4);
    auto ack = receive(1);
    EXPECT_EQ(ack[0].first, 'A');
    EXPECT_EQ(ack[0].second, 44);
    // The reply is 1 completion byte, 128 data bytes and 1 checksum, so index 1 is the first data
    // byte and index 129 the checksum.
    auto reply = receive(130);
    EXPECT_EQ(reply[0].first, 'C');
    EXPECT_EQ(reply[0].second, 32);
    EXPECT_EQ(reply[1].first, 4);
    EXPECT_EQ(reply[1].second, 8);
    EXPECT_EQ(reply[2].second, 8);
    uint8_t data[128];
    std::memset(data, 4, 128);
    EXPECT_EQ(reply[129].first, SIO_Checksum(data, 128));

    POKEY_WriteRegister(0xD204, 0x08);   // the fastest rate
    command('R', 5);
    receive(1);
    reply = receive(130);
    // Only the spacing between data bytes follows AUDF3, dropping from 8 to 2. The gap between the
    // completion byte and the first data byte stays at 8.
    EXPECT_EQ(reply[1].second, 8);
    EXPECT_EQ(reply[2].second, 2);
    EXPECT_EQ(reply[100].second, 2);
    EXPECT_EQ(receive(1)[0].first, 0);                      // the reply is over: idle again
}

TEST_F(SerialTest, WriteWithBadChecksumGetsASingleError)
{
    std::string path = write("w.atr", numberedAtr(720, 128));
    ASSERT_TRUE(SIO_AttachImage(1, path.c_str(), false));
    command('W', 4);
    EXPECT_EQ(receive(1)[0].first, 'A');
    std::vector<uint8_t> frame(128, 0x33);
    // Adding 1 guarantees a mismatch with the correct checksum, whatever the data.
    frame.push_back(uint8_t(SIO_Checksum(frame.data(), 128) + 1));
    send(frame);
    // The error is scheduled as soon as the last byte of the data frame arrives, and no 'A' comes
    // before it.
    EXPECT_EQ(POKEY_serialInDelay, 44);
    auto reply = receive(1);
    EXPECT_EQ(reply[0].first, 'E');
    EXPECT_EQ(testsupport::ReadFile(path)[16 + 3 * 128], 4);             // unchanged

    command('W', 4);
    receive(1);
    // The frame already has 129 bytes, so only its checksum is replaced. Now the drive
    // acknowledges the data, then reports completion, and the sector changes in the file.
    frame.back() = SIO_Checksum(frame.data(), 128);
    send(frame);
    auto ok = receive(2);
    EXPECT_EQ(ok[0].first, 'A');
    EXPECT_EQ(ok[1].first, 'C');
    EXPECT_EQ(ok[1].second, 8);
    EXPECT_EQ(testsupport::ReadFile(path)[16 + 3 * 128], 0x33);
}

TEST_F(SerialTest, ADriveSwitchedOffStaysSilentAsThroughThePatch)
{
    // The delay is global and may hold a value from earlier activity, which would look like a
    // scheduled reply.
    POKEY_serialInDelay = 0;
    command('S', 0);
    EXPECT_EQ(POKEY_serialInDelay, 0) << "no acknowledgement scheduled";
    SIO_status[0] = SIO_NO_DISK;
    command('S', 0);
    ASSERT_GT(POKEY_serialInDelay, 0);
    auto reply = receive(2);
    EXPECT_EQ(reply[0].first, 'A');
    EXPECT_EQ(reply[1].first, SIO_COMPLETE) << "an empty drive answers its status";
}

TEST_F(SerialTest, ProtocolErrorsAreLogged)
{
    ASSERT_TRUE(SIO_AttachImage(1, write("p.atr", numberedAtr(720, 128)).c_str(), false));
    SIO_CommandLine(true);
    // Dropping the command line after two of the five bytes leaves the frame incomplete.
    send({0x31, 'R'});
    SIO_CommandLine(false);
    EXPECT_NE(Log_Snapshot().find("Command frame 01 unfinished."), std::string::npos);
    SIO_CommandLine(true);
    send({0x31, 'R', 1, 0, 0});
    // The line is raised again without having been dropped after the previous frame. The log
    // accumulates, so each check looks for a different message.
    SIO_CommandLine(true);
    EXPECT_NE(Log_Snapshot().find("Unexpected command frame at state 2."), std::string::npos);
    // Six bytes are one more than a command frame holds.
    send({0x31, 'R', 1, 0, 0, 9});
    EXPECT_NE(Log_Snapshot().find("Invalid command frame!"), std::string::npos);
}

TEST_F(SioTest, GzipImageMountsFromATemporaryCopy)
{
    std::vector<uint8_t> img = numberedAtr(720, 128);
    std::string gzPath = dir + "/disk.atr.gz";
    gzFile gz = gzopen(gzPath.c_str(), "wb");
    gzwrite(gz, img.data(), static_cast<unsigned>(img.size()));
    // Closing flushes the compressed data, so this has to happen before the image is mounted.
    gzclose(gz);
    ASSERT_TRUE(SIO_AttachImage(1, gzPath.c_str(), true));
    EXPECT_STREQ(SIO_filename[0], gzPath.c_str());
    uint8_t buf[128];
    EXPECT_EQ(SIO_LoadSector(0, 100, buf), SIO_COMPLETE);
    EXPECT_EQ(buf[0], 100);
    uint8_t fmt[256];
    EXPECT_EQ(FormatDisk(fmt, 128, 0, 720), SIO_ERROR);     // never replaces the compressed file
    std::string log = Log_Snapshot();
    // The path of the temporary copy is taken from the log: it starts four characters after the
    // first " to " and runs to the end of that line. No earlier log text may contain " to ", or
    // the wrong path would be checked.
    std::size_t at = log.find(" to ");
    ASSERT_NE(at, std::string::npos);
    std::string temp = log.substr(at + 4, log.find("\r\n", at) - at - 4);
    SIO_DetachImage(1);
    // Detaching must delete the temporary copy, so opening it has to fail.
    std::ifstream gone(temp);
    EXPECT_FALSE(gone.good()) << temp;

    std::string bad = write("bad.atz", {1, 2, 3});        // too short for any image
    EXPECT_FALSE(SIO_AttachImage(2, bad.c_str(), true));
    // A failed mount leaves drive 2 empty rather than off, hence the NAK instead of 0.
    EXPECT_EQ(SIO_LoadSector(1, 1, buf), SIO_NAK);
}

TEST_F(SioTest, PortablePathsAreFoundInTheProgramDirectory)
{
    write("portable.atr", numberedAtr(720, 128));
    char saved[MORVANTE_PATH_MAX];
    // The program directory is global, so it is restored at the end. The checks in between use
    // EXPECT because a failing ASSERT would return early and leave later tests with the temporary
    // directory.
    std::strcpy(saved, Morvante_programDir);
    std::snprintf(Morvante_programDir, MORVANTE_PATH_MAX, "%s", dir.c_str());
    EXPECT_TRUE(SIO_AttachImage(1, "./portable.atr", true));
    EXPECT_STREQ(SIO_filename[0], "./portable.atr");   // the name stays portable
    EXPECT_FALSE(SIO_AttachImage(2, "./absent.atr", true));
    std::strcpy(Morvante_programDir, saved);
}

TEST_F(SioTest, TurnDiskMovesToTheNextSide)
{
    write("game1.atr", numberedAtr(720, 128));
    write("game3.atr", numberedAtr(720, 128));
    ASSERT_TRUE(SIO_AttachImage(1, (dir + "/game1.atr").c_str(), true));
    // There is no game2.atr, so turning the disk has to skip the gap in the numbering. The
    // read-only mode of the first mount carries over to the next side.
    EXPECT_TRUE(SIO_TurnDisk());
    EXPECT_EQ(std::string(SIO_filename[0]), dir + "/game3.atr");
    EXPECT_EQ(SIO_status[0], SIO_READ_ONLY);
    EXPECT_TRUE(SIO_TurnDisk());                            // wraps back to side 1
    EXPECT_EQ(std::string(SIO_filename[0]), dir + "/game1.atr");
}

} // namespace
