// The built-in OS's floating-point package, called through a small stub on
// a bare machine with the OS image mapped as ROM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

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
                   FDIV = 0xDB28, SKPSPC = 0xDBA1, ISDIGT = 0xDBAF, NORMALIZE = 0xDC00,
                   PLYEVL = 0xDD40, FLD0R = 0xDD89, FLD1R = 0xDD98, FST0R = 0xDDA7, FMOVE = 0xDDB6,
                   EXP = 0xDDC0, EXP10 = 0xDDCC, LOG = 0xDECD, LOG10 = 0xDED1;
// FR0 and FR1 are six-byte registers in page zero. INBUFF is a two-byte pointer, low byte first,
// and CIX is the index of the current character from there.
constexpr uint16_t FR0 = 0xD4, FR1 = 0xE0, CIX = 0xF2, INBUFF = 0xF3, LBUFF = 0x0580;

// The stub: JSR to the routine, then a loop whose address ends the run.
constexpr uint16_t STUB = 0x3000, STUB_END = STUB + 3;
// The text starts on a page boundary, so the 8-bit CIX can reach exactly the 256 bytes from here.
constexpr uint16_t TEXT = 0x3100;   // where AFP's input goes

using Fp = std::vector<uint8_t>;

// Holds the result flags of the last call. The machine itself is global state, so constructing
// another Fixture resets the memory that an earlier one was using.
struct Fixture {
    explicit Fixture(bool a800 = false)
    {
        BareMachine();
        const unsigned char *image = a800 ? tandivo_os_800 : tandivo_os_xl;
        unsigned long size = a800 ? tandivo_os_800_size : tandivo_os_xl_size;
        // The image is aligned to the top of memory: one of 0x4000 bytes would start at 0xC000,
        // one of 0x2800 bytes at 0xD800.
        uint16_t base = uint16_t(0x10000 - size);
        if (a800)
            Morvante_machineType = MT_OSB;
        for (unsigned long i = 0; i < size; i++) {
            uint16_t a = uint16_t(base + i);
            // Image bytes that fall on 0xD000 to 0xD7FF are left out, because that range belongs
            // to the hardware registers.
            if (a < 0xD000 || a >= 0xD800)
                MEMORY_space[a] = image[i];
        }
        // The order matters: the ROM range may span the hardware addresses, so these are given
        // back their own attribute afterwards.
        MEMORY_SetAttr(base, 0xFFFF, MEMORY_ROM);
        MEMORY_SetAttr(0xD000, 0xD7FF, MEMORY_HARDWARE);
    }

    // Calls a routine; false when it never returned. `carry` is its error.
    bool call(uint16_t entry, uint8_t x = 0, uint8_t y = 0, uint8_t a = 0)
    {
        // For AFP at 0xD800 the bytes are 20 00 D8 4C 03 30: JSR $D800, then JMP $3003, with both
        // addresses low byte first.
        const uint8_t stub[] = {0x20, uint8_t(entry), uint8_t(entry >> 8), 0x4C, uint8_t(STUB_END),
                                uint8_t(STUB_END >> 8)};
        std::memcpy(&MEMORY_space[STUB], stub, sizeof stub);
        CPU_regPC = STUB;
        // The stack starts from the top on each call, so a routine that hung earlier can't leave
        // the next one short of room.
        CPU_regS = 0xFF;
        CPU_regA = a;
        CPU_regX = x;
        CPU_regY = y;
        // The limit turns an endless loop in a routine into a false result instead of a stuck test
        // run.
        bool back = RunUntilPc(STUB_END, 2'000'000);
        // The flags have to be gathered into CPU_regP before carry and decimal are taken from it.
        CPU_PackFlags();
        carry = CPU_regP & CPU_C_FLAG;
        // The package calculates in BCD. A routine that returned with the decimal flag set would
        // make its caller's later ADC and SBC work in decimal too.
        decimal = CPU_regP & CPU_D_FLAG;
        return back;
    }

    // Copies six bytes without looking at the length, so v must hold at least six.
    void setFr0(const Fp &v) { std::memcpy(&MEMORY_space[FR0], v.data(), 6); }
    void setFr1(const Fp &v) { std::memcpy(&MEMORY_space[FR1], v.data(), 6); }
    Fp fr0() const { return Fp(&MEMORY_space[FR0], &MEMORY_space[FR0 + 6]); }

