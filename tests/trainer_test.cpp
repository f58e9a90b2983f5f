// The trainer: Memo and Search over scripted memory, loaded results, the
// dialog's checks read back, locks on a running machine, and ".a8t" files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "atari.h"
#include "controller.h"
#include "host.h"
#include "memory.h"
#include "testsupport.h"
#include "trainer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// Gives each test a private, zeroed memory and a TrainerState working on it, with no emulator
// involved. mem is declared before t because t's initialiser takes its pointer. new leaves the
// bytes unset, so SetUp clears them; the table test calls it again between cases.
class Trainer : public ::testing::Test {
protected:
    void SetUp() override { std::memset(mem.get(), 0, TRAINER_MEMORY_SIZE); }
    void write(const Writes &w)
    {
        for (auto [a, v] : w)
            mem[a] = v;
    }
    std::unique_ptr<uint8_t[]> mem{new uint8_t[TRAINER_MEMORY_SIZE]};
    TrainerState t{mem.get()};
};

// game[i] is applied just before searches[i], so game needs at least as many entries as searches.
struct SearchCase {
    const char *name;
    Writes before;            // memory when Memo runs (all else 0)
    uint8_t memoValue;
    std::vector<Writes> game; // what the game changes before each Search
    std::vector<uint8_t> searches;
    std::vector<uint32_t> expected;   // results of the last Search
};

// In the third case the memo for 3 holds $0600, $0700 and $0800. The first Search for 2 matches
// $0700 and $0800; then $0800 drops to 1 and the Search for 1 leaves it alone. In the fourth,
// $0601 becomes 7 but did not hold 3 at the Memo, so nothing is found. The last covers both ends
// of memory.
const SearchCase SEARCHES[] = {
    {"LivesLostOnce", {{0x0600, 3}, {0x0700, 3}}, 3, {{{0x0700, 2}}}, {2}, {0x0700}},
    {"UnchangedCounterFoundByItsValue", {{0x0600, 3}, {0x0700, 3}}, 3, {{{0x0700, 2}}}, {3}, {0x0600}},
    {"EachSearchLooksBackToTheMemo", {{0x0600, 3}, {0x0700, 3}, {0x0800, 3}},
     3, {{{0x0700, 2}, {0x0800, 2}}, {{0x0800, 1}}}, {2, 1}, {0x0800}},
    {"AValueNoMemoAddressHolds", {{0x0600, 3}}, 3, {{{0x0601, 7}}}, {7}, {}},
    {"ZeroFillsMostOfMemory", {{0x0000, 1}, {0xFFFF, 1}}, 1, {{{0xFFFF, 5}}}, {5}, {0xFFFF}},
};

TEST_F(Trainer, SearchesNarrowTheMemoOverScriptedChanges)
{
    for (const SearchCase &c : SEARCHES) {
        SCOPED_TRACE(c.name);
        // t is shared by all cases, so each Memo also has to replace what the previous case left
        // behind.
        SetUp();
        write(c.before);
        t.Memo(c.memoValue);
        // Strictly ascending also means that no address appears twice.
        for (std::size_t a = 1; a < t.memo.size(); a++)
            ASSERT_LT(t.memo[a - 1], t.memo[a]) << "memo ascending";
        for (std::size_t i = 0; i < c.searches.size(); i++) {
            write(c.game[i]);
            t.Search(c.searches[i]);
        }
        EXPECT_EQ(t.results, c.expected);
        EXPECT_EQ(t.lockCount, 0);
    }
}

TEST_F(Trainer, MemoDropsTheResultsAndTheirLocks)
{
    mem[0x0600] = 3;
    // Load is the short way to a locked result, with no Memo and Search before it.
    t.Load({0x0600 | TRAINER_LOCK_MARK});
    ASSERT_EQ(t.lockCount, 1);
    t.Memo(3);
    EXPECT_EQ(t.memo, std::vector<uint16_t>{0x0600});
    EXPECT_TRUE(t.results.empty());
    EXPECT_EQ(t.lockCount, 0);
    // A Search after locks were set starts unlocked.
    t.ReadChecks({});
    t.Search(3);
    // The check marks $0600, the only result. The next Search finds the same address again but
    // must return it without the mark.
    t.ReadChecks({{0x0600, true}});
    t.Search(3);
    EXPECT_EQ(t.results, std::vector<uint32_t>{0x0600});
    EXPECT_EQ(t.lockCount, 0);
}

