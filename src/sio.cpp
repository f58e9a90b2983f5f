/*
 * Emulates the disk drives and the cassette recorder on the serial bus, with disk images held in
 * host files. A request arrives in one of two ways: SIO_PatchEntry serves a whole one from the
 * parameters in the machine's memory, while SIO_CommandLine, SIO_SerialOut and SIO_SerialIn pass
 * it byte by byte through a state machine. Both ways end in the same sector, status, PERCOM and
 * format functions and share the drive table and the boot delay in `s`. SIO_AttachImage has to
 * fill in a drive's file, length and geometry before sectors can be moved.
 */
#include "sio.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "antic.h"
#include "atari.h"
#include "binload.h"
#include "cassette.h"
#include "convert.h"
#include "cpu.h"
#include "log.h"
#include "memory.h"
#include "osvars.h"
#include "rewind.h"
#include "pokey.h"
#include "state.h"

int SIO_status[SIO_MAX_DRIVES];
char SIO_filename[SIO_MAX_DRIVES][SIO_FILENAME_MAX];
int SIO_activityDrive;
bool SIO_activityWrite;
int SIO_activityCountdown;
char SIO_sectorCounter[16];

namespace {

// One drive's image. `file` is null when nothing is attached. A temporary file is an unpacked copy
// that closeDrive deletes, so what is written to it lasts only as long as the image stays
// attached.
struct Drive {
    FILE *file = nullptr;
    bool temporary = false;
    char tempPath[SIO_FILENAME_MAX] = "";
    SioGeometry geo{0, 128, 720, 0};
    // Sector size and count for the next plain format. They start as the attached image's own
    // values, and SIO_SetPercom replaces them without touching the image.
    int formatSize = 128;
    int formatCount = 720;
    // Set by refusal() at the start of an access and cleared when it succeeds; SIO_DriveStatus
    // reports it as bit 0x04.
    bool lastFailed = false;
    // Measured once when attaching. transfer() refuses whatever reaches past it, so sector writes
    // never make the file longer.
    long fileLength = 0;
};

// SIO_StateExtension stores these numbers in saved states, so changing one breaks states already
// saved.
enum SerialState { IDLE = 0, COMMAND = 1, ACK_DUE = 2, REPLY = 3, DATA = 4, WRITE_REPLY = 5, FORMAT_REPLY = 6,
                   CASSETTE = 96 };

using osvars::SIOV;
// Bus ids, and the disk drive's commands; a command with bit 7 set asks for
// the drive's high speed and is served alike.
constexpr uint8_t BUS_DISK1 = 0x31, BUS_DISK8 = 0x38, BUS_CASSETTE = 0x60;
constexpr uint8_t HIGH_SPEED = 0x80;
constexpr uint8_t CMD_FORMAT = 0x21, CMD_FORMAT_ENHANCED = 0x22, CMD_READ_PERCOM = 0x4E, CMD_WRITE_PERCOM = 0x4F,
                  CMD_PUT = 0x50, CMD_READ = 0x52, CMD_STATUS = 0x53, CMD_WRITE = 0x57;
// The patched path counts this down once per changed scanline; the serial path adds it to
// POKEY_serialInDelay instead.
constexpr int BOOT_REPEAT_DELAY = 3200;
constexpr int ACK_DELAY = 44;
// PERCOM byte 5.
constexpr uint8_t PERCOM_FM = 0x00;
constexpr uint8_t PERCOM_MFM = 0x04;

struct SioLocals {
    Drive drives[SIO_MAX_DRIVES];
    int state = IDLE;
    // Device, command and the sector number with its low byte first, then the fifth byte that
    // completes the frame.
    uint8_t frame[5];
    int frameCount = 0;
    // The longest content is a reply for a 256-byte sector: result, data and checksum, 258 bytes.
    uint8_t buffer[2 + 256 + 16];
    // `index` is the next position in `buffer` and `expected` the length of the frame being
    // received or the reply being sent.
    int index = 0;
    int expected = 0;
    int bootRepeat = 0;
    // -1 matches no scanline, so the first call of newScanline() counts as a change.
    int lastScanline = -1;
};
SioLocals s;

// Works on an empty drive too. It leaves geometry, status and the displayed name alone, so callers
// must set those themselves.
void closeDrive(Drive &d)
{
    if (d.file)
        std::fclose(d.file);
    d.file = nullptr;
    // The file is closed before it is removed, and the path is cleared afterwards so that a second
    // call cannot delete anything.
    if (d.temporary && d.tempPath[0])
        std::remove(d.tempPath);
    d.temporary = false;
    d.tempPath[0] = '\0';
}

bool endsWith(const char *path, const char *ending)
{
    std::size_t n = std::strlen(path), m = std::strlen(ending);
    // The length test comes first, as `path + n - m` would otherwise point before the string. Case
    // is ignored, so ".atr.gz" matches ".ATR.GZ".
    return n >= m && strcasecmp(path + n - m, ending) == 0;
}

void recordActivity(int drive, bool write, int sector, int countdown)
{
    // Callers count drives from 0, the display from 1: drive 0 with sector 361 gives "1: 361".
    SIO_activityDrive = drive + 1;
    SIO_activityWrite = write;
    SIO_activityCountdown = countdown;
    std::snprintf(SIO_sectorCounter, sizeof SIO_sectorCounter, "%d: %d", drive + 1, sector);
}

// Boot sectors are always 128 bytes; later sectors have the image's size.
void sectorPlace(const Drive &d, int sector, long &offset, int &size)
{
    const SioGeometry &g = d.geo;
    if (sector <= 3) {
        size = 128;
        // With a 16-byte header, sector 2 lies at 16 + 256 = 272 in layout 1, but at 16 + 128 =
        // 144 in the packed layouts 0 and 2.
        offset = g.headerSize + (g.bootLayout == 1 ? 256L : 128L) * (sector - 1);
    } else {
        size = g.sectorSize;
        // Sector 4 follows three 128-byte sectors in layout 0, at 16 + 384 = 400. In layouts 1 and
        // 2 it starts 768 bytes after the header, at 784; layout 2 has its reserved bytes in
        // between.
        offset = g.headerSize + (g.bootLayout == 0 ? 384L : 768L) + static_cast<long>(g.sectorSize) * (sector - 4);
    }
}

// Takes the geometry from the 16-byte header when its two marker bytes are there, and otherwise
// from the file length alone. It needs d.file open and d.fileLength set, and leaves the file
// position anywhere, which transfer() allows for by seeking every time.
void deriveGeometry(Drive &d, const uint8_t *header)
{
    SioGeometry &g = d.geo;
    if (header[0] == 0x96 && header[1] == 0x02) {
        g.headerSize = 16;
        // The header gives the size in units of 16 bytes, split over bytes 2, 3, 6 and 7. 720
        // sectors of 128 bytes are 92160 bytes or 5760 units, 0x1680, stored as 0x80, 0x16, 0, 0.
        long paragraphs = header[2] | (header[3] << 8) | (static_cast<long>(header[6]) << 16) |
                          (static_cast<long>(header[7]) << 24);
        long imageSize = paragraphs * 16;
        g.sectorSize = header[4] | (header[5] << 8);
        // Counted in 128-byte blocks at first; the 256-byte cases below turn it into sectors.
        long count = imageSize / 128;
        g.bootLayout = 0;
        if (g.sectorSize == 256) {
            // An odd number of blocks means three short boot sectors: 3 + 717 * 2 = 1437 blocks,
            // and (1437 + 3) / 2 = 720 sectors.
            if (count & 1) {
                count = (count + 3) / 2;
            } else {
                // Boot sectors either fill 256-byte slots or sit packed before
                // 384 reserved zero bytes.
                uint8_t probe[384];
                // 400 is the header plus three packed boot sectors, where layout 2 has its
                // reserved bytes. A file too short for the probe counts as not zero and gets
                // layout 1.
                bool allZero = std::fseek(d.file, 400, SEEK_SET) == 0 &&
                               std::fread(probe, 1, sizeof probe, d.file) == sizeof probe;
                for (uint8_t b : probe)
                    allZero = allZero && b == 0;
                g.bootLayout = allZero ? 2 : 1;
                count /= 2;
            }
        } else if (g.sectorSize != 128) {
            // Anything else is not a sector size drives know; treat it as 128.
            g.sectorSize = 128;
        }
        // Sector numbers travel in two bytes, so higher ones could not be addressed.
        g.sectorCount = static_cast<int>(count > 65535 ? 65535 : count);
    } else {
        g.headerSize = 0;
        long size = d.fileLength;
        g.bootLayout = 0;
        // Without a header, up to 133120 bytes count as 128-byte sectors and anything longer as
        // 256-byte ones.
        if (size > 1040 * 128) {
            g.sectorSize = 256;
            if (size % 256) {
                // The remainder shows that the boot sectors are short. Adding the 384 bytes they
                // lack gives whole sectors: (183936 + 384) / 256 = 720.
                g.sectorCount = static_cast<int>((size + 384) / 256);
            } else {
                // A multiple of 256 means that the boot sectors fill full slots: 184320 / 256 =
                // 720.
                g.bootLayout = 1;
                g.sectorCount = static_cast<int>(size / 256);
            }
        } else {
            g.sectorSize = 128;
            g.sectorCount = static_cast<int>(size / 128);
        }
    }
}

// The checks every drive operation starts with: the answer when the drive
// refuses, or DRIVE_READY. A failed access shows in the status until it succeeds.
constexpr int DRIVE_READY = -1;
// The checks go from silence to error: 0 for no such drive or one switched off, NAK for no image,
// error for a write without permission. The drive is marked as failed up front, so callers have to
// clear lastFailed on success and can simply return on any failure.
int refusal(int drive, bool writing)
{
    if (drive < 0 || drive >= SIO_MAX_DRIVES)
        return 0;
    s.drives[drive].lastFailed = true;
    if (SIO_status[drive] == SIO_OFF)
        return 0;
    if (!s.drives[drive].file)
        return SIO_NAK;
    if (writing && SIO_status[drive] != SIO_READ_WRITE)
        return SIO_ERROR;
    return DRIVE_READY;
}

// Moves one sector between the image and `buffer`, which must have room for the sector's size, up
// to 256 bytes. Sectors count from 1. Every early return leaves lastFailed set by refusal().
int transfer(int drive, int sector, uint8_t *buffer, bool write)
{
    if (int refused = refusal(drive, write); refused != DRIVE_READY)
        return refused;
    Drive &d = s.drives[drive];
    if (sector < 1 || sector > d.geo.sectorCount)
        return SIO_ERROR;
    recordActivity(drive, write, sector, 1);
    long offset;
    int size;
    sectorPlace(d, sector, offset, size);
    // An image shorter than the sector's place is refused rather than read
    // short or written at its end.
    if (offset + size > d.fileLength)
        return SIO_ERROR;
    // The seek also serves the C library's rule that a stream open for update needs repositioning
    // between reading and writing.
    if (std::fseek(d.file, offset, SEEK_SET) != 0)
        return SIO_ERROR;
    std::size_t done = write ? std::fwrite(buffer, 1, static_cast<std::size_t>(size), d.file)
                             : std::fread(buffer, 1, static_cast<std::size_t>(size), d.file);
    // Hands the sector to the system at once, so it does not wait in the stream's buffer until the
    // image is closed.
    if (write)
        std::fflush(d.file);
    if (done != static_cast<std::size_t>(size))
        return SIO_ERROR;
    d.lastFailed = false;
    return SIO_COMPLETE;
}

// The length both bus paths expect for a sector, fixed before the image is touched. The result is
// 128 or 256, which keeps transfers within the 256-byte buffers.
int sectorSizeOf(int drive, int sector)
{
    if (drive < 0 || drive >= SIO_MAX_DRIVES)
        return 128;
    return sector <= 3 ? 128 : s.drives[drive].geo.sectorSize;
}

// One scanline has passed since the last call when the number changed.
bool newScanline()
{
    // Compares numbers only, so however many lines pass between two calls, they count as one at
    // most.
    if (ANTIC_scanline == s.lastScanline)
        return false;
    s.lastScanline = ANTIC_scanline;
    return true;
}

// Ends a patched request as the OS routine would: the status goes into Y and DSTATS, and the N
// flag tells failure. A result of 0 gives 138, SIO_NAK 144 and any other failure 146; success
// gives 1.
void returnToMachine(int result)
{
    uint8_t status;
    if (result == SIO_COMPLETE || result == 'A') {
        status = 1;
        CPU_regP = static_cast<uint8_t>((CPU_regP & ~CPU_N_FLAG) | CPU_C_FLAG);
    } else {
        status = result == 0 ? 138 : result == SIO_NAK ? 144 : 146;
        CPU_regP |= CPU_N_FLAG | CPU_C_FLAG;
    }
    CPU_regY = status;
    CPU_regA = 0;
    MEMORY_space[osvars::DSTATS] = status;
    MEMORY_space[osvars::CRITIC] = 0;
}

// Moves one whole tape record, whose last byte is the checksum of the data before it. Commands
// other than 'R' and 'W' are answered with NAK.
int patchCassette(uint8_t command, uint16_t address, int length, bool shortGaps)
{
    // Length must stay below the buffer size, because the checksum takes one byte more.
    if (length < 0 || length >= CASSETTE_BUFFER_SIZE)
        return SIO_ERROR;
    if (command == 'R') {
        CASSETTE_AddTime(shortGaps ? 160 : 2000);
        int got = CASSETTE_ReadRecord();
        // A record counts only at the exact length: for 128 data bytes, 129 must arrive and the
        // last must match. The machine's memory stays unchanged otherwise.
        if (got != length + 1 || SIO_Checksum(CASSETTE_buffer, length) != CASSETTE_buffer[length])
            return SIO_ERROR;
        MEMORY_CopyToMem(CASSETTE_buffer, address, static_cast<std::size_t>(length));
        return SIO_COMPLETE;
    }
    if (command == 'W') {
        MEMORY_CopyFromMem(address, CASSETTE_buffer, static_cast<std::size_t>(length));
        CASSETTE_buffer[length] = SIO_Checksum(CASSETTE_buffer, length);
        CASSETTE_AddTime(shortGaps ? 260 : 3000);
        return CASSETTE_WriteRecord(length + 1) == length + 1 ? SIO_COMPLETE : SIO_ERROR;
    }
    return SIO_NAK;
}

// The executable loader answers every read while it boots.
int loaderRead(uint8_t *buffer) { return BINLOAD_BootSector(buffer); }

// While an executable boots, drive and sector number play no part and no image is needed.
int readSector(int drive, int sector, uint8_t *buffer)
{
    if (BINLOAD_pending)
        return loaderRead(buffer);
    return SIO_LoadSector(drive, sector, buffer);
}

int driveStatus(uint8_t *buffer, int drive)
{
    // The loader also answers for the status, so a boot works with no disk in the drive.
    if (BINLOAD_pending) {
        const uint8_t loading[4] = {0x18, 0xFF, 0x01, 0x00};
        std::memcpy(buffer, loading, 4);
        return SIO_COMPLETE;
    }
    return SIO_DriveStatus(buffer, drive);
}

} // namespace

