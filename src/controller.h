// Emulation of the Atari controllers driven by host devices.
#pragma once

int CONTROLLER_ParseOptions(int argc, char **argv);
// PORTA written: the MultiJoy4 interface selects a stick (0-15 high nibble).
void CONTROLLER_SelectMultiJoyStick(int value);
