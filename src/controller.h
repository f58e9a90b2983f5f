// Emulation of the Atari controllers driven by host devices.
#pragma once

int CONTROLLER_ParseOptions(int argc, char **argv);
// PORTA written: the MultiJoy4 interface selects a stick (0-15 high nibble).
void CONTROLLER_SelectMultiJoyStick(int value);
// Once per frame before the frame runs: keyboard into POKEY, sticks, triggers, pots.
void CONTROLLER_UpdateFrame();
// Once per scanline from POKEY's line step (mouse quadrature stepping).
void CONTROLLER_UpdateLine();
