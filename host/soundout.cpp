/*
 * Collects the synthesiser's samples in a ring of buffers and passes full ones to SDL, a WAV
 * recording and the video writer. SOUNDOUT_Start derives the geometry, sizes the ring and opens
 * the device; SOUNDOUT_LineStep then fills the current buffer in small steps, and
 * SOUNDOUT_FrameEnd completes it and moves on. Output type 1 queues buffers with SDL, type 2 lets
 * SDL's callback read the ring, and type 0 makes sound without a device. With type 2 the audio
 * thread shares the ring and two byte counters with the emulation.
 */
#include "soundout.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atari.h"
#include "flags.h"
#include "options.h"
#include "pokey.h"
#include "stringids.h"
#include "wavfile.h"
#include "log.h"
#include "pacing.h"
#if __has_include("sound.h")
#include "sound.h"
#endif
#include "stringtable.h"
#include "video.h"

namespace {

#if __has_include("sound.h")
// Unsigned 8-bit samples rest at 0x80, so that is the silence written when no synthesiser is
// active; the 16-bit version uses 0.
void synthFill8(uint8_t *buffer, int count)
{
    if (SOUND_Active() != SoundSynth::None)
        SOUND_Fill(buffer, count);
    else
        std::memset(buffer, 0x80, static_cast<std::size_t>(count));
}
void synthFill16(int16_t *buffer, int count)
{
    if (SOUND_Active() != SoundSynth::None)
        SOUND_Fill(buffer, count);
    else
        std::memset(buffer, 0, static_cast<std::size_t>(count) * 2);
}
void synthInit(int rate, int chips, int flags, bool init)
{
    // Set ahead of SOUND_Init so that the chosen quality is in place when it runs.
    SOUND_quality = HOST_options.soundQuality;
    SOUND_Init(rate, chips, flags, init);
}
#else
void synthFill8(uint8_t *buffer, int count) { std::memset(buffer, 0x80, static_cast<std::size_t>(count)); }
void synthFill16(int16_t *buffer, int count) { std::memset(buffer, 0, static_cast<std::size_t>(count) * 2); }
void synthInit(int, int, int, bool) {}
#endif
void logError(const std::string &text, const std::string &) { Log_Print("%s", text.c_str()); }

// Bounds the wait for the device in SOUNDOUT_FrameEnd, counted in sleeps of 1 ms, so a device that
// stops playing cannot hang the emulation.
constexpr int MAX_FRAME_WAIT_MS = 49;

struct SoundLocals {
    SoundGeometry g{};
    int type = 0;              // output type in use (0 when muted or failed)
    bool sixteen = true;
    std::vector<uint8_t> ring;
    std::vector<uint8_t> scratch;  // a buffer with the volume applied
    // Buffer numbers within the ring, not byte offsets.
    int fillIndex = 0, playIndex = 0;
    int filled = 0;            // bytes filled in the current buffer
    // Calls left until the next partial fill, the step within the buffer and the frame within the
    // buffer; the last two count from 1.
    int stepCountdown = 2, stepNumber = 1, frameNumber = 1;
    bool paused = false;
    uint8_t silence = 0;
    SDL_AudioDeviceID device = 0;
    bool sdlOpen = false;
    // Callback output: bytes handed over and bytes played, both counting up.
    std::atomic<uint64_t> committed{0}, played{0};
    FILE *wav = nullptr;
    uint32_t wavBytes = 0;
};
SoundLocals s;

uint8_t *currentBuffer() { return s.ring.data() + static_cast<std::size_t>(s.fillIndex) * s.g.bufferSize; }

// Fills up to `target` bytes of the current buffer from the synthesiser.
void fillTo(int target)
{
    if (target <= s.filled)
        return;
    int samples = (target - s.filled) / (s.sixteen ? 2 : 1);
    // An even count keeps left and right samples paired in stereo. With 16-bit samples and 1470
    // bytes wanted, 735 samples become 734 and `filled` advances to 1468, leaving the odd one
    // pending.
    samples &= ~1;
    if (samples <= 0)
        return;
    uint8_t *p = currentBuffer() + s.filled;
    if (s.sixteen)
        SOUNDOUT_fill16(reinterpret_cast<int16_t *>(p), samples);
    else
        SOUNDOUT_fill8(p, samples);
    s.filled += samples * (s.sixteen ? 2 : 1);
}

// The buffer with the volume applied in software ("soundVolume" -100..0).
const uint8_t *withVolume(const uint8_t *buffer, int bytes)
{
    // At full volume the caller gets its own buffer back. Otherwise the result lies in the shared
    // scratch buffer and lasts until the next call. Queue output calls this from SOUNDOUT_FrameEnd
    // and callback output from the audio thread, so one output type does not use it from both
    // sides.
    if (HOST_options.soundVolume >= 0)
        return buffer;
    // A volume of -25 gives a scale of 75, which turns a 16-bit sample of 1000 into 750.
    int scale = 100 + (HOST_options.soundVolume < -100 ? -100 : HOST_options.soundVolume);
    s.scratch.resize(static_cast<std::size_t>(bytes));
    if (s.sixteen) {
        const int16_t *in = reinterpret_cast<const int16_t *>(buffer);
        int16_t *out = reinterpret_cast<int16_t *>(s.scratch.data());
        for (int i = 0; i < bytes / 2; i++)
            out[i] = static_cast<int16_t>(in[i] * scale / 100);
    } else {
        // Scaling works on the distance from the midpoint 0x80: at scale 75, 0x90 becomes 0x8C.
        // Scaling the raw byte would shift the silence level.
        for (int i = 0; i < bytes; i++)
            s.scratch[i] = static_cast<uint8_t>(0x80 + (buffer[i] - 0x80) * scale / 100);
    }
    return s.scratch.data();
}

// The device plays the ring in order; what has not been handed over yet is
// played as silence.
void SDLCALL ringCallback(void *, Uint8 *stream, int len)
{
    uint64_t read = s.played.load(std::memory_order_relaxed);
    // The acquire pairs with the release in SOUNDOUT_FrameEnd, so the samples counted as committed
    // are visible here before they are copied.
    uint64_t available = s.committed.load(std::memory_order_acquire) - read;
    int n = static_cast<int>(available < static_cast<uint64_t>(len) ? available : static_cast<uint64_t>(len));
    const std::size_t ringSize = s.ring.size();
    for (int i = 0; i < n;) {
        // The counters only grow while the device runs, so the remainder gives the place in the
        // ring. A read that crosses the end takes two copies: with an 8000-byte ring, 512 bytes
        // from position 7900 are copied as 100 and then 412.
        std::size_t at = static_cast<std::size_t>((read + i) % ringSize);
        int chunk = static_cast<int>(std::min<std::size_t>(ringSize - at, static_cast<std::size_t>(n - i)));
        std::memcpy(stream + i, s.ring.data() + at, static_cast<std::size_t>(chunk));
        i += chunk;
    }
    if (n > 0 && HOST_options.soundVolume < 0) {
        const uint8_t *v = withVolume(stream, n);
        std::memmove(stream, v, static_cast<std::size_t>(n));
    }
    std::memset(stream + n, s.silence, static_cast<std::size_t>(len - n));
    // Published after the copy, because SOUNDOUT_FrameEnd takes bytes counted as played as free to
    // overwrite.
    s.played.store(read + static_cast<uint64_t>(n), std::memory_order_release);
}

void reportDeviceError(int operation)
{
    std::string text = STRINGS_Format(IDS_WHILE_MULTIMEDIA_SYSTEM_RETURNED, STRINGS_Get(operation), SDL_GetError());
    SOUNDOUT_reportError(text, STRINGS_Get(IDS_TANDIVO_MULTIMEDIA_ERROR));
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A driver the user chose or a sound server named in the environment is
// trusted; otherwise the host is probed once.
void chooseDriver()
{
    if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER"))
        return;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string runtimeDir = runtime && *runtime ? runtime : "/run/user/" + std::to_string(::getuid());
    if (SOUNDOUT_HostHasSound(runtimeDir, "/dev/snd"))
        return;
    // The hint has to be set before SDL's audio subsystem starts, since the driver is picked
    // there. The dummy driver accepts sound and discards it.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    Log_Print("No sound device found: the sound output is silent");
}

bool openDevice()
{
    // The subsystem is started once and stays up across restarts; closeDevice closes just the
    // device.
    if (!s.sdlOpen) {
        chooseDriver();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            reportDeviceError(IDS_OPENING_WAVEFORM_DEVICE);
            return false;
        }
        s.sdlOpen = true;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = s.g.rate;
    want.format = s.sixteen ? AUDIO_S16SYS : AUDIO_U8;
    want.channels = static_cast<Uint8>(s.g.channels);
    // A short device buffer keeps the way from a POKEY write to the speaker short.
    want.samples = static_cast<Uint16>(s.g.rate >= 32000 ? 512 : 256);
    // A null callback puts SDL in queue mode, which SDL_QueueAudio needs.
    want.callback = s.type == 2 ? ringCallback : nullptr;
    // With no changes allowed, SDL converts to the hardware's format itself, so the rest of the
    // code can rely on the requested rate, format and channels.
    s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!s.device) {
        reportDeviceError(IDS_OPENING_WAVEFORM_DEVICE);
        return false;
    }
    return true;
}

void closeDevice()
{
    if (s.device) {
        SDL_CloseAudioDevice(s.device);
        s.device = 0;
    }
}

void writeWavSizes()
{
    // Rewrites the whole header with the final byte count. The file position then stands just
    // behind the header, so further samples would overwrite the recording; call this right before
    // closing.
    if (!s.wav)
        return;
    uint8_t header[44];
    SOUNDOUT_WavHeader(header, s.g.channels, s.g.rate, s.g.bitsPerSample, s.wavBytes);
    std::fseek(s.wav, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, s.wav);
}

// Starts the device output with a little silence ahead, so that a frame
// that ends a few milliseconds late does not starve the device.
void primeDevice()
{
    if (!s.device)
        return;
    // A quarter of a buffer, rounded down to whole sample frames. At 44100 Hz and 60 frames in
    // 16-bit stereo a buffer is 5880 bytes; its quarter, 1470, becomes 1468, or 367 left and right
    // pairs.
    int ahead = s.g.bufferSize / 4 / (s.g.channels * (s.sixteen ? 2 : 1)) * (s.g.channels * (s.sixteen ? 2 : 1));
    // Callback output needs no priming, as ringCallback supplies silence itself. Clearing the
    // queue first keeps repeated calls, from SOUNDOUT_Start and then SOUNDOUT_Resume, from
    // stacking up delay.
    if (s.type == 1) {
        SDL_ClearQueuedAudio(s.device);
        std::vector<uint8_t> quiet(static_cast<std::size_t>(ahead), s.silence);
        SDL_QueueAudio(s.device, quiet.data(), static_cast<Uint32>(quiet.size()));
    }
}

} // namespace

