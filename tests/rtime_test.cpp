// R-Time 8: nybble protocol, clock registers from an injected local time,
// the option, and the memory map's routing of $D5B8/$D5B9.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log.h"
#include "memory.h"
#include "rtime.h"
#include "support/testsupport.h"

namespace {

// Friday 13 March 2026, 14:35:07.
std::tm fixedTime()
{
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 is 2026 and 2 is March. The weekday
    // counts from Sunday as 0, and nothing here derives it from the date, so change both together.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 13;
    t.tm_hour = 14;
    t.tm_min = 35;
    t.tm_sec = 7;
    t.tm_wday = 5;
    return t;
}

// The time source takes no arguments, so the loop in WeekdayCountsFromFriday passes the weekday
// through this variable.
int weekday;
std::tm timeWithWeekday()
{
    std::tm t = fixedTime();
    t.tm_wday = weekday;
    return t;
}

class RtimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock gets a fixed time before the reset, so no test depends on the host's date.
        // TearDown removes the source and resets again, because this state is global and would
        // reach later tests.
        RTIME_SetTimeSource(fixedTime);
        RTIME_Reset();
        RTIME_enabled = true;
        Log_Clear();
    }
    void TearDown() override
    {
        RTIME_SetTimeSource(nullptr);
        RTIME_Reset();
        RTIME_enabled = true;
    }
    // Selects a register and reads its two nybbles as tens * 10 + units.
    static std::pair<int, int> readRegister(uint8_t reg)
    {
        // One write and two reads make a full cycle, after which the clock expects a register
        // number again. The reads are separate statements because each one moves the protocol on:
        // the high nybble has to come first.
        RTIME_PutByte(reg);
        int hi = RTIME_GetByte();
        int lo = RTIME_GetByte();
        return {hi, lo};
    }
};

TEST_F(RtimeTest, ClockRegistersShowLocalTimeInBcd)
{
    struct Case {
        const char *name;
        uint8_t reg;
        int hi, lo;
    };
    // Each register holds two decimal digits, one per nybble: minute 35 reads as 3 then 5, and the
    // year 2026 as 2 then 6. The weekday has its own numbering, in which Friday is 1.
    constexpr Case cases[] = {
        {"seconds", 0, 0, 7}, {"minutes", 1, 3, 5}, {"hours", 2, 1, 4},
        {"day of month", 3, 1, 3}, {"month", 4, 0, 3}, {"year", 5, 2, 6},
        {"weekday Friday", 6, 0, 1},
    };
    for (const Case &c : cases) {
        auto [hi, lo] = readRegister(c.reg);
        EXPECT_EQ(hi, c.hi) << c.name;
        EXPECT_EQ(lo, c.lo) << c.name;
    }
    // Registers up to 5 are read quietly; the weekday is above 5 and logged.
    std::string log = Log_Snapshot();
    EXPECT_EQ(log.find("of register 5"), std::string::npos);
    EXPECT_EQ(log.find("of register 0"), std::string::npos);
    EXPECT_NE(log.find("returning 1 as lo nybble of register 6"), std::string::npos);
}

TEST_F(RtimeTest, WeekdayCountsFromFriday)
{
    // C library weekday (Sunday 0) -> cartridge weekday.
    constexpr int expected[7] = {3, 4, 5, 6, 7, 1, 2};
    // The expected row follows (weekday + 2) % 7 + 1: Sunday 0 gives 3, Friday 5 gives 1 and
    // Saturday 6 gives 2.
    RTIME_SetTimeSource(timeWithWeekday);
    for (weekday = 0; weekday < 7; weekday++) {
        auto [hi, lo] = readRegister(6);
        EXPECT_EQ(hi, 0) << "weekday " << weekday;
        EXPECT_EQ(lo, expected[weekday]) << "weekday " << weekday;
    }
}

TEST_F(RtimeTest, ReadWithoutRegisterNumberReturnsZero)
{
    // A read in this state must not move the protocol on. If it did, the 2 written below would be
    // taken as a data nybble.
    EXPECT_EQ(RTIME_GetByte(), 0);
    EXPECT_EQ(RTIME_GetByte(), 0);
    // Still expecting a register number: the next write selects the hours.
    EXPECT_EQ(readRegister(2), std::make_pair(1, 4));
}

