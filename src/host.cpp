#include "host.h"

#include "pokey.h"

namespace {
void nothing() {}
int noCartType(int) { return 0; }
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
void (*Host_FrameInput)() = nothing;
void (*Host_SoundFrame)() = nothing;
void (*Host_SoundLine)() = nothing;
void (*Host_SoundRegister)(int, int, uint8_t) = [](int, int, uint8_t) {};
void (*Host_SoundSerial)(int, uint8_t) = [](int, uint8_t) {};
void (*Host_ConsoleSpeaker)(int) = [](int) {};
void (*Host_PressBootKey)() = queueSpaceKey;
