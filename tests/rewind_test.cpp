// Rewind and run-ahead on a booted XL running a small game: a rewound run
// replays exactly, run-ahead shows the plain run's pictures early with the
// same sound, the ring keeps to its bounds and forgets across resets, state
// loads, media and machine changes; the runner's options.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "cartridge.h"
#include "controller.h"
#include "cpu.h"
#include "host.h"
#include "memory.h"
#include "pokey.h"
#include "rewind.h"
#include "sio.h"
#include "sound.h"
#include "state.h"
#include "testsupport.h"

// Boots an emulated XL, runs a small 6502 program on it and compares hashes of picture, memory and
// sound between runs that should be equal. The fixture's boot brings the machine to a repeatable
// start, script gives the joystick for a frame number, and step runs one frame, stores it for
// rewinding if asked and returns the hashes. A test keeps the hashes of a plain run and then holds
// a rewound or run-ahead run against them. The machine, the ring's limits and the stop hook are
// globals, so what one run changes has to be put back for the next.
TANDIVO_ASM_FIXTURE(rewind_game)
TANDIVO_ASM_FIXTURE(fire_latency)

namespace {

constexpr int SAMPLE_RATE = 44100;
constexpr uint16_t COUNT = 0x82;   // the game's frame counter
constexpr int SAMPLES_PER_FRAME = SAMPLE_RATE / 50;

struct FrameHashes {
    uint64_t screen, memory, sound;
};

// The input depends on the frame number alone, so replaying frame f after a rewind or in another
// boot gets the same stick and trigger. The stick can change only at multiples of 7, and the
// trigger follows a cycle of 15 frames: 0 for five, then 1 for ten. Frame 20 gives MOVES[2], 0x0B,
// and trigger 1.
FrameInput script(long f)
{
    FrameInput in;
    static constexpr uint8_t MOVES[] = {0x0F, 0x0B, 0x0B, 0x07, 0x0F, 0x07, 0x0B, 0x0F};
    in.stick[0] = MOVES[(f / 7) % 8];
    in.trigger[0] = ((f / 5) % 3) ? 1 : 0;
    return in;
}

class Rewind : public ::testing::Test {
protected:
    void SetUp() override
    {
        REWIND_enabled = true;
        REWIND_seconds = 60;
        REWIND_memoryMb = 128;
        boot();
    }
    void TearDown() override
    {
        REWIND_seconds = 60;
        REWIND_memoryMb = 128;
        REWIND_Clear();
    }

    // The built-in OS booted, then the game started from $2000.
    void boot(int ramKb = 64)
    {
        testsupport::BuildVideoTables();
        Morvante_emuOsMode = 2;
        Morvante_tvSystem = TV_PAL;
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = ramKb;
        // The seed has to be in place before the boot: runs from separate boots are compared frame
        // by frame, and a random number that differed would split them.
        POKEY_randomSeed = 7;
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        SOUND_Init(SAMPLE_RATE, 1, SOUND_FLAG_16BIT, true);
        // The built-in OS has its screen up after about 70 frames.
        for (int f = 0; f < 150; f++)
            Morvante_Frame(FrameInput{}, true);
        // The program goes straight into RAM and the CPU is pointed at it, with no loader
        // involved. The counter is zeroed only after the 150 OS frames, so a value of at least 1
        // two frames later comes from the game.
        std::copy(asm_rewind_game, asm_rewind_game + asm_rewind_game_size, MEMORY_space + 0x2000);
        CPU_regPC = 0x2000;
        MEMORY_space[COUNT] = 0;
        Morvante_Frame(FrameInput{}, true);
        Morvante_Frame(FrameInput{}, true);
        ASSERT_GE(MEMORY_space[COUNT], 1) << "the game is not running";
        REWIND_Clear();
    }

