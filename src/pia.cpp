// The 6520 PIA. The CA/CB interrupt inputs are not wired to anything, so it
// raises no interrupts.
#include "pia.h"

#include "atari.h"
#include "controller.h"
#include "memory.h"
#include "sio.h"
#include "state.h"

uint8_t PIA_pactl = 0x3F, PIA_pbctl = 0x3F;
uint8_t PIA_porta = 0xFF, PIA_portb = 0xFF;
uint8_t PIA_portaInputMask = 0xFF, PIA_portbInputMask = 0xFF;
uint8_t PIA_portaInput = 0xFF, PIA_portbInput = 0xFF;

namespace {

// Control registers read back without the interrupt flags (bits 7-6).
constexpr uint8_t CTL_READ_MASK = 0x3F;
// These markers are written to saved states, so renumbering them would change the meaning of
// existing files. 0 stands for neither scheme.
constexpr int RAMBO_MARKER = 1;
constexpr int COMPY_SHOP_MARKER = 2;
constexpr std::size_t BANK_SIZE = 16384;

bool isXl() { return Morvante_machineType == MT_XLXE; }

void writePortA(uint8_t value)
{
    // The control register decides which register the write reaches. A direction byte is stored
    // inverted: 0xF0 makes the mask 0x0F, the low four pins being inputs.
    if (PIA_pactl & PIA_CTL_DATA)
        PIA_porta = value;
    else
        PIA_portaInputMask = static_cast<uint8_t>(~value);
    // The selection uses the pin levels of the high nibble, where an input pin counts as 1, so it
    // must follow either kind of write.
    CONTROLLER_SelectMultiJoyStick((PIA_porta | PIA_portaInputMask) >> 4);
}

void writePortB(uint8_t value)
{
    if (PIA_pbctl & PIA_CTL_DATA) {
        // The memory code receives the new and the old pin levels, so PIA_portb may change only
        // after the call.
        if (isXl())
            MEMORY_HandlePortB(value | PIA_portbInputMask, PIA_portb | PIA_portbInputMask);
        PIA_portb = value;
    } else {
        // A pin turned into an input reads as 1, so the memory map sees that.
        if (isXl())
            MEMORY_HandlePortB(static_cast<uint8_t>(~value | PIA_portb), PIA_portbInputMask | PIA_portb);
        PIA_portbInputMask = static_cast<uint8_t>(~value);
    }
}

void writePactl(uint8_t value)
{
    // The exclusive-or picks out a change of the line bit, so rewriting the same level does not
    // call the motor again. The line is active low: going from 0x3C to 0x34 clears bit 3 and
    // switches the motor on.
    if ((PIA_pactl ^ value) & PIA_CTL_LINE)
        SIO_CassetteMotor(!(value & PIA_CTL_LINE));
    PIA_pactl = value;
}

void writePbctl(uint8_t value)
{
    // As for the motor: acts on a change of bit 3, and 0 means the command line is asserted.
    if ((PIA_pbctl ^ value) & PIA_CTL_LINE)
        SIO_CommandLine(!(value & PIA_CTL_LINE));
    PIA_pbctl = value;
}

int schemeMarker()
{
    if (!isXl())
        return 0;
    switch (Morvante_RamScheme()) {
    case RamScheme::Rambo: return RAMBO_MARKER;
    case RamScheme::CompyShop: return COMPY_SHOP_MARKER;
    default: return 0;
    }
}

} // namespace

void PIA_Init()
{
    PIA_pactl = PIA_pbctl = 0x3F;
    PIA_porta = PIA_portb = 0xFF;
    PIA_portaInputMask = PIA_portbInputMask = 0xFF;
    PIA_portaInput = PIA_portbInput = 0xFF;
}

// Sets the output latches to 1 but leaves the direction masks and control registers alone. The
// memory map is told first, while PIA_portb still holds the old level.
void PIA_Reset()
{
    PIA_porta = 0xFF;
    if (isXl())
        MEMORY_HandlePortB(0xFF, PIA_portb | PIA_portbInputMask);
    PIA_portb = 0xFF;
}

void PIA_ColdReset()
{
    // Must come before PIA_Init, which overwrites the registers that give the old pin levels.
    if (isXl())
        MEMORY_HandlePortB(0xFF, PIA_portb | PIA_portbInputMask);
    PIA_Init();
}

uint8_t PIA_ReadRegister(uint16_t address)
{
    switch (address & 0x03) {
    case PIA_OFFSET_PORTA:
        if (!(PIA_pactl & PIA_CTL_DATA))
            return static_cast<uint8_t>(~PIA_portaInputMask);
        // An input pin shows what the controller drives. An output pin shows its latch, but a
        // controller can still pull it to 0.
        return (PIA_porta | PIA_portaInputMask) & PIA_portaInput;
    case PIA_OFFSET_PORTB:
        if (!(PIA_pbctl & PIA_CTL_DATA))
            return static_cast<uint8_t>(~PIA_portbInputMask);
        // The XL/XE has no sticks on port B: input pins read as 1.
        if (isXl())
            return PIA_portb | PIA_portbInputMask;
        return (PIA_portb | PIA_portbInputMask) & PIA_portbInput;
    case PIA_OFFSET_PACTL:
        return PIA_pactl & CTL_READ_MASK;
    default:
        return PIA_pbctl & CTL_READ_MASK;
    }
}

void PIA_WriteRegister(uint16_t address, uint8_t value)
{
    switch (address & 0x03) {
    case PIA_OFFSET_PORTA: writePortA(value); break;
    case PIA_OFFSET_PORTB: writePortB(value); break;
    case PIA_OFFSET_PACTL: writePactl(value); break;
    default: writePbctl(value); break;
    }
}

namespace {

// Saving and loading share this one list, so its order and field widths are the file format;
// changing either makes older states unreadable.
void syncState(StateIo &io, int &marker)
{
    io.byte(PIA_pactl);
    io.byte(PIA_pbctl);
    io.byte(PIA_porta);
    io.byte(PIA_portb);
    io.integer(MEMORY_xeBank);
    io.integerAs(MEMORY_selfTestMapped);
    io.integer(marker);
    io.integerAs(MEMORY_cartA000Mapped);
    io.byte(PIA_portaInputMask);
    io.byte(PIA_portbInputMask);
}

} // namespace

void PIA_SaveState(StateIo &io)
{
    int marker = schemeMarker();
    syncState(io, marker);
}

void PIA_LoadState(StateIo &io)
{
    // On a load the marker is filled in by syncState; on a save the same argument carries the
    // scheme out.
    int marker = 0;
    syncState(io, marker);
    if (io.failed())
        return;
    // The machine section cannot tell the two 320 KB schemes apart.
    if (marker == RAMBO_MARKER && isXl() && Morvante_ramSize == RAM_COMPY_SHOP_KB)
        Morvante_ramSize = RAM_RAMBO_KB;
    // The bank number is later an index, so it must fit the memory present. With 65536 bytes there
    // are 4 banks and 0-3 are accepted; without extended memory just bank 0 is.
    const std::size_t banks = MEMORY_extRam ? MEMORY_extRamSize / BANK_SIZE : 0;
    if (MEMORY_xeBank < 0 || static_cast<std::size_t>(MEMORY_xeBank) >= (banks ? banks : 1))
        MEMORY_xeBank = 0;
}

// The pins as the controllers drive them.
void PIA_StateExtension(StateIo &io)
{
    // syncState does not carry these two, so without this extension a load keeps the current
    // controller levels.
    io.byte(PIA_portaInput);
    io.byte(PIA_portbInput);
}
