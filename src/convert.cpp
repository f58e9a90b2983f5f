/*
 * Turns Atari disk images and text into forms that can be read directly. Gzip and DCM inputs are
 * expanded into a temporary file, which is flushed, closed and handed back open for reading, or
 * deleted if a step fails. DCM decoding is a block-driven loop over one converter object whose
 * sector buffer carries data from one sector to the next. XFD conversion takes two steps joined by
 * a module-level record: the check measures the file and the conversion then uses that result.
 * Text conversion works block by block and keeps a trailing CR between calls, so only one text
 * stream can be converted at a time.
 */
#include "convert.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "atomicfile.h"
#include "log.h"

namespace {

constexpr int PATH_MAX_LEN = 260;

// A unique temporary file in $TMPDIR (default /tmp), opened for writing.
FILE *makeTemp(char *path)
{
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tandivo-disk-XXXXXX";
    // The limit counts the terminating zero: 259 characters still fit the caller's 260-byte
    // buffer, 260 would not.
    if (pattern.size() >= PATH_MAX_LEN)
        return nullptr;
    // mkstemp replaces the X characters in place, so the pattern must be in the caller's writable
    // buffer, which then holds the real name.
    std::strcpy(path, pattern.c_str());
    int fd = mkstemp(path);
    if (fd < 0) {
        path[0] = '\0';
        return nullptr;
    }
    FILE *f = fdopen(fd, "wb");
    // Without a stream the descriptor has no owner, so it is closed here, and the empty path tells
    // the caller that no file is left.
    if (!f) {
        close(fd);
        std::remove(path);
        path[0] = '\0';
    }
    return f;
}

// Takes over the written stream and closes it in every case. On success the caller owns the new
// stream and the file on disk; on failure the file is deleted, the path emptied and null returned.
FILE *reopenForReading(FILE *written, char *path)
{
    bool ok = std::fflush(written) == 0 && fsync(fileno(written)) == 0;
    // fclose stands before `ok` in the condition so that it runs even after a failed flush, and a
    // late write error still counts as failure.
    ok = std::fclose(written) == 0 && ok;
    FILE *f = ok ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        Log_Print("Removing temporary file %s", path);
        std::remove(path);
        path[0] = '\0';
    }
    return f;
}

// Closes before deleting; the path must still be filled in on entry because it is needed for both
// the message and the removal.
void discardTemp(FILE *f, char *path)
{
    if (f)
        std::fclose(f);
    Log_Print("Removing temporary file %s", path);
    std::remove(path);
    path[0] = '\0';
}

} // namespace

// The drive number is unused. zlib passes data without a gzip header through unchanged, so a plain
// file is simply copied.
FILE *CONVERT_GzipToTemp(int, const char *path, char *tempPath)
{
    std::vector<uint8_t> work(32768);
    FILE *out = makeTemp(tempPath);
    if (!out) {
        Log_Print(tempPath[0] ? "Could not open temporary file" : "Could not obtain temporary filename");
        return nullptr;
    }
    gzFile in = gzopen(path, "rb");
    if (!in) {
        Log_Print("ZLIB could not open file %s", path);
        discardTemp(out, tempPath);
        return nullptr;
    }
    Log_Print("Converting %s to %s", path, tempPath);
    bool ok = true;
    // A read shorter than 32767 bytes marks the end. 40000 bytes arrive as 32767 and 7233, then
    // the loop stops; exactly 65534 bytes need a third read that returns 0 and writes nothing.
    for (;;) {
        int got = gzread(in, work.data(), 32767);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got > 0 && std::fwrite(work.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
            Log_Print("Error writing to temporary file %s, disk may be full", tempPath);
            ok = false;
            break;
        }
        if (got < 32767)
            break;
    }
    gzclose(in);
    if (!ok) {
        Log_Print("Error while parsing gzip file");
        discardTemp(out, tempPath);
        return nullptr;
    }
    return reopenForReading(out, tempPath);
}

// ---- DCM archives ----

namespace {

// State of one DCM expansion. The size and count come from the first pass header and hold for all
// later passes; `sector` is the 1-based number of the sector the next block will fill.
struct DcmConverter {
    FILE *in;
    FILE *out;
    int sectorSize = 0;
    int sectorCount = 0;
    unsigned sector = 0;
    bool lastPass = false;
    bool sectionOpen = false;
    bool firstPassDone = false;
    // Deliberately not cleared between sectors: some block kinds replace only part of it or
    // nothing, and rely on the contents left by the sector before.
    uint8_t buffer[256] = {};
    bool failed = false;

