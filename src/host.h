// Hooks through which the core asks the front end for things. Each has a
// harmless default, so tests and the headless runner need set none of them.
#pragma once
#include <cstdint>

struct FrameInput;

// Crash and monitor handling: a CIM opcode, an invalid escape, a breakpoint.
// Default: nothing (the machine keeps its EMU_STOPPED mark if it crashed).
extern void (*Host_Stop)();
// The main window should repaint (for example after a ROM error).
extern void (*Host_Repaint)();
// Part of both resets: cheat search cleared, network game ended.
extern void (*Host_FrontEndReset)();
// Display, pacing and input set-up during initialisation.
extern void (*Host_InitFrontEnd)();
// Re-read the eight disk paths from the settings into SIO's drive names.
extern void (*Host_ReadDriveSettings)();
// Write every setting back (after a command line with arguments).
extern void (*Host_WriteSettings)();
// Restart frame pacing at the end of initialisation.
extern void (*Host_ResetPacing)();
// Ask the user for the type of an ambiguous raw cartridge; 0 = cancelled.
extern int (*Host_AskCartType)(int sizeKb);
// A file the start-up was asked to use (named on the command line, or a ROM
// image the machine needs) could not be used; `reason` says why. Default:
// nothing (the log has it).
extern void (*Host_LoadFailed)(const char *path, const char *reason);
// Network play: exchange this frame's input; the value may be replaced by
// the players' combined input before the frame applies it.
extern void (*Host_FrameInput)(FrameInput &input);
// The sound output takes the frame's samples.
extern void (*Host_SoundFrame)();
// Called at the start of every scanline by POKEY's line step (sound output).
extern void (*Host_SoundLine)();
// POKEY sound register written: chip 0 or 1, register 0-8 = AUDF1, AUDC1 ..
// AUDF4, AUDC4, AUDCTL, 9 = STIMER.
extern void (*Host_SoundRegister)(int chip, int reg, uint8_t value);
// A serial byte for the transfer noise: direction 0 read from SERIN, 1 written to SEROUT.
extern void (*Host_SoundSerial)(int direction, uint8_t value);
// GTIA's console speaker bit changed (1 while CONSOL bit 3 is written 0).
extern void (*Host_ConsoleSpeaker)(int on);
// The cassette boot has seen START: press the space bar once.
extern void (*Host_PressBootKey)();
// P: output finished in the file at `path`: print it (the print verb or, by
// choice, the print command); true when it was handed over. Default: false.
extern bool (*Host_PrintFile)(const char *path);
// Starts the print command with "%s" standing for `path` as one argument,
// without a shell; true when it started. Default: false.
extern bool (*Host_RunPrintCommand)(const char *command, const char *path);
