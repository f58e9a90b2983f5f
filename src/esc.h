// Escape traps: $F2 (or $D2, escape then return) followed by a code byte
// hands control from emulated code to a host routine.
#pragma once
#include <cstdint>

using EscHandler = void (*)();

void ESC_Install(uint16_t address, uint8_t code, EscHandler handler);
void ESC_InstallWithRts(uint16_t address, uint8_t code, EscHandler handler);
void ESC_InstallReturning(uint16_t address, uint8_t code, EscHandler handler);
void ESC_Remove(uint8_t code);
void ESC_RemoveAll();
// Called by the CPU with PC just past the code byte.
void ESC_Dispatch(uint8_t code);
// The handler registered for a code, or null.
EscHandler ESC_Handler(uint8_t code);
