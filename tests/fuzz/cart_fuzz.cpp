// Cartridge images, with a CART header or raw by size, inserted into the
// machine they are meant for and run: the bank switching is driven by
// whatever the cartridge's code and a sweep of the $D5xx page write.
#include <cstdint>

#include "cartridge.h"
#include "fuzzsupport.h"
#include "memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    fuzz::Machine(mode & 1 ? fuzz::ATARI_5200 : fuzz::XL_64);
    const std::vector<uint8_t> image = in.restBytes();
    const std::string path = fuzz::WriteInput(mode & 2 ? "cart.car" : "cart.rom", image);
    int result = CART_Insert(path.c_str());
    if (result > 0) {
        // An ambiguous raw image: the type the user would pick, even a wrong one.
        CART_type = (mode >> 2) % (CART_LAST_TYPE + 1);
        CART_Start();
    }
    if (CART_type < CART_NONE || CART_type > CART_LAST_TYPE)
        fuzz::Fail("the cartridge type is out of range");
    if (CART_type != CART_NONE && CART_image.size() != static_cast<std::size_t>(CART_types[CART_type].sizeKb) * 1024)
        fuzz::Fail("the image size does not match its type");
    Morvante_ColdStart();
    fuzz::RunFrames(3);
    for (int a = 0; a < 256; a++) {
        CART_Write(static_cast<uint16_t>(0xD500 + a), static_cast<uint8_t>(a ^ mode));
        CART_Access(static_cast<uint16_t>(0xD500 + a));
    }
    for (uint16_t select = 0x4FF6; select <= 0x4FF9; select++)
        CART_BountyBob1(select);
    for (uint16_t select = 0x5FF6; select <= 0x5FF9; select++)
        CART_BountyBob2(select);
    fuzz::RunFrames(1);
    return 0;
}