// Adds with the carry wrapped round: 0xFF + 0x02 = 257 becomes 2. The sum is at most 255 before
// each step, so one subtraction is enough. A sum of 255 stays 255, and empty data gives 0.
uint8_t SIO_Checksum(const uint8_t *data, int length)
{
    int sum = 0;
    for (int i = 0; i < length; i++) {
        sum += data[i];
        if (sum > 255)
            sum -= 255;
    }
    return static_cast<uint8_t>(sum);
}

// Drives count from 0 here and in the sector, status and PERCOM functions, but from 1 in those
// that attach, detach or switch off.
SioGeometry SIO_Geometry(int drive)
{
    if (drive < 0 || drive >= SIO_MAX_DRIVES)
        return {0, 128, 0, 0};
    return s.drives[drive].geo;
}

void SIO_ResetDrives()
{
    for (int i = 0; i < SIO_MAX_DRIVES; i++) {
        // Has to come before the assignment below, which would otherwise lose the open file and
        // the path of its temporary copy.
        closeDrive(s.drives[i]);
        s.drives[i] = Drive{};
        SIO_status[i] = SIO_OFF;
        std::strcpy(SIO_filename[i], "Empty");
    }
    s.state = IDLE;
    s.frameCount = 0;
}

void SIO_Initialise() { SIO_ResetDrives(); }