    // AFP of `text` from its start; the number read or empty on error.
    Fp afp(const std::string &text)
    {
        // 0x9B is the ATASCII end of line. Filling the whole page ends the new text and also wipes
        // the tail of a longer one from an earlier call.
        std::memset(&MEMORY_space[TEXT], 0x9B, 256);
        std::memcpy(&MEMORY_space[TEXT], text.data(), text.size());
        MEMORY_space[INBUFF] = TEXT & 0xFF;
        MEMORY_space[INBUFF + 1] = TEXT >> 8;
        MEMORY_space[CIX] = 0;
        EXPECT_TRUE(call(AFP)) << text;
        // FR0 counts as a number only when carry is clear, so a refused text comes back as an
        // empty vector.
        return carry ? Fp{} : fr0();
    }

    // FASC of FR0, as plain text; bit 7 must mark the last character.
    std::string fasc()
    {
        EXPECT_TRUE(call(FASC));
        // The start is taken from INBUFF after the call, since FASC reports there where its text
        // begins.
        uint16_t at = MEMORY_space[INBUFF] | MEMORY_space[INBUFF + 1] << 8;
        std::string text;
        // The longest text expected in these tests has 16 characters, so 40 is ample and keeps a
        // lost end mark from running on through memory.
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
        // Both numbers are read before either register is loaded, because AFP delivers into FR0
        // and the second reading would overwrite the first. An empty b selects a routine with one
        // operand.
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
        // A hang is checked first because the flags mean nothing if the routine didn't return.
        // Decimal mode comes before carry, so a routine that reports an error must still have
        // cleared it.
        if (!call(entry))
            return "hang";
        if (decimal)
            return "decimal mode left on";
        if (carry)
            return "error";
        return fasc();
    }

    bool carry = false, decimal = false;
};

// The five mantissa bytes are read as BCD pairs with the point after the first, then scaled by a
// power of 100. For 41 12 34 00 00 00, m is 1234000000, m / 1e8 is 12.34, and 0x41 - 64 = 1 makes
// it 1234.
double toDouble(const Fp &v)
{
    double m = 0;
    for (int i = 1; i < 6; i++)
        m = m * 100 + (v[i] >> 4) * 10 + (v[i] & 15);
    double x = m / 1e8 * std::pow(100.0, (v[0] & 0x7F) - 64);
    return v[0] & 0x80 ? -x : x;
}

// Each byte leaves a trailing space, so the expected strings need one at the end as well. The
// buffer just fits two digits, the space and the terminator.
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

// The format, byte for byte, as AFP reads it; CIX ends past the number.
TEST(FloatingPoint, AfpReadsTheDocumentedFormat)
{
    struct Case { const char *text; const char *bytes; int cix; };
    // The first byte is 0x40 plus the power of 100, with the sign in bit 7. "  12.5E2X" is 1250,
    // or 12.50 times 100, hence 41 12 50; CIX stops at 8, after two spaces and six characters. The
    // long fraction is 1E-25 times 1E20, so the exponent has to be applied before the range is
    // judged.
    const Case cases[] = {
        {"1", "40 01 00 00 00 00 ", 1},
        {"100", "41 01 00 00 00 00 ", 3},
        {"0.5", "3F 50 00 00 00 00 ", 3},
        {"-1.5", "C0 01 50 00 00 00 ", 4},
        {"0", "00 00 00 00 00 00 ", 1},
        {"-0.000", "00 00 00 00 00 00 ", 6},
        {"  12.5E2X", "41 12 50 00 00 00 ", 8},
        {".000123", "3E 01 23 00 00 00 ", 7},
        {"+7E-3", "3E 70 00 00 00 00 ", 5},
        {"12345678901234", "46 12 34 56 78 90 ", 14},   // digits past the tenth dropped
        {"1234567890.5", "44 12 34 56 78 90 ", 12},
        {"9.999999999E127", "7F 99 99 99 99 99 ", 15},
        {"1E-128", "00 01 00 00 00 00 ", 6},
        {"1E", "40 01 00 00 00 00 ", 1},                  // an E without digits is not read
        {"1E+", "40 01 00 00 00 00 ", 1},
        {"2.5.5", "40 02 50 00 00 00 ", 3},
        {"1E-130", "00 00 00 00 00 00 ", 6},              // below the range: zero
        {"0.0000000000000000000000001E20", "3D 10 00 00 00 00 ", 30},
        {"3.1415926535", "40 03 14 15 92 65 ", 12},   // nine digits below 10
    };
    // One machine serves all the cases, so a routine that relied on leftovers from the previous
    // number would show up here.
    Fixture m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Fp v = m.afp(c.text);
        EXPECT_EQ(hex(v), c.bytes);
        EXPECT_EQ(MEMORY_space[CIX], c.cix);
    }
}

