// Video recording: the pictures the window shows, and the sound output's
// buffers, written into an AVI file while a recording runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Stops a running recording, then records into `fileName`; the video coding
// comes from VIDEO_host.chooseCoding. Failures are reported by message.
void VIDEO_StartRecording(const char *fileName, bool withSound);
// Finishes the file and reports IDS_VIDEO_FILE_BEEN_CLOSED; nothing when not recording.
void VIDEO_StopRecording();
// A bottom-up bitmap of the recording's size and/or one sound buffer (either
// may be null); the result of the last write. A write the file's size limit
// refuses ends the recording.
bool VIDEO_WriteData(const uint8_t *frame, std::size_t frameSize, const uint8_t *audio, std::size_t audioSize);
bool VIDEO_Recording();
bool VIDEO_RecordingSound();
// Frames per second by the machine, the emulation speed and the frame divider in force.
int VIDEO_FramesPerSecond();
// The frame step hands over the picture it is about to show.
void VIDEO_FrameShown();

// Where recording meets the window (defaults: full frames, messages to the log).
struct VideoHost {
    // In place of the compressor dialog: 0 full frames, 1 run-length, -1 cancelled.
    int (*chooseCoding)() = nullptr;
    // A message from the string table, formatted; `warning` or information.
    void (*message)(const std::string &text, bool warning) = nullptr;
};
extern VideoHost VIDEO_host;
// The largest file a recording may write.
extern uint64_t VIDEO_sizeLimit;