// The old image is closed before the new one is tried, so a failure leaves the drive without a
// disk rather than with its former one. On success the drive has its file, length, geometry and
// format defaults, with the status telling whether writes are allowed.
bool SIO_AttachImage(int driveNumber, const char *path, bool readOnly)
{
    if (driveNumber < 1 || driveNumber > SIO_MAX_DRIVES || !path)
        return false;
    int i = driveNumber - 1;
    Drive &d = s.drives[i];
    closeDrive(d);
    REWIND_Clear();
    d = Drive{};
    // The drive keeps the name as given; the file is opened where it lies.
    const std::string located = Morvante_ImagePath(path);
    // Points into `located`, which therefore has to live until the file has been opened.
    const char *file = located.c_str();

    // The ending of the name alone decides whether a file is unpacked, not its contents.
    static constexpr const char *GZIP_ENDINGS[] = {".ATZ", ".ATR.GZ", ".XFZ", ".XFD.GZ"};
    bool dcm = endsWith(path, ".DCM");
    bool gzip = false;
    for (const char *e : GZIP_ENDINGS)
        gzip = gzip || endsWith(path, e);

    if (dcm || gzip) {
        d.temporary = true;
        SIO_status[i] = readOnly ? SIO_READ_ONLY : SIO_READ_WRITE;
        d.file = dcm ? CONVERT_DcmToTemp(driveNumber, file, d.tempPath)
                     : CONVERT_GzipToTemp(driveNumber, file, d.tempPath);
        if (!d.file) {
            // With no copy made, closeDrive must find nothing to delete later.
            d.temporary = false;
            d.tempPath[0] = '\0';
            SIO_status[i] = SIO_NO_DISK;
            return false;
        }
    } else {
        std::strcpy(SIO_filename[i], "Empty");
        SIO_status[i] = SIO_READ_WRITE;
        if (!readOnly)
            d.file = std::fopen(file, "rb+");
        // Reached with no file when read-only was asked for or when opening for update failed;
        // both end as a read-only disk.
        if (!d.file) {
            d.file = std::fopen(file, "rb");
            SIO_status[i] = SIO_READ_ONLY;
        }
        if (!d.file) {
            SIO_status[i] = SIO_NO_DISK;
            return false;
        }
    }

    std::fseek(d.file, 0, SEEK_END);
    d.fileLength = std::ftell(d.file);
    std::fseek(d.file, 0, SEEK_SET);
    uint8_t header[16];
    // The first 16 bytes are needed to tell the image type, so a shorter file is rejected.
    if (std::fread(header, 1, sizeof header, d.file) != sizeof header) {
        Log_Print("Disk image %s is too short to be one", path);
        closeDrive(d);
        SIO_status[i] = SIO_NO_DISK;
        return false;
    }
    std::snprintf(SIO_filename[i], SIO_FILENAME_MAX, "%s", path);
    bool atr = header[0] == 0x96 && header[1] == 0x02;
    // A non-zero last header byte write-protects the image, even if the host file can be written.
    if (atr && header[15])
        SIO_status[i] = SIO_READ_ONLY;
    deriveGeometry(d, header);
    // A format without a PERCOM write before it thus keeps the disk's present size and count.
    d.formatSize = d.geo.sectorSize;
    d.formatCount = d.geo.sectorCount;
    return true;
}

