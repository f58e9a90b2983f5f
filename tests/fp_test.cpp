// The built-in OS's floating-point package, called through a small stub on
// a bare machine with the OS image mapped as ROM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "atari.h"
#include "cpu.h"
#include "memory.h"
#include "testsupport.h"

using namespace testsupport;

extern const unsigned char tandivo_os_xl[], tandivo_os_800[];
extern const unsigned long tandivo_os_xl_size, tandivo_os_800_size;

namespace {

// The documented entry points and registers.
constexpr uint16_t AFP = 0xD800, FASC = 0xD8E6, IFP = 0xD9AA, FPI = 0xD9D2, ZFR0 = 0xDA44,
                   ZF1 = 0xDA46, LDBUFA = 0xDA51, FSUB = 0xDA60, FADD = 0xDA66, FMUL = 0xDADB,
                   FDIV = 0xDB28, PLYEVL = 0xDD40, FLD0R = 0xDD89, FLD1R = 0xDD98, FST0R = 0xDDA7,
                   FMOVE = 0xDDB6, EXP = 0xDDC0, EXP10 = 0xDDCC, LOG = 0xDECD, LOG10 = 0xDED1;
constexpr uint16_t FR0 = 0xD4, FR1 = 0xE0, CIX = 0xF2, INBUFF = 0xF3, LBUFF = 0x0580;

// The stub: JSR to the routine, then a loop whose address ends the run.
constexpr uint16_t STUB = 0x3000, STUB_END = STUB + 3;
constexpr uint16_t TEXT = 0x3100;   // where AFP's input goes

using Fp = std::vector<uint8_t>;

struct Fixture {
    explicit Fixture(bool a800 = false)
    {
        BareMachine();
        const unsigned char *image = a800 ? tandivo_os_800 : tandivo_os_xl;
        unsigned long size = a800 ? tandivo_os_800_size : tandivo_os_xl_size;
        uint16_t base = uint16_t(0x10000 - size);
        if (a800)
            Morvante_machineType = MT_OSB;
        for (unsigned long i = 0; i < size; i++) {
            uint16_t a = uint16_t(base + i);
            if (a < 0xD000 || a >= 0xD800)
                MEMORY_space[a] = image[i];
        }
        MEMORY_SetAttr(base, 0xFFFF, MEMORY_ROM);
        MEMORY_SetAttr(0xD000, 0xD7FF, MEMORY_HARDWARE);
    }

    // Calls a routine; false when it never returned. `carry` is its error.
    bool call(uint16_t entry, uint8_t x = 0, uint8_t y = 0, uint8_t a = 0)
    {
        const uint8_t stub[] = {0x20, uint8_t(entry), uint8_t(entry >> 8), 0x4C, uint8_t(STUB_END),
                                uint8_t(STUB_END >> 8)};
        std::memcpy(&MEMORY_space[STUB], stub, sizeof stub);
        CPU_regPC = STUB;
        CPU_regS = 0xFF;
        CPU_regA = a;
        CPU_regX = x;
        CPU_regY = y;
        long before = cycles;
        bool back = RunUntilPc(STUB_END, 2'000'000);
        (void)before;
        CPU_PackFlags();
        carry = CPU_regP & CPU_C_FLAG;
        decimal = CPU_regP & CPU_D_FLAG;
        return back;
    }

    void setFr0(const Fp &v) { std::memcpy(&MEMORY_space[FR0], v.data(), 6); }
    void setFr1(const Fp &v) { std::memcpy(&MEMORY_space[FR1], v.data(), 6); }
    Fp fr0() const { return Fp(&MEMORY_space[FR0], &MEMORY_space[FR0 + 6]); }

    // AFP of `text` from its start; the number read or empty on error.
    Fp afp(const std::string &text)
    {
        std::memset(&MEMORY_space[TEXT], 0x9B, 256);
        std::memcpy(&MEMORY_space[TEXT], text.data(), text.size());
        MEMORY_space[INBUFF] = TEXT & 0xFF;
        MEMORY_space[INBUFF + 1] = TEXT >> 8;
        MEMORY_space[CIX] = 0;
        EXPECT_TRUE(call(AFP)) << text;
        return carry ? Fp{} : fr0();
    }

    // FASC of FR0, as plain text; bit 7 must mark the last character.
    std::string fasc()
    {
        EXPECT_TRUE(call(FASC));
        uint16_t at = MEMORY_space[INBUFF] | MEMORY_space[INBUFF + 1] << 8;
        std::string text;
        for (int i = 0; i < 40; i++) {
            uint8_t c = MEMORY_space[uint16_t(at + i)];
            text += char(c & 0x7F);
            if (c & 0x80)
                return text;
        }
        ADD_FAILURE() << "no end mark after " << text;
        return text;
    }

    // FR0 = text, then a routine, then the result as text ("error" on carry).
    std::string op(uint16_t entry, const std::string &a, const std::string &b = "")
    {
        Fp x = afp(a);
        EXPECT_FALSE(x.empty()) << a;
        Fp y;
        if (!b.empty()) {
            y = afp(b);
            EXPECT_FALSE(y.empty()) << b;
        }
        setFr0(x);
        if (!b.empty())
            setFr1(y);
        if (!call(entry))
            return "hang";
        if (decimal)
            return "decimal mode left on";
        if (carry)
            return "error";
        return fasc();
    }

    bool carry = false, decimal = false;
    long cycles = 0;
};

double toDouble(const Fp &v)
{
    double m = 0;
    for (int i = 1; i < 6; i++)
        m = m * 100 + (v[i] >> 4) * 10 + (v[i] & 15);
    double x = m / 1e8 * std::pow(100.0, (v[0] & 0x7F) - 64);
    return v[0] & 0x80 ? -x : x;
}

std::string hex(const Fp &v)
{
    std::string s;
    char b[4];
    for (uint8_t c : v) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    return s;
}

}  // namespace

TEST(FloatingPoint, Smoke)
{
    Fixture m;
    Fp one = m.afp("1");
    EXPECT_EQ(hex(one), "40 01 00 00 00 00 ");
    m.setFr0(one);
    EXPECT_EQ(m.fasc(), "1");
    EXPECT_EQ(m.op(FADD, "1", "2"), "3");
    EXPECT_EQ(m.op(FMUL, "1.5", "4"), "6");
    EXPECT_EQ(m.op(FDIV, "2", "3"), "0.6666666667");
    EXPECT_EQ(m.op(LOG10, "1000"), "3");
    EXPECT_EQ(m.op(EXP10, "2"), "100");
    EXPECT_EQ(m.op(EXP, "1"), "2.71828183");
}
