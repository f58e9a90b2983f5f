// The settings file read at start-up (the first byte picks a read with
// write-back, the next four the mouse deltas), then used the way the program uses
// it: the machine boots with its configuration, the palette is built from
// its levels, and the mouse devices move with large host deltas at every
// mode, speed, range and offset the file left.
#include <cstdint>

#include "controller.h"
#include "fuzzsupport.h"
#include "palette.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const int16_t dx = in.signedWord(), dy = in.signedWord();
    const std::string path = fuzz::WriteInput("Tandivo.ini", in.restBytes());
    Settings_SetLocation(fuzz::Dir().c_str(), path.c_str());
    // Mostly as the runner reads it; a rewrite (a hundred synced writes) now and then.
    Settings_SetReadOnly(mode != 0x5A);
    ReadSettings();
    ReadDriveSettings();
    ReadKeyset(KEYSET_A);
    if (Morvante_machineType < MT_OSA || Morvante_machineType > MT_5200 ||
        (Morvante_tvSystem != TV_PAL && Morvante_tvSystem != TV_NTSC))
        fuzz::Fail("the settings leave a machine that cannot exist");
    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    PALETTE_Adjust(PALETTE_black, PALETTE_white, PALETTE_saturation);

    FrameInput input;
    input.flags = FRAMEINPUT_MOUSE_CAPTURED;
    for (int frame = 0; frame < 4; frame++) {
        input.mouseDX = static_cast<int16_t>(frame & 1 ? -dx : dx);
        input.mouseDY = static_cast<int16_t>(frame & 2 ? -dy : dy);
        input.mouseButtons = static_cast<uint8_t>(frame);
        CONTROLLER_UpdateFrame(input);
        for (int line = 0; line < 8; line++)
            CONTROLLER_UpdateLine();
    }
    CONTROLLER_UpdateFrame(FrameInput{});
    return 0;
}
