// The cassette recorder. The machine reaches the tape through the patched
// SIO (whole records, with an account of the tape time that passed) or
// through the serial line (bytes at 600 baud with their real spacing).
#include "cassette.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "atari.h"
#include "cpu.h"
#include "log.h"
#include "rewind.h"
#include "sio.h"
#include "state.h"

char CASSETTE_fileTape[260] = "None";
uint8_t CASSETTE_buffer[CASSETTE_BUFFER_SIZE];

namespace {

constexpr long CHUNK_HEADER = 8;
constexpr long CHUNK_MAX = 0xFFFF;   // the 16-bit length field

constexpr long LINES_PER_SECOND = 15600;
// Ten bits at 600 baud take 16.67 ms; the tape clock counts 16 x 15.6 lines.
constexpr long BYTE_MS = 16;
constexpr long BYTE_LINES = BYTE_MS * LINES_PER_SECOND / 1000;   // 249
constexpr long BIT_LINES = LINES_PER_SECOND / CASSETTE_BAUD;     // 26
constexpr long FRAME_LINES = 156000 / CASSETTE_BAUD;             // 260: ten bits
// A byte due too soon for POKEY to take is pushed back by about one frame.
constexpr long MIN_DELAY_LINES = 40;
constexpr long DELAY_EXTENSION = (15599 / CASSETTE_BAUD) * 10;   // 250
constexpr long BYTES_PER_SECOND = CASSETTE_BAUD / 10;

// Raw images: the OS writes a 19.2 s leader before the first record and
// short gaps between the others.
constexpr int RAW_LEADER_MS = 19200;
constexpr int RAW_GAP_MS = 260;
constexpr uint8_t RAW_SYNC = 0x55;
constexpr uint8_t RAW_FULL = 0xFC;
constexpr uint8_t RAW_PARTIAL = 0xFA;
constexpr uint8_t RAW_END = 0xFE;
constexpr int RAW_DATA = 128;

// The OS cassette handler's leader waits, in ms.
constexpr long READ_LEADER_MS = 9600;
constexpr long WRITE_LEADER_MS = 19200;

struct CassetteLocals {
    std::string name = "None";
    char description[CASSETTE_DESCRIPTION_MAX + 1] = "";
    FILE *file = nullptr;
    bool cas = false;
    bool readOnly = false;
    int blockCount = 0;
    long offsets[CASSETTE_MAX_BLOCKS] = {};   // of each data chunk's length field
    int position = 1;
    bool written = false;
    bool endOfTape = false;
    bool motor = false;
    uint8_t block[CASSETTE_BUFFER_SIZE] = {};
    int blockLength = 0;
    int byteIndex = 0;
    long counter = 0;   // scanlines while the motor ran
    long due = 0;       // counter value at which the current byte is due; -1 none
    long allowance = 0; // ms
};
CassetteLocals s;

bool hasTape() { return s.name != "None"; }

unsigned le16(const uint8_t *p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }

void putChunkHeader(uint8_t *h, const char *type, unsigned length, unsigned aux)
{
    std::memcpy(h, type, 4);
    h[4] = static_cast<uint8_t>(length);
    h[5] = static_cast<uint8_t>(length >> 8);
    h[6] = static_cast<uint8_t>(aux);
    h[7] = static_cast<uint8_t>(aux >> 8);
}

bool readAt(long offset, void *dst, std::size_t n)
{
    return std::fseek(s.file, offset, SEEK_SET) == 0 && std::fread(dst, 1, n, s.file) == n;
}

long fileSize(FILE *f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(f);
}

void closeFile()
{
    if (s.file)
        std::fclose(s.file);
    s.file = nullptr;
}

void rewindTape()
{
    s.counter = 0;
    s.due = 0;   // the first block loads as soon as the tape is asked for a byte
    s.byteIndex = 0;
    s.blockLength = 0;
    s.position = 1;
    s.endOfTape = false;
    s.written = false;
}

void forgetTape()
{
    closeFile();
    s.name = "None";
    s.description[0] = '\0';
    s.cas = false;
    s.readOnly = false;
    s.blockCount = 0;
    rewindTape();
}

// Remembers every data chunk; a header or length running past the end of
// the file ends the tape there.
void scanChunks(long size)
{
    uint8_t h[CHUNK_HEADER];
    if (size < CHUNK_HEADER || !readAt(0, h, sizeof h)) {
        Log_Print("Cassette image %s: the description chunk is cut short", s.name.c_str());
        return;
    }
    long length = le16(h + 4);
    if (length > size - CHUNK_HEADER) {
        Log_Print("Cassette image %s: the description claims %ld bytes, only %ld follow", s.name.c_str(), length,
                  size - CHUNK_HEADER);
        return;
    }
    std::size_t kept = static_cast<std::size_t>(length < CASSETTE_DESCRIPTION_MAX ? length : CASSETTE_DESCRIPTION_MAX);
    if (!readAt(CHUNK_HEADER, s.description, kept))
        kept = 0;
    s.description[kept] = '\0';

    bool tooMany = false;
    for (long offset = CHUNK_HEADER + length; offset < size; offset += CHUNK_HEADER + length) {
        if (size - offset < CHUNK_HEADER || !readAt(offset, h, sizeof h)) {
            Log_Print("Cassette image %s: the chunk header at offset %ld is cut short", s.name.c_str(), offset);
            return;
        }
        length = le16(h + 4);
        if (length > size - offset - CHUNK_HEADER) {
            Log_Print("Cassette image %s: the chunk at offset %ld claims %ld bytes, only %ld follow", s.name.c_str(),
                      offset, length, size - offset - CHUNK_HEADER);
            return;
        }
        if (std::memcmp(h, "data", 4) != 0)
            continue;
        if (s.blockCount < CASSETTE_MAX_BLOCKS) {
            s.offsets[s.blockCount++] = offset + 4;
        } else if (!tooMany) {
            Log_Print("Cassette image %s: only the first %d records can be read", s.name.c_str(), CASSETTE_MAX_BLOCKS);
            tooMany = true;
        }
    }
}

// Block `position` (1-based) of a CAS: its bytes, length and the gap before it.
bool loadChunk(int position, uint8_t *dst, int &length, int &gap)
{
    uint8_t h[4];
    if (position < 1 || position > s.blockCount || !readAt(s.offsets[position - 1], h, sizeof h)) {
        Log_Print("Cassette image %s: record %d cannot be read", s.name.c_str(), position);
        return false;
    }
    length = static_cast<int>(le16(h));
    gap = static_cast<int>(le16(h + 2));
    if (length > 0 && !readAt(s.offsets[position - 1] + 4, dst, static_cast<std::size_t>(length))) {
        Log_Print("Cassette image %s: record %d cannot be read", s.name.c_str(), position);
        return false;
    }
    return true;
}

// Record `position` of a raw image, as the OS would have written the file
// to C:; the last one marks the end of the file.
void rawRecord(int position, uint8_t *dst)
{
    std::memset(dst, 0, CASSETTE_RAW_RECORD);
    dst[0] = RAW_SYNC;
    dst[1] = RAW_SYNC;
    std::size_t got = 0;
    if (position < s.blockCount && std::fseek(s.file, static_cast<long>(position - 1) * RAW_DATA, SEEK_SET) == 0)
        got = std::fread(dst + 3, 1, RAW_DATA, s.file);
    if (got == RAW_DATA) {
        dst[2] = RAW_FULL;
    } else if (got > 0) {
        dst[2] = RAW_PARTIAL;
        dst[3 + RAW_DATA - 1] = static_cast<uint8_t>(got);
    } else {
        dst[2] = RAW_END;
    }
    dst[CASSETTE_RAW_RECORD - 1] = SIO_Checksum(dst, CASSETTE_RAW_RECORD - 1);
}

long clampLines(long lines) { return lines > INT_MAX ? INT_MAX : lines; }

// The next block onto the serial line; zero-length chunks pass as silence.
void loadBlock()
{
    long gapMs = 0;
    for (;;) {
        if (!s.file || s.written) {
            s.due = -1;
            return;
        }
        if (s.position > s.blockCount) {
            s.endOfTape = true;
            s.due = -1;
            return;
        }
        int length = CASSETTE_RAW_RECORD;
        int gap;
        if (s.cas) {
            if (!loadChunk(s.position, s.block, length, gap)) {
                s.endOfTape = true;
                s.due = -1;
                return;
            }
        } else {
            rawRecord(s.position, s.block);
            gap = s.position == 1 ? RAW_LEADER_MS : RAW_GAP_MS;
        }
        s.position++;
        s.byteIndex = 0;
        s.blockLength = length;
        gapMs += gap;
        if (length > 0) {
            s.due = s.counter + clampLines((BYTE_MS + gapMs) * LINES_PER_SECOND / 1000);
            return;
        }
    }
}

// Moves to the next byte; `extra` shifts its due time.
void nextByte(long extra)
{
    s.byteIndex++;
    if (s.byteIndex < s.blockLength) {
        s.due = s.counter + BYTE_LINES + extra;
        return;
    }
    loadBlock();
    if (s.due >= 0)
        s.due += extra;
}

bool playing() { return s.motor && s.file && !s.endOfTape; }

constexpr const char *HELP[] = {
    "\t-tape <file>     Insert cassette image",
    "\t-boottape <file> Insert cassette image and boot it",
};

}  // namespace

