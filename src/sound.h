// The front of the two POKEY synthesisers: the settings they read and the
// hooks through which the chips and the sound output reach whichever is
// active.
#pragma once
#include <cstdint>

constexpr int SOUND_BASE_CLOCK = 1789790;
// Flags of the synthesisers' Init.
constexpr int SOUND_FLAG_16BIT = 1;
constexpr int SOUND_FLAG_STEREO = 2;

// "soundQuality": below 2 the standard synthesiser, 2 and above the
// band-limited one (filter quality (value - 2) mod 3; 5 and above also its
// full-range scaling).
extern int SOUND_quality;
extern bool SOUND_digitized;     // "soundDigitized"
extern bool SOUND_bieniasFix;    // "soundBieniasFix"
// GTIA's console speaker state: 1 while CONSOL bit 3 was last written 0.
// Kept up to date by every non-null STDSYNTH_ConsoleSpeaker call.
extern int SOUND_consoleSpeaker;

enum class SoundSynth { None, Standard, BandLimited };

struct SoundHooks {
    void (*writeRegister)(int reg, uint8_t value, int chip);
    void (*serialNoise)(int direction, uint8_t byte);
    void (*consoleSpeaker)(const int *speaker);
    void (*lineStep)();
    void (*fill)(void *buffer, int count);
};

// Each synthesiser's Init installs its operations here.
void SOUND_Install(SoundSynth synth, const SoundHooks &hooks);
SoundSynth SOUND_Active();

// Starts the synthesiser that SOUND_quality chooses at `rate` with `chips`
// POKEYs and SOUND_FLAG_ flags; `reset` clears the band-limited chip records.
void SOUND_Init(int rate, int chips, int flags, bool reset);

// POKEY's sound register hook: register 0-9 (AUDF1 0 ... AUDCTL 8, STIMER 9).
void SOUND_WriteRegister(int reg, uint8_t value, int chip);
// POKEY's serial sound hook: direction 0 for SERIN reads, 1 for SEROUT writes.
void SOUND_SerialNoise(int direction, uint8_t byte);
// GTIA after every CONSOL write, with a pointer to its speaker state.
void SOUND_ConsoleSpeaker(const int *speaker);
// POKEY's per-scanline synthesiser hook (the console speaker's decay).
void SOUND_LineStep();
// The same two operations in the shape of the chips' hooks in host.h
// (Host_SoundRegister, Host_ConsoleSpeaker), so that they can point here;
// SOUND_SerialNoise already fits Host_SoundSerial.
void SOUND_RegisterHook(int chip, int reg, uint8_t value);
void SOUND_SpeakerHook(int on);
// The buffer-fill hook: `count` samples of the width Init chose (8-bit
// unsigned or 16-bit signed); a stereo frame counts two.
void SOUND_Fill(void *buffer, int count);
