// The 6520 PIA: joystick ports and, on the XL/XE, the memory control port.
#pragma once
#include <cstdint>

class StateIo;

extern uint8_t PIA_pactl, PIA_pbctl;
extern uint8_t PIA_porta, PIA_portb;
extern uint8_t PIA_portaInputMask, PIA_portbInputMask;
extern uint8_t PIA_portaInput, PIA_portbInput;

void PIA_Init();
void PIA_Reset();
uint8_t PIA_ReadRegister(uint16_t address);
void PIA_WriteRegister(uint16_t address, uint8_t value);
void PIA_SaveState(StateIo &io);
void PIA_LoadState(StateIo &io);