void (*SOUNDOUT_fill8)(uint8_t *, int) = synthFill8;
void (*SOUNDOUT_fill16)(int16_t *, int) = synthFill16;
void (*SOUNDOUT_initSynth)(int, int, int, bool) = synthInit;
void (*SOUNDOUT_reportError)(const std::string &, const std::string &) = logError;
void (*SOUNDOUT_notice)(const std::string &) = [](const std::string &text) { Log_Print("%s", text.c_str()); };

int SOUNDOUT_OutputType(int state)
{
    // If both output bits are set, the queue output wins.
    if (state & SOUND_WAVEOUT)
        return 1;
    if (state & SOUND_DIRECTSOUND)
        return 2;
    return 0;
}

// For 44100 Hz PAL at 100 %, 16-bit stereo and type 1, a frame takes 1764 bytes per channel, a
// buffer of two frames 7056 and the ring of eight buffers 56448. With 312 scanlines and an update
// of 8, the buffer is filled in 78 steps. Type 0 gives a ring size of 0.
SoundGeometry SOUNDOUT_Geometry(int rate, bool pal, int speedPercent, bool sixteenBit, bool stereo, int outputType,
                                int latency, int update, int scanlines)
{
    SoundGeometry g{};
    g.rate = rate;
    g.framesPerSecond = Timer_FrameRate(speedPercent, pal);
    // Dividing before scaling to bytes keeps samples whole: at 55 frames a second, 44100 gives 801
    // samples and 1602 bytes, where the other order would give an odd 1603.
    g.bytesPerFrameChannel = rate / g.framesPerSecond * (sixteenBit ? 2 : 1);
    g.channels = stereo ? 2 : 1;
    g.framesPerBuffer = outputType == 1 ? 2 : outputType == 2 ? latency : 0;
    g.bufferSize = g.framesPerBuffer * g.channels * g.bytesPerFrameChannel;
    g.buffers = outputType == 1 ? 8 : outputType == 2 ? 2 : 0;
    g.ringSize = g.buffers * g.bufferSize;
    g.stepsPerBuffer = update > 0 ? g.framesPerBuffer * scanlines / update : 0;
    g.bitsPerSample = sixteenBit ? 16 : 8;
    return g;
}

