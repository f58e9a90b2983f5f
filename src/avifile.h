// AVI (RIFF) files of the emulated picture and sound: one 8-bit palettised
// video stream, uncompressed or run-length coded, and an optional PCM stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

enum AviVideoCoding { AVI_FULL_FRAMES = 0, AVI_RLE8 = 1 };

struct AviVideoFormat {
    int width = 336;
    int height = 240;
    int framesPerSecond = 50;
    const uint32_t *palette = nullptr;   // 256 entries, $00RRGGBB
    AviVideoCoding coding = AVI_FULL_FRAMES;
};

struct AviAudioFormat {
    int channels = 1;
    int rate = 44100;
    int bitsPerSample = 16;
};

// Readers of AVI 1.0 files take the 32-bit sizes as signed.
constexpr uint64_t AVIFILE_DEFAULT_LIMIT = 0x7FFFFFFFu;
constexpr const char *AVIFILE_INFO_TEXT = "Created by Tandivo";

struct AviFile {
    FILE *file = nullptr;
    AviVideoFormat video;
    bool audio = false;
    AviAudioFormat sound;
    uint64_t limit = AVIFILE_DEFAULT_LIMIT;
    uint64_t size = 0;             // bytes in the file so far
    uint64_t moviList = 0;         // offset of the "movi" form type
    uint32_t frames = 0;
    uint64_t audioBytes = 0;
    uint32_t largestFrame = 0, largestAudio = 0;
    std::vector<uint8_t> index;    // "idx1" entries, 16 bytes each
    std::vector<uint8_t> coded;
    // Where the sizes known only at the close sit in the file.
    struct Fields {
        std::size_t riffSize, maxBytesPerSec, totalFrames, suggestedBuffer;
        std::size_t videoLength, videoBuffer, audioLength, audioBuffer, moviSize;
    } at{};
    bool full = false;             // a chunk was refused by the limit
    bool failed = false;           // a write to the file failed
};

enum AviBegin { AVI_BEGIN_OK, AVI_BEGIN_NO_AUDIO, AVI_BEGIN_FAILED };

// Creates the (empty) file; false when it cannot be created.
bool AVIFILE_Create(AviFile &avi, const char *path);
// Writes the headers of the streams. A bad audio format leaves a video-only
// file (AVI_BEGIN_NO_AUDIO); a bad video format or a failed write closes it.
AviBegin AVIFILE_Begin(AviFile &avi, const AviVideoFormat &video, const AviAudioFormat *audio);
// One picture, width x height colour values, the bottom row first.
bool AVIFILE_WriteFrame(AviFile &avi, const uint8_t *bitmap, std::size_t bytes);
// Samples in the audio format (8-bit unsigned or 16-bit signed little-endian).
bool AVIFILE_WriteAudio(AviFile &avi, const uint8_t *data, std::size_t bytes);
// Writes the index and the final sizes and closes; false when a write failed.
bool AVIFILE_Close(AviFile &avi);
// Closes without finishing (the file stays as it is).
void AVIFILE_Abandon(AviFile &avi);

// Frames per second of the stream: 50 or 60 by the scanlines, scaled by the
// emulation speed, divided by the frame divider; at least 1.
int AVIFILE_FramesPerSecond(int scanlines, int speedPercent, int divider);
// Run-length codes a bottom-up bitmap as BI_RLE8 (end of line after each row,
// end of bitmap after the last).
void AVIFILE_EncodeRle8(const uint8_t *bitmap, int width, int height, std::vector<uint8_t> &out);
// Copies a top-down picture (pitch bytes per row) into a bottom-up bitmap.
void AVIFILE_BottomUp(const uint8_t *picture, int pitch, int width, int height, uint8_t *bitmap);
