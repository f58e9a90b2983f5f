// ROM to CART: any file with any chosen type; what is written must insert
// again as that type.
#include <cstdint>

#include "cartridge.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const int type = in.byte() % (CART_LAST_TYPE + 2);
    const std::string rom = fuzz::WriteInput("image.rom", in.restBytes());
    const std::string cart = CART_CartFileName(rom);
    if (cart != fuzz::Dir() + "/image.car")
        fuzz::Fail("the proposed CART name is not the ROM's with .car");
    if (CART_ConvertRomToCart(rom.c_str(), type, cart.c_str()) != 0)
        return 0;
    CART_Remove();
    int result = CART_Insert(cart.c_str());
    if (result != 0 || CART_type != type)
        fuzz::Fail("a converted image does not insert as its type");
    CART_Remove();
    return 0;
}