// Leaves the drive switched on without a disk: it still answers status requests, unlike after
// SIO_SwitchOff.
void SIO_DetachImage(int driveNumber)
{
    if (driveNumber < 1 || driveNumber > SIO_MAX_DRIVES)
        return;
    int i = driveNumber - 1;
    closeDrive(s.drives[i]);
    REWIND_Clear();
    std::strcpy(SIO_filename[i], "Empty");
    SIO_status[i] = SIO_NO_DISK;
}

void SIO_DetachAll()
{
    for (int d = 1; d <= SIO_MAX_DRIVES; d++)
        SIO_DetachImage(d);
}

void SIO_SwitchOff(int driveNumber)
{
    if (driveNumber < 1 || driveNumber > SIO_MAX_DRIVES)
        return;
    // Detaching sets its own status and name, so it must come before the two lines that replace
    // them.
    SIO_DetachImage(driveNumber);
    SIO_status[driveNumber - 1] = SIO_OFF;
    std::strcpy(SIO_filename[driveNumber - 1], "Off");
}

int SIO_LoadSector(int drive, int sector, uint8_t *buffer) { return transfer(drive, sector, buffer, false); }

int SIO_StoreSector(int drive, int sector, const uint8_t *buffer)
{
    // Dropping const is harmless here, as transfer() only reads the buffer when writing to the
    // image.
    return transfer(drive, sector, const_cast<uint8_t *>(buffer), true);
}

// Rewrites the whole image file with zeros, attaches it again and fills `buffer` with one sector
// of 0xFF. `buffer` needs 256 bytes, and it is left untouched on failure. Sizes other than 128 and
// 256 become 128, and a count below 1 becomes 1.
int FormatDisk(uint8_t *buffer, int sectorSize, int drive, int count)
{
    if (int refused = refusal(drive, true); refused != DRIVE_READY)
        return refused;
    Drive &d = s.drives[drive];
    // Formatting a converted copy would replace the user's compressed image
    // with an uncompressed one under the same name.
    if (d.temporary)
        return SIO_ERROR;
    if (sectorSize != 128 && sectorSize != 256)
        sectorSize = 128;
    if (count < 1)
        count = 1;
    // A 256-byte disk keeps 768 bytes for its boot sectors if it had them before; otherwise they
    // are written as 128 bytes each.
    int bootSize = sectorSize == 256 && d.geo.bootLayout != 0 ? 256 : 128;
    int bootCount = count < 3 ? count : 3;
    bool atr = d.geo.headerSize == 16;
    int oldLayout = d.geo.bootLayout;
    // A copy is needed because SIO_AttachImage overwrites SIO_filename before it has finished with
    // the path.
    std::string path = SIO_filename[drive];
    closeDrive(d);
    FILE *f = std::fopen(Morvante_ImagePath(path.c_str()).c_str(), "wb");
    if (!f) {
        Log_Print("FormatDisk: failed to open %s for writing", path.c_str());
        SIO_status[drive] = SIO_NO_DISK;
        return SIO_ERROR;
    }
    // 720 sectors of 256 bytes with short boot sectors take 3 * 128 + 717 * 256 = 183936 bytes,
    // which the header stores as 11496 units of 16.
    long bytes = static_cast<long>(bootCount) * bootSize + static_cast<long>(count - bootCount) * sectorSize;
    bool ok = true;
    if (atr) {
        long paragraphs = bytes / 16;
        uint8_t header[16] = {0x96, 0x02, static_cast<uint8_t>(paragraphs), static_cast<uint8_t>(paragraphs >> 8),
                              static_cast<uint8_t>(sectorSize), static_cast<uint8_t>(sectorSize >> 8),
                              static_cast<uint8_t>(paragraphs >> 16), static_cast<uint8_t>(paragraphs >> 24)};
        ok = std::fwrite(header, 1, 16, f) == 16;
    }
    static const uint8_t zeros[256] = {};
    for (int n = 0; n < count && ok; n++) {
        std::size_t size = static_cast<std::size_t>(n < bootCount ? bootSize : sectorSize);
        ok = std::fwrite(zeros, 1, size, f) == size;
    }
    // fclose stands first so that the file is closed even after a failed write; it also reports
    // data that could not be written out.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !SIO_AttachImage(drive + 1, path.c_str(), false)) {
        Log_Print("FormatDisk: failed to open %s for writing", path.c_str());
        return SIO_ERROR;
    }
    // The new image is all zeros, so the probe in deriveGeometry would take a layout 1 image with
    // a header for layout 2. `d` is still the same table entry, refilled by the attach.
    if (bootSize == 256)
        d.geo.bootLayout = oldLayout;
    std::memset(buffer, 0xFF, static_cast<std::size_t>(sectorSize));
    d.lastFailed = false;
    return SIO_COMPLETE;
}