void SOUNDOUT_WavHeader(uint8_t out[44], int channels, int rate, int bits, uint32_t dataBytes)
{
    WAVFILE_Header(out, channels, rate, bits, dataBytes);
}

bool SOUNDOUT_Start(bool initSynth)
{
    const bool pal = Morvante_tvSystem == TV_PAL;
    int type = SOUNDOUT_OutputType(HOST_options.soundState);
    const HostOptions &o = HOST_options;
    SoundGeometry g = SOUNDOUT_Geometry(o.soundRate, pal, o.miscSpeedPercent, o.soundState & SOUND_16BIT,
                                        POKEY_enableStereo != 0, type, o.soundLatency, o.soundUpdate, Morvante_tvSystem);
    // Stopping comes before the geometry and ring change: closing the device ends the callback's
    // reads of the ring, and a running recording gets its header from the geometry it was made
    // with.
    SOUNDOUT_Stop(true, g.ringSize != static_cast<int>(s.ring.size()));
    s.g = g;
    s.sixteen = HOST_options.soundState & SOUND_16BIT;
    s.silence = s.sixteen ? 0 : 0x80;
    s.filled = 0;
    s.frameNumber = 1;
    s.stepNumber = 1;
    s.stepCountdown = HOST_options.soundUpdate > 0 ? HOST_options.soundUpdate : 1;
    if (s.ring.size() != static_cast<std::size_t>(g.ringSize))
        s.ring.assign(static_cast<std::size_t>(g.ringSize), 0);
    s.fillIndex = s.playIndex = 0;
    std::fill(s.ring.begin(), s.ring.end(), s.silence);
    s.committed = 0;
    s.played = 0;

    SOUNDOUT_initSynth(g.rate, POKEY_enableStereo ? 2 : 1, (s.sixteen ? 1 : 0) | (POKEY_enableStereo ? 2 : 0),
                       initSynth);

    // Muting drops the device but keeps the ring, so recordings and video still receive sound.
    s.type = (HOST_options.soundState & SOUND_MUTE) || g.ringSize == 0 ? 0 : type;
    if (s.type) {
        if (!openDevice()) {
            // SOUNDOUT_Disable has already restarted in muted form when this returns false, so the
            // ring and the synthesiser are set up even then.
            SOUNDOUT_Disable();
            return false;
        }
        primeDevice();
    }
    SOUNDOUT_SetVolume();
    if (!(g_emuState & EMU_PAUSED) && !(HOST_options.miscState & MISC_FULL_SPEED))
        SOUNDOUT_Resume();
    else
        s.paused = true;
    return true;
}

