// State files loaded into a machine of any model: the input is the file
// itself, or (first byte bit 3) the stream that the harness compresses, so
// that the sections' own checks meet the bytes. A state that loads must run,
// save again and load back to the same machine.
#include <cstdint>
#include <zlib.h>

#include "fuzzsupport.h"
#include "state.h"

namespace {

std::vector<uint8_t> fingerprint()
{
    StateIo io(StateIo::Dir::Save);
    if (!STATE_SaveTo(io, true))
        fuzz::Fail("a loaded state cannot be saved");
    return io.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    fuzz::Machine(static_cast<fuzz::Model>(mode % 8 % fuzz::MODELS));
    const std::string path = fuzz::Dir() + "/state.a8s";
    if (mode & 8) {
        gzFile gz = gzopen(path.c_str(), "wb1");
        if (!gz || (in.left() && gzwrite(gz, in.rest(), static_cast<unsigned>(in.left())) <= 0) ||
            gzclose(gz) != Z_OK)
            fuzz::Fail("cannot write the input state");
    } else {
        fuzz::WriteInput("state.a8s", in.restBytes());
    }
    if (!STATE_Load(path.c_str()))
        return 0;
    g_emuState = 0;
    fuzz::RunFrames(2);
    const std::vector<uint8_t> before = fingerprint();
    const std::string again = fuzz::Dir() + "/again.a8s";
    const bool verbose = !(mode & 0x10);
    if (!STATE_Save(again.c_str(), verbose))
        fuzz::Fail("a loaded state cannot be saved to a file");
    if (!STATE_Load(again.c_str()))
        fuzz::Fail("a re-saved state does not load");
    if (verbose && fingerprint() != before)
        fuzz::Fail("a re-saved state loads as another machine");
    fuzz::RunFrames(1);
    return 0;
}