const std::span<const char *const> CASSETTE_usage(HELP);

bool CASSETTE_Attach(const char *path)
{
    forgetTape();
    REWIND_Clear();
    const std::string located = Morvante_ImagePath(path);
    struct stat st;
    if (!path || !*path || stat(located.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Log_Print("Cannot open cassette image %s", path ? path : "");
        return false;
    }
    FILE *f = std::fopen(located.c_str(), "r+b");
    if (!f) {
        f = std::fopen(located.c_str(), "rb");
        s.readOnly = true;
    }
    if (!f) {
        Log_Print("Cannot open cassette image %s", path);
        return false;
    }
    s.file = f;
    s.name = path;
    long size = fileSize(f);
    char magic[4] = {};
    if (size < 0) {
        size = 0;
        Log_Print("Cassette image %s: size unknown", path);
    }
    if (size == 0) {
        // An empty file is an empty tape: the first record written makes it a CAS.
        s.cas = true;
    } else if (size >= 4 && readAt(0, magic, 4) && std::memcmp(magic, "FUJI", 4) == 0) {
        s.cas = true;
        scanChunks(size);
    } else {
        long records = (size + RAW_DATA - 1) / RAW_DATA + 1;
        s.blockCount = records > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(records);
    }
    if (std::strlen(path) < sizeof CASSETTE_fileTape)
        std::strcpy(CASSETTE_fileTape, path);
    return true;
}

void CASSETTE_Detach()
{
    forgetTape();
    REWIND_Clear();
    s.allowance = 0;   // no gap is pending on the next tape
}

bool CASSETTE_CreateImage(const char *path, const char *description)
{
    if (!path || !*path)
        return false;
    FILE *f = std::fopen(path, "wb");
    if (!f) {
        Log_Print("Cannot create cassette image %s", path);
        return false;
    }
    std::size_t length = description ? std::strlen(description) : 0;
    if (length > CASSETTE_DESCRIPTION_MAX)
        length = CASSETTE_DESCRIPTION_MAX;
    uint8_t h[CHUNK_HEADER];
    putChunkHeader(h, "FUJI", static_cast<unsigned>(length), 0);
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    ok = ok && (length == 0 || std::fwrite(description, 1, length, f) == length);
    putChunkHeader(h, "baud", 0, CASSETTE_BAUD);
    ok = ok && std::fwrite(h, 1, sizeof h, f) == sizeof h;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        Log_Print("Cannot write cassette image %s", path);
        return false;
    }
    // The attached file was replaced underneath: take up the new tape.
    if (s.name == path) {
        std::string name = path;
        return CASSETTE_Attach(name.c_str());
    }
    return true;
}

