// The disk converters on their own: DCM archives to ATR, and XFD images to
// ATR with each boot layout; what they write must mount as a disk.
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "convert.h"
#include "fuzzsupport.h"
#include "sio.h"

namespace {

long fileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const std::string out = fuzz::Dir() + "/converted.atr";
    std::remove(out.c_str());
    bool converted;
    if (mode & 1) {
        const std::string src = fuzz::WriteInput("disk.dcm", in.restBytes());
        FILE *fi = std::fopen(src.c_str(), "rb");
        FILE *fo = std::fopen(out.c_str(), "wb+");
        converted = CONVERT_DcmToAtr(fi, fo, src.c_str(), out.c_str());
        std::fclose(fi);
        std::fclose(fo);
        // An archive describes at most 1040 sectors of 256 bytes.
        if (converted && fileSize(out) > 16 + 1040 * 256)
            fuzz::Fail("a DCM archive made a larger image than it can describe");
    } else {
        const std::string src = fuzz::WriteInput("disk.xfd", in.restBytes());
        const int result = CONVERT_XfdFileToAtr(src.c_str(), out.c_str(), (mode >> 1) % 4);
        if (result < 0 || result > 3)
            fuzz::Fail("the XFD conversion gives an unknown result");
        converted = result == 0;
    }
    if (converted) {
        if (!SIO_AttachImage(1, out.c_str(), true))
            fuzz::Fail("a converted image does not mount");
        uint8_t buffer[256];
        SIO_LoadSector(0, 1, buffer);
        SIO_DetachImage(1);
    }
    return 0;
}
