// The synthesisers' front: starting one synthesiser leaves the other as a
// new process has it, so a snapshot does not tell which one played before.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "antic.h"
#include "blsynth.h"
#include "sound.h"
#include "state.h"
#include "stdsynth.h"

namespace {

struct SoundRun {
    int quality, rate, flags;
};

// Plays a tone with the synthesiser `before` chooses, then starts the one
// `after` chooses; returns the state section of the synthesiser left idle.
std::vector<uint8_t> idleSection(const SoundRun &before, const SoundRun &after)
{
    ANTIC_line_start_clock = 0;
    ANTIC_line_cycle = 0;
    SOUND_quality = before.quality;
    SOUND_Init(before.rate, 1, before.flags, true);
    SOUND_WriteRegister(0, 0x40, 0);   // AUDF1
    SOUND_WriteRegister(1, 0xAF, 0);   // AUDC1: pure tone, volume 15
    std::vector<int16_t> samples(2000);
    SOUND_Fill(samples.data(), static_cast<int>(samples.size()));
    SOUND_quality = after.quality;
    SOUND_Init(after.rate, 1, after.flags, true);
    std::vector<uint8_t> section;
    StateIo io(section);
    if (after.quality < 2)
        BLSYNTH_StateExtension(io);
    else
        STDSYNTH_StateExtension(io);
    return section;
}

TEST(Sound, TheIdleSynthesiserKeepsNothingOfItsLastRun)
{
    constexpr int WIDE = SOUND_FLAG_16BIT;
    struct Case {
        const char *what;
        SoundRun firstBefore, secondBefore, after;
    } cases[] = {
        {"standard idle after runs at two rates and widths", {0, 44100, WIDE}, {0, 22050, 0}, {2, 44100, WIDE}},
        {"band-limited idle after runs at two rates and filters", {2, 44100, WIDE}, {4, 48000, WIDE}, {0, 44100, WIDE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> first = idleSection(c.firstBefore, c.after);
        const std::vector<uint8_t> second = idleSection(c.secondBefore, c.after);
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, second);
    }
    SOUND_quality = 2;
}

}  // namespace