// Builds the status byte from 0x10 plus flags: a read-only disk with 256-byte sectors gives 0x10 +
// 0x08 + 0x20 = 0x38. It does not go through refusal(), so asking for the status leaves the record
// of the last failure as it was.
int SIO_DriveStatus(uint8_t *buffer, int drive)
{
    if (drive < 0 || drive >= SIO_MAX_DRIVES || SIO_status[drive] == SIO_OFF)
        return 0;
    const Drive &d = s.drives[drive];
    uint8_t b = 0x10;
    if (d.lastFailed)
        b |= 0x04;
    if (SIO_status[drive] == SIO_READ_ONLY)
        b |= 0x08;
    if (d.geo.sectorSize == 256)
        b |= 0x20;
    if (d.geo.sectorCount == 1040)
        b |= 0x80;
    buffer[0] = b;
    buffer[1] = d.file ? 0xFF : 0x7F;
    buffer[2] = 1;
    buffer[3] = 0;
    return SIO_COMPLETE;
}

// Describes the present image, not the values set by SIO_SetPercom. Only 10 of the block's 12
// bytes are filled in, so callers must give the last two a value first.
int SIO_GetPercom(uint8_t *buffer, int drive)
{
    if (drive < 0 || drive >= SIO_MAX_DRIVES || SIO_status[drive] == SIO_OFF)
        return 0;
    const SioGeometry &g = s.drives[drive].geo;
    // Always reports 40 tracks. 720 sectors give 18 per track and 1040 give 26, both on one side;
    // 1440 would give 36, so it is taken as two sides of 1440 / 80 = 18.
    int c = g.sectorCount / 40;
    int perTrack = c < 27 ? c : g.sectorCount / 80;
    buffer[0] = 40;
    buffer[1] = 1;
    buffer[2] = static_cast<uint8_t>(perTrack >> 8);
    buffer[3] = static_cast<uint8_t>(perTrack);
    buffer[4] = c > 26 ? 1 : 0;
    // The recording mode: FM for single density, MFM for the 26-sector
    // enhanced density and for 256-byte sectors. Loaders read this byte to
    // learn the density.
    buffer[5] = g.sectorSize == 256 || perTrack > 18 ? PERCOM_MFM : PERCOM_FM;
    buffer[6] = static_cast<uint8_t>(g.sectorSize >> 8);
    buffer[7] = static_cast<uint8_t>(g.sectorSize);
    buffer[8] = 1;
    buffer[9] = 0xC0;
    return SIO_COMPLETE;
}

// Changes only what the next plain format will create. Values that make no sense are replaced
// rather than refused.
int SIO_SetPercom(const uint8_t *buffer, int drive)
{
    if (drive < 0 || drive >= SIO_MAX_DRIVES || SIO_status[drive] == SIO_OFF)
        return 0;
    Drive &d = s.drives[drive];
    int size = (buffer[6] << 8) | buffer[7];
    // An unknown sector size falls back on the density bit in byte 5.
    if (size != 128 && size != 256)
        size = buffer[5] & PERCOM_MFM ? 256 : 128;
    // Sectors per track times sides times tracks, with the side byte one less than the number of
    // sides: 18 * 1 * 40 = 720.
    long count = static_cast<long>((buffer[2] << 8) | buffer[3]) * (buffer[4] + 1) * buffer[0];
    if (count < 4 || count > 65536)
        count = 720;
    d.formatSize = size;
    d.formatCount = static_cast<int>(count);
    return SIO_COMPLETE;
}