TEST(FloatingPoint, AfpRefusesWhatIsNoNumber)
{
    struct Case { const char *text; int cix; };
    // Where no digit is found, CIX stays behind the leading spaces, as the 2 for "  +.E5" shows.
    // 1E128 would need 100 to the 64th, one more than the exponent byte can hold. The eleven nines
    // make about 1E11, so the digit that is dropped still counts towards the size.
    const Case cases[] = {
        {"", 0}, {"ABC", 0}, {".", 0}, {"-", 0}, {"  +.E5", 2},
        {"1E128", 5}, {"99999999999E118", 15},   // too large: the carry, CIX past it
    };
    Fixture m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(m.afp(c.text).empty());
        EXPECT_EQ(MEMORY_space[CIX], c.cix);
    }
    // A page of digits ends where the index would wrap, without hanging.
    std::memset(&MEMORY_space[TEXT], '7', 256);
    MEMORY_space[INBUFF] = TEXT & 0xFF;
    MEMORY_space[INBUFF + 1] = TEXT >> 8;
    MEMORY_space[CIX] = 0;
    EXPECT_TRUE(m.call(AFP));
}

TEST(FloatingPoint, FascWritesLbuffWithTheLastCharacterMarked)
{
    struct Case { const char *bytes; const char *text; };
    // Plain notation runs from 0.01 up to 9999999999. 3F 01 is 0.01 and stays plain, but 3E 10 is
    // 10 times 100 to the -2, or 0.001, and becomes 1E-03. The exponent carries a sign and at
    // least two digits.
    const Case cases[] = {
        {"40 01 00 00 00 00", "1"},
        {"00 00 00 00 00 00", "0"},
        {"C0 01 50 00 00 00", "-1.5"},
        {"3F 50 00 00 00 00", "0.5"},
        {"3F 01 00 00 00 00", "0.01"},
        {"3E 10 00 00 00 00", "1E-03"},
        {"44 99 99 99 99 99", "9999999999"},
        {"45 01 00 00 00 00", "1E+10"},
        {"41 01 23 45 60 00", "123.456"},
        {"BF 01 23 00 00 00", "-0.0123"},
        {"3D 15 00 00 00 00", "1.5E-05"},
        {"72 01 00 00 00 00", "1E+100"},
        {"7F 99 99 99 99 99", "9.999999999E+127"},
        {"00 01 00 00 00 00", "1E-128"},
        {"0E 12 34 56 78 91", "1.234567891E-99"},
        {"40 12 34 56 78 91", "12.34567891"},
    };
    Fixture m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        Fp v;
        // Each byte takes three characters, two hex digits and a space, so byte i starts at 3 * i.
        for (int i = 0; i < 6; i++)
            v.push_back(uint8_t(std::stoi(std::string(c.bytes + 3 * i, 2), nullptr, 16)));
        m.setFr0(v);
        EXPECT_EQ(m.fasc(), c.text);
        // INBUFF must point at the start of LBUFF even when the text opens with a minus sign or a
        // leading zero.
        EXPECT_EQ(MEMORY_space[INBUFF] | MEMORY_space[INBUFF + 1] << 8, LBUFF);
    }
}

