/*
 * Writes and replays files of per-frame input, each a fixed 56-byte header followed by frame
 * records of equal size. Recording writes a header built from the running machine with a frame
 * count of zero, appends one record per frame and fills in the real count when it stops. Playback
 * loads and checks the whole file, compares its header with a fresh one of the running machine,
 * decodes the frames into memory and then hands them out one by one. Both directions keep their
 * state in s, and encodeHeader and readFile must agree on the field offsets.
 */
#include "movie.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "atari.h"
#include "cartridge.h"
#include "cassette.h"
#include "log.h"
#include "pokey.h"
#include "sio.h"

namespace {

constexpr char MAGIC[8] = {'T', 'D', 'V', 'M', 'O', 'V', 'I', 'E'};
constexpr std::size_t HEADER_BYTES = 56;
// Named because MOVIE_StopRecording seeks back here to overwrite the count in place.
constexpr std::size_t COUNT_OFFSET = 48;
// These bits are stored in the file, so their values are part of the format; readFile refuses a
// header with other bits set.
constexpr uint32_t FLAG_BASIC_OFF = 0x01, FLAG_SIO = 0x02, FLAG_H = 0x04, FLAG_P = 0x08, FLAG_R = 0x10;

struct MovieLocals {
    // Non-null exactly while a recording is open; recordingOn mirrors it for readers on other
    // threads.
    FILE *recording = nullptr;
    std::string recordPath;
    uint32_t recorded = 0;
    // Stays set until the next recording starts, so no later frame is appended after a gap.
    bool writeFailed = false;
    std::vector<FrameInput> frames;   // the movie being played
    uint32_t position = 0;
    // Read by the window for its menu while the owner records or plays.
    std::atomic<bool> recordingOn{false};
    std::atomic<bool> playing{false};
};
MovieLocals s;

// Low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put64(uint8_t *p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The top byte is widened to unsigned before its shift, since a value of 0x80 or more would
// otherwise reach the sign bit of an int.
uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t get64(const uint8_t *p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

// FNV-1a, 64 bits: the same on every host, and plenty to tell media apart.
struct Hash {
    uint64_t value = 0xCBF29CE484222325ull;
    void bytes(const uint8_t *data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; i++) {
            value ^= data[i];
            value *= 0x100000001B3ull;
        }
    }
    // Goes through put32 so that the hash does not depend on the host's byte order.
    void number(uint32_t v)
    {
        uint8_t b[4];
        put32(b, v);
        bytes(b, sizeof b);
    }
    // Hashes the contents but not the path, so the same image under another name gives the same
    // value. The leading 1 or 0 keeps an empty file apart from one that cannot be opened.
    void file(const char *path)
    {
        FILE *f = std::fopen(Morvante_ImagePath(path).c_str(), "rb");
        number(f ? 1 : 0);
        if (!f)
            return;
        uint8_t buffer[16384];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes(buffer, got);
        std::fclose(f);
    }
};

bool isNone(const char *path) { return !path[0] || std::strcmp(path, "None") == 0; }

void encodeHeader(const MovieHeader &h, uint8_t (&out)[HEADER_BYTES])
{
    std::memset(out, 0, sizeof out);
    std::memcpy(out, MAGIC, sizeof MAGIC);
    put32(out + 8, static_cast<uint32_t>(h.version));
    put32(out + 12, static_cast<uint32_t>(h.machine));
    put32(out + 16, static_cast<uint32_t>(h.ramKb));
    put32(out + 20, static_cast<uint32_t>(h.tvSystem));
    put32(out + 24, static_cast<uint32_t>(h.emuOsMode));
    put32(out + 28, (h.basicDisabled ? FLAG_BASIC_OFF : 0) | (h.sioPatch ? FLAG_SIO : 0) | (h.hPatch ? FLAG_H : 0) |
                        (h.pPatch ? FLAG_P : 0) | (h.rPatch ? FLAG_R : 0));
    put64(out + 32, static_cast<uint64_t>(h.randomSeed));
    put64(out + 40, h.mediaHash);
    put32(out + COUNT_OFFSET, h.frames);
    // The record size goes into the file so that a build with another frame layout refuses it
    // instead of misreading the frames.
    put32(out + 52, static_cast<uint32_t>(FRAMEINPUT_BYTES));
}

bool validRam(uint32_t kb)
{
    for (const MachineVariant &v : MORVANTE_variants)
        if (static_cast<uint32_t>(v.ramKb) == kb)
            return true;
    return false;
}

// The file's header and frame bytes, checked for shape; false with the reason logged.
bool readFile(const char *path, MovieHeader &h, std::vector<uint8_t> *frameBytes)
{
    auto fail = [&](const char *why) {
        Log_Print("Input movie '%s': %s", path, why);
        return false;
    };
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return fail("cannot open the file");
    uint8_t header[HEADER_BYTES];
    const std::size_t got = std::fread(header, 1, sizeof header, f);
    // A file shorter than the magic counts as no movie at all; one of 20 bytes that starts with
    // the magic is reported as truncated below.
    if (got < sizeof MAGIC || std::memcmp(header, MAGIC, sizeof MAGIC) != 0) {
        std::fclose(f);
        return fail("not an input movie");
    }
    if (got < sizeof header) {
        std::fclose(f);
        return fail("the file is truncated");
    }
    h.version = static_cast<int>(get32(header + 8));
    if (h.version != MOVIE_VERSION) {
        std::fclose(f);
        Log_Print("Input movie '%s': format version %d is not supported", path, h.version);
        return false;
    }
    const uint32_t machine = get32(header + 12), ram = get32(header + 16), tv = get32(header + 20);
    const uint32_t osMode = get32(header + 24), flags = get32(header + 28);
    h.frames = get32(header + COUNT_OFFSET);
    // The fields are compared while still unsigned, so a stored negative number shows up as a huge
    // one and fails. The frame limit has to be checked here, before the count sizes the buffer
    // below.
    if (machine > MT_5200 || !validRam(ram) || (tv != TV_PAL && tv != TV_NTSC) || osMode > 2 ||
        (flags & ~(FLAG_BASIC_OFF | FLAG_SIO | FLAG_H | FLAG_P | FLAG_R)) ||
        get32(header + 52) != FRAMEINPUT_BYTES || h.frames > MOVIE_MAX_FRAMES) {
        std::fclose(f);
        return fail("the header is damaged");
    }
    h.machine = static_cast<MachineType>(machine);
    h.ramKb = static_cast<int>(ram);
    h.tvSystem = static_cast<int>(tv);
    h.emuOsMode = static_cast<int>(osMode);
    h.basicDisabled = flags & FLAG_BASIC_OFF;
    h.sioPatch = flags & FLAG_SIO;
    h.hPatch = flags & FLAG_H;
    h.pPatch = flags & FLAG_P;
    h.rPatch = flags & FLAG_R;
    h.randomSeed = static_cast<long long>(get64(header + 32));
    h.mediaHash = get64(header + 40);

    // The frames must be exactly as many as the header says.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(h.frames) * FRAMEINPUT_BYTES);
    // A movie of zero frames is valid, and the read is skipped because an empty vector may have no
    // data pointer.
    const std::size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    const bool extra = std::fgetc(f) != EOF;
    std::fclose(f);
    if (read < bytes.size())
        return fail("the file is truncated");
    if (extra)
        return fail("the file is longer than its frame count");
    // Null when only the header is wanted; the frames are still read then, to prove the file's
    // length.
    if (frameBytes)
        *frameBytes = std::move(bytes);
    return true;
}

// What differs between the movie's machine and the running one; empty when none.
std::string difference(const MovieHeader &movie, const MovieHeader &now)
{
    if (movie.machine != now.machine || movie.ramKb != now.ramKb)
        return "another machine type or memory size";
    if (movie.tvSystem != now.tvSystem)
        return "another TV system";
    if (movie.emuOsMode != now.emuOsMode || movie.basicDisabled != now.basicDisabled)
        return "another OS or BASIC set-up";
    if (movie.sioPatch != now.sioPatch || movie.hPatch != now.hPatch || movie.pPatch != now.pPatch ||
        movie.rPatch != now.rPatch)
        return "other OS patches";
    if (movie.randomSeed != now.randomSeed)
        return "another start of RANDOM";
    if (movie.mediaHash != now.mediaHash)
        return "other media (ROM images, cartridge, disks, tape or executable)";
    return {};
}

} // namespace

