/*
 * Writes an AVI file in one forward pass and goes back at the end for the numbers that were
 * unknown. AVIFILE_Begin composes all headers in memory and records in avi.at where the open
 * fields lie; these are file offsets too, because the file is still empty. Each frame or audio
 * block then becomes a chunk on disk and an index entry in memory. AVIFILE_Close appends the
 * index, patches the fields and closes the stream. The running avi.size serves the limit check,
 * the index offsets and the final sizes, so data must go through writeBytes to be counted.
 */
#include "avifile.h"

#include <cstring>

#include "log.h"

namespace {

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr int INDEX_ENTRY_BYTES = 16;
constexpr int CHUNK_HEADER_BYTES = 8;
constexpr int RLE_MAX_RUN = 255;

void put16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t> &v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
void putId(std::vector<uint8_t> &v, const char *id) { v.insert(v.end(), id, id + 4); }
// Overwrites four bytes already in place, low byte first, where put32 appends them.
void set32(uint8_t *at, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(x >> (8 * i));
}

// Opens a chunk or list and returns where its size goes.
std::size_t openChunk(std::vector<uint8_t> &v, const char *id, const char *form = nullptr)
{
    putId(v, id);
    std::size_t at = v.size();
    put32(v, 0);
    if (form)
        putId(v, form);
    return at;
}
void closeChunk(std::vector<uint8_t> &v, std::size_t at)
{
    // The size leaves out the id and the size field itself, and is taken before the pad byte: five
    // data bytes store 5 but occupy 6. For a list the form type is counted, since it follows the
    // size field.
    set32(v.data() + at, static_cast<uint32_t>(v.size() - at - 4));
    if (v.size() & 1)
        v.push_back(0);
}

void streamHeader(std::vector<uint8_t> &v, const char *type, uint32_t rate, uint32_t sampleSize, int width,
                  int height, std::size_t &lengthAt, std::size_t &bufferAt)
{
    std::size_t at = openChunk(v, "strh");
    putId(v, type);
    put32(v, 0);            // handler
    put32(v, 0);            // flags
    put16(v, 0);            // priority
    put16(v, 0);            // language
    put32(v, 0);            // initial frames
    // Rate divided by scale gives units per second, so with a scale of 1 the rate is plain frames,
    // or sample frames, per second.
    put32(v, 1);            // scale
    put32(v, rate);
    put32(v, 0);            // start
    // The length and buffer size are known only at the close; the caller keeps these offsets for
    // patching.
    lengthAt = v.size();
    put32(v, 0);
    bufferAt = v.size();
    put32(v, 0);
    put32(v, 0xFFFFFFFFu);  // quality: the default
    put32(v, sampleSize);
    put16(v, 0);
    put16(v, 0);
    // The frame rectangle has 16-bit fields, which the 4096 limit in validVideo keeps within
    // range.
    put16(v, static_cast<uint32_t>(width));
    put16(v, static_cast<uint32_t>(height));
    closeChunk(v, at);
}

// Bytes of one sample frame: two channels of 16 bits give 4.
uint16_t blockAlign(const AviAudioFormat &a) { return static_cast<uint16_t>(a.channels * a.bitsPerSample / 8); }

bool validVideo(const AviVideoFormat &f)
{
    return f.width > 0 && f.height > 0 && f.width <= 4096 && f.height <= 4096 && f.framesPerSecond > 0 &&
           f.palette && (f.coding == AVI_FULL_FRAMES || f.coding == AVI_RLE8);
}

bool validAudio(const AviAudioFormat &a)
{
    return (a.channels == 1 || a.channels == 2) && (a.bitsPerSample == 8 || a.bitsPerSample == 16) &&
           a.rate >= 1000 && a.rate <= 192000;
}

bool writeBytes(AviFile &avi, const void *data, std::size_t bytes)
{
    // A failure is sticky: after one short write nothing more is appended, and avi.size counts
    // complete writes only.
    if (avi.failed)
        return false;
    if (bytes && std::fwrite(data, 1, bytes, avi.file) != bytes) {
        avi.failed = true;
        Log_Print("AVI: writing the file failed");
        return false;
    }
    avi.size += bytes;
    return true;
}

// One chunk of the "movi" list with its index entry, refused when the file
// would then outgrow its limit with the index still to come.
bool writeChunk(AviFile &avi, const char *id, const uint8_t *data, std::size_t bytes)
{
    // Once full, the file refuses smaller chunks as well, so neither stream carries on past a gap.
    if (!avi.file || avi.full || avi.failed)
        return false;
    const uint64_t padded = bytes + (bytes & 1);
    // Room for the entries so far, this chunk's entry and the "idx1" header. A first frame of 336
    // x 240 needs 80640 + 8 + 24 = 80672 free bytes.
    const uint64_t indexAfter = avi.index.size() + INDEX_ENTRY_BYTES + CHUNK_HEADER_BYTES;
    if (avi.size + CHUNK_HEADER_BYTES + padded + indexAfter > avi.limit) {
        avi.full = true;
        Log_Print("AVI: the file reached its size limit");
        return false;
    }
    std::vector<uint8_t> &ix = avi.index;
    putId(ix, id);
    put32(ix, AVIIF_KEYFRAME);
    // Index offsets count from the "movi" form type to the chunk's header, so the first chunk has
    // offset 4.
    put32(ix, static_cast<uint32_t>(avi.size - avi.moviList));
    // Both the index and the chunk header hold the size without the pad byte.
    put32(ix, static_cast<uint32_t>(bytes));
    uint8_t header[CHUNK_HEADER_BYTES];
    std::memcpy(header, id, 4);
    set32(header + 4, static_cast<uint32_t>(bytes));
    const uint8_t pad = 0;
    return writeBytes(avi, header, sizeof header) && writeBytes(avi, data, bytes) &&
           writeBytes(avi, &pad, static_cast<std::size_t>(padded - bytes));
}

bool patch32(AviFile &avi, std::size_t at, uint32_t value)
{
    // This moves the file position without touching avi.size, so it may run only after the last
    // append.
    uint8_t bytes[4];
    set32(bytes, value);
    return std::fseek(avi.file, static_cast<long>(at), SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, avi.file) == 4;
}

// A run of equal bytes starting at `at`, at most RLE_MAX_RUN long.
int runAt(const uint8_t *row, int at, int width)
{
    int n = 1;
    // The count must fit one byte: 600 equal pixels come out as runs of 255, 255 and 90.
    while (at + n < width && n < RLE_MAX_RUN && row[at + n] == row[at])
        n++;
    return n;
}

} // namespace