TEST_F(RtimeTest, StorageRegisterKeepsWrittenValueAndLogsEachStep)
{
    // Register 9 is no clock register, so it keeps what is written. The high nybble goes first: 3
    // and 7 make 0x37, which the log shows in decimal as 55.
    RTIME_PutByte(9);
    RTIME_PutByte(0x03);
    RTIME_PutByte(0x07);
    EXPECT_EQ(readRegister(9), std::make_pair(3, 7));
    std::string log = Log_Snapshot();
    for (const char *line : {"setting active register to 9", "got 3 as hi nybble of register 9",
                             "got 7 as lo nybble, register 9 now = 55",
                             "returning 3 as hi nybble of register 9",
                             "returning 7 as lo nybble of register 9"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(RtimeTest, RegisterNumberUsesLowNybbleOnly)
{
    RTIME_PutByte(0x1F);   // register 15
    RTIME_PutByte(4);
    RTIME_PutByte(2);
    EXPECT_EQ(readRegister(15), std::make_pair(4, 2));
    // 0xF0 has the low nybble 0 and so selects the seconds, which are 07.
    EXPECT_EQ(readRegister(0xF0), std::make_pair(0, 7));   // register 0
}

TEST_F(RtimeTest, ClockRegisterWriteIsReplacedByHostTime)
{
    // Writes 09 to the hours with the full three-step protocol. The read still gives 14, because
    // the clock registers are filled from the time source again.
    RTIME_PutByte(2);
    RTIME_PutByte(0);
    RTIME_PutByte(9);
    EXPECT_EQ(readRegister(2), std::make_pair(1, 4));
}

TEST_F(RtimeTest, ReadsAndWritesShareTheState)
{
    // Reads and writes advance one common position: register number, high nybble, low nybble. Here
    // the write of 5 uses up the low step, so the next read finds no register selected.
    RTIME_PutByte(1);
    EXPECT_EQ(RTIME_GetByte(), 3);   // minutes, tens
    RTIME_PutByte(5);                // taken as the low nybble, not a register number
    EXPECT_EQ(RTIME_GetByte(), 0);   // back to expecting a register number
    EXPECT_EQ(readRegister(5), std::make_pair(2, 6));
}

TEST_F(RtimeTest, OptionSwitchesClockAndLeavesOtherArguments)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool enabledBefore, enabledAfter;
        std::vector<std::string> kept;
    };
    // The first character decides, not the number: "07" disables although its value is 7, and
    // "yes" enables although it is no number. An option without its value is still removed from
    // the arguments.
    const Case cases[] = {
        {"0 disables", {"prog", "-rtime", "0", "disk.atr"}, true, false, {"prog", "disk.atr"}},
        {"1 enables", {"prog", "-rtime", "1"}, false, true, {"prog"}},
        {"leading 0 disables", {"prog", "-xl", "-rtime", "07"}, true, false, {"prog", "-xl"}},
        {"other text enables", {"prog", "-rtime", "yes", "-pal"}, false, true, {"prog", "-pal"}},
        {"missing value ignored", {"prog", "-rtime"}, false, false, {"prog"}},
        {"no option", {"prog", "a", "b"}, true, true, {"prog", "a", "b"}},
    };
    for (const Case &c : cases) {
        // argv needs writable text that outlives the call, so the arguments are copied. The vector
        // must not grow afterwards, or the pointers taken from it would dangle.
        std::vector<std::string> storage = c.args;
        std::vector<char *> argv;
        for (std::string &a : storage)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        RTIME_enabled = c.enabledBefore;
        int left = RTIME_ParseOptions(static_cast<int>(storage.size()), argv.data());
        EXPECT_EQ(RTIME_enabled, c.enabledAfter) << c.name;
        // Fatal, because the loop below uses left as its bound and a wrong count would index past
        // c.kept.
        ASSERT_EQ(left, static_cast<int>(c.kept.size())) << c.name;
        for (int i = 0; i < left; i++)
            EXPECT_STREQ(argv[static_cast<std::size_t>(i)], c.kept[static_cast<std::size_t>(i)].c_str())
                << c.name;
        EXPECT_EQ(argv[static_cast<std::size_t>(left)], nullptr) << c.name;
    }
}

TEST_F(RtimeTest, MemoryMapRoutesBothAddressesOnlyWhenEnabled)
{
    testsupport::BareMachine();
    for (uint16_t address : {uint16_t{0xD5B8}, uint16_t{0xD5B9}}) {
        RTIME_Reset();
        RTIME_enabled = true;
        // Selects the hours, so the two reads give the digits of 14.
        MEMORY_PutByte(address, 2);
        EXPECT_EQ(MEMORY_GetByte(address), 1) << std::hex << address;
        EXPECT_EQ(MEMORY_GetByte(address), 4) << std::hex << address;

        // Disabled, the addresses belong to the cartridge area again.
        RTIME_Reset();
        RTIME_enabled = false;
        MEMORY_PutByte(address, 2);
        EXPECT_EQ(MEMORY_GetByte(address), 0xFF) << std::hex << address;
        RTIME_enabled = true;
        // Had the disabled write selected the hours, this read would give 1. The 0 shows that the
        // clock still waits for a register number.
        EXPECT_EQ(MEMORY_GetByte(address), 0) << "the write did not reach the clock";
    }
}

}  // namespace
