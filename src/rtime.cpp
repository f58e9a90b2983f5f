// R-Time 8: a clock that always shows the host's local time. Software writes
// a register number, then reads or writes the register's two BCD digits one
// nybble at a time.
#include "rtime.h"

#include <cstring>

#include "log.h"
#include "state.h"

bool RTIME_enabled = true;

namespace {

enum RtimeState { EXPECT_REGISTER = 0, EXPECT_HIGH = 1, EXPECT_LOW = 2 };

// Registers 0-6 are the clock, 7-15 plain storage. Accesses above register 5
// are logged; plain clock polling stays out of the log.
constexpr int CLOCK_REGISTERS = 7;
constexpr int LAST_QUIET_REGISTER = 5;

struct RtimeLocals {
    uint32_t regs[16] = {};
    uint32_t active = 0;
    int state = EXPECT_REGISTER;
    uint32_t latch = 0;
    RtimeTimeSource source = nullptr;
} s;

std::tm hostLocalTime()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::tm now() { return s.source ? s.source() : hostLocalTime(); }

uint32_t bcd(int v) { return static_cast<uint32_t>((v / 10) * 16 + v % 10); }

// The cartridge counts weekdays from Friday = 1.
int rtimeWeekday(const std::tm &t) { return (t.tm_wday + 2) % 7 + 1; }

// One row per clock register, in register order.
constexpr int (*CLOCK_FIELDS[CLOCK_REGISTERS])(const std::tm &) = {
    [](const std::tm &t) { return t.tm_sec; },
    [](const std::tm &t) { return t.tm_min; },
    [](const std::tm &t) { return t.tm_hour; },
    [](const std::tm &t) { return t.tm_mday; },
    [](const std::tm &t) { return t.tm_mon + 1; },
    [](const std::tm &t) { return t.tm_year % 100; },
    rtimeWeekday,
};

constexpr const char *HELP[] = {
    "\t-rtime <x>       enable (1) or disable (0) R-Time 8 support",
};

}  // namespace

const std::span<const char *const> RTIME_usage(HELP);

int RTIME_ParseOptions(int argc, char **argv)
{
    int kept = 0;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "-rtime") == 0) {
            // With no value after it the option is ignored.
            if (i + 1 < argc) {
                i++;
                RTIME_enabled = argv[i][0] != '0';
            }
            continue;
        }
        if (std::strcmp(argv[i], "-help") == 0)
            for (const char *line : HELP)
                Log_Print("%s", line);
        argv[kept++] = argv[i];
    }
    if (kept < argc)
        argv[kept] = nullptr;
    return kept;
}

int RTIME_Initialise(int argc, char **argv) { return RTIME_ParseOptions(argc, argv); }

void RTIME_SetTimeSource(RtimeTimeSource source) { s.source = source; }

void RTIME_Reset()
{
    RtimeTimeSource source = s.source;
    s = RtimeLocals{};
    s.source = source;
}

void RTIME_Refresh()
{
    for (int r = 0; r < CLOCK_REGISTERS; r++) {
        std::tm t = now();
        int v = CLOCK_FIELDS[r](t);
        if (v < 0)
            v = 0;
        s.regs[r] = bcd(v % 100);
    }
}

uint8_t RTIME_GetByte()
{
    RTIME_Refresh();
    uint32_t value = s.regs[s.active];
    switch (s.state) {
    case EXPECT_HIGH:
        value >>= 4;
        if (s.active > LAST_QUIET_REGISTER)
            Log_Print("returning %d as hi nybble of register %d", static_cast<int>(value),
                      static_cast<int>(s.active));
        s.state = EXPECT_LOW;
        return static_cast<uint8_t>(value);
    case EXPECT_LOW:
        value &= 15;
        if (s.active > LAST_QUIET_REGISTER)
            Log_Print("returning %d as lo nybble of register %d", static_cast<int>(value),
                      static_cast<int>(s.active));
        s.state = EXPECT_REGISTER;
        return static_cast<uint8_t>(value);
    default:
        return 0;
    }
}

void RTIME_PutByte(uint8_t value)
{
    switch (s.state) {
    case EXPECT_REGISTER:
        s.active = value & 15u;
        if (s.active > LAST_QUIET_REGISTER)
            Log_Print("setting active register to %d", static_cast<int>(s.active));
        s.state = EXPECT_HIGH;
        break;
    case EXPECT_HIGH:
        // Kept unmasked: a byte above 15 lands in the register's upper bits.
        s.latch = static_cast<uint32_t>(value) << 4;
        if (s.active > LAST_QUIET_REGISTER)
            Log_Print("got %d as hi nybble of register %d", value, static_cast<int>(s.active));
        s.state = EXPECT_LOW;
        break;
    default:
        s.latch |= value;
        s.regs[s.active] = s.latch;
        if (s.active > LAST_QUIET_REGISTER)
            Log_Print("got %d as lo nybble, register %d now = %d", value, static_cast<int>(s.active),
                      static_cast<int>(s.regs[s.active]));
        s.state = EXPECT_REGISTER;
        break;
    }
}

void RTIME_StateExtension(StateIo &io)
{
    for (uint32_t &r : s.regs)
        io.u32(r);
    io.u32(s.active);
    io.i32(s.state);
    io.u32(s.latch);
    // Also after a failed read: the fields read before it must not stay out of range.
    if (!io.loading())
        return;
    s.active &= 15u;
    if (s.state != EXPECT_HIGH && s.state != EXPECT_LOW)
        s.state = EXPECT_REGISTER;
}