TEST(FloatingPoint, AfpAndFascRoundTrip)
{
    // These texts are already in the form FASC writes, with no spare zeros and a signed two-digit
    // exponent, so the output can be compared with the input itself.
    const char *texts[] = {
        "3.14159265", "-27.18281828", "0.1", "0.3333333333", "99.99999999", "100", "65535",
        "1234567890", "0.0123456789", "1.23456789E-05", "5E+97", "-9.87654321E-77", "1E-98",
    };
    Fixture m;
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        m.setFr0(m.afp(t));
        EXPECT_EQ(m.fasc(), t);
    }
}

TEST(FloatingPoint, IfpAndFpiRoundToTheNearest)
{
    Fixture m;
    const unsigned ints[] = {0, 1, 99, 100, 255, 256, 9999, 10000, 12345, 65535};
    for (unsigned n : ints) {
        SCOPED_TRACE(n);
        // IFP takes its integer from the first two bytes of FR0, low byte first: 12345 is 0x3039
        // and goes in as 39 30.
        MEMORY_space[FR0] = uint8_t(n);
        MEMORY_space[FR0 + 1] = uint8_t(n >> 8);
        ASSERT_TRUE(m.call(IFP));
        EXPECT_FALSE(m.decimal);
        EXPECT_EQ(m.fasc(), std::to_string(n));
    }
    struct Case { const char *text; int value; };   // -1: the carry
    // 0.5 is 3F 50 and 0.005 is 3E 50, so rounding must heed the exponent and not just the leading
    // digits. 65535.5 would round to 65536, which no longer fits 16 bits. -0.4 is refused although
    // its nearest integer is 0.
    const Case cases[] = {
        {"0", 0}, {"0.4", 0}, {"0.5", 1}, {"0.005", 0}, {"1.5", 2}, {"2.49", 2}, {"99.5", 100},
        {"255.5", 256}, {"12345.678", 12346}, {"65535", 65535}, {"65535.4", 65535},
        {"65535.5", -1}, {"65536", -1}, {"100000", -1}, {"1E10", -1}, {"-1", -1}, {"-0.4", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        m.setFr0(m.afp(c.text));
        ASSERT_TRUE(m.call(FPI));
        EXPECT_EQ(m.carry, c.value < 0);
        // FR0 is compared only after a success; on carry its contents are left open.
        if (c.value >= 0) {
            EXPECT_EQ(MEMORY_space[FR0] | MEMORY_space[FR0 + 1] << 8, c.value);
        }
    }
}

TEST(FloatingPoint, ArithmeticRoundsAndReportsOverflow)
{
    // a goes into FR0 and b into FR1, so FSUB gives a - b and FDIV gives a / b.
    struct Case { uint16_t entry; const char *a, *b, *result; };
    // 1E10 is stored as 45 01 00 00 00 00, whose last byte counts hundreds. Adding 1 is therefore
    // lost, while 50 is half a unit and rounds up to 10000000100. In the same way 1.5 times
    // 1.00000001 is 1.500000015, half a unit above the last digit held, and becomes 1.50000002.
    const Case cases[] = {
        {FADD, "1", "2", "3"},
        {FADD, "99.99999999", "0.00000001", "100"},       // a carry into a new exponent
        {FADD, "0.99", "0.01", "1"},
        {FADD, "1E10", "1", "1E+10"},                     // one below the last digit
        {FADD, "1E10", "50", "1.00000001E+10"},           // rounded up by the dropped byte
        {FADD, "1", "1E-20", "1"},
        {FADD, "-5", "3", "-2"},
        {FADD, "3", "-5", "-2"},
        {FADD, "0", "-7", "-7"},
        {FADD, "-7", "0", "-7"},
        {FADD, "1", "-1", "0"},
        {FADD, "10.00000001", "-10", "1E-08"},             // cancellation renormalises
        {FADD, "123.456", "-123.455", "1E-03"},
        {FADD, "100", "-0.9999999999", "99"},               // 99.0000000001
        {FADD, "5E127", "5E127", "error"},
        {FSUB, "10", "4", "6"},
        {FSUB, "4", "10", "-6"},
        {FSUB, "-1E-99", "-1E-99", "0"},
        {FSUB, "1E-127", "9E-128", "1E-128"},
        {FMUL, "2", "3", "6"},
        {FMUL, "0.5", "0.5", "0.25"},
        {FMUL, "1.5", "-4", "-6"},
        {FMUL, "-3", "-3", "9"},
        {FMUL, "99999", "99999", "9999800001"},
        {FMUL, "1.23456789", "9.87654321", "12.19326311"},
        {FMUL, "0.6666666667", "3", "2"},
        {FMUL, "1.5", "1.00000001", "1.50000002"},         // a half rounds up
        {FMUL, "99.99999999", "99.99999999", "9999.999998"},
        {FMUL, "1E-100", "1E-100", "0"},                   // underflow: zero, no error
        {FMUL, "0", "5", "0"},
        {FMUL, "-3", "0", "0"},
        {FMUL, "1E100", "1E100", "error"},
        {FMUL, "9.999999999E127", "1", "9.999999999E+127"},
        {FDIV, "1", "3", "0.3333333333"},
        {FDIV, "2", "3", "0.6666666667"},
        {FDIV, "1", "7", "0.1428571429"},
        {FDIV, "10", "4", "2.5"},
        {FDIV, "-9", "3", "-3"},
        {FDIV, "1", "99.99999999", "0.01"},
        {FDIV, "99.99999999", "1E-10", "9.999999999E+11"},
        {FDIV, "0", "5", "0"},
        {FDIV, "1", "0", "error"},
        {FDIV, "0", "0", "error"},
        {FDIV, "1E-100", "1E100", "0"},
        {FDIV, "1E100", "1E-100", "error"},
    };
    Fixture m;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " op " + c.b);
        EXPECT_EQ(m.op(c.entry, c.a, c.b), c.result);
    }
}