    // File offset of a sector behind the 16-byte header; n must be at least 1. The first three
    // sectors are 128 bytes and packed, but later ones are placed as if all were full size. With
    // 256-byte sectors, sector 3 starts at 272 and ends at 400, while sector 4 starts at 784.
    long position(unsigned n) const
    {
        return n < 4 ? 16 + 128L * (n - 1) : 16 + static_cast<long>(sectorSize) * (n - 1);
    }

    void ioError()
    {
        if (std::feof(in))
            Log_Print("Unexpected end of file during I/O operation, file is probably corrupt");
        else
            Log_Print("I/O error reading or writing a character");
        failed = true;
    }

    bool readByte(uint8_t &b)
    {
        int c = std::fgetc(in);
        if (c == EOF) {
            ioError();
            return false;
        }
        b = static_cast<uint8_t>(c);
        return true;
    }

    // Low byte first: 0x68 0x01 gives 0x0168, sector 360.
    bool readWord(unsigned &w)
    {
        uint8_t lo, hi;
        if (!readByte(lo) || !readByte(hi))
            return false;
        w = lo | (hi << 8);
        return true;
    }

    // Refuses sector 0, for which position() has no valid result. The upper limit is not tested
    // here but in run(), before a block is written. `sector` changes only once the seek has
    // succeeded.
    bool seekSector(unsigned n)
    {
        if (n < 1 || std::fseek(out, position(n), SEEK_SET) != 0) {
            Log_Print("Failed a seek in output file, cannot continue");
            return false;
        }
        sector = n;
        return true;
    }

    // Writes at the current output position and leaves `sector` alone; advancing or seeking is up
    // to run().
    bool writeSector()
    {
        std::size_t size = sector < 4 ? 128 : static_cast<std::size_t>(sectorSize);
        if (std::fwrite(buffer, 1, size, out) != size) {
            Log_Print("A sector write operation failed to the destination file");
            return false;
        }
        return true;
    }