TEST_F(Trainer, LoadKeepsAddressesInsideMemoryWithTheirMarks)
{
    mem[1] = 1;
    t.Memo(1);
    // $12345 lies outside the 64 KB although it is marked, and 0x7FFFFFFF has every bit below the
    // mark set, so both are dropped. $FFFF is the last address that may stay.
    t.Load({0x12345 | TRAINER_LOCK_MARK, 0x0600 | TRAINER_LOCK_MARK, 0x0601, 0x7FFFFFFF, 0xFFFF | TRAINER_LOCK_MARK});
    EXPECT_EQ(t.results, (std::vector<uint32_t>{0x0600 | TRAINER_LOCK_MARK, 0x0601, 0xFFFF | TRAINER_LOCK_MARK}));
    EXPECT_EQ(t.lockCount, 2) << "the dropped $12345 is no lock";
    EXPECT_TRUE(t.memo.empty()) << "Search waits for the next Memo";
    // LockedAddresses returns the plain addresses, with the marks taken off.
    EXPECT_EQ(t.LockedAddresses(), (std::vector<uint32_t>{0x0600, 0xFFFF}));
}

TEST_F(Trainer, ChecksReadBackRowByRow)
{
    t.Load({0x0600, 0x0700, 0x0800});
    t.ReadChecks({{0x0600, false}, {0x0700, true}, {0x0800, true}});
    EXPECT_EQ(t.results, (std::vector<uint32_t>{0x0600, 0x0700 | TRAINER_LOCK_MARK, 0x0800 | TRAINER_LOCK_MARK}));
    EXPECT_EQ(t.lockCount, 2);
    // A row list that skips a result leaves that result as it was.
    t.ReadChecks({{0x0600, true}, {0x0800, false}});
    EXPECT_EQ(t.results, (std::vector<uint32_t>{0x0600 | TRAINER_LOCK_MARK, 0x0700 | TRAINER_LOCK_MARK, 0x0800}));
    EXPECT_EQ(t.lockCount, 1) << "only matched checked rows count";
}

TEST_F(Trainer, LocksWriteOnlyWhileCounted)
{
    t.Load({0x0600 | TRAINER_LOCK_MARK, 0x0700});
    t.ApplyLocks(9);
    EXPECT_EQ(mem[0x0600], 9);
    EXPECT_EQ(mem[0x0700], 0) << "unlocked result";
    // Cleared so that a write by the second ApplyLocks would show.
    mem[0x0600] = 0;
    // With both rows unchecked the count falls to 0, and ApplyLocks must then leave memory alone.
    t.ReadChecks({{0x0600, false}, {0x0700, false}});
    t.ApplyLocks(9);
    EXPECT_EQ(mem[0x0600], 0);
}

// The whole machine on the built-in OS: its clock ticks in every vertical blank.
class TrainerMachine : public ::testing::Test {
protected:
    // The low clock byte counts frames and carries into the middle byte when it passes 255; OS_ROM
    // is an address inside the built-in OS.
    static constexpr uint16_t RTCLOK_MID = 0x13, RTCLOK_LOW = 0x14, OS_ROM = 0xE000;
    void SetUp() override
    {
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
        Morvante_tvSystem = TV_PAL;
        Morvante_emuOsMode = 2;
        Morvante_sioPatch = true;
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        // Sixty frames let the OS get through its start, so the clock is ticking when a test
        // begins.
        for (int f = 0; f < 60; f++)
            Morvante_Frame(FrameInput{}, false);
        g_trainer.Clear();
    }
    // g_trainer is global, so locks left in it would reach the tests that follow.
    void TearDown() override { g_trainer.Clear(); }
};

TEST_F(TrainerMachine, SearchFindsTheTickingClock)
{
    const uint8_t now = MEMORY_space[RTCLOK_LOW];
    g_trainer.Memo(now);
    Morvante_Frame(FrameInput{}, false);
    // The cast wraps the expected value as the clock itself does: after 255 comes 0.
    g_trainer.Search(static_cast<uint8_t>(now + 1));
    // Other addresses may have gone up by one as well, so the test asks only whether the clock is
    // among the results.
    EXPECT_NE(std::find(g_trainer.results.begin(), g_trainer.results.end(), RTCLOK_LOW), g_trainer.results.end());
}