TEST(FloatingPoint, LoadsStoresAndZeroing)
{
    Fixture m;
    // Six different bytes, so a routine that copied too few or changed their order would be
    // noticed.
    const uint8_t n[] = {0x41, 0x12, 0x34, 0x56, 0x78, 0x90};
    std::memcpy(&MEMORY_space[0x4000], n, 6);
    // The load and store routines take the address in X and Y, low byte in X: 0x00 and 0x40 mean
    // 0x4000.
    ASSERT_TRUE(m.call(FLD0R, 0x00, 0x40));
    EXPECT_EQ(hex(m.fr0()), "41 12 34 56 78 90 ");
    ASSERT_TRUE(m.call(FMOVE));
    EXPECT_EQ(0, std::memcmp(&MEMORY_space[FR1], n, 6));
    ASSERT_TRUE(m.call(FST0R, 0x10, 0x40));
    EXPECT_EQ(0, std::memcmp(&MEMORY_space[0x4010], n, 6));
    ASSERT_TRUE(m.call(FLD1R, 0x00, 0x40));
    ASSERT_TRUE(m.call(ZFR0));
    EXPECT_EQ(hex(m.fr0()), "00 00 00 00 00 00 ");
    // ZF1 clears the six page-zero bytes that start at the address in X, here FR1.
    ASSERT_TRUE(m.call(ZF1, FR1));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(MEMORY_space[FR1 + i], 0);
    ASSERT_TRUE(m.call(LDBUFA));
    EXPECT_EQ(MEMORY_space[INBUFF] | MEMORY_space[INBUFF + 1] << 8, LBUFF);
}

TEST(FloatingPoint, NormalizeShiftsOutLeadingZeroBytes)
{
    struct Case { Fp in; const char *out; };
    // Each leading zero byte moves the mantissa up by one and lowers the exponent by one. In C2 00
    // 00 00 05 three shifts take 0x42 to 0x3F, and the sign bit makes it BF. A mantissa of zeros
    // clears the exponent too, and an exponent that would drop below 0 gives zero without a carry.
    const Case cases[] = {
        {{0x41, 0x00, 0x12, 0x34, 0x00, 0x00}, "40 12 34 00 00 00 "},
        {{0xC2, 0x00, 0x00, 0x00, 0x05, 0x00}, "BF 05 00 00 00 00 "},
        {{0x40, 0x99, 0x00, 0x00, 0x00, 0x00}, "40 99 00 00 00 00 "},
        {{0x40, 0x00, 0x00, 0x00, 0x00, 0x00}, "00 00 00 00 00 00 "},
        {{0x00, 0x00, 0x10, 0x00, 0x00, 0x00}, "00 00 00 00 00 00 "},   // below the range
    };
    Fixture m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        m.setFr0(c.in);
        ASSERT_TRUE(m.call(NORMALIZE));
        EXPECT_FALSE(m.carry);
        EXPECT_EQ(hex(m.fr0()), c.out);
    }
}

