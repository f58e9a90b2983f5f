// A dropped file of any kind: recognised by its name and contents, attached
// to the device that takes it and booted, as the Autoboot command and the
// runner's --autoboot do. The first byte picks the name's extension.
#include <cstdint>

#include "autoboot.h"
#include "fuzzsupport.h"

namespace {

constexpr const char *NAMES[] = {"dropped.atr", "dropped.xfd", "dropped.dcm", "dropped.atz", "dropped.cas",
                                 "dropped.car", "dropped.rom", "dropped.bin", "dropped.a8s", "dropped.xex",
                                 "dropped.xfd.gz", "dropped"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    fuzz::Machine(fuzz::XL_64);
    AUTOBOOT_hooks.writeSettings = false;
    const std::string path =
        fuzz::WriteInput(NAMES[mode % (sizeof NAMES / sizeof *NAMES)], in.restBytes());
    int mask = IMAGE_ANY;
    const bool known = RecogniseImage(path.c_str(), mask);
    if (known != (mask != 0) || (mask & (mask - 1)))
        fuzz::Fail("recognition leaves no single kind");
    if (AutobootImage(path.c_str(), true, mode & 0x80) != known)
        fuzz::Fail("autoboot and recognition disagree");
    fuzz::RunFrames(4);
    int attached = IMAGE_ANY;
    GetAttachedImage(attached);
    return 0;
}