TEST_F(TrainerMachine, LocksHoldAcrossFramesAlsoOverRom)
{
    ASSERT_EQ(MEMORY_attr[OS_ROM], MEMORY_ROM);
    const uint8_t rom = MEMORY_space[OS_ROM];
    // One lock is on RAM that the OS rewrites every frame, the other on a byte marked as ROM,
    // which ApplyLocks must change all the same.
    g_trainer.Load({RTCLOK_LOW | TRAINER_LOCK_MARK, OS_ROM | TRAINER_LOCK_MARK});
    const uint8_t mid = MEMORY_space[RTCLOK_MID];
    // 300 frames carry the low byte past 255 at least once unless it is held.
    for (int f = 0; f < 300; f++) {
        Morvante_Frame(FrameInput{}, false);
        g_trainer.ApplyLocks(9);
        // The frame ticks the byte from 9 to 10 and ApplyLocks sets it back, so it never gets near
        // a carry.
        ASSERT_EQ(MEMORY_space[RTCLOK_LOW], 9) << "frame " << f;
    }
    EXPECT_EQ(MEMORY_space[RTCLOK_MID], mid) << "the clock never carried";
    EXPECT_EQ(MEMORY_space[OS_ROM], 9);
    EXPECT_FALSE(g_emuState & EMU_STOPPED);
    // The lock overwrote a byte of the OS, which is put back so that the change does not outlast
    // the test.
    MEMORY_space[OS_ROM] = rom;
}

TEST_F(TrainerMachine, EveryResetEmptiesTheTrainer)
{
    // The trainer is emptied through this hook, so the test installs it before resetting.
    Host_FrontEndReset = TRAINER_FrontEndReset;
    for (void (*reset)() : {Morvante_WarmStart, Morvante_ColdStart}) {
        g_trainer.Memo(0);
        g_trainer.Load({0x0600 | TRAINER_LOCK_MARK});
        // Load empties the memo, so it is filled by hand afterwards; otherwise the check on it
        // would pass without a reset.
        g_trainer.memo = {1, 2};
        reset();
        EXPECT_TRUE(g_trainer.memo.empty());
        EXPECT_TRUE(g_trainer.results.empty());
        EXPECT_EQ(g_trainer.lockCount, 0);
    }
    // The hook is global too; an empty function takes its place for later tests.
    Host_FrontEndReset = [] {};
}

// --- Trainer files ---

Bytes le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Builds a file independently of TRAINER_FileBytes: magic, version, four little-endian 32-bit
// values, a count byte at offset 20, then 4 bytes per address. A count of 0 or more replaces the
// true number of addresses, which lets a test make the two disagree.
Bytes a8t(uint8_t version, uint32_t memo, uint32_t search, uint32_t lock, uint32_t on, std::vector<uint32_t> addrs,
          int count = -1)
{
    Bytes out = {'A', '8', 'T', version};
    for (uint32_t v : {memo, search, lock, on})
        for (uint8_t b : le(v))
            out.push_back(b);
    out.push_back(static_cast<uint8_t>(count < 0 ? addrs.size() : static_cast<std::size_t>(count)));
    for (uint32_t a : addrs)
        for (uint8_t b : le(a))
            out.push_back(b);
    return out;
}

TEST(TrainerFile, WritesTheLayoutByteForByte)
{
    TrainerFile f{7, 8, 9, true, {0x0600, 0x0700 | TRAINER_LOCK_MARK}};
    // The first address goes in without the lock mark but is written with it: its last byte is
    // 0x80, like the second's.
    Bytes expected = {'A', '8', 'T', 1, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2,
                      0x00, 0x06, 0, 0x80, 0x00, 0x07, 0, 0x80};
    EXPECT_EQ(TRAINER_FileBytes(f), expected);
}

TEST(TrainerFile, RoundTripsThroughTheDisk)
{
    const std::string dir = testsupport::TempDir();
    for (bool on : {false, true}) {
        TrainerFile f{3, 2, 255, on, {}};
        // 255 is the most the count byte can express. Multiplying by 257 gives distinct addresses
        // from $0000 to $FEFE, all inside memory, so Load keeps every one. They are marked here
        // because saving marks them, and the lists are compared whole.
        for (uint32_t a = 0; a < 255; a++)
            f.addresses.push_back((a * 257) | TRAINER_LOCK_MARK);
        const std::string path = dir + "/game.a8t";
        // The second pass writes to the same path, so it also covers replacing an existing file.
        ASSERT_TRUE(TRAINER_WriteFile(path, f));
        TrainerFile back;
        ASSERT_EQ(TRAINER_ReadFile(path, back), TRAINER_FILE_OK);
        EXPECT_EQ(back.memoValue, 3u);
        EXPECT_EQ(back.searchValue, 2u);
        EXPECT_EQ(back.lockValue, 255u);
        EXPECT_EQ(back.lockOn, on);
        EXPECT_EQ(back.addresses, f.addresses);
        TrainerState t;
        t.Load(back.addresses);
        EXPECT_EQ(t.lockCount, 255);
    }
}