    // Handles what follows a header byte: one flags byte, then the starting sector. Bit 7 marks
    // the last pass and bits 4-6 the density, so 0xA0 means last pass, density 2: 720 sectors of
    // 256 bytes.
    bool passHeader()
    {
        if (sectionOpen) {
            Log_Print("Trying to start section but last section never had an end section block.");
            return false;
        }
        uint8_t flags;
        if (!readByte(flags))
            return false;
        lastPass = flags & 0x80;
        int density = (flags >> 4) & 7;
        int size, count;
        switch (density) {
        case 0: size = 128; count = 720; break;
        case 2: size = 256; count = 720; break;
        case 4: size = 128; count = 1040; break;
        default:
            Log_Print("Density type is unknown, density type=%u", static_cast<unsigned>(density));
            return false;
        }
        // Only the first pass lays out the output. A later header must still name a known density,
        // but its size and count are ignored.
        if (!firstPassDone) {
            sectorSize = size;
            sectorCount = count;
            long bytes = static_cast<long>(count) * size;
            // The ATR header stores the length in 16-byte units, low word and high word apart. 720
            // x 256 = 184320 bytes gives 11520 units, and dividing by 1048576 yields the part
            // above 16 bits, here 0.
            uint16_t words[8] = {0x0296, static_cast<uint16_t>((bytes / 16) & 0xFFFF), static_cast<uint16_t>(size),
                                 static_cast<uint16_t>(bytes / 1048576), 0, 0, 0, 0};
            uint8_t header[16];
            for (int i = 0; i < 8; i++) {
                header[2 * i] = static_cast<uint8_t>(words[i]);
                header[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
            }
            // The whole image is written as zeros first, so sectors that no block mentions read as
            // empty and the file has its full length whatever order the sectors come in.
            std::vector<uint8_t> zeros(static_cast<std::size_t>(bytes), 0);
            if (std::fwrite(header, 1, 16, out) != 16 || std::fwrite(zeros.data(), 1, zeros.size(), out) != zeros.size()) {
                Log_Print("Error writing to output file");
                return false;
            }
            firstPassDone = true;
        }
        unsigned start;
        if (!readWord(start) || !seekSector(start))
            return false;
        sectionOpen = true;
        return true;
    }

    // A sector block's own data; false on failure.
    bool sectorBlock(uint8_t kind)
    {
        int size = sector < 4 ? 128 : sectorSize;
        switch (kind) {
        // The first byte is the offset of the last changed byte, and the data runs backwards from
        // there to offset 0. With 2, the next three bytes go to offsets 2, 1 and 0; everything
        // above keeps the previous sector's data.
        case 0x41: {
            uint8_t c;
            if (!readByte(c))
                return false;
            for (int i = c; i >= 0; i--) {
                if (!readByte(buffer[i & 0xFF]))
                    return false;
            }
            break;
        }
        // Alternates literal bytes and filled runs, each given by its end offset. In a 256-byte
        // sector, 02 AA BB 00 00 stores AA BB at offsets 0-1, then fills 2-255 with zero.
        case 0x43: {
            int offset = 0;
            bool first = true;
            while (offset < size) {
                uint8_t end;
                if (!readByte(end))
                    return false;
                // An end of 0 means 256, except in the very first position, where it means that
                // the sector starts with a run and has no literal bytes before it.
                int stop = end == 0 && !first ? 256 : end;
                first = false;
                // Ends may not go backwards. Together with the limit of 256 this keeps the writes
                // inside the buffer, even if an end lies beyond a 128-byte sector.
                if (stop < offset || stop > 256) {
                    Log_Print("0x%02X is not a known block type.  File may be corrupt.", kind);
                    return false;
                }
                for (; offset < stop; offset++)
                    if (!readByte(buffer[offset]))
                        return false;
                // Literals that reach the end of the sector are not followed by a run, so reading
                // on would swallow the next block.
                if (offset >= size)
                    break;
                uint8_t fillEnd, fill;
                if (!readByte(fillEnd) || !readByte(fill))
                    return false;
                int fillStop = fillEnd == 0 ? 256 : fillEnd;
                if (fillStop < offset) {
                    Log_Print("0x%02X is not a known block type.  File may be corrupt.", kind);
                    return false;
                }
                for (; offset < fillStop; offset++)
                    buffer[offset] = fill;
            }
            break;
        }
        // Replaces the tail from the given offset to the sector's end and keeps the bytes before
        // it: 0x70 in a 128-byte sector reads 16 bytes. An offset of 0 stands for 256, so nothing
        // is read and the buffer is written as it was.
        case 0x44: {
            uint8_t startByte;
            if (!readByte(startByte))
                return false;
            int start = startByte == 0 ? 256 : startByte;
            for (int i = start; i < size; i++)
                if (!readByte(buffer[i]))
                    return false;
            break;
        }
        // Carries no data: the previous sector's contents are written again.
        case 0x46:
            break;
        case 0x47:
            if (std::fread(buffer, 1, static_cast<std::size_t>(size), in) != static_cast<std::size_t>(size)) {
                Log_Print("A sector read operation failed from the source file");
                return false;
            }
            break;
        }
        return writeSector();
    }

    // Reads blocks until the end block of a pass flagged as last, the only way to succeed. Data
    // blocks are accepted only between a pass header and its end block.
    bool run(const char *inName, const char *outName)
    {
        Log_Print("Converting %s to %s", inName, outName);
        int first = std::fgetc(in);
        if (first == EOF) {
            ioError();
            return false;
        }
        if (first != 0xF9 && first != 0xFA) {
            Log_Print("0x%02X is not a known header block at start of input file", static_cast<unsigned>(first));
            return false;
        }
        // The first byte was only a look ahead; the loop must read it again to process it as a
        // header.
        std::rewind(in);
        uint8_t lastType = 0;
        for (;;) {
            // Each block must begin with the output exactly where the current sector belongs,
            // otherwise the sectors after it would land at wrong offsets.
            if (sectionOpen) {
                long expected = position(sector);
                long at = std::ftell(out);
                if (at != expected) {
                    Log_Print("Output desyncronized, possibly corrupt dcm file. fin=%lu fout=%lu != %lu cursec=%u secsize=%u",
                              static_cast<unsigned long>(std::ftell(in)), static_cast<unsigned long>(at),
                              static_cast<unsigned long>(expected), sector, static_cast<unsigned>(sectorSize));
                    return false;
                }
            }
            int c = std::fgetc(in);
            if (c == EOF) {
                // Input that ends neatly after a pass that was not the last is taken for one piece
                // of a split archive, if it began with 0xF9; any other early end is reported as
                // damage.
                if (lastType == 0x45 && !lastPass && first == 0xF9) {
                    Log_Print("Multi-part archive error.");
                    Log_Print("To process these files, you must first combine the files into a single file.");
                    Log_Print("COPY /B file1.dcm+file2.dcm+file3.dcm newfile.dcm from the DOS prompt");
                } else {
                    Log_Print("EOF before end block, input file likely corrupt");
                }
                return false;
            }
            uint8_t type = static_cast<uint8_t>(c);
            lastType = type;
            if (type == 0xF9 || type == 0xFA) {
                if (!passHeader())
                    return false;
                continue;
            }
            if (type == 0x45) {
                sectionOpen = false;
                if (lastPass)
                    return true;
                continue;
            }
            // Bit 7 does not belong to the kind, it tells where the next sector is: 0xC7 and 0x47
            // both hold a raw sector, but 0x47 is followed by a sector number.
            uint8_t kind = type & 0x7F;
            if (kind != 0x41 && kind != 0x43 && kind != 0x44 && kind != 0x46 && kind != 0x47) {
                Log_Print("0x%02X is not a known block type.  File may be corrupt.", type);
                return false;
            }
            // Checked per block because `sector` may rightly be one past the end: after sector 720
            // it becomes 721, which is fine as long as an end block follows.
            if (!sectionOpen || sector < 1 || static_cast<int>(sector) > sectorCount) {
                Log_Print("Output desyncronized, possibly corrupt dcm file. fin=%lu fout=%lu != %lu cursec=%u secsize=%u",
                          static_cast<unsigned long>(std::ftell(in)), static_cast<unsigned long>(std::ftell(out)),
                          static_cast<unsigned long>(position(sector ? sector : 1)), sector,
                          static_cast<unsigned>(sectorSize));
                return false;
            }
            if (!sectorBlock(kind))
                return false;
            if (type & 0x80) {
                unsigned written = sector;
                sector++;
                // Writing sector 3 leaves the output at offset 400, but a 256-byte sector 4 starts
                // at 784. The gap stays zero from the initial fill.
                if (written == 3 && sectorSize != 128 && std::fseek(out, position(4), SEEK_SET) != 0) {
                    Log_Print("Failed a seek in output file, cannot continue");
                    return false;
                }
            } else {
                unsigned next;
                if (!readWord(next) || !seekSector(next))
                    return false;
            }
        }
    }
};

} // namespace

// Neither stream is closed here. The input must allow rewinding and the output seeking, and the
// output must stand at its start, since the offsets count from there.
bool CONVERT_DcmToAtr(FILE *in, FILE *out, const char *inName, const char *outName)
{
    if (!in || !out) {
        Log_Print("Programming error - NULL file specified for conversion");
        return false;
    }
    DcmConverter conv{in, out};
    return conv.run(inName, outName);
}

FILE *CONVERT_DcmToTemp(int, const char *path, char *tempPath)
{
    FILE *out = makeTemp(tempPath);
    if (!out) {
        Log_Print("Could not obtain temporary filename");
        return nullptr;
    }
    FILE *in = std::fopen(path, "rb");
    bool ok = in && CONVERT_DcmToAtr(in, out, path, tempPath);
    if (!in)
        Log_Print("Programming error - NULL file specified for conversion");
    if (in)
        std::fclose(in);
    if (!ok) {
        discardTemp(out, tempPath);
        return nullptr;
    }
    return reopenForReading(out, tempPath);
}

// ---- XFD to ATR ----

namespace {
// What the last check found. `bootSize` is how many bytes each of the first three sectors takes in
// the XFD, which can be less than `sectorSize`.
struct XfdInfo {
    std::string path;
    long size = 0;
    int sectorSize = 128;
    int bootSize = 128;
    long count = 0;
};
XfdInfo xfd;
}

// Judges by length alone and records the result for CONVERT_XfdToAtr. If the file cannot be
// opened, the earlier record stays.
int CONVERT_XfdCheck(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 2;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    xfd = XfdInfo{};
    xfd.path = path;
    xfd.size = size;
    // 133120 is 1040 sectors of 128 bytes; anything longer is taken as 256-byte sectors. 184320
    // bytes are 720 full sectors, while 183936 are three boot sectors of 128 bytes plus 717 of
    // 256, again 720.
    if (size > 133120) {
        xfd.sectorSize = 256;
        if (size % 256 == 0) {
            xfd.bootSize = 256;
            xfd.count = size / 256;
        } else if ((size - 384) % 256 == 0) {
            xfd.bootSize = 128;
            xfd.count = (size - 384) / 256 + 3;
        } else {
            return 3;
        }
        return 1;
    }
    if (size == 0 || size % 128)
        return 3;
    xfd.count = size / 128;
    return 0;
}

int CONVERT_XfdToAtr(const char *atrPath, int layout)
{
    if (xfd.path.empty() || layout < 0 || layout > 2)
        return 1;
    int s = xfd.sectorSize;
    long b = xfd.count < 3 ? xfd.count : 3;
    // Layout 0 packs the boot sectors at 128 bytes each, 1 gives each a 256-byte slot, 2 packs
    // them and pads the area to 768 bytes. For 720 double density sectors the total is 11496 units
    // with layout 0 and 11520 with the others.
    long bootArea = (s == 128 || layout == 0) ? b * 128 : layout == 1 ? b * 256 : 768;
    long paragraphs = (s * (xfd.count - b) + bootArea) / 16;
    uint8_t header[16] = {0x96, 0x02, static_cast<uint8_t>(paragraphs), static_cast<uint8_t>(paragraphs >> 8),
                          static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8),
                          static_cast<uint8_t>(paragraphs >> 16), static_cast<uint8_t>(paragraphs >> 24)};
    FILE *in = std::fopen(xfd.path.c_str(), "rb");
    if (!in)
        return 1;
    AtomicFile atr;
    if (!ATOMICFILE_Begin(atr, atrPath)) {
        std::fclose(in);
        return 1;
    }
    FILE *out = atr.file;
    // At least 768 bytes even when fewer are written, because full 256-byte boot sectors are read
    // into it before being cut down.
    std::vector<uint8_t> boot(static_cast<std::size_t>(bootArea > 768 ? bootArea : 768), 0);
    bool ok = std::fwrite(header, 1, 16, out) == 16;
    for (long i = 0; i < b && ok; i++) {
        // With packed layouts each read lands 128 bytes after the last, so the upper half of a
        // 256-byte boot sector is overwritten by the next one.
        long to = (layout == 1 && s == 256) ? 256 * i : 128 * i;
        ok = std::fread(boot.data() + to, 1, static_cast<std::size_t>(xfd.bootSize), in) ==
             static_cast<std::size_t>(xfd.bootSize);
    }
    // The third 256-byte boot sector spills past offset 384; that area must be zero padding. In
    // layout 0 the spill lies beyond what is written.
    if (layout == 2 && s == 256)
        std::memset(boot.data() + 384, 0, 384);
    ok = ok && std::fwrite(boot.data(), 1, static_cast<std::size_t>(bootArea), out) ==
                   static_cast<std::size_t>(bootArea);
    std::vector<uint8_t> sector(static_cast<std::size_t>(s));
    for (long n = b; n < xfd.count && ok; n++)
        ok = std::fread(sector.data(), 1, sector.size(), in) == sector.size() &&
             std::fwrite(sector.data(), 1, sector.size(), out) == sector.size();
    std::fclose(in);
    return ATOMICFILE_Commit(atr, ok) ? 0 : 1;
}

