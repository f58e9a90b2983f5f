// The 6520 PIA: joystick ports and, on the XL/XE, the memory control port.
#pragma once
#include <cstdint>

class StateIo;

// Register numbers (address AND 3).
enum : int { PIA_OFFSET_PORTA = 0, PIA_OFFSET_PORTB = 1, PIA_OFFSET_PACTL = 2, PIA_OFFSET_PBCTL = 3 };

// PACTL/PBCTL: bit 2 routes the port address to the data register (1) or the
// data-direction register (0); bit 3 drives the peripheral control line.
constexpr uint8_t PIA_CTL_DATA = 0x04;
constexpr uint8_t PIA_CTL_LINE = 0x08;

extern uint8_t PIA_pactl, PIA_pbctl;
extern uint8_t PIA_porta, PIA_portb;
// The complement of the direction registers: a 1 bit is an input.
extern uint8_t PIA_portaInputMask, PIA_portbInputMask;
// Driven onto the pins by the controllers: low nibble joystick 1 (3), high
// nibble joystick 2 (4); bits up, down, left, right, 0 = pushed.
extern uint8_t PIA_portaInput, PIA_portbInput;

void PIA_Init();
void PIA_Reset();
// Power-on: every register as PIA_Init leaves it, the memory map following PORTB.
void PIA_ColdReset();
uint8_t PIA_ReadRegister(uint16_t address);
void PIA_WriteRegister(uint16_t address, uint8_t value);
void PIA_SaveState(StateIo &io);
void PIA_LoadState(StateIo &io);
void PIA_StateExtension(StateIo &io);
