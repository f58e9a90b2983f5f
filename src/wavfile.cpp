/*
 * Streams samples to disk behind a header whose sizes are known only at the end: opening writes it
 * with zero data bytes, each successful write adds to the count, and closing rewrites it in place.
 */
#include "wavfile.h"

#include <cstring>

void WAVFILE_Header(uint8_t out[44], int channels, int rate, int bits, uint32_t dataBytes)
{
    // Low byte first, as RIFF needs, whatever the host's order: 44100 (0xAC44) becomes 44 AC 00
    // 00.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](int at, int v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Bytes per frame: 2 channels of 16 bits give 4, so 44100 Hz makes 176400 bytes a second.
    int align = channels * bits / 8;
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36.
    put32(4, dataBytes + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate * align));
    put16(32, align);
    put16(34, bits);
    std::memcpy(out + 36, "data", 4);
    put32(40, dataBytes);
}

bool WAVFILE_Open(WavFile &wav, const char *path, int channels, int rate, int bits)
{
    wav = WavFile{};
    wav.channels = channels;
    wav.rate = rate;
    wav.bits = bits;
    wav.file = std::fopen(path, "wb");
    if (!wav.file)
        return false;
    uint8_t header[44];
    WAVFILE_Header(header, channels, rate, bits, 0);
    wav.failed = std::fwrite(header, 1, sizeof header, wav.file) != sizeof header;
    return !wav.failed;
}

bool WAVFILE_Write(WavFile &wav, const void *data, std::size_t bytes)
{
    if (!wav.file || wav.failed)
        return false;
    if (std::fwrite(data, 1, bytes, wav.file) != bytes) {
        wav.failed = true;
        return false;
    }
    wav.dataBytes += static_cast<uint32_t>(bytes);
    return true;
}

bool WAVFILE_Close(WavFile &wav)
{
    if (!wav.file)
        return false;
    uint8_t header[44];
    WAVFILE_Header(header, wav.channels, wav.rate, wav.bits, wav.dataBytes);
    bool ok = !wav.failed && std::fseek(wav.file, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, wav.file) == sizeof header;
    // fclose stands first in the && so the file is closed even after an earlier failure; it also
    // flushes, so its result counts.
    ok = std::fclose(wav.file) == 0 && ok;
    wav.file = nullptr;
    return ok;
}
