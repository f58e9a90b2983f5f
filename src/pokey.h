// POKEY: timers, interrupts, keyboard, pots, serial port and RANDOM.
// Sound synthesis is not done here; sound register writes go out through a hook.
#pragma once
#include <cstdint>

class StateIo;

// Bits of the sound control registers.
// AUDC1-AUDC4
constexpr uint8_t AUDC_NO_POLY5 = 0x80;
constexpr uint8_t AUDC_POLY4 = 0x40;
constexpr uint8_t AUDC_PURE = 0x20;
constexpr uint8_t AUDC_VOLUME_ONLY = 0x10;
// AUDCTL
constexpr uint8_t AUDCTL_POLY9 = 0x80;
constexpr uint8_t AUDCTL_CH1_FAST = 0x40;
constexpr uint8_t AUDCTL_CH3_FAST = 0x20;
constexpr uint8_t AUDCTL_JOIN12 = 0x10;
constexpr uint8_t AUDCTL_JOIN34 = 0x08;
constexpr uint8_t AUDCTL_HIPASS13 = 0x04;
constexpr uint8_t AUDCTL_HIPASS24 = 0x02;
constexpr uint8_t AUDCTL_CLOCK15 = 0x01;

// Register numbers as the chip decodes them (address AND $0F).
enum : int {
    POKEY_OFFSET_AUDF1 = 0x00, POKEY_OFFSET_AUDC1 = 0x01, POKEY_OFFSET_AUDF2 = 0x02, POKEY_OFFSET_AUDC2 = 0x03,
    POKEY_OFFSET_AUDF3 = 0x04, POKEY_OFFSET_AUDC3 = 0x05, POKEY_OFFSET_AUDF4 = 0x06, POKEY_OFFSET_AUDC4 = 0x07,
    POKEY_OFFSET_AUDCTL = 0x08, POKEY_OFFSET_STIMER = 0x09, POKEY_OFFSET_SKREST = 0x0A, POKEY_OFFSET_POTGO = 0x0B,
    POKEY_OFFSET_SEROUT = 0x0D, POKEY_OFFSET_IRQEN = 0x0E, POKEY_OFFSET_SKCTL = 0x0F,
    // Read side.
    POKEY_OFFSET_POT0 = 0x00, POKEY_OFFSET_ALLPOT = 0x08, POKEY_OFFSET_KBCODE = 0x09, POKEY_OFFSET_RANDOM = 0x0A,
    POKEY_OFFSET_SERIN = 0x0D, POKEY_OFFSET_IRQST = 0x0E, POKEY_OFFSET_SKSTAT = 0x0F,
};

// IRQEN / IRQST bits (IRQST: 0 = pending).
enum : uint8_t {
    POKEY_IRQ_BREAK = 0x80, POKEY_IRQ_KEY = 0x40, POKEY_IRQ_SERIN = 0x20, POKEY_IRQ_SEROUT_NEEDED = 0x10,
    POKEY_IRQ_SEROUT_DONE = 0x08, POKEY_IRQ_TIMER4 = 0x04, POKEY_IRQ_TIMER2 = 0x02, POKEY_IRQ_TIMER1 = 0x01,
};

constexpr int POKEY_CHANNELS = 4;
constexpr int POKEY_POT_LINES = 8;
constexpr int POKEY_POT_MAX = 228;          // scan counter saturation; also "no paddle"
constexpr int POKEY_MIN_PERIOD = 114;       // a timer resolves to one scanline at best
constexpr int POKEY_POLY9_SIZE = 511;
constexpr int POKEY_POLY17_SIZE = 16385;
constexpr int POKEY_POLY17_PERIOD = 131071;
constexpr int POKEY_SPACE_KEY = 0x21;

// Register latches of the first chip; AUDF/AUDC/AUDCTL of the second (stereo)
// chip follow at index 4-7 and 1.
extern uint8_t POKEY_AUDF[2 * POKEY_CHANNELS];
extern uint8_t POKEY_AUDC[2 * POKEY_CHANNELS];
extern uint8_t POKEY_AUDCTL[2];
extern uint8_t POKEY_KBCODE;
extern uint8_t POKEY_IRQEN;
extern uint8_t POKEY_IRQST;
extern uint8_t POKEY_SKCTL;
extern uint8_t POKEY_SKSTAT;   // bit 4 is computed on read
extern uint8_t POKEY_SERIN;

// "soundEnableStereo": a second chip at $D210-$D21F.
extern bool POKEY_enableStereo;

// Counters in CPU cycles. Slot 2 (channel 3) has no timer and is never computed.
extern int POKEY_basePeriod[2];
extern int POKEY_timerPeriod[POKEY_CHANNELS];
extern int POKEY_timerCounter[POKEY_CHANNELS];
// Scanline delays; SIO and the cassette set the serial-input one when they
// schedule a byte. 0 = idle.
extern int POKEY_serialInDelay;
extern int POKEY_serialOutNeededDelay;
extern int POKEY_serialOutFinishedDelay;
extern int POKEY_potScanCounter;
extern int POKEY_randomCounter;

// Deposited by the input layer once per frame, before POKEY_KeyboardStep.
extern int POKEY_keyCode;              // 0-255, -1 no key, -5 BREAK
extern bool POKEY_keyShift;            // SHIFT held (the top button on the 5200)
extern uint8_t POKEY_potInput[POKEY_POT_LINES];
// Set by the boot-tape sequence: the next keyboard step delivers SPACE.
extern bool POKEY_spaceKeyQueued;

// A value of 0 or more seeds the random counter instead of the calendar
// time, so that runs can be repeated.
extern long long POKEY_randomSeed;

extern uint8_t POKEY_poly9[POKEY_POLY9_SIZE];
extern uint8_t POKEY_poly17[POKEY_POLY17_SIZE];

// Serial timing in scanlines, also set by the disk drives when they schedule
// a reply: until the next byte arrives in SERIN, and until the
// serial-output-needed interrupt (0 = idle).
extern int POKEY_serialInDelay;
extern int POKEY_serialOutNeededDelay;
// AUDF3, which sets the disk drives' reply byte spacing.
uint8_t POKEY_GetAudf3();

int POKEY_Init(int argc, char **argv);
// Power-on: every register and counter as POKEY_Init leaves them.
void POKEY_ColdReset();
void POKEY_AdvanceLine();
void POKEY_AdvanceFrame();
// Once per frame, before the frame runs: the key code and SHIFT state.
void POKEY_KeyboardStep();
uint8_t POKEY_ReadRegister(uint16_t address);
void POKEY_WriteRegister(uint16_t address, uint8_t value);
uint32_t POKEY_GetRandomCounter();
void POKEY_SetRandomCounter(uint32_t value);
void POKEY_SaveState(StateIo &io);
void POKEY_LoadState(StateIo &io);
void POKEY_StateExtension(StateIo &io);
