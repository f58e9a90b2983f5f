// The runner's --keys and --joy scripts: parsed, and every parsed entry
// applied over the frames it names (the span is clamped to a few frames
// around its start so that a long one does not make the input slow).
#include <cstdint>
#include <string>
#include <vector>

#include "controller.h"
#include "fuzzsupport.h"
#include "keynames.h"

namespace {

// A frame's input from the script, applied as the frame step applies it.
template <class Fill> void applyToMachine(Fill fill)
{
    FrameInput input;
    fill(input);
    CONTROLLER_UpdateFrame(input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const bool joy = in.byte() & 1;
    const std::string script = in.restText();
    if (joy) {
        std::vector<ScriptStick> sticks;
        if (!KEYNAMES_ParseJoyScript(script.c_str(), sticks))
            return 0;
        for (const ScriptStick &s : sticks) {
            if (s.port < 1 || s.port > 4 || s.first > s.last || s.first < 0)
                fuzz::Fail("a stick entry out of range was accepted");
            for (long f = s.first; f <= s.last && f < s.first + 3; f++)
                applyToMachine([&](FrameInput &input) { KEYNAMES_ApplySticks(sticks, f, input); });
        }
    } else {
        std::vector<ScriptKey> keys;
        if (!KEYNAMES_ParseKeyScript(script.c_str(), keys))
            return 0;
        for (const ScriptKey &k : keys) {
            if (k.first > k.last || k.first < 0)
                fuzz::Fail("a key entry out of range was accepted");
            for (long f = k.first; f <= k.last && f < k.first + 3; f++)
                applyToMachine([&](FrameInput &input) { KEYNAMES_ApplyKeys(keys, f, input); });
        }
    }
    return 0;
}