TEST(TrainerFile, ASaveKeepsTheFirstAddressesTheCountCanName)
{
    TrainerFile f;
    for (uint32_t a = 0; a < 300; a++)
        f.addresses.push_back(a);
    const Bytes bytes = TRAINER_FileBytes(f);
    // 21 header bytes plus 255 addresses of 4 bytes make 1041; the last 45 of the 300 addresses
    // are left out.
    ASSERT_EQ(bytes.size(), 21u + 4 * 255);
    EXPECT_EQ(bytes[20], 255);
    TrainerFile back;
    ASSERT_EQ(TRAINER_ParseFile(bytes.data(), bytes.size(), back), TRAINER_FILE_OK);
    ASSERT_EQ(back.addresses.size(), 255u);
    // Addresses count up from 0, so 254 at the end shows that the first 255 were kept, and the
    // mark was added on saving.
    EXPECT_EQ(back.addresses.back(), 254u | TRAINER_LOCK_MARK);
}

TEST(TrainerFile, MalformedFilesAreRefusedWithTheirReason)
{
    // 25 bytes: the 21-byte header and one address. Cutting it to 20 loses just the count byte,
    // and cutting one byte from the end leaves the address incomplete. 0x109 has the low byte 9,
    // so a parser that only looked at that byte would accept it.
    const Bytes good = a8t(1, 3, 2, 9, 1, {0x80000600});
    struct Case {
        const char *name;
        Bytes data;
        TrainerFileResult expected;
    } cases[] = {
        {"Good", good, TRAINER_FILE_OK},
        {"TrailingBytesIgnored", [&] { Bytes b = good; b.push_back(0xEE); return b; }(), TRAINER_FILE_OK},
        {"Empty", {}, TRAINER_FILE_READ_ERROR},
        {"TwoBytes", {'A', '8'}, TRAINER_FILE_READ_ERROR},
        {"WrongMagic", [&] { Bytes b = good; b[2] = 'S'; return b; }(), TRAINER_FILE_BAD_MAGIC},
        {"LowerCaseMagic", [&] { Bytes b = good; b[0] = 'a'; return b; }(), TRAINER_FILE_BAD_MAGIC},
        {"MagicOnly", {'A', '8', 'T'}, TRAINER_FILE_READ_ERROR},
        {"VersionZero", a8t(0, 3, 2, 9, 1, {}), TRAINER_FILE_BAD_VERSION},
        {"VersionTwo", a8t(2, 3, 2, 9, 1, {}), TRAINER_FILE_BAD_VERSION},
        {"HeaderCut", Bytes(good.begin(), good.begin() + 20), TRAINER_FILE_READ_ERROR},
        {"AddressCut", Bytes(good.begin(), good.end() - 1), TRAINER_FILE_READ_ERROR},
        {"CountBeyondData", a8t(1, 3, 2, 9, 1, {0x80000600}, 200), TRAINER_FILE_READ_ERROR},
        {"MemoValueTooBig", a8t(1, 256, 2, 9, 1, {}), TRAINER_FILE_READ_ERROR},
        {"SearchValueTooBig", a8t(1, 3, 0xFFFFFFFF, 9, 1, {}), TRAINER_FILE_READ_ERROR},
        {"LockValueTooBig", a8t(1, 3, 2, 0x109, 1, {}), TRAINER_FILE_READ_ERROR},
        {"LockSwitchTwo", a8t(1, 3, 2, 9, 2, {}), TRAINER_FILE_READ_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with values unlike those in the files, so a parser that stored anything before
        // refusing would be noticed.
        TrainerFile out{1, 1, 1, false, {42}};
        const TrainerFile before = out;
        // The parser gets exactly the bytes, so a read past them shows under the sanitizer.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.data.size()]);
        std::copy(c.data.begin(), c.data.end(), exact.get());
        EXPECT_EQ(TRAINER_ParseFile(exact.get(), c.data.size(), out), c.expected);
        if (c.expected != TRAINER_FILE_OK) {
            EXPECT_EQ(out.addresses, before.addresses) << "nothing changes";
            EXPECT_EQ(out.memoValue, before.memoValue);
        }
    }
}

TEST(TrainerFile, MissingAndUnwritablePathsFail)
{
    const std::string dir = testsupport::TempDir();
    TrainerFile f;
    EXPECT_EQ(TRAINER_ReadFile(dir + "/none.a8t", f), TRAINER_FILE_READ_ERROR);
    // A folder exists but cannot be read as a file, so it must give the same result as a missing
    // one.
    EXPECT_EQ(TRAINER_ReadFile(dir, f), TRAINER_FILE_READ_ERROR) << "a folder";
    // Writing must fail here rather than create the missing folders.
    EXPECT_FALSE(TRAINER_WriteFile(dir + "/no/such/folder/x.a8t", f));
    EXPECT_FALSE(TRAINER_WriteFile(dir, f));
}

} // namespace
