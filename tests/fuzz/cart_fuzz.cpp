// Cartridge images inserted into the machine they are meant for and run,
// the bank switching driven by the cartridge's own code and by a sweep of
// the $D5xx page. The input is the file itself (first byte bit 1), or a
// type and the start of an image that the harness repeats to the type's
// size and puts under a CART header, so that short inputs reach every type.
#include <cstdint>
#include <vector>

#include "cartridge.h"
#include "fuzzsupport.h"

namespace {

std::vector<uint8_t> cartFile(int type, std::vector<uint8_t> start, bool badChecksum)
{
    const std::size_t size = static_cast<std::size_t>(CART_types[type].sizeKb) * 1024;
    if (start.empty())
        start.push_back(0xFF);
    std::vector<uint8_t> image(size);
    for (std::size_t i = 0; i < size; i++)
        image[i] = start[i % start.size()];
    const uint32_t sum = CART_Checksum(image.data(), image.size()) + (badChecksum ? 1 : 0);
    std::vector<uint8_t> file = {'C', 'A', 'R', 'T', 0, 0, 0, static_cast<uint8_t>(type),
                                 uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum), 0, 0, 0, 0};
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    fuzz::Machine(mode & 1 ? fuzz::ATARI_5200 : fuzz::XL_64);
    std::string path;
    if (mode & 2) {
        path = fuzz::WriteInput(mode & 4 ? "cart.car" : "cart.rom", in.restBytes());
    } else {
        const int type = 1 + in.byte() % CART_LAST_TYPE;
        path = fuzz::WriteInput("cart.car", cartFile(type, in.take(4096), mode & 4));
    }
    const int result = CART_Insert(path.c_str());
    if (result > 0) {
        // An ambiguous raw image: the type the user would pick, even a wrong one.
        CART_type = (mode >> 3) % (CART_LAST_TYPE + 1);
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