bool AVIFILE_Create(AviFile &avi, const char *path)
{
    // Resets everything, the limit included, so a caller's own limit must be set after this call
    // and before AVIFILE_Begin.
    avi = AviFile{};
    avi.file = std::fopen(path, "wb");
    if (!avi.file)
        Log_Print("AVI: cannot create %s", path);
    return avi.file != nullptr;
}

AviBegin AVIFILE_Begin(AviFile &avi, const AviVideoFormat &video, const AviAudioFormat *audio)
{
    if (!avi.file || !validVideo(video)) {
        AVIFILE_Abandon(avi);
        return AVI_BEGIN_FAILED;
    }
    avi.video = video;
    // A null or invalid format both give a video-only file; the return value tells the two apart.
    avi.audio = audio && validAudio(*audio);
    if (avi.audio)
        avi.sound = *audio;
    const uint32_t frameBytes = static_cast<uint32_t>(video.width * video.height);

    std::vector<uint8_t> h;
    // Neither this chunk nor the "movi" list is closed here, as both grow until AVIFILE_Close
    // patches their sizes.
    avi.at.riffSize = openChunk(h, "RIFF", "AVI ");
    std::size_t hdrl = openChunk(h, "LIST", "hdrl");
    std::size_t avih = openChunk(h, "avih");
    // Microseconds per frame, rounded down: 50 gives 20000 and 60 gives 16666. The stream header
    // carries the exact rate.
    put32(h, static_cast<uint32_t>(1000000 / video.framesPerSecond));
    avi.at.maxBytesPerSec = h.size();
    put32(h, 0);
    put32(h, 0);                        // padding granularity
    put32(h, AVIF_HASINDEX);
    avi.at.totalFrames = h.size();
    put32(h, 0);
    put32(h, 0);                        // initial frames
    put32(h, avi.audio ? 2 : 1);
    avi.at.suggestedBuffer = h.size();
    put32(h, 0);
    put32(h, static_cast<uint32_t>(video.width));
    put32(h, static_cast<uint32_t>(video.height));
    for (int i = 0; i < 4; i++)
        put32(h, 0);
    closeChunk(h, avih);

    std::size_t strl = openChunk(h, "LIST", "strl");
    streamHeader(h, "vids", static_cast<uint32_t>(video.framesPerSecond), 0, video.width, video.height,
                 avi.at.videoLength, avi.at.videoBuffer);
    std::size_t strf = openChunk(h, "strf");
    // The size of the bitmap header itself; the 256 palette entries follow it.
    put32(h, 40);
    put32(h, static_cast<uint32_t>(video.width));
    put32(h, static_cast<uint32_t>(video.height));   // positive: the rows run bottom-up
    put16(h, 1);
    put16(h, 8);
    put32(h, video.coding == AVI_RLE8 ? BI_RLE8 : BI_RGB);
    put32(h, frameBytes);
    put32(h, 0);
    put32(h, 0);
    put32(h, 256);
    put32(h, 0);
    for (int i = 0; i < 256; i++) {
        const uint32_t c = video.palette[i];
        // Palette entries are stored blue, green, red, zero, which is $00RRGGBB with the low byte
        // first.
        h.push_back(static_cast<uint8_t>(c));
        h.push_back(static_cast<uint8_t>(c >> 8));
        h.push_back(static_cast<uint8_t>(c >> 16));
        h.push_back(0);
    }
    closeChunk(h, strf);
    closeChunk(h, strl);

    avi.at.audioLength = avi.at.audioBuffer = 0;
    if (avi.audio) {
        const AviAudioFormat &a = avi.sound;
        // PCM is counted in sample frames: one block of all channels each.
        strl = openChunk(h, "LIST", "strl");
        streamHeader(h, "auds", static_cast<uint32_t>(a.rate), blockAlign(a), 0, 0, avi.at.audioLength,
                     avi.at.audioBuffer);
        strf = openChunk(h, "strf");
        put16(h, WAVE_FORMAT_PCM);
        put16(h, static_cast<uint32_t>(a.channels));
        put32(h, static_cast<uint32_t>(a.rate));
        // Bytes per second: 44100 Hz mono at 16 bits gives 88200.
        put32(h, static_cast<uint32_t>(a.rate) * blockAlign(a));
        put16(h, blockAlign(a));
        put16(h, static_cast<uint32_t>(a.bitsPerSample));
        put16(h, 0);
        closeChunk(h, strf);
        closeChunk(h, strl);
    }
    closeChunk(h, hdrl);

    // The INFO list: ISBJ holds the text with its zero (an odd size, so the
    // list is followed by a pad byte that keeps the next chunk word-aligned).
    std::size_t info = openChunk(h, "LIST", "INFO");
    std::size_t isbj = openChunk(h, "ISBJ");
    h.insert(h.end(), AVIFILE_INFO_TEXT, AVIFILE_INFO_TEXT + std::strlen(AVIFILE_INFO_TEXT) + 1);
    // Sized by hand so that no pad byte goes in yet: the text with its zero is 19 bytes, the list
    // closes at 31, and the pad then follows the list.
    set32(h.data() + isbj, static_cast<uint32_t>(h.size() - isbj - 4));
    closeChunk(h, info);

    avi.at.moviSize = openChunk(h, "LIST", "movi");
    avi.moviList = avi.at.moviSize + 4;

    if (h.size() + INDEX_ENTRY_BYTES > avi.limit || !writeBytes(avi, h.data(), h.size())) {
        AVIFILE_Abandon(avi);
        return AVI_BEGIN_FAILED;
    }
    return avi.audio || !audio ? AVI_BEGIN_OK : AVI_BEGIN_NO_AUDIO;
}

