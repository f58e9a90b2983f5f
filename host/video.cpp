/*
 * Records the window's pictures and the sound output's buffers into one AVI file at a time.
 * Starting a recording sets up the file in a local object without the lock, and moves it into the
 * shared state once its streams have begun. From then on shown frames and outside data are
 * appended through one helper that runs under the lock and ends the recording when the file is
 * full. The mutex guards that shared state, and messages to the user go out after it is released.
 */
#include "video.h"

#include <mutex>
#include <vector>

#include "atari.h"
#include "avifile.h"
#include "display.h"
#include "emuloop.h"
#include "flags.h"
#include "log.h"
#include "options.h"
#include "palette.h"
#include "soundout.h"
#include "stringids.h"
#include "stringtable.h"

VideoHost VIDEO_host;
uint64_t VIDEO_sizeLimit = AVIFILE_DEFAULT_LIMIT;

namespace {

constexpr int MSG_CANNOT_OPEN = IDS_FILE_NOT_OPENED;
constexpr int MSG_VIDEO_FAILED = IDS_VIDEO_STREAMING_NOT_RUN;
constexpr int MSG_SOUND_FAILED = IDS_SOUND_STREAMING_NOT_RUN;
constexpr int MSG_CLOSED = IDS_VIDEO_FILE_BEEN_CLOSED;

struct VideoLocals {
    // The frame step, the sound output and the commands may run on different threads.
    std::mutex lock;
    AviFile avi;
    bool recording = false;
    bool sound = false;
    int width = 0, height = 0;
    std::vector<uint8_t> picture, bitmap;
};
VideoLocals s;

// The log gets the text through "%s", so a percent sign in a file name is printed as it stands.
// Call this without the lock: the handler may come back into the functions here.
void tell(const std::string &text, bool warning)
{
    if (VIDEO_host.message)
        VIDEO_host.message(text, warning);
    else
        Log_Print("%s", text.c_str());
}

// The picture size of the window in use: the larger window records its doubled picture.
void windowSize(int &width, int &height)
{
    const DisplayMode &m = DISPLAY_ModeFor(HOST_options.screenState);
    width = m.srcW * m.scaleX;
    height = m.srcH * m.scaleY;
}

// Under the lock: finishes the file. True when one was open.
bool closeFile()
{
    if (!s.recording)
        return false;
    // Cleared before the close, so a close that fails still leaves no recording running, and the
    // caller still reports the file as closed.
    s.recording = false;
    s.sound = false;
    if (!AVIFILE_Close(s.avi))
        Log_Print("Video file was not completely written");
    return true;
}

// Under the lock: the writes of VIDEO_WriteData; `ended` when the limit closed the file.
bool writeLocked(const uint8_t *frame, std::size_t frameSize, const uint8_t *audio, std::size_t audioSize,
                 bool &ended)
{
    // Stays false when nothing is written. With both a frame and audio, the audio's result
    // replaces the frame's; audio given to a recording without sound is skipped and the frame's
    // result stands.
    bool ok = false;
    if (!s.recording)
        return false;
    if (frame)
        ok = AVIFILE_WriteFrame(s.avi, frame, frameSize);
    if (audio && s.sound)
        ok = AVIFILE_WriteAudio(s.avi, audio, audioSize);
    // The file cannot grow further and stay readable: it ends here.
    if (s.avi.full)
        ended = closeFile();
    return ok;
}

} // namespace

int VIDEO_FramesPerSecond()
{
    const HostOptions &o = HOST_options;
    return AVIFILE_FramesPerSecond(Morvante_tvSystem, o.miscSpeedPercent, EMU_RefreshRateFor(
        o.miscState, o.screenState, Morvante_refreshRate, o.miscRefreshDoubleWnd, o.miscRefreshFullSpeed));
}