void SOUNDOUT_Stop(bool full, bool freeRing)
{
    // A stop that is not full just pauses: device, ring and recording stay for SOUNDOUT_Resume.
    s.paused = true;
    if (s.device)
        SDL_PauseAudioDevice(s.device, 1);
    if (!full)
        return;
    SOUNDOUT_StopWav();
    closeDevice();
    s.type = 0;
    // Swapping with an empty vector gives the memory back. An empty ring also makes
    // SOUNDOUT_LineStep and SOUNDOUT_FrameEnd return early.
    if (freeRing)
        std::vector<uint8_t>().swap(s.ring);
}

bool SOUNDOUT_Paused() { return s.paused; }

void SOUNDOUT_Resume()
{
    // Full speed stays silent: the device could not keep up anyway.
    if ((g_emuState & EMU_PAUSED) || (HOST_options.miscState & MISC_FULL_SPEED))
        return;
    s.paused = false;
    if (s.device) {
        // Priming comes before unpausing so that the silence is queued when the device starts to
        // play.
        primeDevice();
        SDL_PauseAudioDevice(s.device, 0);
    }
}

void SOUNDOUT_Disable()
{
    SOUNDOUT_Stop(true, false);
    // The mute bit must be set before the restart: SOUNDOUT_Start then opens no device, which also
    // ends the recursion when it was the caller.
    HOST_options.soundState |= SOUND_MUTE;
    HOST_optionChanged(HostOption::soundState, true);
    SOUNDOUT_Start(false);
}