bool AVIFILE_WriteFrame(AviFile &avi, const uint8_t *bitmap, std::size_t bytes)
{
    // The size is checked against the raw picture even when it is to be run-length coded.
    if (!avi.file || !bitmap || bytes != static_cast<std::size_t>(avi.video.width * avi.video.height))
        return false;
    const uint8_t *data = bitmap;
    const char *id = "00db";
    if (avi.video.coding == AVI_RLE8) {
        AVIFILE_EncodeRle8(bitmap, avi.video.width, avi.video.height, avi.coded);
        data = avi.coded.data();
        bytes = avi.coded.size();
        // The digits name stream 0; "db" marks an uncompressed bitmap and "dc" a compressed one.
        id = "00dc";
    }
    if (!writeChunk(avi, id, data, bytes))
        return false;
    // Counted only once the chunk is written, so a refused frame does not enter the totals.
    avi.frames++;
    if (bytes > avi.largestFrame)
        avi.largestFrame = static_cast<uint32_t>(bytes);
    return true;
}

bool AVIFILE_WriteAudio(AviFile &avi, const uint8_t *data, std::size_t bytes)
{
    if (!avi.file || !avi.audio || !data || bytes == 0 || !writeChunk(avi, "01wb", data, bytes))
        return false;
    avi.audioBytes += bytes;
    if (bytes > avi.largestAudio)
        avi.largestAudio = static_cast<uint32_t>(bytes);
    return true;
}

