// The PIA: direction registers, joystick ports, PORTB memory control seen
// from a 6502 program, the SIO command line and the state section.
#include <gtest/gtest.h>

#include <cstring>

#include "atari.h"
#include "memory.h"
#include "pia.h"
#include "pokey.h"
#include "sio.h"
#include "state.h"
#include "testsupport.h"

// Drives the PIA through its registers and checks port reads, memory banking, the SIO command line
// and saved state. The fixture builds a fresh XL/XE machine before each test, and a test may call
// machine() again to switch model or RAM size. Each port shares one address between its direction
// register and its data, chosen by bit 2 of the control register, so writes come in pairs: control
// first, then port. The emulator state is global, which is why the tests set up what they depend
// on.
TANDIVO_ASM_FIXTURE(pia_portb)

namespace {

class PiaTest : public ::testing::Test {
protected:
    void SetUp() override { machine(MT_XLXE, 64); }

    // Model and RAM size are stored before PIA_Init and MEMORY_SetupForMachine run, since the
    // setup is for the machine they describe. The OS image is filled with 0xA5 so that ROM can be
    // recognised when read back.
    void machine(MachineType type, int ramKb)
    {
        Morvante_machineType = type;
        Morvante_ramSize = ramKb;
        Morvante_sioPatch = false;
        Morvante_hPatch = Morvante_pPatch = Morvante_rPatch = false;
        std::memset(Morvante_osImage, 0xA5, sizeof Morvante_osImage);
        PIA_Init();
        MEMORY_SetupForMachine();
    }
    static uint8_t read(int reg) { return PIA_ReadRegister(static_cast<uint16_t>(0xD300 + reg)); }
    static void write(int reg, uint8_t v) { PIA_WriteRegister(static_cast<uint16_t>(0xD300 + reg), v); }
};

struct PortACase {
    const char *name;
    uint8_t direction;   // written with PACTL bit 2 clear (1 = output)
    uint8_t output;      // written with PACTL bit 2 set
    uint8_t input;       // what the sticks drive
    // Equals input & (output | ~direction): an input pin follows the stick, while an output pin
    // needs both latch and stick high to read 1. For direction 0xF0, output 0x50 and input 0xFF,
    // that is 0xFF & (0x50 | 0x0F) = 0x5F.
    uint8_t expected;
};

const PortACase PORTA_CASES[] = {
    {"all inputs, stick 1 up", 0x00, 0x00, 0xFE, 0xFE},
    {"all inputs, stick 2 right and left", 0x00, 0x00, 0x3F, 0x3F},
    {"outputs read their latch", 0xF0, 0x50, 0xFF, 0x5F},
    {"an output 1 is still pulled low by the stick", 0xFF, 0xFF, 0xEF, 0xEF},
    {"inputs read 1 whatever the latch holds", 0x0F, 0x00, 0xFF, 0xF0},
};

TEST_F(PiaTest, PortAReadsLatchInputAndDirection)
{
    for (const auto &c : PORTA_CASES) {
        SCOPED_TRACE(c.name);
        // 0x38 has bit 2 clear, so the next PORTA access reaches the direction register; 0x3C
        // below sets the bit and selects the port.
        write(PIA_OFFSET_PACTL, 0x38);
        write(PIA_OFFSET_PORTA, c.direction);
        EXPECT_EQ(read(PIA_OFFSET_PORTA), c.direction) << "direction register";
        write(PIA_OFFSET_PACTL, 0x3C);
        write(PIA_OFFSET_PORTA, c.output);
        PIA_portaInput = c.input;
        EXPECT_EQ(read(PIA_OFFSET_PORTA), c.expected);
    }
}

TEST_F(PiaTest, PortBDirectionRegisterThenPort)
{
    write(PIA_OFFSET_PBCTL, 0x38);
    write(PIA_OFFSET_PORTB, 0xFF);
    // The mask is the complement of the direction register: a 1 marks an input pin.
    EXPECT_EQ(PIA_portbInputMask, 0x00) << "every pin an output";
    EXPECT_EQ(read(PIA_OFFSET_PORTB), 0xFF) << "the direction register as written";
    write(PIA_OFFSET_PBCTL, 0x3C);
    write(PIA_OFFSET_PORTB, 0xFD);
    EXPECT_EQ(read(PIA_OFFSET_PORTB), 0xFD);
}

TEST_F(PiaTest, ControlRegistersReadWithoutInterruptFlags)
{
    write(PIA_OFFSET_PACTL, 0xFC);
    write(PIA_OFFSET_PBCTL, 0xC4);
    // Bits 6 and 7 are the interrupt flags and read as 0 here: 0xFC & 0x3F = 0x3C.
    EXPECT_EQ(read(PIA_OFFSET_PACTL), 0x3C);
    EXPECT_EQ(read(PIA_OFFSET_PBCTL), 0x04);
}

TEST_F(PiaTest, XlPortBIgnoresSticksAndAtari800ReadsThem)
{
    PIA_portbInput = 0xFE;   // joystick 3 up
    EXPECT_EQ(read(PIA_OFFSET_PORTB), 0xFF) << "no sticks on the XL's port B";

    machine(MT_OSB, 48);
    PIA_portbInput = 0xFE;
    EXPECT_EQ(read(PIA_OFFSET_PORTB), 0xFE);
    PIA_portbInput = 0x7F;   // joystick 4 right
    EXPECT_EQ(read(PIA_OFFSET_PORTB), 0x7F);
}

TEST_F(PiaTest, PortBSwitchesMemorySeenFromTheCpu)
{
    testsupport::LoadProgram(asm_pia_portb, asm_pia_portb_size, 0x2000);
    // The run must reach 0x2003 within the limit, otherwise the result bytes at 0x0600 would mean
    // nothing.
    ASSERT_TRUE(testsupport::RunUntilPc(0x2003, 100000));
    // 0xA5 is the OS image fill byte set by machine().
    const uint8_t expected[] = {0xFF, 0xFF, 0x77, 0xA5, 0x77, 0xA5, 0xFF};
    for (std::size_t i = 0; i < sizeof expected; i++)
        EXPECT_EQ(MEMORY_space[0x0600 + i], expected[i]) << "result +" << i;
}

TEST_F(PiaTest, ResetTurnsTheOsBackOn)
{
    write(PIA_OFFSET_PBCTL, 0x38);
    write(PIA_OFFSET_PORTB, 0xFF);
    write(PIA_OFFSET_PBCTL, 0x3C);
    write(PIA_OFFSET_PORTB, 0xFE);
    // Clearing bit 0 of port B must first have replaced the OS with RAM; without this check, the
    // ROM test after the reset would prove nothing.
    ASSERT_EQ(MEMORY_attr[0xC000], MEMORY_RAM);
    PIA_Reset();
    EXPECT_EQ(PIA_portb, 0xFF);
    EXPECT_EQ(MEMORY_attr[0xC000], MEMORY_ROM);
    EXPECT_EQ(MEMORY_space[0xC000], 0xA5);
}

TEST_F(PiaTest, PbctlLineIsTheSioCommandLine)
{
    // A drive answers a command frame sent while PBCTL bit 3 is low.
    SIO_ResetDrives();
    SIO_status[0] = SIO_NO_DISK;   // switched on, so that it answers
    POKEY_Init(0, nullptr);
    POKEY_WriteRegister(0xD208, 0x28);
    POKEY_WriteRegister(0xD204, 0x28);
    POKEY_WriteRegister(0xD206, 0x00);
    POKEY_WriteRegister(0xD20F, 0x23);
    auto sendFrame = [] {
        // Zeroed before each frame, so a positive value afterwards can only come from the bytes
        // just sent.
        POKEY_serialInDelay = 0;
        // The last byte is the checksum of the first four: 0x31 + 0x53 = 0x84.
        for (uint8_t b : {0x31, 0x53, 0x00, 0x00, 0x84})
            POKEY_WriteRegister(0xD20D, b);
        return POKEY_serialInDelay;
    };
    // 0x34 has bit 3 clear, which asserts the command line; 0x3C sets it again.
    write(PIA_OFFSET_PBCTL, 0x34);
    EXPECT_GT(sendFrame(), 0) << "command line asserted";
    write(PIA_OFFSET_PBCTL, 0x3C);
    EXPECT_EQ(sendFrame(), 0) << "released: bytes are not a command";
}

TEST_F(PiaTest, StateRoundTripAndSchemeMarker)
{
    // Sizes 320 and 321 both mean 320 KB, with 320 for the Rambo banking scheme and 321 for Compy
    // Shop.
    machine(MT_XLXE, 320);
    write(PIA_OFFSET_PACTL, 0x34);
    write(PIA_OFFSET_PBCTL, 0x38);
    write(PIA_OFFSET_PORTB, 0xFF);   // every pin of port B an output
    write(PIA_OFFSET_PBCTL, 0x3C);
    write(PIA_OFFSET_PORTA, 0x5A);
    write(PIA_OFFSET_PORTB, 0xE3);   // OS on, bank bits set
    // Kept for comparison after loading, so the test does not depend on how the scheme numbers its
    // banks.
    const int bank = MEMORY_xeBank;
    write(PIA_OFFSET_PACTL, 0x30);
    // Bit 2 of PACTL is clear here, so 0x0F sets directions and leaves the 0x5A latch alone. The
    // input mask becomes its complement, 0xF0.
    write(PIA_OFFSET_PORTA, 0x0F);   // directions of port A
    write(PIA_OFFSET_PACTL, 0x34);

    StateIo out(StateIo::Dir::Save);
    PIA_SaveState(out);
    // 4 bytes, 4 ints, 2 bytes.
    ASSERT_EQ(out.data().size(), 4u + 4 * 4 + 2);
    // The marker is the third int, at offset 12, after the four register bytes and two ints.
    EXPECT_EQ(out.data()[4 + 8], 1) << "Rambo marker";

    // The machine section loads every 320 KB state as Compy Shop.
    Morvante_ramSize = 321;
    PIA_Init();
    StateIo in(StateIo::Dir::Load, out.data());
    PIA_LoadState(in);
    ASSERT_FALSE(in.failed());
    // The Rambo marker must turn the 321 set above back into 320.
    EXPECT_EQ(Morvante_ramSize, 320);
    EXPECT_EQ(PIA_pactl, 0x34);
    EXPECT_EQ(PIA_pbctl, 0x3C);
    EXPECT_EQ(PIA_porta, 0x5A);
    EXPECT_EQ(PIA_portb, 0xE3);
    EXPECT_EQ(PIA_portaInputMask, 0xF0);
    EXPECT_EQ(PIA_portbInputMask, 0x00);
    EXPECT_EQ(MEMORY_xeBank, bank);

    // A Compy Shop state stays Compy Shop.
    machine(MT_XLXE, 321);
    StateIo compyOut(StateIo::Dir::Save);
    PIA_SaveState(compyOut);
    EXPECT_EQ(compyOut.data()[4 + 8], 2);
    StateIo compyIn(StateIo::Dir::Load, compyOut.data());
    PIA_LoadState(compyIn);
    EXPECT_EQ(Morvante_ramSize, 321);
}

TEST_F(PiaTest, DamagedStateKeepsTheBankInRange)
{
    machine(MT_XLXE, 128);
    StateIo out(StateIo::Dir::Save);
    PIA_SaveState(out);
    std::vector<uint8_t> data = out.data();
    // The bank is the first int after the four register bytes, stored low byte first. An
    // out-of-range bank falls back to 0 instead of the highest valid one.
    data[4] = 0x40;   // bank 64 of a 128 KB machine
    StateIo in(StateIo::Dir::Load, data);
    PIA_LoadState(in);
    EXPECT_EQ(MEMORY_xeBank, 0);

    // Six bytes end halfway through the bank int, so the load must report failure.
    std::vector<uint8_t> cut(data.begin(), data.begin() + 6);
    StateIo shortIn(StateIo::Dir::Load, cut);
    PIA_LoadState(shortIn);
    EXPECT_TRUE(shortIn.failed());
}

} // namespace
