// The SIO patch and the serial path, driven by a program's view of them:
// command blocks in memory handed to the patch, and bytes written to and
// read from the serial port with the command line moving, against a
// double-density disk in drive 1.
#include <cstdint>
#include <string>
#include <vector>

#include "cpu.h"
#include "fuzzsupport.h"
#include "memory.h"
#include "sio.h"

namespace {

constexpr uint16_t SIOV = 0xE459;

// An ATR of 720 sectors (three of 128 bytes, the rest of 256).
std::vector<uint8_t> doubleDensityImage()
{
    const long bytes = 3 * 128 + 717L * 256;
    const long p = bytes / 16;
    std::vector<uint8_t> image = {0x96, 0x02, uint8_t(p), uint8_t(p >> 8), 0, 1, uint8_t(p >> 16), 0,
                                  0,    0,    0,          0,               0, 0, 0,                 0};
    for (int n = 1; n <= 720; n++)
        image.insert(image.end(), n <= 3 ? 128 : 256, static_cast<uint8_t>(n));
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const std::vector<uint8_t> image = doubleDensityImage();
    fuzz::Machine(fuzz::XL_64);
    // Formatting may have rewritten it: every input starts from the same disk.
    const std::string path = fuzz::WriteInput("disk.atr", image);
    if (!SIO_AttachImage(1, path.c_str(), false))
        fuzz::Fail("the disk does not mount");
    fuzz::Input in(data, size);
    while (in.left()) {
        const uint8_t op = in.byte();
        switch (op & 3) {
        case 0: {
            // A device control block at $0300-$030B, then SIOV.
            for (uint16_t a = 0x0300; a <= 0x030B; a++)
                MEMORY_space[a] = in.byte();
            CPU_regPC = 0;
            SIO_PatchEntry();
            // A repeated boot-sector read waits: the patch sends the CPU back into SIOV.
            const uint8_t status = MEMORY_space[0x0303];
            if (CPU_regPC != SIOV && status != 1 && status != 138 && status != 139 && status != 144 && status != 146)
                fuzz::Fail(("the patch returns the unknown status " + std::to_string(status)).c_str());
            break;
        }
        case 1:
            for (int n = 1 + (op >> 2); n > 0 && in.left(); n--)
                SIO_SerialOut(in.byte());
            break;
        case 2:
            for (int n = 1 + (op >> 2) * 4; n > 0; n--)
                SIO_SerialIn();
            break;
        case 3:
            SIO_CommandLine(op & 4);
            break;
        }
    }
    SIO_CommandLine(false);
    SIO_DetachImage(1);
    return 0;
}
