/*
 * Gives each hook a starting target, so the core can call through the pointers without a null
 * test. Hooks that need a window, a user or a printer begin as stubs that do nothing or answer 0
 * or false. The scanline, register, serial and speaker hooks begin at the sound module, and the
 * boot key sets POKEY's flag directly. A front end takes over by assigning a pointer.
 */
#include "host.h"

#include "pokey.h"
#include "sound.h"

namespace {
void nothing() {}
int noCartType(int) { return 0; }
void noReport(const char *, const char *) {}
bool noPrint(const char *) { return false; }
bool noPrintCommand(const char *, const char *) { return false; }
// The cassette boot's space bar goes straight to POKEY's keyboard.
void queueSpaceKey() { POKEY_spaceKeyQueued = true; }
}

void (*Host_Stop)() = nothing;
void (*Host_Repaint)() = nothing;
void (*Host_FrontEndReset)() = nothing;
void (*Host_InitFrontEnd)() = nothing;
void (*Host_ReadDriveSettings)() = nothing;
void (*Host_WriteSettings)() = nothing;
void (*Host_ResetPacing)() = nothing;
int (*Host_AskCartType)(int) = noCartType;
void (*Host_LoadFailed)(const char *, const char *) = noReport;
void (*Host_FrameInput)(FrameInput &) = [](FrameInput &) {};
void (*Host_SoundFrame)() = nothing;
void (*Host_SoundLine)() = SOUND_LineStep;
void (*Host_SoundRegister)(int, int, uint8_t) = SOUND_RegisterHook;
void (*Host_SoundSerial)(int, uint8_t) = SOUND_SerialNoise;
void (*Host_ConsoleSpeaker)(int) = SOUND_SpeakerHook;
void (*Host_PressBootKey)() = queueSpaceKey;
bool (*Host_PrintFile)(const char *) = noPrint;
bool (*Host_RunPrintCommand)(const char *, const char *) = noPrintCommand;