// Serves a complete request in one call: it reads the parameters from memory, runs the command and
// reports through returnToMachine(). A device or unit not handled here leaves the result at 0,
// which the machine sees as status 138.
void SIO_PatchEntry()
{
    using namespace osvars;
    uint8_t device = MEMORY_space[DDEVIC];
    int drive = MEMORY_space[DUNIT] - 1;
    uint8_t command = MEMORY_space[DCOMND];
    uint16_t address = static_cast<uint16_t>(MEMORY_space[DBUFLO] | (MEMORY_space[DBUFHI] << 8));
    int length = MEMORY_space[DBYTLO] | (MEMORY_space[DBYTHI] << 8);
    int sector = MEMORY_space[DAUX1] | (MEMORY_space[DAUX2] << 8);
    uint8_t data[256];
    int result = 0;

    // A byte count the command cannot use ends it with 'E' before any transfer.
    auto wrongLength = [&](int wanted) {
        if (length == wanted)
            return false;
        result = SIO_ERROR;
        return true;
    };

    if (device == BUS_DISK1 && drive >= 0 && drive < SIO_MAX_DRIVES) {
        Drive &d = s.drives[drive];
        switch (command) {
        case CMD_FORMAT:
        case CMD_FORMAT | HIGH_SPEED:
        case CMD_FORMAT_ENHANCED:
        case CMD_FORMAT_ENHANCED | HIGH_SPEED: {
            bool enhanced = (command & ~HIGH_SPEED) == CMD_FORMAT_ENHANCED;
            // The enhanced format is always 1040 sectors of 128 bytes, whatever PERCOM values were
            // set.
            int size = enhanced ? 128 : d.formatSize;
            result = FormatDisk(data, size, drive, enhanced ? 1040 : d.formatCount);
            if (result == SIO_COMPLETE && length != size)
                result = SIO_ERROR;
            if (result == SIO_COMPLETE)
                MEMORY_CopyToMem(data, address, static_cast<std::size_t>(size));
            break;
        }
        case CMD_READ_PERCOM:
            if (wrongLength(12))
                break;
            // SIO_GetPercom leaves bytes 10 and 11 alone, so reading the block first hands them
            // back unchanged.
            MEMORY_CopyFromMem(address, data, 12);
            result = SIO_GetPercom(data, drive);
            if (result == SIO_COMPLETE)
                MEMORY_CopyToMem(data, address, 12);
            break;
        case CMD_WRITE_PERCOM:
            if (wrongLength(12))
                break;
            MEMORY_CopyFromMem(address, data, 12);
            result = SIO_SetPercom(data, drive);
            break;
        case CMD_PUT:
        case CMD_WRITE:
        case CMD_PUT | HIGH_SPEED:
        case CMD_WRITE | HIGH_SPEED:
            // Passing this check also bounds the copy below: the length is then 128 or 256 and
            // fits `data`.
            if (wrongLength(sectorSizeOf(drive, sector)))
                break;
            MEMORY_CopyFromMem(address, data, static_cast<std::size_t>(length));
            result = SIO_StoreSector(drive, sector, data);
            break;
        case CMD_READ:
        case CMD_READ | HIGH_SPEED:
            // The first read of sector 1 is served at once and arms the counter. The next one
            // waits for it to run down to 0 and is then served, so a third would arm it again. A
            // read of any other sector clears it.
            if (sector == 1) {
                if (s.bootRepeat == 0) {
                    s.bootRepeat = BOOT_REPEAT_DELAY;
                } else {
                    // A second boot-sector read in a row waits, as a drive
                    // spinning up again would: re-enter SIOV until it is over.
                    if (newScanline())
                        s.bootRepeat--;
                    if (s.bootRepeat > 0) {
                        // Returning without setting a status keeps the request in memory intact,
                        // so the machine makes the same call again.
                        CPU_regPC = SIOV;
                        return;
                    }
                }
            } else {
                s.bootRepeat = 0;
            }
            if (wrongLength(sectorSizeOf(drive, sector)))
                break;
            result = readSector(drive, sector, data);
            if (result == SIO_COMPLETE)
                MEMORY_CopyToMem(data, address, static_cast<std::size_t>(length));
            break;
        case CMD_STATUS:
            if (wrongLength(4))
                break;
            result = driveStatus(data, drive);
            if (result == SIO_COMPLETE)
                MEMORY_CopyToMem(data, address, 4);
            break;
        default:
            result = SIO_NAK;
            break;
        }
    } else if (device == BUS_CASSETTE) {
        result = patchCassette(command, address, length, MEMORY_space[DAUX2] != 0);
    }
    returnToMachine(result);
}

// Follows the command line: its start opens a new five-byte frame whatever was going on, and its
// end checks that the frame was complete.
void SIO_CommandLine(bool asserted)
{
    if (asserted) {
        if (s.state != IDLE)
            Log_Print("Unexpected command frame at state %x.", s.state);
        s.frameCount = 0;
        s.index = 0;
        s.expected = 5;
        s.state = COMMAND;
        return;
    }
    switch (s.state) {
    // A complete frame has already moved on to ACK_DUE, or to REPLY if the acknowledgement was
    // fetched before the line was released. A frame for another device has gone back to IDLE.
    case IDLE:
    case ACK_DUE:
    case REPLY:
        s.frameCount = 0;
        break;
    case COMMAND:
        if (s.frameCount == 0) {
            s.state = IDLE;
            break;
        }
        [[fallthrough]];
    default:
        Log_Print("Command frame %02x unfinished.", s.state);
        s.state = IDLE;
        break;
    }
}