bool AVIFILE_Close(AviFile &avi)
{
    if (!avi.file)
        return false;
    // Taken before the index is written, because the "movi" size must not include it.
    const uint64_t moviEnd = avi.size;
    uint8_t header[CHUNK_HEADER_BYTES];
    std::memcpy(header, "idx1", 4);
    set32(header + 4, static_cast<uint32_t>(avi.index.size()));
    bool ok = writeBytes(avi, header, sizeof header) && writeBytes(avi, avi.index.data(), avi.index.size());

    const uint32_t largest = avi.largestFrame > avi.largestAudio ? avi.largestFrame : avi.largestAudio;
    // An upper estimate from the largest frame: 80640 bytes at 50 frames with 88200 bytes of sound
    // give 4120200. The sum is formed in 64 bits before it is narrowed.
    const uint32_t perSecond = static_cast<uint32_t>(
        static_cast<uint64_t>(avi.largestFrame) * avi.video.framesPerSecond +
        (avi.audio ? static_cast<uint64_t>(avi.sound.rate) * blockAlign(avi.sound) : 0));
    // The RIFF size leaves out its own id and size field, hence 8. A file that stopped at its
    // limit is finished in the same way and still counts as a success.
    ok = ok && patch32(avi, avi.at.riffSize, static_cast<uint32_t>(avi.size - 8)) &&
         patch32(avi, avi.at.maxBytesPerSec, perSecond) && patch32(avi, avi.at.totalFrames, avi.frames) &&
         patch32(avi, avi.at.suggestedBuffer, largest) && patch32(avi, avi.at.videoLength, avi.frames) &&
         patch32(avi, avi.at.videoBuffer, avi.largestFrame) &&
         patch32(avi, avi.at.moviSize, static_cast<uint32_t>(moviEnd - avi.at.moviSize - 4));
    // The audio length is in sample frames: 88200 bytes of 16-bit mono are 44100.
    if (ok && avi.audio)
        ok = patch32(avi, avi.at.audioLength, static_cast<uint32_t>(avi.audioBytes / blockAlign(avi.sound))) &&
             patch32(avi, avi.at.audioBuffer, avi.largestAudio);
    // fclose comes first so that the stream is closed whatever failed before.
    ok = std::fclose(avi.file) == 0 && ok && !avi.failed;
    avi.file = nullptr;
    return ok;
}

void AVIFILE_Abandon(AviFile &avi)
{
    // The file may be null here, as AVIFILE_Begin also comes this way when AVIFILE_Create had
    // failed.
    if (avi.file)
        std::fclose(avi.file);
    avi.file = nullptr;
}

int AVIFILE_FramesPerSecond(int scanlines, int speedPercent, int divider)
{
    const int base = scanlines == 312 ? 50 : 60;
    // Each division rounds down: 312 scanlines at 90 percent with a divider of 2 give 45, then 22.
    // A divider of zero or less counts as 1.
    const int fps = base * speedPercent / 100 / (divider > 0 ? divider : 1);
    return fps > 0 ? fps : 1;
}

void AVIFILE_EncodeRle8(const uint8_t *bitmap, int width, int height, std::vector<uint8_t> &out)
{
    // The row 5 5 5 1 2 3 4 4 becomes 03 05, then 00 03 01 02 03 00, then 02 04, followed by the
    // end mark. Runs never cross rows, since each row is coded on its own.
    out.clear();
    for (int y = 0; y < height; y++) {
        const uint8_t *row = bitmap + static_cast<std::size_t>(y) * width;
        int x = 0;
        while (x < width) {
            int run = runAt(row, x, width);
            if (run >= 2) {
                out.push_back(static_cast<uint8_t>(run));
                out.push_back(row[x]);
                x += run;
                continue;
            }
            // Gather single bytes up to the next run of two.
            int literal = 1;
            while (x + literal < width && literal < RLE_MAX_RUN && runAt(row, x + literal, width) < 2)
                literal++;
            // After a zero byte the values 0, 1 and 2 are codes for end of line, end of bitmap and
            // a move, so they cannot serve as literal counts.
            if (literal < 3) {
                // Absolute mode needs three bytes or more; shorter ones go one by one.
                for (int i = 0; i < literal; i++) {
                    out.push_back(1);
                    out.push_back(row[x + i]);
                }
            } else {
                out.push_back(0);
                out.push_back(static_cast<uint8_t>(literal));
                out.insert(out.end(), row + x, row + x + literal);
                // Literal data must fill whole 16-bit words, so an odd count gets a pad byte that
                // the count leaves out.
                if (literal & 1)
                    out.push_back(0);
            }
            x += literal;
        }
        out.push_back(0);
        // The last row ends with 00 01 alone, in place of an end of line.
        out.push_back(y == height - 1 ? 1 : 0);
    }
}

void AVIFILE_BottomUp(const uint8_t *picture, int pitch, int width, int height, uint8_t *bitmap)
{
    // Rows are packed without gaps and bytes beyond width are dropped, so bitmap needs width x
    // height bytes. At 336 x 240 the top row lands at 239 x 336 = 80304. The two buffers must not
    // overlap.
    for (int y = 0; y < height; y++)
        std::memcpy(bitmap + static_cast<std::size_t>(height - 1 - y) * width,
                    picture + static_cast<std::size_t>(y) * pitch, static_cast<std::size_t>(width));
}