TEST(FloatingPoint, SkpspcAndIsdigtReadAtCix)
{
    Fixture m;
    // The spaces are at 1 to 3, the 7 at 4 and the x at 5. SKPSPC from 1 therefore stops at 4, and
    // from 5 it must not move.
    std::memcpy(&MEMORY_space[TEXT], "A   7x", 6);
    MEMORY_space[INBUFF] = TEXT & 0xFF;
    MEMORY_space[INBUFF + 1] = TEXT >> 8;
    MEMORY_space[CIX] = 1;
    ASSERT_TRUE(m.call(SKPSPC));
    EXPECT_EQ(MEMORY_space[CIX], 4);
    ASSERT_TRUE(m.call(ISDIGT));
    EXPECT_FALSE(m.carry);
    // ISDIGT returns the digit's value in A, not its character code; carry reports a character
    // that is no digit.
    EXPECT_EQ(CPU_regA, 7);
    MEMORY_space[CIX] = 5;
    ASSERT_TRUE(m.call(SKPSPC));
    EXPECT_EQ(MEMORY_space[CIX], 5);
    ASSERT_TRUE(m.call(ISDIGT));
    EXPECT_TRUE(m.carry);
}

TEST(FloatingPoint, PlyevlEvaluatesHighestCoefficientFirst)
{
    Fixture m;
    // 2x^2 - 3x + 1
    const char *coefficients[] = {"2", "-3", "1"};
    for (int i = 0; i < 3; i++) {
        Fp c = m.afp(coefficients[i]);
        // The coefficients lie one after another, six bytes each, from 0x4000 in the order PLYEVL
        // reads them.
        std::memcpy(&MEMORY_space[0x4000 + 6 * i], c.data(), 6);
    }
    struct Case { const char *x; int count; const char *result; };
    // Horner's scheme: for x = 5 it is (2 * 5 - 3) * 5 + 1 = 36. The count, passed in A, says how
    // many coefficients take part, so x = 7 gives 2 with one and 2 * 7 - 3 = 11 with two.
    const Case cases[] = {{"5", 3, "36"}, {"0.5", 3, "0"}, {"-2", 3, "15"}, {"7", 1, "2"}, {"7", 2, "11"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        m.setFr0(m.afp(c.x));
        ASSERT_TRUE(m.call(PLYEVL, 0x00, 0x40, uint8_t(c.count)));
        EXPECT_FALSE(m.carry);
        EXPECT_EQ(m.fasc(), c.result);
    }
}

// Exact where the result is a power of ten; elsewhere to nine digits, the
// format's precision below 10.
TEST(FloatingPoint, LogarithmsAndPowers)
{
    // A null exact means that only the numeric value is checked, not the text from FASC.
    struct Case { uint16_t entry; const char *x; double expect; const char *exact; };
    const Case cases[] = {
        {LOG10, "1000", 3, "3"},
        {LOG10, "0.01", -2, "-2"},
        {LOG10, "1", 0, "0"},
        {LOG10, "1E-128", -128, "-128"},
        {LOG10, "2", std::log10(2.0), nullptr},
        {LOG10, "31.6227766", 1.5, nullptr},
        {LOG10, "0.999999", std::log10(0.999999), nullptr},
        {LOG10, "9.999999999E127", std::log10(9.999999999e127), nullptr},
        {LOG, "1", 0, "0"},
        {LOG, "2.71828182", std::log(2.71828182), nullptr},
        {LOG, "2", std::log(2.0), nullptr},
        {LOG, "0.001", std::log(0.001), nullptr},
        {LOG, "12345.678", std::log(12345.678), nullptr},
        {EXP10, "2", 100, "100"},
        {EXP10, "-1", 0.1, "0.1"},
        {EXP10, "0", 1, "1"},
        {EXP10, "0.5", std::sqrt(10.0), nullptr},
        {EXP10, "-2.5", std::pow(10.0, -2.5), nullptr},
        {EXP10, "127.5", std::pow(10.0, 127.5), nullptr},
        {EXP10, "-127.9", std::pow(10.0, -127.9), nullptr},
        {EXP10, "0.3010299957", 2, nullptr},
        {EXP, "0", 1, "1"},
        {EXP, "1", std::exp(1.0), nullptr},
        {EXP, "-1", std::exp(-1.0), nullptr},
        {EXP, "10", std::exp(10.0), nullptr},
        {EXP, "-20.5", std::exp(-20.5), nullptr},
        {EXP, "0.001", std::exp(0.001), nullptr},
    };
    Fixture m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        m.setFr0(m.afp(c.x));
        ASSERT_TRUE(m.call(c.entry));
        ASSERT_FALSE(m.carry);
        EXPECT_FALSE(m.decimal);
        double got = toDouble(m.fr0());
        // The tolerance is mostly relative, because results reach beyond 1E127. The fixed 1e-10
        // serves results at or near zero, such as the logarithm of 1, where a relative share would
        // allow nothing.
        EXPECT_NEAR(got, c.expect, std::fabs(c.expect) * 2e-9 + 1e-10) << hex(m.fr0());
        if (c.exact) {
            EXPECT_EQ(m.fasc(), c.exact);
        }
    }
}