void SOUNDOUT_LineStep()
{
    if (--s.stepCountdown > 0)
        return;
    s.stepCountdown = HOST_options.soundUpdate > 0 ? HOST_options.soundUpdate : 1;
    if (s.paused || s.g.stepsPerBuffer <= 0 || s.ring.empty())
        return;
    // Computed from the buffer's start so that rounding does not add up: with 7056 bytes in 78
    // steps the targets are 90, 180 and, at the last step, exactly 7056.
    int64_t target = static_cast<int64_t>(s.g.bufferSize) * s.stepNumber / s.g.stepsPerBuffer;
    fillTo(static_cast<int>(target < s.g.bufferSize ? target : s.g.bufferSize));
    s.stepNumber++;
}

void SOUNDOUT_FrameEnd()
{
    if (s.ring.empty() || s.g.bufferSize <= 0)
        return;
    // With two frames per buffer, the first call raises the count to 2 and returns; the second
    // raises it to 3 and completes the buffer.
    if (++s.frameNumber <= s.g.framesPerBuffer)
        return;
    // Makes up what the line steps left out, including the whole buffer when they were skipped
    // during a pause.
    fillTo(s.g.bufferSize);
    const uint8_t *buffer = currentBuffer();
    // The recording and the video take the samples before the volume is applied.
    if (s.wav) {
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(s.g.bufferSize), s.wav) ==
            static_cast<std::size_t>(s.g.bufferSize))
            s.wavBytes += static_cast<uint32_t>(s.g.bufferSize);
    }
    VIDEO_WriteData(nullptr, 0, buffer, static_cast<std::size_t>(s.g.bufferSize));
    switch (s.type) {
    case 1:
        // At most the ring's worth of buffers waits in the device queue.
        if (!s.paused && SDL_GetQueuedAudioSize(s.device) < static_cast<Uint32>(s.g.ringSize)) {
            const uint8_t *out = withVolume(buffer, s.g.bufferSize);
            // SDL copies the data, so the ring's buffer can be reused at once. When the queue is
            // full the buffer is dropped, which keeps the delay bounded.
            SDL_QueueAudio(s.device, out, static_cast<Uint32>(s.g.bufferSize));
        }
        s.fillIndex = (s.fillIndex + 1) % s.g.buffers;
        s.playIndex = (s.playIndex + 1) % s.g.buffers;
        break;
    case 2: {
        s.committed.fetch_add(static_cast<uint64_t>(s.g.bufferSize), std::memory_order_release);
        s.fillIndex = (s.fillIndex + 1) % s.g.buffers;
        // The next buffer may still be playing: wait for the device, which
        // ties the emulation speed to the sound card.
        const uint64_t free = static_cast<uint64_t>(s.g.ringSize - s.g.bufferSize);
        // The ring holds two buffers, so more than one outstanding means that the next one to fill
        // is still being played.
        for (int i = 0; !s.paused && i < MAX_FRAME_WAIT_MS &&
                        s.committed.load() - s.played.load(std::memory_order_acquire) > free;
             i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s.playIndex = static_cast<int>((s.played.load() / static_cast<uint64_t>(s.g.bufferSize)) % s.g.buffers);
        break;
    }
    default:
        s.fillIndex = (s.fillIndex + 1) % (s.g.buffers ? s.g.buffers : 1);
        s.playIndex = s.fillIndex;
        break;
    }
    s.filled = 0;
    s.stepNumber = 1;
    s.frameNumber = 1;
}