int CASSETTE_ReadRecord()
{
    if (!s.file || s.written)
        return -1;
    if (s.position > s.blockCount) {
        s.endOfTape = true;
        return -1;
    }
    if (!s.cas) {
        rawRecord(s.position++, CASSETTE_buffer);
        s.allowance = 0;
        return CASSETTE_RAW_RECORD;
    }
    if (s.allowance < 0) {
        s.allowance = 0;
        return 0;
    }
    // Records that went by while the program was busy are lost to it.
    long passed = 0;
    while (s.position <= s.blockCount) {
        int length, gap;
        if (!loadChunk(s.position, CASSETTE_buffer, length, gap))
            return -1;
        s.position++;
        passed += gap + length * 1000L / BYTES_PER_SECOND;
        if (passed > s.allowance) {
            s.allowance = 0;
            return length;
        }
    }
    s.allowance = 0;
    s.endOfTape = true;
    return -1;
}

int CASSETTE_WriteRecord(int length)
{
    if (!hasTape())
        return -1;
    if (length < 0 || length > CHUNK_MAX) {
        Log_Print("Cassette record of %d bytes cannot be stored", length);
        return -1;
    }
    if (s.position <= s.blockCount) {
        Log_Print("Can write/append only to end of tape");
        return -1;
    }
    if (!s.file || fileSize(s.file) == 0) {
        std::string name = s.name;
        if (!CASSETTE_CreateImage(name.c_str(), "") || !s.file)
            return -1;
    }
    if (s.readOnly) {
        Log_Print("Cassette image %s is read-only", s.name.c_str());
        return -1;
    }
    if (!s.cas) {
        Log_Print("Cassette image %s is not a CAS image and cannot be written", s.name.c_str());
        return -1;
    }
    if (s.blockCount >= CASSETTE_MAX_BLOCKS) {
        Log_Print("Cassette image %s is full", s.name.c_str());
        return -1;
    }
    long offset = fileSize(s.file);
    long gap = s.allowance < 0 ? 0 : s.allowance > CHUNK_MAX ? CHUNK_MAX : s.allowance;
    uint8_t h[CHUNK_HEADER];
    putChunkHeader(h, "data", static_cast<unsigned>(length), static_cast<unsigned>(gap));
    std::size_t n = static_cast<std::size_t>(length);
    bool ok = offset >= 0 && std::fwrite(h, 1, sizeof h, s.file) == sizeof h &&
              (n == 0 || std::fwrite(CASSETTE_buffer, 1, n, s.file) == n) && std::fflush(s.file) == 0;
    if (!ok) {
        // No half chunk may stay behind to break the image.
        if (offset >= 0 && ftruncate(fileno(s.file), offset) != 0)
            Log_Print("Cassette image %s may be damaged", s.name.c_str());
        Log_Print("Cannot write to cassette image %s", s.name.c_str());
        return -1;
    }
    s.written = true;
    s.allowance = 0;
    s.offsets[s.blockCount++] = offset + 4;
    s.position++;
    return length;
}

