// Interim PIA: ports idle, PORTB reset drives the memory map to its power-on state.
#include "pia.h"

#include "atari.h"
#include "memory.h"

uint8_t PIA_pactl = 0x3F, PIA_pbctl = 0x3F;
uint8_t PIA_porta = 0xFF, PIA_portb = 0xFF;
uint8_t PIA_portaInputMask = 0xFF, PIA_portbInputMask = 0xFF;
uint8_t PIA_portaInput = 0xFF, PIA_portbInput = 0xFF;

void PIA_Init()
{
    PIA_pactl = PIA_pbctl = 0x3F;
    PIA_porta = PIA_portb = 0xFF;
    PIA_portaInputMask = PIA_portbInputMask = 0xFF;
    PIA_portaInput = PIA_portbInput = 0xFF;
}

void PIA_Reset()
{
    PIA_porta = 0xFF;
    if (Morvante_machineType == MT_XLXE)
        MEMORY_HandlePortB(0xFF, PIA_portb | PIA_portbInputMask);
    PIA_portb = 0xFF;
}

uint8_t PIA_ReadRegister(uint16_t) { return 0xFF; }
void PIA_WriteRegister(uint16_t, uint8_t) {}
void PIA_SaveState(StateIo &) {}
void PIA_LoadState(StateIo &) {}