void VIDEO_StartRecording(const char *fileName, bool withSound)
{
    // The old file is finished before the new one is created, so the same name can be given again.
    VIDEO_StopRecording();
    AviFile avi;
    if (!AVIFILE_Create(avi, fileName)) {
        tell(STRINGS_Format(MSG_CANNOT_OPEN, fileName), true);
        return;
    }
    avi.limit = VIDEO_sizeLimit;
    const int coding = VIDEO_host.chooseCoding ? VIDEO_host.chooseCoding() : AVI_FULL_FRAMES;
    if (coding < 0) {
        // The empty file stays, as the user named it.
        AVIFILE_Abandon(avi);
        return;
    }
    AviVideoFormat video;
    windowSize(video.width, video.height);
    video.framesPerSecond = VIDEO_FramesPerSecond();
    video.palette = PALETTE_table;
    // Any answer other than run-length that is not negative counts as full frames.
    video.coding = coding == AVI_RLE8 ? AVI_RLE8 : AVI_FULL_FRAMES;

    AviAudioFormat audio;
    const SoundGeometry &g = SOUNDOUT_CurrentGeometry();
    // Without a ring the sound output makes no buffers to record.
    const bool soundReady = g.bufferSize > 0 && g.rate > 0;
    if (withSound && soundReady) {
        audio.channels = g.channels;
        audio.rate = g.rate;
        audio.bitsPerSample = g.bitsPerSample;
    }
    const AviBegin begun = AVIFILE_Begin(avi, video, withSound && soundReady ? &audio : nullptr);
    if (begun == AVI_BEGIN_FAILED) {
        tell(STRINGS_Format(MSG_VIDEO_FAILED), true);
        return;
    }
    // A begin that neither failed nor returned AVI_BEGIN_OK keeps the recording but drops its
    // sound, which the warning below tells the user.
    const bool sound = begun == AVI_BEGIN_OK && withSound && soundReady;
    if (withSound && !sound)
        tell(STRINGS_Format(MSG_SOUND_FAILED), true);

    std::lock_guard<std::mutex> guard(s.lock);
    s.avi = std::move(avi);
    s.width = video.width;
    s.height = video.height;
    // One byte per pixel: a 640 x 400 window takes 256000 bytes in each buffer. They are sized
    // only here, which is why VIDEO_FrameShown skips a window of another size.
    s.picture.assign(static_cast<std::size_t>(s.width) * s.height, 0);
    s.bitmap.assign(s.picture.size(), 0);
    s.sound = sound;
    s.recording = true;
}

void VIDEO_StopRecording()
{
    // Carried out of the locked block because the mutex is not recursive: a message handler that
    // asked VIDEO_Recording while it was held would hang.
    bool closed;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        closed = closeFile();
    }
    if (closed)
        tell(STRINGS_Format(MSG_CLOSED), false);
}

bool VIDEO_WriteData(const uint8_t *frame, std::size_t frameSize, const uint8_t *audio, std::size_t audioSize)
{
    bool ok, ended = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        ok = writeLocked(frame, frameSize, audio, audioSize, ended);
    }
    if (ended)
        tell(STRINGS_Format(MSG_CLOSED), false);
    return ok;
}

bool VIDEO_Recording()
{
    std::lock_guard<std::mutex> guard(s.lock);
    return s.recording;
}

bool VIDEO_RecordingSound()
{
    std::lock_guard<std::mutex> guard(s.lock);
    return s.recording && s.sound;
}

void VIDEO_FrameShown()
{
    bool ended = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.recording || !DISPLAY_shown)
            return;
        const DisplayMode &m = DISPLAY_ModeFor(HOST_options.screenState);
        // A window of another size than the file's is not recorded.
        if (m.srcW * m.scaleX != s.width || m.srcH * m.scaleY != s.height)
            return;
        // The first visible pixel: srcY rows down and srcX bytes in.
        const uint8_t *src = DISPLAY_shown + m.srcY * DISPLAY_FRAME_PITCH + m.srcX;
        if (m.scaleX == 1 && m.scaleY == 1) {
            // Nothing to enlarge, so the flip reads the display's frame directly and the picture
            // buffer is not used.
            AVIFILE_BottomUp(src, DISPLAY_FRAME_PITCH, s.width, s.height, s.bitmap.data());
        } else {
            DISPLAY_Scale(src, DISPLAY_FRAME_PITCH, m.srcW, m.srcH, s.picture.data(), s.width, m.scaleX, m.scaleY,
                          HOST_options.screenStretchMode);
            AVIFILE_BottomUp(s.picture.data(), s.width, s.width, s.height, s.bitmap.data());
        }
        writeLocked(s.bitmap.data(), s.bitmap.size(), nullptr, 0, ended);
    }
    if (ended)
        tell(STRINGS_Format(MSG_CLOSED), false);
}