void CASSETTE_AddTime(int ms)
{
    // Bounded far below overflow: a day of tape is more than any program waits.
    constexpr long LIMIT = 86'400'000;
    s.allowance += ms;
    if (s.allowance > LIMIT)
        s.allowance = LIMIT;
    if (s.allowance < -LIMIT)
        s.allowance = -LIMIT;
}

void CASSETTE_Motor(bool on) { s.motor = on; }

void CASSETTE_LineStep()
{
    if (!playing())
        return;
    s.counter++;
    // A byte nobody took is gone; the next one follows it closely.
    if (s.due >= 0 && s.counter > s.due)
        nextByte(-2);
}

int CASSETTE_TimeToNextByte()
{
    if (!playing() || s.due < 0)
        return 0;
    long t = s.due - s.counter;
    if (t <= 0) {
        nextByte(0);
        if (s.due < 0)
            return -1;
        t = s.due - s.counter;
    }
    if (t < MIN_DELAY_LINES)
        t += DELAY_EXTENSION;
    return t < 0 ? -1 : static_cast<int>(clampLines(t));
}

uint8_t CASSETTE_CurrentByte()
{
    return s.byteIndex >= 0 && s.byteIndex < s.blockLength ? s.block[s.byteIndex] : 0;
}

int CASSETTE_InputBit()
{
    if (!playing() || s.due < 0 || s.byteIndex >= s.blockLength)
        return 1;
    long left = s.due - s.counter;
    if (left > FRAME_LINES)
        return 1;
    long k = left / BIT_LINES;
    if (k <= 0 || k > 9)
        return 1;   // stop bit and the idle line
    if (k == 9)
        return 0;   // start bit
    return (s.block[s.byteIndex] >> (8 - k)) & 1;
}

