// Palette files, then the adjustment with the levels the settings may hold.
#include <cstdint>

#include "fuzzsupport.h"
#include "palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const int black = in.byte(), white = in.byte(), saturation = in.byte();
    const std::string path = fuzz::WriteInput("colours.act", in.restBytes());
    if (PALETTE_LoadFile(path.c_str()))
        PALETTE_Adjust(black, white, saturation);
    for (uint32_t entry : PALETTE_table)
        if (entry > 0xFFFFFF)
            fuzz::Fail("a palette entry beyond $FFFFFF");
    return 0;
}
