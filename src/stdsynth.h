// The standard POKEY synthesiser: channel dividers counted in POKEY clock
// ticks, sampled at the output rate, with an optional precisely timed level
// stream for volume-only output, the console speaker and serial noise.
#pragma once
#include <cstdint>

class StateIo;

// A period that never runs out.
constexpr uint32_t STDSYNTH_NEVER = 0x7FFFFFFF;
constexpr int STDSYNTH_STREAM_EVENTS = 2000;
// Event times are kept in 1/1280 of an output sample.
constexpr int STDSYNTH_STREAM_UNIT = 1280;

// flags: SOUND_FLAG_16BIT, SOUND_FLAG_STEREO.
void STDSYNTH_Init(int clock, int rate, int chips, int flags);
// Back to the silence Init leaves, keeping the output format.
void STDSYNTH_ColdReset();
// As never started, while the other synthesiser plays.
void STDSYNTH_Stop();
// The running state (dividers, outputs, the level stream); loaded only into
// a synthesiser started with the same output format.
void STDSYNTH_StateExtension(StateIo &io);
void STDSYNTH_WriteRegister(int reg, uint8_t value, int chip, int gain);
// 8-bit unsigned samples centred on 128; a stereo frame counts two.
void STDSYNTH_Fill(uint8_t *buffer, int count);
// 16-bit signed samples; count in samples.
void STDSYNTH_Fill16(int16_t *buffer, int count);
void STDSYNTH_SerialNoise(int direction, uint8_t byte);
// Non-null after a CONSOL write (pointing at GTIA's speaker state, 1 while
// CONSOL bit 3 was last written 0), null once per scanline for the decay.
void STDSYNTH_ConsoleSpeaker(const int *speaker);

// The polynomial sequences it plays (4, 5, 9 or 17 bits): the counter's
// output bit at `position` (taken modulo the sequence length).
int STDSYNTH_PolyBit(int bits, uint32_t position);