void CASSETTE_OpenReadPatch()
{
    s.allowance = READ_LEADER_MS;
    // The OS then arms its short timer instead of waiting through the leader.
    CPU_regA = 3;
    CPU_regX = 0;
    CPU_regY = 5;
}

void CASSETTE_OpenWritePatch()
{
    s.allowance = WRITE_LEADER_MS;
    CPU_regA = 3;
    CPU_regX = 0;
    CPU_regY = 5;
}

int CASSETTE_ParseOptions(int argc, char **argv)
{
    forgetTape();
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(a, "-tape") == 0 && value) {
            i++;
            CASSETTE_Attach(value);
        } else if (std::strcmp(a, "-boottape") == 0 && value) {
            i++;
            if (CASSETTE_Attach(value))
                Morvante_bootTape = true;
        } else {
            if (std::strcmp(a, "-help") == 0)
                for (const char *line : HELP)
                    Log_Print("%s", line);
            argv[kept++] = argv[i];
        }
    }
    return kept;
}

const char *CASSETTE_Name() { return s.name.c_str(); }
const char *CASSETTE_Description() { return s.description; }
bool CASSETTE_IsCas() { return hasTape() && s.cas; }
int CASSETTE_BlockCount() { return s.blockCount; }
int CASSETTE_Position() { return s.position; }

void CASSETTE_Seek(int position)
{
    if (!hasTape())
        return;
    long last = static_cast<long>(s.blockCount) + 1;
    s.position = position < 1 ? 1 : position > last ? static_cast<int>(last) : position;
    s.endOfTape = false;
    s.byteIndex = 0;
    s.blockLength = 0;
    s.due = s.counter;   // the block under the head loads when next asked
}

std::string CASSETTE_PositionText()
{
    if (s.blockCount < 1)
        return CASSETTE_IsCas() ? "Empty tape" : "No tape attached";
    if (s.position > s.blockCount)
        return "End of tape";
    char text[48];
    std::snprintf(text, sizeof text, "Block %d of %d", s.position, s.blockCount);
    return text;
}

void CASSETTE_ColdReset()
{
    s.motor = false;
    s.byteIndex = 0;
    s.blockLength = 0;
    s.counter = 0;
    s.due = 0;
    s.allowance = 0;
}

void CASSETTE_StateExtension(StateIo &io)
{
    io.i32(s.position);
    io.flag(s.written);
    io.flag(s.endOfTape);
    io.flag(s.motor);
    io.i32(s.blockLength);
    io.i32(s.byteIndex);
    io.i64(s.counter);
    io.i64(s.due);
    io.i64(s.allowance);
    int length = io.loading() ? 0 : s.blockLength;
    io.i32(length);
    if (io.loading() && (length < 0 || length > CASSETTE_BUFFER_SIZE)) {
        io.setError(-1);
        length = 0;
    }
    io.bytes(s.block, static_cast<std::size_t>(length));
    // Also after a failed read: the fields read before it must not stay out of range.
    if (!io.loading())
        return;
    s.blockLength = std::clamp(s.blockLength, 0, length);
    s.byteIndex = std::clamp(s.byteIndex, 0, std::max(s.blockLength, 0));
    s.position = std::clamp(s.position, 1, s.blockCount + 1);
    if (s.due < -1)
        s.due = -1;
}