int CONVERT_XfdFileToAtr(const char *xfdPath, const char *atrPath, int layout)
{
    int kind = CONVERT_XfdCheck(xfdPath);
    if (kind > 1)
        return kind;
    // Single density has just one boot arrangement, so the caller's layout is ignored there, even
    // if out of range.
    return CONVERT_XfdToAtr(atrPath, kind == 0 ? 0 : layout);
}

// ---- Text ----

namespace {
// True when the last byte taken in was a CR whose successor has not been seen yet; it has not been
// written to any output.
bool pendingCr;

struct CharPair { uint8_t atari, pc; };
constexpr CharPair PANTHER[] = {
    {0x11, 0xA5}, {0x01, 0xB9}, {0x16, 0xC6}, {0x03, 0xE6}, {0x12, 0xCA}, {0x05, 0xEA}, {0x0C, 0xB3}, {0x7B, 0xA3},
    {0x0D, 0xD1}, {0x0E, 0xF1}, {0x10, 0xD3}, {0x0F, 0xF3}, {0x04, 0x8C}, {0x13, 0x9C}, {0x18, 0xAF}, {0x1A, 0xBF},
    {0x0B, 0x9F}, {0x60, 0x8F},
};
// In both tables a value occurs at most once per column, which lets the same table serve both
// directions; new entries must keep to that.
constexpr CharPair CAPEK[] = {
    {0x01, 0xC1}, {0x02, 0x2B}, {0x03, 0xC8}, {0x04, 0xEF}, {0x05, 0xC9}, {0x06, 0x28}, {0x07, 0x24}, {0x08, 0x2A},
    {0x09, 0xCD}, {0x0A, 0xD2}, {0x0B, 0xD3}, {0x0C, 0xBE}, {0x0D, 0xCC}, {0x0E, 0xF2}, {0x0F, 0xF3}, {0x10, 0xFC},
    {0x11, 0xE0}, {0x12, 0xD8}, {0x13, 0x8A}, {0x14, 0x9D}, {0x15, 0xDA}, {0x16, 0xA7}, {0x17, 0xA9}, {0x18, 0xF4},
    {0x19, 0xDD}, {0x1A, 0x8E}, {0x1C, 0xD9}, {0x1D, 0x8D}, {0x1F, 0xCF}, {0x24, 0x29}, {0x25, 0xEC}, {0x26, 0x9A},
    {0x27, 0xE8}, {0x28, 0x9E}, {0x29, 0xED}, {0x2A, 0xE1}, {0x2B, 0xF9}, {0x40, 0xF8}, {0x5B, 0xE9}, {0x5C, 0xBC},
    {0x5D, 0xFA}, {0x5E, 0xC4}, {0x60, 0xFD}, {0x7B, 0xDC}, {0x7E, 0xF6}, {0x7F, 0xE4},
};
}

