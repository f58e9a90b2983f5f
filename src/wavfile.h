// WAV (RIFF PCM) files of the emulated sound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The 44-byte header of a PCM WAV file.
void WAVFILE_Header(uint8_t out[44], int channels, int rate, int bitsPerSample, uint32_t dataBytes);

struct WavFile {
    FILE *file = nullptr;
    int channels = 1;
    int rate = 44100;
    int bits = 8;
    uint32_t dataBytes = 0;
    bool failed = false;
};

// Creates the file with a provisional header; false when it cannot be created.
bool WAVFILE_Open(WavFile &wav, const char *path, int channels, int rate, int bitsPerSample);
// Appends samples (8-bit unsigned or 16-bit signed little-endian).
bool WAVFILE_Write(WavFile &wav, const void *data, std::size_t bytes);
// Writes the final sizes into the header and closes; false when any write failed.
bool WAVFILE_Close(WavFile &wav);