// The order of the parts is part of the result, so changing it makes existing movies fail the
// comparison. The presence markers and the cartridge size keep the parts apart: one disk in the
// first drive hashes differently from the same disk in the second. Files are read in full on each
// call, so an image whose bytes have changed since gives another hash.
uint64_t MOVIE_MediaHash()
{
    Hash h;
    h.bytes(Morvante_osImage, sizeof Morvante_osImage);
    h.bytes(Morvante_basicImage, sizeof Morvante_basicImage);
    h.number(static_cast<uint32_t>(CART_type));
    h.number(static_cast<uint32_t>(CART_image.size()));
    if (!CART_image.empty())
        h.bytes(CART_image.data(), CART_image.size());
    for (int d = 0; d < SIO_MAX_DRIVES; d++) {
        const bool present = SIO_status[d] >= SIO_READ_ONLY;
        h.number(present ? 1 : 0);
        if (present)
            h.file(SIO_filename[d]);
    }
    h.number(isNone(CASSETTE_fileTape) ? 0 : 1);
    if (!isNone(CASSETTE_fileTape))
        h.file(CASSETTE_fileTape);
    h.number(isNone(Morvante_lastExecutable) ? 0 : 1);
    if (!isNone(Morvante_lastExecutable))
        h.file(Morvante_lastExecutable);
    return h.value;
}

