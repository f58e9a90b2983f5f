// Disk images (ATR, XFD, DCM, gzip) mounted in drive 1 and read through
// the drive: sectors at the edges of what the header claims, writes back,
// status and PERCOM, and a boot of the machine from the disk.
#include <cstdint>
#include <sys/stat.h>

#include "fuzzsupport.h"
#include "sio.h"

namespace {

constexpr const char *NAMES[] = {"disk.atr", "disk.xfd", "disk.dcm", "disk.atz"};

long fileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool sectorResult(int r) { return r == 0 || r == SIO_COMPLETE || r == SIO_ERROR || r == SIO_NAK; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    // Bits 0 and 1 pick the name, bit 2 goes to the attach call, bit 3 boots, bit 4 sets the
    // PERCOM block, and bit 5 formats, but only together with bit 4. 0x39 is disk.xfd with boot,
    // PERCOM and format.
    const uint8_t mode = in.byte();
    const bool boot = mode & 8;
    if (boot)
        fuzz::Machine(fuzz::XL_64);
    // These twelve bytes are taken even when bit 4 is clear, so the image starts at the same
    // offset, 13, for every mode.
    uint8_t percom[12];
    for (uint8_t &b : percom)
        b = in.byte();
    const std::string path = fuzz::WriteInput(NAMES[mode & 3], in.restBytes());
    if (!SIO_AttachImage(1, path.c_str(), mode & 4)) {
        uint8_t buffer[256];
        if (SIO_LoadSector(0, 1, buffer) == SIO_COMPLETE)
            fuzz::Fail("a refused image gives sectors");
        return 0;
    }
    // Only the first two names, ATR and XFD, get the size comparison; -1 turns it off for the
    // others.
    const bool plain = (mode & 3) < 2;
    const long before = plain ? fileSize(path) : -1;
    const SioGeometry g = SIO_Geometry(0);
    if ((g.sectorSize != 128 && g.sectorSize != 256) || g.sectorCount < 0 || g.sectorCount > 65535)
        fuzz::Fail("the geometry is impossible");
    std::vector<int> numbers = {-1, 0, 65535, 65536, g.sectorCount, g.sectorCount + 1};
    for (int n = 1; n <= 8; n++)
        numbers.push_back(n);
    for (int n : numbers) {
        uint8_t buffer[256] = {};
        int r = SIO_LoadSector(0, n, buffer);
        // Writes the buffer back to the number just read, including numbers off either end of the
        // disk.
        if (!sectorResult(r) || !sectorResult(SIO_StoreSector(0, n, buffer)))
            fuzz::Fail("a sector access gives an unknown result");
    }
    uint8_t status[4], read[12];
    SIO_DriveStatus(status, 0);
    SIO_GetPercom(read, 0);
    if (before >= 0 && fileSize(path) != before)
        fuzz::Fail("written beyond the image");
    if (mode & 0x10) {
        SIO_SetPercom(percom, 0);
        uint8_t buffer[256];
        SIO_LoadSector(0, 4, buffer);
        if (mode & 0x20) {
            // Room for four sectors of the larger size; sectorSize was checked above to be 128 or
            // 256.
            std::vector<uint8_t> format(256 * 4);
            FormatDisk(format.data(), g.sectorSize, 0, 4);
        }
    }
    if (boot) {
        Morvante_ColdStart();
        fuzz::RunFrames(12);
    }
    // Needed because Machine, which also detaches, runs only for inputs that boot.
    SIO_DetachImage(1);
    return 0;
}
