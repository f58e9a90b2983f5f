// Executables through the loader: the OS boots the loader's sector, which
// reads the segments and calls their init routines, then the program runs.
#include <cstdint>

#include "binload.h"
#include "controller.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Machine(fuzz::XL_64);
    const std::string path = fuzz::WriteInput("prog.xex", data, size);
    if (!BINLOAD_Load(path.c_str()))
        return 0;
    // Until the loader is done, then a little of the program.
    int after = 0;
    for (int frame = 0; frame < 60 && after < 2 && !(g_emuState & EMU_STOPPED); frame++) {
        Morvante_Frame(FrameInput{}, false);
        if (!BINLOAD_file)
            after++;
    }
    BINLOAD_Load(nullptr);
    return 0;
}