// Version and frame count keep their defaults; the zero count is what a recording starts with.
MovieHeader MOVIE_CurrentHeader()
{
    MovieHeader h;
    h.machine = Morvante_machineType;
    h.ramKb = Morvante_ramSize;
    h.tvSystem = Morvante_tvSystem;
    h.emuOsMode = Morvante_emuOsMode;
    h.basicDisabled = Morvante_basicDisabled;
    h.sioPatch = Morvante_sioPatch;
    h.hPatch = Morvante_hPatch;
    h.pPatch = Morvante_pPatch;
    h.rPatch = Morvante_rPatch;
    h.randomSeed = POKEY_randomSeed;
    h.mediaHash = MOVIE_MediaHash();
    return h;
}

bool MOVIE_ReadHeader(const char *path, MovieHeader &header)
{
    // Filled locally because readFile may have set some fields before it fails; the caller's
    // header changes only on success.
    MovieHeader h;
    if (!readFile(path, h, nullptr))
        return false;
    header = h;
    return true;
}

bool MOVIE_StartRecording(const char *path)
{
    // A recording in progress is finished first, even if the new one then fails to start.
    if (s.recording)
        MOVIE_StopRecording();
    // A RANDOM that starts from the clock could not be replayed.
    if (POKEY_randomSeed < 0) {
        Log_Print("Input movie '%s': the machine was started without a fixed RANDOM seed", path ? path : "");
        return false;
    }
    FILE *f = path ? std::fopen(path, "wb") : nullptr;
    uint8_t header[HEADER_BYTES];
    encodeHeader(MOVIE_CurrentHeader(), header);
    if (!f || std::fwrite(header, 1, sizeof header, f) != sizeof header) {
        if (f)
            std::fclose(f);
        Log_Print("Input movie '%s': cannot write the file", path ? path : "");
        return false;
    }
    s.recording = f;
    s.recordPath = path;
    s.recorded = 0;
    s.writeFailed = false;
    s.recordingOn = true;
    return true;
}

void MOVIE_RecordFrame(const FrameInput &input)
{
    if (!s.recording || s.writeFailed)
        return;
    uint8_t bytes[FRAMEINPUT_BYTES];
    CONTROLLER_EncodeInput(input, bytes);
    // At the frame limit nothing more is written and the recording counts as failed, which keeps
    // the count within what readFile accepts.
    if (s.recorded >= MOVIE_MAX_FRAMES || std::fwrite(bytes, 1, sizeof bytes, s.recording) != sizeof bytes)
        s.writeFailed = true;
    else
        s.recorded++;
}

bool MOVIE_StopRecording()
{
    if (!s.recording)
        return true;
    uint8_t count[4];
    put32(count, s.recorded);
    // After a failure the count in the file is left at zero, so readFile refuses it as longer than
    // its count if any frame data follows the header.
    bool ok = !s.writeFailed && std::fseek(s.recording, COUNT_OFFSET, SEEK_SET) == 0 &&
              std::fwrite(count, 1, sizeof count, s.recording) == sizeof count;
    // The close comes first in the expression so that it runs even after a failure; its result
    // counts because buffered data may only reach the file now.
    ok = std::fclose(s.recording) == 0 && ok;
    s.recording = nullptr;
    s.recordingOn = false;
    if (!ok)
        Log_Print("Input movie '%s': cannot write the file", s.recordPath.c_str());
    return ok;
}

bool MOVIE_Recording() { return s.recordingOn; }

bool MOVIE_StartPlayback(const char *path)
{
    MovieHeader h;
    std::vector<uint8_t> bytes;
    if (!readFile(path, h, &bytes))
        return false;
    const std::string why = difference(h, MOVIE_CurrentHeader());
    if (!why.empty()) {
        Log_Print("Input movie '%s' was made with %s", path, why.c_str());
        return false;
    }
    // Decoded into a local list, so a damaged frame leaves a movie already playing untouched.
    std::vector<FrameInput> frames(h.frames);
    for (uint32_t i = 0; i < h.frames; i++) {
        if (!CONTROLLER_DecodeInput(&bytes[i * FRAMEINPUT_BYTES], frames[i])) {
            Log_Print("Input movie '%s': frame %u is damaged", path, i);
            return false;
        }
    }
    s.frames = std::move(frames);
    s.position = 0;
    s.playing = true;
    return true;
}

bool MOVIE_PlaybackFrame(FrameInput &input)
{
    if (!s.playing)
        return false;
    // The end is noticed on the call after the last frame: with three frames, the fourth call
    // stops playback and returns false, leaving input as it was.
    if (s.position >= s.frames.size()) {
        MOVIE_StopPlayback();
        return false;
    }
    input = s.frames[s.position++];
    return true;
}

// Also drops the frames, so length and position both read zero once a movie has ended.
void MOVIE_StopPlayback()
{
    s.playing = false;
    s.frames.clear();
    s.position = 0;
}

bool MOVIE_Playing() { return s.playing; }
uint32_t MOVIE_PlaybackLength() { return static_cast<uint32_t>(s.frames.size()); }
uint32_t MOVIE_PlaybackPosition() { return s.position; }
