#include "sound.h"

#include "blsynth.h"
#include "stdsynth.h"

int SOUND_quality = 2;
bool SOUND_digitized = false;
bool SOUND_bieniasFix = false;
int SOUND_consoleSpeaker = 0;

namespace {

void noRegister(int, uint8_t, int) {}
void noSerial(int, uint8_t) {}
void noSpeaker(const int *speaker)
{
    if (speaker)
        SOUND_consoleSpeaker = *speaker ? 1 : 0;
}
void noLine() {}
void noFill(void *, int) {}

struct SoundLocals {
    SoundSynth synth = SoundSynth::None;
    SoundHooks hooks = {noRegister, noSerial, noSpeaker, noLine, noFill};
};

SoundLocals s;

} // namespace

void SOUND_Install(SoundSynth synth, const SoundHooks &hooks)
{
    s.synth = synth;
    s.hooks = hooks;
}

SoundSynth SOUND_Active() { return s.synth; }

void SOUND_Init(int rate, int chips, int flags, bool reset)
{
    // The idle synthesiser keeps nothing from its last run: a snapshot holds
    // the same whichever synthesiser played before.
    if (SOUND_quality < 2) {
        BLSYNTH_Stop();
        STDSYNTH_Init(SOUND_BASE_CLOCK, rate, chips, flags);
    } else {
        STDSYNTH_Stop();
        BLSYNTH_Init(SOUND_BASE_CLOCK, rate, chips, flags, (SOUND_quality - 2) % 3, reset ? 1 : 0);
    }
}

void SOUND_WriteRegister(int reg, uint8_t value, int chip) { s.hooks.writeRegister(reg, value, chip); }
void SOUND_SerialNoise(int direction, uint8_t byte) { s.hooks.serialNoise(direction, byte); }
void SOUND_ConsoleSpeaker(const int *speaker) { s.hooks.consoleSpeaker(speaker); }
void SOUND_RegisterHook(int chip, int reg, uint8_t value) { s.hooks.writeRegister(reg, value, chip); }
void SOUND_SpeakerHook(int on) { s.hooks.consoleSpeaker(&on); }
void SOUND_LineStep() { s.hooks.lineStep(); }
void SOUND_Fill(void *buffer, int count) { s.hooks.fill(buffer, count); }