// Takes a byte sent by the machine, which belongs to a command frame or to the data frame of a
// write. A finished frame leads to an answer that SIO_SerialIn delivers after POKEY_serialInDelay.
void SIO_SerialOut(uint8_t byte)
{
    POKEY_serialOutNeededDelay = 8;
    switch (s.state) {
    case ACK_DUE:   // a sixth command byte
        Log_Print("Invalid command frame!");
        s.state = IDLE;
        break;
    case COMMAND:
        s.frame[s.frameCount++] = byte;
        // The fifth byte decides whether a drive answers at all; the command itself is carried out
        // later, when the acknowledgement is fetched.
        if (s.frameCount == 5) {
            // Other devices, and drives switched off, stay silent: the OS
            // times out as it does through the patch. While an executable
            // boots, the loader answers whatever the switch.
            bool drive = s.frame[0] >= BUS_DISK1 && s.frame[0] <= BUS_DISK8;
            if (!drive || (SIO_status[s.frame[0] - BUS_DISK1] == SIO_OFF && !BINLOAD_pending)) {
                s.state = IDLE;
            } else {
                s.state = ACK_DUE;
                POKEY_serialInDelay = ACK_DELAY;
            }
        }
        break;
    case DATA:
        if (s.index >= s.expected) {
            Log_Print("Invalid data frame!");
            break;
        }
        s.buffer[s.index++] = byte;
        if (s.index == s.expected) {
            int drive = s.frame[0] - BUS_DISK1;
            int sector = s.frame[2] | (s.frame[3] << 8);
            int dataLength = s.expected - 1;
            // A damaged data frame writes nothing and gets a single error byte in place of the
            // two-byte answer below.
            if (SIO_Checksum(s.buffer, dataLength) != s.buffer[dataLength]) {
                s.buffer[0] = SIO_ERROR;
                s.expected = 1;
            } else {
                int result = s.frame[1] == CMD_WRITE_PERCOM ? SIO_SetPercom(s.buffer, drive)
                                                : SIO_StoreSector(drive, sector, s.buffer);
                if (result == 0) {
                    s.state = IDLE;
                    break;
                }
                // Two bytes answer a good frame: first that the data arrived, then how the write
                // went.
                s.buffer[0] = 'A';
                s.buffer[1] = static_cast<uint8_t>(result);
                s.expected = 2;
            }
            s.index = 0;
            s.state = WRITE_REPLY;
            POKEY_serialInDelay = ACK_DELAY;
        }
        break;
    default:
        break;
    }
}

namespace {
// Prepares result + data + checksum for the reply states.
void prepareReply(int result, const uint8_t *data, int length)
{
    s.buffer[0] = static_cast<uint8_t>(result);
    std::memcpy(s.buffer + 1, data, static_cast<std::size_t>(length));
    s.buffer[1 + length] = SIO_Checksum(data, length);
    s.expected = length + 2;
    s.index = 0;
}

// Carries out the command in s.frame and returns the byte that acknowledges it. Commands with a
// reply run at once, and their result waits in s.buffer, so a failed read still gets 'A' first and
// its error code next. The device byte must name a disk drive, as it indexes the drive table;
// SIO_SerialIn checks that.
uint8_t acknowledge()
{
    int drive = s.frame[0] - BUS_DISK1;
    int sector = s.frame[2] | (s.frame[3] << 8);
    // Zeroed because the reply always has its full length, even when the read fails and fills in
    // nothing.
    uint8_t data[256] = {};
    Drive &d = s.drives[drive];
    switch (s.frame[1]) {
    case CMD_FORMAT:
    case CMD_FORMAT | HIGH_SPEED:
    case CMD_FORMAT_ENHANCED:
    case CMD_FORMAT_ENHANCED | HIGH_SPEED: {
        bool enhanced = (s.frame[1] & ~HIGH_SPEED) == CMD_FORMAT_ENHANCED;
        // Fetched before formatting, since attaching the new image replaces the drive's format
        // values.
        int size = enhanced ? 128 : d.formatSize;
        int result = FormatDisk(data, size, drive, enhanced ? 1040 : d.formatCount);
        // A failed format leaves `data` unfilled, yet the reply has the same form either way.
        std::memset(data, 0xFF, static_cast<std::size_t>(size));
        prepareReply(result, data, size);
        s.state = FORMAT_REPLY;
        POKEY_serialInDelay = 8;
        return 'A';
    }
    case CMD_READ_PERCOM: {
        std::memset(data, 0, 12);
        int result = SIO_GetPercom(data, drive);
        prepareReply(result, data, 12);
        s.state = REPLY;
        POKEY_serialInDelay = 8;
        return 'A';
    }
    case CMD_WRITE_PERCOM:
        // Twelve bytes of PERCOM data and the checksum. No input delay is set, as the machine
        // sends next.
        s.expected = 13;
        s.index = 0;
        s.state = DATA;
        return 'A';
    case CMD_PUT:
    case CMD_WRITE:
    case CMD_PUT | HIGH_SPEED:
    case CMD_WRITE | HIGH_SPEED:
        s.expected = sectorSizeOf(drive, sector) + 1;
        s.index = 0;
        s.state = DATA;
        recordActivity(drive, true, sector, 10);
        return 'A';
    case CMD_READ:
    case CMD_READ | HIGH_SPEED: {
        int size = sectorSizeOf(drive, sector);
        int result = readSector(drive, sector, data);
        prepareReply(result, data, size);
        s.state = REPLY;
        if (sector == 1) {
            // The first read of sector 1 waits 32, a second in a row 32 + 3200 = 3232. Nothing
            // counts the value down on this path; it stays until another sector is read.
            POKEY_serialInDelay = 32 + s.bootRepeat;
            s.bootRepeat = BOOT_REPEAT_DELAY;
        } else {
            POKEY_serialInDelay = 32;
            s.bootRepeat = 0;
        }
        // Has to follow readSector, because transfer() records the same access with a countdown of
        // only 1.
        recordActivity(drive, false, sector, 10);
        return 'A';
    }
    case CMD_STATUS: {
        int result = driveStatus(data, drive);
        prepareReply(result, data, 4);
        s.state = REPLY;
        POKEY_serialInDelay = 8;
        return 'A';
    }
    default:
        s.state = IDLE;
        return SIO_ERROR;
    }
}
} // namespace

