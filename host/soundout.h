// Sound output: the ring of sample buffers filled across the frame, the
// host audio device (queued buffers or a callback that plays the ring
// segment by segment), mute, volume and WAV recording.
#pragma once
#include <cstdint>
#include <string>

struct SoundGeometry {
    int framesPerSecond;
    int bytesPerFrameChannel;
    int channels;
    int framesPerBuffer;   // F
    int bufferSize;        // U, bytes
    int buffers;           // N
    int ringSize;          // N x U
    int stepsPerBuffer;    // fill steps of "soundUpdate" scanlines
    int bitsPerSample;
    int rate;
};

// Output types by "soundState": 1 queued buffers (waveOut), 2 ring played by
// the device callback (DirectSound), 0 none.
int SOUNDOUT_OutputType(int soundState);
SoundGeometry SOUNDOUT_Geometry(int rate, bool pal, int speedPercent, bool sixteenBit, bool stereo, int outputType,
                                int latency, int update, int scanlines);
// The 44-byte header of a WAV file; sizes as given.
void SOUNDOUT_WavHeader(uint8_t out[44], int channels, int rate, int bitsPerSample, uint32_t dataBytes);

bool SOUNDOUT_Start(bool initSynth);
void SOUNDOUT_Stop(bool full, bool freeRing);
void SOUNDOUT_Resume();
void SOUNDOUT_Disable();
void SOUNDOUT_LineStep();
void SOUNDOUT_FrameEnd();
void SOUNDOUT_SetVolume();
bool SOUNDOUT_StartWav(const char *path);
void SOUNDOUT_StopWav();
bool SOUNDOUT_Recording();
// Whether the output is held silent (paused, stopped, rewinding).
bool SOUNDOUT_Paused();
// Fills one frame's samples `passes` times; the milliseconds it took, and
// the buffer size in bytes.
int SOUNDOUT_TimeFill(int passes, int *bufferBytes);
const SoundGeometry &SOUNDOUT_CurrentGeometry();
// Bytes handed to the device and not yet played (the output's latency).
int SOUNDOUT_QueuedBytes();
// Whether the host seems to have a sound device: a PulseAudio or PipeWire
// socket in `runtimeDir`, or a PCM device node in `devSnd` ("/dev/snd").
// Without one the output goes to SDL's silent driver, so that the sound
// libraries do not complain on the terminal.
bool SOUNDOUT_HostHasSound(const std::string &runtimeDir, const std::string &devSnd);

// The synthesiser's fill: `count` samples (8- or 16-bit by the format; in
// stereo both sides count). The active synthesiser, or silence without one.
extern void (*SOUNDOUT_fill8)(uint8_t *buffer, int count);
extern void (*SOUNDOUT_fill16)(int16_t *buffer, int count);
// Called before every start to (re)initialise the synthesiser.
extern void (*SOUNDOUT_initSynth)(int rate, int chips, int flags, bool init);
// A notice for the user, from any thread (a closed recording); default: the log.
extern void (*SOUNDOUT_notice)(const std::string &text);
// A failure the user must see (text, caption); default: the log.
extern void (*SOUNDOUT_reportError)(const std::string &text, const std::string &caption);