void CONVERT_TextReset() { pendingCr = false; }

// To PC, each 0x9B becomes CR LF, hence the doubled output space. To Atari, only a CR LF pair
// becomes 0x9B; a lone CR or LF passes through.
std::size_t CONVERT_TextEol(const uint8_t *in, uint8_t *out, std::size_t length, int direction)
{
    std::size_t n = 0;
    if (direction == CONVERT_TO_PC) {
        for (std::size_t i = 0; i < length; i++) {
            if (in[i] == 0x9B) {
                out[n++] = 0x0D;
                out[n++] = 0x0A;
            } else {
                out[n++] = in[i];
            }
        }
        return n;
    }
    for (std::size_t i = 0; i < length; i++) {
        uint8_t c = in[i];
        if (pendingCr) {
            pendingCr = false;
            if (c == 0x0A) {
                out[n++] = 0x9B;
                continue;
            }
            // The held CR was a plain one, so it goes out first and the current byte is still
            // examined below. CR CR LF thus becomes 0x0D 0x9B.
            out[n++] = 0x0D;
        }
        if (c == 0x0D) {
            // The LF may arrive with the next block.
            pendingCr = true;
            continue;
        }
        out[n++] = c;
    }
    return n;
}

// Needs room for one byte. Clearing the flag makes a second call return 0.
std::size_t CONVERT_TextFinish(uint8_t *out)
{
    if (!pendingCr)
        return 0;
    pendingCr = false;
    out[0] = 0x0D;
    return 1;
}

void CONVERT_TextCharset(uint8_t *buffer, std::size_t length, int charset, int direction)
{
    const CharPair *table = charset == CONVERT_PANTHER ? PANTHER : charset == CONVERT_CAPEK ? CAPEK : nullptr;
    std::size_t count = charset == CONVERT_PANTHER ? std::size(PANTHER) : std::size(CAPEK);
    if (!table)
        return;
    for (std::size_t i = 0; i < length; i++) {
        // Line ends are stepped over as a pair, since 0x0D and 0x0A also occur as Atari codes in
        // the tables and would be replaced by letters.
        if (buffer[i] == 0x0D && i + 1 < length && buffer[i + 1] == 0x0A) {
            i++;
            continue;
        }
        for (std::size_t k = 0; k < count; k++) {
            uint8_t from = direction == CONVERT_TO_PC ? table[k].atari : table[k].pc;
            if (buffer[i] == from) {
                buffer[i] = direction == CONVERT_TO_PC ? table[k].pc : table[k].atari;
                // Stopping at the first match prevents a second translation: towards PC, CAPEK
                // turns 0x02 into 0x2B, and a later entry would turn that into 0xF9.
                break;
            }
        }
    }
}