TEST(FloatingPoint, LogarithmsAndPowersOutOfRange)
{
    struct Case { uint16_t entry; const char *x, *result; };
    // The limits follow from the format's range. EXP of 300 is about 1E130, above the largest
    // number, and sets carry; EXP of -300 is about 1E-130, below the smallest, and quietly becomes
    // zero.
    const Case cases[] = {
        {LOG, "0", "error"}, {LOG, "-1", "error"}, {LOG10, "0", "error"}, {LOG10, "-0.5", "error"},
        {EXP10, "128", "error"}, {EXP10, "1E10", "error"}, {EXP10, "-129", "0"},
        {EXP10, "-1E50", "0"}, {EXP, "300", "error"}, {EXP, "-300", "0"},
    };
    Fixture m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(m.op(c.entry, c.x), c.result);
    }
}

// The Atari 800 image carries the same package.
TEST(FloatingPoint, Atari800ImageHasThePackage)
{
    Fixture m(true);
    EXPECT_EQ(m.op(FDIV, "2", "3"), "0.6666666667");
    EXPECT_EQ(m.op(LOG10, "1000"), "3");
    // The package begins at 0xD800, which is offset 0x1800 in an image loaded from 0xC000 and
    // offset 0 in one loaded from 0xD800. Its 0x800 bytes must be identical in both.
    EXPECT_EQ(0, std::memcmp(tandivo_os_800, tandivo_os_xl + 0x1800, 0x800));
}

// Provides the asm_fp_basic bytes and their size, which the next test writes out as a ROM file.
TANDIVO_ASM_FIXTURE(fp_basic)

// An Atari 800 with a BASIC image that calls the package as soon as it
// starts, the way BASIC's start-up does.
TEST(FloatingPoint, Atari800StartsABasicThatCallsThePackage)
{
    std::string dir = TempDir();
    std::string rom = WriteFile(dir, "basic.rom", std::vector<uint8_t>(asm_fp_basic, asm_fp_basic + asm_fp_basic_size));
    std::string dump = dir + "/memory";
    std::string out, err;
    ASSERT_EQ(RunHeadless({"-atari", "-emuos", "-basic", "-basic_rom", rom, "--frames", "100", "--dump-file", dump},
                          &out, &err), 0) << err;
    std::vector<uint8_t> memory = ReadFile(dump);
    // The dump must cover the full 64K, so that an index into it is also the address.
    ASSERT_EQ(memory.size(), 0x10000u) << err;
    EXPECT_EQ(memory[0x0620], 0x5A) << "every call returned";
    // A lone 6 in FASC's form: the only character is also the last, so it has bit 7 set.
    EXPECT_EQ(memory[0x0600], '6' | 0x80);
    EXPECT_EQ(memory[0x0610] | memory[0x0611] << 8, 1000);
    std::remove(rom.c_str());
    std::remove(dump.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(dir.c_str());
}
