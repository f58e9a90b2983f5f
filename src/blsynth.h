// Band-limited POKEY sound: each chip runs as an event machine in POKEY
// cycles, and every output sample is a long low-pass FIR filter applied
// exactly to the recorded level changes through the filter's step response.
#pragma once
#include <cstdint>

class StateIo;

constexpr int BLSYNTH_CLOCK = 1789790;
// Room of the step-response table and of each chip's change ring.
constexpr int BLSYNTH_MAX_LENGTH = 2048;

struct BLSYNTH_Channel {
    uint16_t audf;
    uint8_t poly4;        // AUDC bit 6
    uint8_t pure;         // AUDC bit 5
    uint8_t noGating;     // AUDC bit 7: no 5-bit gating
    uint8_t volumeOnly;   // AUDC bit 4
    uint8_t volume;       // AUDC bits 0-3
    uint32_t countdown;
    uint32_t reload;
    uint32_t joinReload;  // channels 1 and 3: set by the partner's tick
    uint8_t flipFlop;
    uint8_t memory;       // 5-bit output at this channel's previous tick
    uint8_t highPassLatch;
    uint8_t held;
    uint8_t contribution;
};

struct BLSYNTH_Chip {
    uint8_t pos4, pos5;
    uint32_t pos17, pos9;
    uint8_t baseLevel;
    // Level changes with the chip cycle at which each was recorded; a
    // change's age is `cycle` minus its time.
    uint32_t ringTime[BLSYNTH_MAX_LENGTH];
    uint8_t ringLevel[BLSYNTH_MAX_LENGTH];
    uint32_t readIndex, writeIndex;
    uint32_t cycle;
    uint8_t divisor;      // 28, or 114 when AUDCTL bit 0 is set
    uint8_t poly9;
    uint8_t fast1, fast3;
    uint8_t join12, join34;
    uint8_t highPass1, highPass2;
    uint8_t lastLevel;
    uint8_t pending;
    BLSYNTH_Channel channel[4];
};

// The row and length of the filter design table that a quality and a
// normalised output rate choose.
struct BLSYNTH_FilterChoice {
    int row;
    int length;              // 600, 800, 1000 or 1200
    double stopWeight;
    double transition;
};

BLSYNTH_FilterChoice BLSYNTH_ChooseFilter(int quality, double fs);
// Designs the step response for `quality` at fs = rate / synthesis clock;
// returns its length L (0 on failure) and stores the cut-off in `cutoff`.
int BLSYNTH_DesignFilter(int quality, double fs, double *cutoff);

// `clock` is not used: the machine's clock is built in. A non-zero `reset`
// resets both chip records.
void BLSYNTH_Init(int clock, int rate, int chips, int flags, int quality, int reset);
void BLSYNTH_WriteRegister(int reg, uint8_t value, int chip);
// Both chip records back to their reset state, keeping the filter.
void BLSYNTH_ColdReset();
// As never started, while the other synthesiser plays.
void BLSYNTH_Stop();
// The chip records and the dither; loaded only into a synthesiser with the
// same rate and filter.
void BLSYNTH_StateExtension(StateIo &io);
void BLSYNTH_Run(int chip, int cycles);
double BLSYNTH_Readout(int chip);
// Counts are in samples; a stereo frame counts two.
void BLSYNTH_Fill(uint8_t *buffer, int count);
void BLSYNTH_Fill16(int16_t *buffer, int count);

// For inspection: a chip record, the step response and its length, cycles
// per sample and the synthesis clock, the polynomial tables (4, 5, 9 or 17
// bits; bit 0 of each entry is the counter's output).
const BLSYNTH_Chip &BLSYNTH_GetChip(int chip);
const double *BLSYNTH_StepResponse();
int BLSYNTH_FilterLength();
int BLSYNTH_CyclesPerSample();
uint32_t BLSYNTH_SynthesisClock();
uint32_t BLSYNTH_CutoffHz();
const uint8_t *BLSYNTH_PolyTable(int bits);