void SOUNDOUT_SetVolume()
{
    // Applied in software as the buffers go to the device.
    if (HOST_options.soundVolume > 0)
        HOST_options.soundVolume = 0;
    // Out-of-range values are clamped and the result is reported: 5 becomes 0 and -150 becomes
    // -100.
    if (HOST_options.soundVolume < -100)
        HOST_options.soundVolume = -100;
    HOST_optionChanged(HostOption::soundVolume, false);
}

bool SOUNDOUT_StartWav(const char *path)
{
    SOUNDOUT_StopWav();
    s.wav = std::fopen(path, "wb");
    if (!s.wav) {
        SOUNDOUT_reportError(STRINGS_FormatText("The file '%s' could not be opened.", path), "Tandivo");
        return false;
    }
    uint8_t header[44];
    // Before the first SOUNDOUT_Start the geometry is still zero, so mono and 8 bits stand in.
    SOUNDOUT_WavHeader(header, s.g.channels ? s.g.channels : 1, s.g.rate, s.g.bitsPerSample ? s.g.bitsPerSample : 8,
                       0);
    // Both sizes stay 0 until the recording is closed.
    std::memset(header + 4, 0, 4);
    std::fwrite(header, 1, sizeof header, s.wav);
    s.wavBytes = 0;
    return true;
}

void SOUNDOUT_StopWav()
{
    // Does nothing without a recording, so SOUNDOUT_Stop and SOUNDOUT_StartWav can call it
    // unconditionally.
    if (!s.wav)
        return;
    writeWavSizes();
    std::fclose(s.wav);
    s.wav = nullptr;
    // However it ends (the menu, a question, a restart), the user learns the file is complete.
    SOUNDOUT_notice(STRINGS_Get(IDS_SOUND_FILE_BEEN_CLOSED));
}

bool SOUNDOUT_Recording() { return s.wav != nullptr; }

int SOUNDOUT_TimeFill(int passes, int *bufferBytes)
{
    // One frame's worth of samples per pass, such as 882 at 44100 Hz and 50 frames; the fallback
    // avoids a division by zero before the first start. The result is the milliseconds for all
    // passes together, and the ring is left alone.
    int samples = s.g.rate / (s.g.framesPerSecond ? s.g.framesPerSecond : 50);
    int bytes = samples * (s.sixteen ? 2 : 1) + 1;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(bytes) + 1);
    uint32_t start = Timer_Milliseconds();
    for (int i = 0; i < passes; i++) {
        if (s.sixteen)
            SOUNDOUT_fill16(reinterpret_cast<int16_t *>(buffer.data()), samples & ~1);
        else
            SOUNDOUT_fill8(buffer.data(), samples & ~1);
    }
    if (bufferBytes)
        *bufferBytes = bytes;
    return static_cast<int>(Timer_Milliseconds() - start);
}

const SoundGeometry &SOUNDOUT_CurrentGeometry() { return s.g; }

bool SOUNDOUT_HostHasSound(const std::string &runtimeDir, const std::string &devSnd)
{
    // A PulseAudio or PipeWire socket is enough. Failing that, an ALSA PCM node must exist, as the
    // directory alone may hold just control or timer nodes.
    if (!runtimeDir.empty() && (exists(runtimeDir + "/pulse/native") || exists(runtimeDir + "/pipewire-0")))
        return true;
    DIR *dir = ::opendir(devSnd.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, "pcmC", 4) == 0)
            found = true;
    ::closedir(dir);
    return found;
}

int SOUNDOUT_QueuedBytes()
{
    // Includes the silence queued by primeDevice; for callback output the count covers the ring
    // but not SDL's own device buffer.
    if (s.type == 1 && s.device)
        return static_cast<int>(SDL_GetQueuedAudioSize(s.device));
    if (s.type == 2)
        return static_cast<int>(s.committed.load() - s.played.load());
    return 0;
}