// Delivers the next byte to the machine and sets the delay until the one after it. The last byte
// of a reply returns the bus to IDLE and sets no delay.
uint8_t SIO_SerialIn()
{
    switch (s.state) {
    case ACK_DUE:
        if (s.frame[0] < BUS_DISK1 || s.frame[0] > BUS_DISK8) {
            Log_Print("Unknown command frame: %02x %02x %02x %02x %02x", s.frame[0], s.frame[1], s.frame[2],
                      s.frame[3], s.frame[4]);
            s.state = IDLE;
            return 0;
        }
        return acknowledge();
    // Differs from REPLY only until the first byte of the answer is fetched.
    case FORMAT_REPLY:
        s.state = REPLY;
        [[fallthrough]];
    case REPLY: {
        if (s.index >= s.expected) {
            Log_Print("Invalid read frame!");
            s.state = IDLE;
            return 0;
        }
        uint8_t byte = s.buffer[s.index++];
        // After the result byte the gap is a fixed 8. Later gaps follow the machine's serial
        // speed, rounded up: an AUDF3 value of 40 gives (320 - 1) / 40 + 1 = 8, and 0 still gives
        // 1.
        if (s.index >= s.expected)
            s.state = IDLE;
        else if (s.index == 1)
            POKEY_serialInDelay = 8;
        else
            POKEY_serialInDelay = (8 * POKEY_GetAudf3() - 1) / 40 + 1;
        return byte;
    }
    case WRITE_REPLY: {
        uint8_t byte = s.buffer[s.index++];
        if (s.index >= s.expected)
            s.state = IDLE;
        else
            POKEY_serialInDelay = 8;
        return byte;
    }
    // Tape bytes keep coming until the motor stops or a command frame takes over the bus.
    case CASSETTE: {
        uint8_t byte = CASSETTE_CurrentByte();
        POKEY_serialInDelay = CASSETTE_TimeToNextByte();
        return byte;
    }
    default:
        return 0;
    }
}

void SIO_CassetteMotor(bool on)
{
    // With the patch on, tapes are read whole through the patched SIO.
    if (Morvante_sioPatch)
        return;
    CASSETTE_Motor(on);
    if (on) {
        // The tape takes the bus only when it is idle, so starting the motor cannot break into a
        // disk transfer.
        if (s.state == IDLE) {
            s.state = CASSETTE;
            POKEY_serialInDelay = CASSETTE_TimeToNextByte();
        }
    } else if (s.state == CASSETTE) {
        s.state = IDLE;
        POKEY_serialInDelay = 0;
    }
}

// Puts the next disk of a set into drive 1 by stepping the last character of the name before its
// extension, as from "game1.atr" to "game2.atr". Digits run from 1 to 9 and letters within their
// own case, both wrapping round. Numbers without a file are skipped.
bool SIO_TurnDisk()
{
    const char *name = SIO_filename[0];
    if (std::strcmp(name, "Empty") == 0 || std::strcmp(name, "Off") == 0)
        return false;
    std::string path = name;
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot in a directory name is not an extension: in "disks.old/game1" the base name runs to
    // the end.
    std::size_t baseEnd = dot == std::string::npos || dot < baseStart ? path.size() : dot;
    if (baseEnd == baseStart)
        return false;
    std::size_t pos = baseEnd - 1;
    char start = path[pos];
    char first, last;
    if (start >= '1' && start <= '9') {
        first = '1';
        last = '9';
    } else if (start >= 'A' && start <= 'Z') {
        first = 'A';
        last = 'Z';
    } else if (start >= 'a' && start <= 'z') {
        first = 'a';
        last = 'z';
    } else {
        return false;
    }
    char c = start;
    for (;;) {
        c = c == last ? first : static_cast<char>(c + 1);
        // Back at the first character, no other disk exists, and the present one stays attached.
        if (c == start)
            return false;
        path[pos] = c;
        struct stat st;
        if (stat(Morvante_ImagePath(path.c_str()).c_str(), &st) == 0)
            break;
    }
    // Must be read before detaching, which sets the status to SIO_NO_DISK.
    bool readOnly = SIO_status[0] == SIO_READ_ONLY;
    SIO_DetachImage(1);
    return SIO_AttachImage(1, path.c_str(), readOnly);
}

// Clears the bus transfer and the boot delay but leaves the attached images and format values in
// place.
void SIO_ColdReset()
{
    s.state = IDLE;
    std::memset(s.frame, 0, sizeof s.frame);
    s.frameCount = 0;
    std::memset(s.buffer, 0, sizeof s.buffer);
    s.index = s.expected = 0;
    s.bootRepeat = 0;
    s.lastScanline = -1;
}

// Saves and loads with the same calls, so their order is the format of the data. The images
// themselves are not included. Loaded values are then forced into range, because the bus functions
// use them as indexes and lengths without checking again.
void SIO_StateExtension(StateIo &io)
{
    io.i32(s.state);
    io.bytes(s.frame, sizeof s.frame);
    io.i32(s.frameCount);
    io.bytes(s.buffer, sizeof s.buffer);
    io.i32(s.index);
    io.i32(s.expected);
    io.i32(s.bootRepeat);
    io.i32(s.lastScanline);
    for (Drive &d : s.drives) {
        io.i32(d.formatSize);
        io.i32(d.formatCount);
        io.flag(d.lastFailed);
    }
    // Also after a failed read: the fields read before it must not stay out of range.
    if (!io.loading())
        return;
    static constexpr int STATES[] = {IDLE, COMMAND, ACK_DUE, REPLY, DATA, WRITE_REPLY, FORMAT_REPLY, CASSETTE};
    if (std::find(std::begin(STATES), std::end(STATES), s.state) == std::end(STATES))
        s.state = IDLE;
    // A command frame has five bytes and the buffer its size.
    s.frameCount = std::clamp(s.frameCount, 0, s.state == COMMAND ? 4 : 5);
    // `expected` is limited first, as it is the upper bound for `index` in the next line.
    s.expected = std::clamp(s.expected, 0, static_cast<int>(sizeof s.buffer));
    s.index = std::clamp(s.index, 0, s.expected);
    s.bootRepeat = std::clamp(s.bootRepeat, 0, BOOT_REPEAT_DELAY);
    for (Drive &d : s.drives) {
        // The size also sets how much of a 256-byte buffer a format reply fills, so no other value
        // may get through.
        d.formatSize = d.formatSize == 256 ? 256 : 128;
        d.formatCount = std::clamp(d.formatCount, 1, 65536);
    }
}