    // Order matters: the frame runs, then its state is stored together with the input that made
    // it, then exactly one frame of sound is drawn. Taking 882 samples on each call keeps the
    // sound of frame f comparable between runs. With ahead 0 this is the plain run, and capture
    // false leaves the ring out of the test.
    FrameHashes step(long f, int ahead = 0, bool capture = true)
    {
        FrameInput in = script(f);
        REWIND_RunAheadFrame(in, ahead, true);
        if (capture)
            REWIND_Capture(in);
        std::vector<int16_t> samples(SAMPLES_PER_FRAME);
        SOUND_Fill(samples.data(), SAMPLES_PER_FRAME);
        return {STATE_HashBytes(VIDEO_frame, VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT),
                STATE_HashBytes(MEMORY_space, sizeof MEMORY_space),
                STATE_HashBytes(reinterpret_cast<const uint8_t *>(samples.data()), samples.size() * 2)};
    }
};

TEST_F(Rewind, ARewoundRunReplaysTheSameFrames)
{
    struct Case {
        const char *name;
        long frames;
        int seconds;
        long minGone, maxGone;
    };
    constexpr long AT = 800;
    const Case cases[] = {
        {"one frame", 1, 60, 1, 1},
        {"one second", 50, 60, 50, 50},
        {"twelve seconds, into the thinned-out states", 600, 60, 600, 600},
        // Five seconds kept: the ring's start, a group's length beyond them at most.
        {"beyond the ring's start", 5000, 5, 250, 250 + 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        REWIND_seconds = c.seconds;
        std::vector<FrameHashes> original;
        for (long f = 0; f < AT; f++)
            original.push_back(step(f));

        const long gone = REWIND_StepBack(c.frames, true);
        EXPECT_GE(gone, c.minGone);
        EXPECT_LE(gone, c.maxGone);
        // target is the number of frames run so far, so the last one shown has index target - 1
        // and the next to run has index target. Going back 600 from 800 leaves 200: the state must
        // match original[199], and the replay starts with frame 200.
        const long target = AT - gone;
        // The picture is the one the original run showed on reaching that state.
        if (REWIND_FramesAvailable() > 0) {
            EXPECT_EQ(STATE_HashBytes(VIDEO_frame, VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT),
                      original[static_cast<std::size_t>(target - 1)].screen);
        }
        EXPECT_EQ(STATE_HashBytes(MEMORY_space, sizeof MEMORY_space), original[static_cast<std::size_t>(target - 1)].memory);
        for (long f = target; f < AT; f++) {
            FrameHashes h = step(f);
            ASSERT_EQ(h.screen, original[static_cast<std::size_t>(f)].screen) << "frame " << f;
            ASSERT_EQ(h.memory, original[static_cast<std::size_t>(f)].memory) << "frame " << f;
        }
    }
}

TEST_F(Rewind, RewindingTwiceAndPastEverythingStopsAtTheStart)
{
    for (long f = 0; f < 100; f++)
        step(f);
    EXPECT_EQ(REWIND_StepBack(30, true), 30);
    EXPECT_EQ(REWIND_FramesAvailable(), 69);   // the first stored state is after frame 1
    EXPECT_EQ(REWIND_StepBack(1000, true), 69);
    EXPECT_EQ(REWIND_StepBack(1, true), 0);
    EXPECT_EQ(REWIND_StepBack(0, true), 0);
    // Capturing goes on from the start it reached.
    step(1);
    EXPECT_EQ(REWIND_FramesAvailable(), 1);
}

TEST_F(Rewind, RunAheadShowsThePlainRunsPicturesEarlyWithTheSameSound)
{
    // The plain run uses the boot from SetUp and is kept whole, because run-ahead at frame f is
    // checked against two of its frames: f for sound and memory, f + ahead for the picture.
    constexpr long FRAMES = 300;
    std::vector<FrameHashes> plain;
    for (long f = 0; f < FRAMES; f++)
        plain.push_back(step(f, 0, false));
    for (int ahead : {1, 2, REWIND_RUN_AHEAD_MAX}) {
        SCOPED_TRACE("run-ahead " + std::to_string(ahead));
        boot();
        long compared = 0;
        for (long f = 0; f < FRAMES; f++) {
            FrameHashes h = step(f, ahead, false);
            ASSERT_EQ(h.sound, plain[static_cast<std::size_t>(f)].sound) << "frame " << f;
            ASSERT_EQ(h.memory, plain[static_cast<std::size_t>(f)].memory) << "frame " << f;
            // The frames ahead run with this frame's input: where the script
            // holds it that long, the guess is the truth.
            bool held = f + ahead < FRAMES;
            // With ahead 2, frame 2 is held, as frames 3 and 4 have its stick and trigger; frame 3
            // is not, because the trigger changes at frame 5. There the picture shown was a guess
            // that the plain run does not share, so it is not compared.
            for (long k = f + 1; k <= f + ahead && held; k++)
                held = script(k) == script(f);
            if (held) {
                compared++;
                ASSERT_EQ(h.screen, plain[static_cast<std::size_t>(f + ahead)].screen) << "frame " << f;
            }
        }
        // Guards against a script that changes so often that hardly a picture is compared: more
        // than 75 of the 300 must have been.
        EXPECT_GT(compared, FRAMES / 4);
    }
}

int stopsSeen = 0;
void countStop() { stopsSeen++; }

TEST_F(Rewind, TheFramesAheadNeverStopTheMachine)
{
    // The game's closing JMP goes through $2100, which jams the CPU once
    // COUNT reaches CRASH_AT: LDA COUNT / CMP #CRASH_AT / BCC +1 / CIM / JMP loop.
    const uint16_t jump = static_cast<uint16_t>(0x2000 + asm_rewind_game_size - 3);
    // The closing JMP's operand, low byte first, is the start of the game's loop. It is read
    // before the crash case patches it, and serves both as the way back from $2100 and as the
    // breakpoint's address.
    const uint8_t loopLo = MEMORY_space[jump + 1], loopHi = MEMORY_space[jump + 2];
    auto run = [&](int ahead, bool crash, bool breakpoint, long frames) {
        boot();
        if (crash) {
            const uint8_t crashAt = static_cast<uint8_t>(MEMORY_space[COUNT] + 12);
            const uint8_t check[] = {0xA5, COUNT, 0xC9, crashAt, 0x90, 0x01, 0x02, 0x4C, loopLo, loopHi};
            std::copy(std::begin(check), std::end(check), MEMORY_space + 0x2100);
            MEMORY_space[jump + 1] = 0x00;
            MEMORY_space[jump + 2] = 0x21;
        }
        CPU_breakAddr = static_cast<uint16_t>(loopLo | loopHi << 8);
        CPU_breakOn = breakpoint;
        Host_Stop = countStop;
        std::vector<int> stops;   // the monitor's entries up to each frame
        stopsSeen = 0;
        for (long f = 0; f < frames; f++) {
            step(f, ahead, false);
            stops.push_back(stopsSeen);
            if (g_emuState & EMU_STOPPED)
                break;
        }
        // Hook, breakpoint and stop flags are globals; left set, they would halt the next run or
        // count into it.
        Host_Stop = [] {};
        CPU_breakOn = false;
        CPU_monitorInUse = false;
        g_emuState = 0;
        return std::make_pair(stops, STATE_HashBytes(MEMORY_space, sizeof MEMORY_space));
    };
    struct Case {
        const char *name;
        bool crash, breakpoint;
    };
    for (const Case &c : {Case{"a crash ahead", true, false}, Case{"a breakpoint in every frame", false, true}}) {
        SCOPED_TRACE(c.name);
        const auto plain = run(0, c.crash, c.breakpoint, 30);
        ASSERT_GT(plain.first.back(), 0) << "the monitor was never entered";
        for (int ahead : {1, 2}) {
            const auto early = run(ahead, c.crash, c.breakpoint, 30);
            // Equal lists mean the same stops on the same frames. With ahead 2 a hidden frame
            // reaches the jam two frames before the plain run does, and counting it would shift
            // the list.
            EXPECT_EQ(early.first, plain.first) << "run-ahead " << ahead;
            EXPECT_EQ(early.second, plain.second) << "run-ahead " << ahead;
        }
    }
    // Nor do the frames a rewind replays, though they pass the breakpoint.
    boot();
    for (long f = 0; f < 40; f++)
        step(f);
    CPU_breakAddr = static_cast<uint16_t>(loopLo | loopHi << 8);
    CPU_breakOn = true;
    Host_Stop = countStop;
    stopsSeen = 0;
    EXPECT_EQ(REWIND_StepBack(20, true), 20);
    EXPECT_EQ(stopsSeen, 0);
    Host_Stop = [] {};
    CPU_breakOn = false;
}

TEST_F(Rewind, RunAheadPutsTheWholeMachineBackWhateverTheFramesAheadSwitch)
{
    // Once a frame: PORTB EOR #$0E, which switches BASIC and the XE bank
    // (0 and 3), then INC $4000 and INC $A000 in what is mapped there.
    static const uint8_t SWITCHER[] = {0xA9, 0xE3, 0x8D, 0x01, 0xD3,   // LDA #$E3 / STA PORTB
                                       0xA5, 0x14, 0xC5, 0x14, 0xF0, 0xFC,   // wait for RTCLOK
                                       0xAD, 0x01, 0xD3, 0x49, 0x0E, 0x8D, 0x01, 0xD3,
                                       0xEE, 0x00, 0x40, 0xEE, 0x00, 0xA0, 0x4C, 0x05, 0x20};
    struct Case {
        const char *name;
        int ramKb;
        bool switcher;
    };
    const Case cases[] = {
        {"the game, nothing switched", 64, false},
        {"BASIC and the XE bank switched every frame", 128, true},
    };
    constexpr long FRAMES = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every run starts from one snapshot: ANTIC's clock counts from the
        // power-on, which a boot does not repeat.
        boot(c.ramKb);
        if (c.switcher) {
            // This replaces the game at $2000. PORTB alternates between $E3 and $ED, as $E3 EOR
            // $0E is $ED, and the closing JMP returns to $2005, behind the store that sets the
            // first value.
            std::copy(std::begin(SWITCHER), std::end(SWITCHER), MEMORY_space + 0x2000);
            CPU_regPC = 0x2000;
        }
        std::vector<uint8_t> start;
        ASSERT_TRUE(STATE_SaveSnapshot(start));
        auto run = [&](int ahead) {
            EXPECT_TRUE(STATE_LoadSnapshot(start.data(), start.size()));
            std::vector<uint64_t> machine;
            for (long f = 0; f < FRAMES; f++) {
                step(f, ahead, false);
                machine.push_back(STATE_Hash());
            }
            return machine;
        };
        const std::vector<uint64_t> plain = run(0);
        for (int ahead : {1, 3})
            EXPECT_EQ(run(ahead), plain) << "run-ahead " << ahead;
        if (c.switcher) {
            EXPECT_NE(MEMORY_space[0x4000], 0) << "the program ran";
        }
    }
}

TEST_F(Rewind, TheRingKeepsToItsBounds)
{
    // capBites marks the case in which the memory limit, not the seconds, must decide how far back
    // the ring goes: 600 seconds are allowed, but fewer than 4000 of the 6000 frames may remain.
    struct Case {
        const char *name;
        int seconds, memoryMb;
        long frames;
        bool capBites;
    };
    const Case cases[] = {
        {"five seconds", 5, 128, 600, false},
        // The working buffers take about 1.4 MB of it.
        {"two megabytes", 600, 2, 6000, true},
        {"a minute, thinned after ten seconds", 60, 128, 1200, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        REWIND_seconds = c.seconds;
        REWIND_memoryMb = c.memoryMb;
        for (long f = 0; f < c.frames; f++)
            step(f);
        EXPECT_LE(REWIND_MemoryUsed(), static_cast<std::size_t>(c.memoryMb) << 20);
        // States are dropped in groups, so the ring may reach past its seconds by the slack added
        // here; five seconds allow 250 frames plus 256 times REWIND_interval.
        EXPECT_LE(REWIND_FramesAvailable(), c.seconds * 50L + 64L * 4 * REWIND_interval);
        EXPECT_GT(REWIND_FramesAvailable(), 0);
        if (c.capBites) {
            EXPECT_LT(REWIND_FramesAvailable(), c.frames * 2 / 3);
        }
        // One state every few frames, and beyond the last ten seconds fewer still.
        const long fine = REWIND_FINE_SECONDS * 50L;
        const long older = REWIND_FramesAvailable() - fine;
        // Each part of the ring may hold its frames divided by its spacing, plus a slack of 64.
        // The older part counts only if it exists: with fewer frames than the fine span, older is
        // negative and would lower the bound.
        EXPECT_LE(REWIND_StatesStored(),
                  static_cast<std::size_t>(fine / REWIND_interval + 64 +
                                           (older > 0 ? older / (REWIND_interval * REWIND_THIN_STRIDE) + 64 : 0)));
    }
    // With rewinding off, a step still calls REWIND_Capture, which must store nothing. TearDown
    // does not set the switch back, so the test does.
    REWIND_enabled = false;
    REWIND_Clear();
    step(0);
    EXPECT_EQ(REWIND_StatesStored(), 0u);
    REWIND_enabled = true;
}

TEST_F(Rewind, ResetsStateLoadsMediaAndMachineChangesClearTheRing)
{
    const std::string dir = testsupport::TempDir();
    const std::string state = dir + "/saved.a8s";
    const std::string cart = testsupport::WriteFile(dir, "game.rom", std::vector<uint8_t>(8192, 0x60));
    // A single-density disk: the ATR header, then 720 sectors of 128 bytes.
    std::vector<uint8_t> atr(16 + 720 * 128, 0);
    // Bytes 2 and 3 give the size in units of 16 bytes: 0x1680 is 5760, times 16 is 92160, which
    // is 720 sectors of 128. The next two give the sector size.
    const uint8_t header[] = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};
    std::copy(std::begin(header), std::end(header), atr.begin());
    const std::string disk = testsupport::WriteFile(dir, "game.atr", atr);
    ASSERT_TRUE(STATE_Save(state.c_str(), true));
    struct Files {
        std::string state, cart, disk;
    };
    const Files files{state, cart, disk};
    struct Case {
        const char *name;
        void (*change)(const Files &);
        bool clears;
    };
    // The order counts: removing the cartridge and ejecting the disk act on what the case before
    // put in.
    const Case cases[] = {
        {"cold reset", [](const Files &) { Morvante_ColdStart(); }, true},
        {"warm reset", [](const Files &) { Morvante_WarmStart(); }, true},
        {"state load", [](const Files &f) { ASSERT_TRUE(STATE_Load(f.state.c_str())); }, true},
        {"failed state load", [](const Files &f) { ASSERT_FALSE(STATE_Load((f.state + ".missing").c_str())); }, false},
        {"cartridge inserted", [](const Files &f) { CART_Insert(f.cart.c_str()); }, true},
        {"cartridge removed", [](const Files &) { CART_Remove(); }, true},
        {"disk inserted", [](const Files &f) { ASSERT_TRUE(SIO_AttachImage(1, f.disk.c_str(), false)); }, true},
        {"disk ejected", [](const Files &) { SIO_DetachImage(1); }, true},
        {"machine changed to 128 KB", [](const Files &) {
             Morvante_ramSize = 128;
             ASSERT_TRUE(Morvante_BootMachine());
         }, true},
        {"snapshot taken and restored", [](const Files &) {
             std::vector<uint8_t> snap;
             ASSERT_TRUE(STATE_SaveSnapshot(snap));
             ASSERT_TRUE(STATE_LoadSnapshot(snap.data(), snap.size()));
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        for (long f = 0; f < 20; f++)
            step(f);
        // Twenty frames leave 19 to go back, as the first state is the start. After a change that
        // clears, nothing is left; after one that does not, five frames back must still work.
        ASSERT_EQ(REWIND_FramesAvailable(), 19);
        c.change(files);
        EXPECT_EQ(REWIND_FramesAvailable() == 0, c.clears);
        EXPECT_EQ(REWIND_StepBack(5, true), c.clears ? 0 : 5);
    }
    SIO_DetachImage(1);
    CART_Remove();
}

TEST(RewindRunner, RewindAndLatencyOptions)
{
    const std::string dir = testsupport::TempDir();
    const std::string game =
        testsupport::WriteFile(dir, "fire.xex", testsupport::Executable(asm_fire_latency, asm_fire_latency_size));
    // FIRE from frame 150: the program shows it two frames later, and run-ahead R hides R of them.
    for (int ahead : {0, 1, 2}) {
        std::string out, err;
        // FIRE goes down on frame 150 and shows on 152; with ahead 2 the message must name frame
        // 150 and a delay of 0.
        ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "--autoboot", game, "--frames", "200", "--joy",
                                            "150-199:1:FIRE", "--latency", "150", "--run-ahead",
                                            std::to_string(ahead)},
                                           &out, &err),
                  0)
            << err;
        EXPECT_NE(out.find("latency: the picture changed on frame " + std::to_string(152 - ahead) + ", " +
                           std::to_string(2 - ahead) + " frames after"),
                  std::string::npos)
            << out;
    }
    // A rewound run ends in the state and picture of the run without it.
    auto run = [&](const std::vector<std::string> &extra, const std::string &name) {
        // Both runs share the seed, the input by frame number and the length. The rewound one goes
        // from 320 back to 220 and so plays the second FIRE, 260 to 300, twice; it must still end
        // at frame 400 with the same state and picture.
        std::vector<std::string> args = {"-emuos", "-xl", "--autoboot", game, "--frames", "400", "--joy",
                                         "150-199:1:FIRE,260-300:1:FIRE", "--seed", "3", "--save-state",
                                         dir + "/" + name + ".a8s", "--frame-dump", dir + "/" + name + ".raw"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string out, err;
        EXPECT_EQ(testsupport::RunHeadless(args, &out, &err), 0) << err;
        return out;
    };
    run({}, "plain");
    std::string out = run({"--rewind", "320:100", "--rewind", "350:20"}, "rewound");
    EXPECT_NE(out.find("rewind: at frame 320 back 100 frames to frame 220"), std::string::npos) << out;
    EXPECT_NE(out.find("rewind: at frame 350 back 20 frames to frame 330"), std::string::npos) << out;
    EXPECT_EQ(testsupport::Gunzip(dir + "/plain.a8s"), testsupport::Gunzip(dir + "/rewound.a8s"));
    EXPECT_EQ(testsupport::ReadFile(dir + "/plain.raw"), testsupport::ReadFile(dir + "/rewound.raw"));

    for (const char *bad : {"320", "x:5", "320:0", "320:-4"})
        EXPECT_EQ(testsupport::RunHeadless({"--rewind", bad, "--frames", "1"}), 2) << bad;
    EXPECT_EQ(testsupport::RunHeadless({"--run-ahead", "5", "--frames", "1"}), 2);
}

} // namespace
