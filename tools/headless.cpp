// tandivo-headless: runs the machine without a window, for tests, benchmarks
// and scripting. Its own options begin with two dashes; everything else is the
// core's command line.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "antic.h"
#include "atari.h"
#include "autoboot.h"
#include "controller.h"
#include "avifile.h"
#include "cartridge.h"
#include "cmdline.h"
#include "host.h"
#include "headless_netplay.h"
#include "hostutil.h"
#include "keynames.h"
#include "log.h"
#include "memory.h"
#include "monitor.h"
#include "movie.h"
#include "palette.h"
#include "pokey.h"
#include "rewind.h"
#include "rdevice.h"
#include "romident.h"
#include "screenshot.h"
#include "settings.h"
#include "sio.h"
#include "sound.h"
#include "state.h"
#include "wavfile.h"

namespace {

struct RunnerOptions {
    long frames = 60;
    std::string screenshot;
    bool screenshotInterlaced = false;
    bool dump = false;
    unsigned dumpStart = 0, dumpEnd = 0;
    std::string dumpFile;
    bool log = false;
    bool bench = false;
    bool help = false;
    bool inifile = false;
    bool saveSettings = false;
    std::string findRoms;
};

RunnerOptions opts;
// An output asked for could not be written: the run ends with status 2.
bool outputFailed = false;

// SIGINT or SIGTERM: the run ends after the current frame, the outputs are
// written and the status is 128 + the signal's number.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) { stopSignal = signal; }

void installStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// What the start-up could not use: one line each on standard error, status 1.
std::vector<std::string> loadFailures;

void reportLoadFailure(const char *path, const char *reason)
{
    loadFailures.push_back(std::string(path) + ": " + reason);
}

// --cart-type, and a raw cartridge whose type the runner could not choose.
int cartType = CART_NONE;
int ambiguousCartKb = 0;

int chooseCartType(int sizeKb)
{
    const std::vector<int> fits = CART_TypesForSize(sizeKb, Morvante_machineType == MT_5200);
    for (int t : fits)
        if (t == cartType)
            return t;
    ambiguousCartKb = sizeKb;
    return CART_NONE;
}

void printCartCandidates()
{
    const std::vector<int> fits = CART_TypesForSize(ambiguousCartKb, Morvante_machineType == MT_5200);
    std::string what = cartType != CART_NONE
                           ? "type " + std::to_string(cartType) + " is not a " + std::to_string(ambiguousCartKb) +
                                 " KB cartridge type of this machine"
                           : "a raw " + std::to_string(ambiguousCartKb) + " KB cartridge image fits several types";
    std::fprintf(stderr, "tandivo-headless: %s: %s; choose one with --cart-type N:\n", CART_path.c_str(), what.c_str());
    for (int t : fits)
        std::fprintf(stderr, "\t%d\t%s\n", t, CART_types[t].name);
}

// Work done after the run, in the order options registered it.
std::vector<void (*)()> afterRun;
// Work done before every frame (input scripts), with the frame number and
// the frame's input to fill.
std::vector<void (*)(long, FrameInput &)> beforeFrame;
// Work done after every frame (sound recording).
std::vector<void (*)()> afterFrame;

// Bytes written into memory before given frames.
struct Poke {
    long frame;
    unsigned address, value;
};
std::vector<Poke> pokes;

void applyPokes(long frame, FrameInput &)
{
    for (const Poke &p : pokes)
        if (p.frame == frame)
            MEMORY_space[p.address] = static_cast<uint8_t>(p.value);
}

bool addPoke(const char *text)
{
    char *end = nullptr;
    Poke p{};
    p.frame = std::strtol(text, &end, 10);
    if (end == text || *end != ':' || p.frame < 0)
        return false;
    const char *a = end + 1;
    p.address = static_cast<unsigned>(std::strtoul(a, &end, 16));
    if (end == a || *end != ':' || p.address > 0xFFFF)
        return false;
    const char *v = end + 1;
    p.value = static_cast<unsigned>(std::strtoul(v, &end, 16));
    if (end == v || *end || p.value > 0xFF)
        return false;
    if (pokes.empty())
        beforeFrame.push_back(applyPokes);
    pokes.push_back(p);
    return true;
}

// Sound as the program would make it: "soundRate", 16-bit ("soundState"
// default), mono unless stereo, "soundQuality".
struct SoundOptions {
    int rate = 44100;
    int quality = 2;
    bool stereo = false;
    std::string wavPath;
    WavFile wav;
    double samplesDue = 0;
};
SoundOptions sound;

void recordFrameSound()
{
    // A frame lasts 114 x lines machine cycles of the PAL or NTSC clock.
    double clock = Morvante_tvSystem == TV_PAL ? 1773447.0 : 1789772.5;
    sound.samplesDue += sound.rate * (114.0 * Morvante_tvSystem) / clock;
    int frames = static_cast<int>(sound.samplesDue);
    sound.samplesDue -= frames;
    int channels = sound.stereo ? 2 : 1;
    std::vector<int16_t> samples(static_cast<std::size_t>(frames * channels));
    if (frames > 0) {
        SOUND_Fill(samples.data(), frames * channels);
        WAVFILE_Write(sound.wav, samples.data(), samples.size() * sizeof(int16_t));
    }
}

void finishWav()
{
    if (!WAVFILE_Close(sound.wav)) {
        std::fprintf(stderr, "tandivo-headless: cannot write %s\n", sound.wavPath.c_str());
        outputFailed = true;
    }
}

// Video of the run: the 336 x 240 picture of every frame, uncompressed.
struct VideoOptions {
    std::string path;
    AviFile avi;
    std::vector<uint8_t> bitmap;
};
VideoOptions video;

void recordFrameVideo()
{
    constexpr int FIRST_COLUMN = 24, WIDTH = 336;
    if (!VIDEO_frame || !video.avi.file)
        return;
    AVIFILE_BottomUp(VIDEO_frame + FIRST_COLUMN, VIDEO_FRAME_WIDTH, WIDTH, VIDEO_FRAME_HEIGHT, video.bitmap.data());
    AVIFILE_WriteFrame(video.avi, video.bitmap.data(), video.bitmap.size());
}

void finishAvi()
{
    if (!AVIFILE_Close(video.avi)) {
        std::fprintf(stderr, "tandivo-headless: cannot write %s\n", video.path.c_str());
        outputFailed = true;
    }
}

bool parseCount(const char *text, long &out);

bool parseRange(const char *text, int lo, int hi, int &out)
{
    long v;
    if (!parseCount(text, v) || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Input scripts of --keys and --joy.
std::vector<ScriptKey> keyScript;
std::vector<ScriptStick> joyScript;

// A parser's reason is the last line of the log: shown on standard error.
void reportLastLogLine()
{
    std::string text = Log_Snapshot();
    std::size_t end = text.rfind("\r\n");
    std::size_t start = end == std::string::npos ? std::string::npos : text.rfind("\r\n", end - 1);
    start = start == std::string::npos ? 0 : start + 2;
    std::fprintf(stderr, "tandivo-headless: %s\n", text.substr(start, end - start).c_str());
}

// A script parser's reason is the last line of the log; show it now, since
// the log is restarted by the initialisation.
bool reportScript(bool ok)
{
    if (!ok)
        reportLastLogLine();
    return ok;
}

bool parseHex(const char *text, unsigned &out)
{
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    if (!*text || *end || v > 0xFFFF)
        return false;
    out = static_cast<unsigned>(v);
    return true;
}

bool parseCount(const char *text, long &out)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // A count too large for a long would become LONG_MAX: a run without end.
    if (!*text || *end || v < 0 || errno == ERANGE)
        return false;
    out = v;
    return true;
}

// One row per runner option: name, number of values, handler (false = bad value).
struct RunnerOption {
    const char *name;
    int values;
    const char *usage;
    bool (*handle)(char **values);
};

void dumpMemory()
{
    for (unsigned line = opts.dumpStart & ~0x0Fu; line <= opts.dumpEnd; line += 16) {
        std::printf("%04X:", line);
        for (unsigned a = line; a < line + 16; a++)
            std::printf(" %02x", MEMORY_space[a & 0xFFFF]);
        std::printf("\n");
        if (line + 16 > 0xFFFF)
            break;
    }
}

void dumpMemoryFile()
{
    FILE *f = std::fopen(opts.dumpFile.c_str(), "wb");
    if (!f || std::fwrite(MEMORY_space, 1, sizeof MEMORY_space, f) != sizeof MEMORY_space) {
        std::fprintf(stderr, "tandivo-headless: cannot write %s\n", opts.dumpFile.c_str());
        outputFailed = true;
    }
    if (f)
        std::fclose(f);
}

void saveScreenshot()
{
    if (!SCREENSHOT_Save(opts.screenshot.c_str(), opts.screenshotInterlaced)) {
        std::fprintf(stderr, "tandivo-headless: cannot save the screenshot %s\n", opts.screenshot.c_str());
        outputFailed = true;
    }
}

// --frame-dump: the raw 384 x 240 screen buffer, one colour value per byte.
std::string frameDumpFile;

void dumpFrame()
{
    const std::size_t size = static_cast<std::size_t>(VIDEO_FRAME_WIDTH) * VIDEO_FRAME_HEIGHT;
    FILE *f = std::fopen(frameDumpFile.c_str(), "wb");
    if (!f || !VIDEO_frame || std::fwrite(VIDEO_frame, 1, size, f) != size) {
        std::fprintf(stderr, "tandivo-headless: cannot write %s\n", frameDumpFile.c_str());
        outputFailed = true;
    }
    if (f)
        std::fclose(f);
}

// --save-state and --save-state-verbose: the state after the run.
std::string saveStateFile;
bool saveStateVerbose = false;

void saveStateAfterRun()
{
    if (!STATE_Save(saveStateFile.c_str(), saveStateVerbose)) {
        std::fprintf(stderr, "tandivo-headless: cannot save the state %s\n", saveStateFile.c_str());
        outputFailed = true;
    }
}

void printDiskStatus()
{
    static constexpr const char *STATUS[] = {"off", "no disk", "read-only", "read-write"};
    for (int d = 0; d < SIO_MAX_DRIVES; d++) {
        SioGeometry g = SIO_Geometry(d);
        int st = SIO_status[d] >= 0 && SIO_status[d] <= 3 ? SIO_status[d] : 0;
        std::printf("D%d: %s, %s", d + 1, STATUS[st], SIO_filename[d]);
        if (st >= SIO_READ_ONLY)
            std::printf(", %d sectors of %d bytes", g.sectorCount, g.sectorSize);
        std::printf("\n");
    }
}

// --monitor: a stop (BRK with "BRK on", a breakpoint, a CIM) runs the monitor
// on standard input and output; QUIT or the end of input ends the run.
bool monitorQuit = false;

void monitorOnStop()
{
    if (monitorQuit) {
        ANTIC_wsync_halt = true;
        return;
    }
    MonitorConsole console = MONITOR_StdioConsole(stdin, stdout);
    std::fflush(stdout);
    if (MONITOR_Run(console)) {
        g_emuState &= ~EMU_STOPPED;
        return;
    }
    monitorQuit = true;
    g_emuState |= EMU_STOPPED;
    ANTIC_wsync_halt = true;
}

// --record-input and --play-input: the run's input values from the start.
std::string recordInputFile, playInputFile;
bool framesGiven = false;

void finishRecording()
{
    if (!MOVIE_StopRecording()) {
        std::fprintf(stderr, "tandivo-headless: cannot write %s\n", recordInputFile.c_str());
        outputFailed = true;
    }
}

// --autoboot: attached and booted after the start-up, as the Autoboot command does.
std::string autobootFile;

bool autoboot()
{
    std::string path = autobootFile;
    if (path[0] != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()))
            path = std::string(cwd.data()) + "/" + path;
    }
    // Without a settings file being written back, the attach leaves it alone.
    AUTOBOOT_hooks.writeSettings = opts.inifile && opts.saveSettings;
    if (AutobootImage(path.c_str(), true, true))
        return true;
    std::fprintf(stderr, "tandivo-headless: The file '%s' is not a recognised Atari image.\n", autobootFile.c_str());
    return false;
}

// --rewind AT:FRAMES: before frame AT runs, time goes back FRAMES frames
// (at most to the ring's start) and the run continues from there, with the
// frame numbers and so the scripted input of that point again.
struct RewindStep {
    long at, frames;
    bool done;
};
std::vector<RewindStep> rewindSteps;
bool rewindRing = false;

bool addRewind(const char *text)
{
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return false;
    RewindStep r{0, 0, false};
    std::string at(text, colon);
    if (!parseCount(at.c_str(), r.at) || !parseCount(colon + 1, r.frames) || r.frames == 0)
        return false;
    rewindSteps.push_back(r);
    rewindRing = true;
    return true;
}

// Before frame `frame` runs: the first rewind due there; returns the frame
// the run continues at.
long applyRewind(long frame)
{
    for (RewindStep &r : rewindSteps) {
        if (r.done || r.at != frame)
            continue;
        r.done = true;
        long gone = REWIND_StepBack(r.frames, true);
        std::printf("rewind: at frame %ld back %ld frames to frame %ld\n", frame, gone, frame - gone);
        return frame - gone;
    }
    return frame;
}

int runAhead = 0;

// --latency FRAME: the frame on which the picture's background (a spot in
// the left border) first differs from what it was before frame FRAME.
struct LatencyWatch {
    long from = -1;
    int before = -1;
    bool reported = false;
};
LatencyWatch latency;
constexpr int LATENCY_LINE = 120, LATENCY_COLUMN = 28;

void watchLatency(long frame)
{
    if (latency.from < 0 || latency.reported || !VIDEO_frame)
        return;
    int colour = VIDEO_frame[LATENCY_LINE * VIDEO_FRAME_WIDTH + LATENCY_COLUMN];
    if (frame == latency.from - 1) {
        latency.before = colour;
    } else if (frame >= latency.from && latency.before >= 0 && colour != latency.before) {
        std::printf("latency: the picture changed on frame %ld, %ld frames after the input of frame %ld\n", frame,
                    frame - latency.from, latency.from);
        latency.reported = true;
    }
}

const RunnerOption RUNNER_OPTIONS[] = {
    {"--frames", 1, "--frames N          run N frames (default 60), then exit",
     [](char **v) { return framesGiven = parseCount(v[0], opts.frames); }},
    {"--record-input", 1, "--record-input FILE record the frames' input values of the run as an input movie",
     [](char **v) {
         recordInputFile = v[0];
         return !recordInputFile.empty();
     }},
    {"--play-input", 1, "--play-input FILE   replay an input movie from the start (its length unless --frames is less)",
     [](char **v) {
         playInputFile = v[0];
         return !playInputFile.empty();
     }},
    {"--dump", 2, "--dump START END    after the run, print memory START..END (hex)",
     [](char **v) {
         if (!parseHex(v[0], opts.dumpStart) || !parseHex(v[1], opts.dumpEnd) || opts.dumpStart > opts.dumpEnd)
             return false;
         if (!opts.dump)
             afterRun.push_back(dumpMemory);
         opts.dump = true;
         return true;
     }},
    {"--dump-file", 1, "--dump-file FILE    write the 64 KB address space to FILE after the run",
     [](char **v) {
         opts.dumpFile = v[0];
         afterRun.push_back(dumpMemoryFile);
         return true;
     }},
    {"--frame-dump", 1, "--frame-dump FILE   write the raw 384 x 240 screen buffer of the last frame to FILE",
     [](char **v) {
         frameDumpFile = v[0];
         afterRun.push_back(dumpFrame);
         return true;
     }},
    {"--screenshot", 1, "--screenshot FILE   save the last frame as PNG or PCX (by extension)",
     [](char **v) {
         opts.screenshot = v[0];
         afterRun.push_back(saveScreenshot);
         return true;
     }},
    {"--screenshot-interlaced", 1, "--screenshot-interlaced FILE  the same, averaged with one more frame",
     [](char **v) {
         opts.screenshot = v[0];
         opts.screenshotInterlaced = true;
         afterRun.push_back(saveScreenshot);
         return true;
     }},
    {"--keys", 1, "--keys SCRIPT       key presses, comma-separated: FRAME:KEY (held 8 frames),\n"
     "\t                    FRAME+LENGTH:KEY or FIRST-LAST:KEY",
     [](char **v) {
         if (!reportScript(KEYNAMES_ParseKeyScript(v[0], keyScript)))
             return false;
         beforeFrame.push_back([](long frame, FrameInput &in) { KEYNAMES_ApplyKeys(keyScript, frame, in); });
         return true;
     }},
    {"--joy", 1, "--joy SCRIPT        joysticks: FIRST-LAST:PORT:DIR (PORT 1-4, DIR UP+LEFT, FIRE ...)",
     [](char **v) {
         if (!reportScript(KEYNAMES_ParseJoyScript(v[0], joyScript)))
             return false;
         beforeFrame.push_back([](long frame, FrameInput &in) { KEYNAMES_ApplySticks(joyScript, frame, in); });
         return true;
     }},
    {"--seed", 1, "--seed N            start RANDOM from N instead of the clock, for repeatable runs",
     [](char **v) {
         long seed;
         if (!parseCount(v[0], seed))
             return false;
         POKEY_randomSeed = seed;
         return true;
     }},
    {"--disk-status", 0, "--disk-status       print each drive's status, image and geometry at exit",
     [](char **) {
         afterRun.push_back(printDiskStatus);
         return true;
     }},
    {"--save-state", 1, "--save-state FILE   save the machine's state to FILE after the run",
     [](char **v) {
         if (saveStateFile.empty())
             afterRun.push_back(saveStateAfterRun);
         saveStateFile = v[0];
         saveStateVerbose = false;
         return true;
     }},
    {"--save-state-verbose", 1, "--save-state-verbose FILE  the same, with the ROM images included",
     [](char **v) {
         if (saveStateFile.empty())
             afterRun.push_back(saveStateAfterRun);
         saveStateFile = v[0];
         saveStateVerbose = true;
         return true;
     }},
    {"--wav", 1, "--wav FILE          record the run's sound as a 16-bit WAV file",
     [](char **v) {
         sound.wavPath = v[0];
         return true;
     }},
    {"--avi", 1, "--avi FILE          record the run's picture as an uncompressed AVI file",
     [](char **v) {
         video.path = v[0];
         return !video.path.empty();
     }},
    {"--sound-rate", 1, "--sound-rate R      sample rate in Hz (8000-65535, default 44100)",
     [](char **v) { return parseRange(v[0], 8000, 65535, sound.rate); }},
    {"--sound-quality", 1, "--sound-quality N   0-1 standard synthesiser, 2-7 band-limited (default 2)",
     [](char **v) { return parseRange(v[0], 0, 7, sound.quality); }},
    {"--stereo", 0, "--stereo            two POKEYs, stereo sound",
     [](char **) { return sound.stereo = true; }},
    {"--log", 0, "--log               print the message log to standard error at exit",
     [](char **) { return opts.log = true; }},
    {"--bench", 0, "--bench             print frames run, wall time and emulated speed",
     [](char **) { return opts.bench = true; }},
    {"--save-settings", 0, "--save-settings     with -inifile: write the settings back as the start-up does",
     [](char **) { return opts.saveSettings = true; }},
    {"--find-roms", 1, "--find-roms DIR     search DIR for the OS and BASIC ROM images, print them and exit",
     [](char **v) {
         opts.findRoms = v[0];
         return true;
     }},
    {"--monitor", 0, "--monitor           when the machine stops, run the monitor on standard input and output",
     [](char **) {
         Host_Stop = monitorOnStop;
         return true;
     }},
    {"--autoboot", 1, "--autoboot FILE     recognise FILE (disk, tape, cartridge, executable, state) and boot it",
     [](char **v) {
         autobootFile = v[0];
         return !autobootFile.empty();
     }},
    {"--netplay-host", 1, "--netplay-host PORT host a network game on PORT (this computer only)",
     [](char **v) { return NetRunner_Host(v[0]); }},
    {"--netplay-join", 1, "--netplay-join HOST:PORT  join the network game hosted there",
     [](char **v) { return NetRunner_Join(v[0]); }},
    {"--players", 1, "--players N         with --netplay-host: start when N players (2-4) are there (default 2)",
     [](char **v) { return NetRunner_Players(v[0]); }},
    {"--netplay-port", 1, "--netplay-port N    the joystick port (1-4) this player drives (default: the player number)",
     [](char **v) { return NetRunner_Port(v[0]); }},
    {"--netplay-skip", 1, "--netplay-skip N    exchange input every N+1 frames (N 1-3)",
     [](char **v) { return NetRunner_Skip(v[0]); }},
    {"--netplay-name", 1, "--netplay-name NAME the player's name shown to the others",
     [](char **v) { return NetRunner_Name(v[0]); }},
    {"--poke", 1, "--poke FRAME:ADDR:VALUE  write a byte (hex address and value) into memory before that frame",
     [](char **v) { return addPoke(v[0]); }},
    {"--rewind", 1, "--rewind AT:FRAMES  before frame AT, rewind FRAMES frames and continue (repeatable)",
     [](char **v) { return addRewind(v[0]); }},
    {"--rewind-seconds", 1, "--rewind-seconds N  how far back the rewind ring reaches (5-600, default 60)",
     [](char **v) { return parseRange(v[0], 5, 600, REWIND_seconds); }},
    {"--run-ahead", 1, "--run-ahead R       show each frame R frames ahead (0-4)",
     [](char **v) { return parseRange(v[0], 0, REWIND_RUN_AHEAD_MAX, runAhead); }},
    {"--latency", 1, "--latency FRAME     report the first frame from FRAME on whose picture's background changed",
     [](char **v) {
         if (!parseCount(v[0], latency.from) || latency.from == 0)
             return false;
         return true;
     }},
    {"--cart-type", 1, "--cart-type N       the type of a raw cartridge image whose size fits several types",
     [](char **v) { return parseRange(v[0], 1, CART_LAST_TYPE, cartType); }},
    {"--help", 0, "--help, -help, -?   this text, then the emulator's own options",
     [](char **) { return opts.help = true; }},
};

const RunnerOption *findOption(const char *arg)
{
    for (const auto &o : RUNNER_OPTIONS)
        if (std::strcmp(o.name, arg) == 0)
            return &o;
    return nullptr;
}

void printLog()
{
    std::string text = Log_Snapshot();
    std::string plain;
    for (char c : text)
        if (c != '\r')
            plain += c;
    std::fputs(plain.c_str(), stderr);
}

// The five ROM kinds found below the folder, each with its description.
int findRoms()
{
    bool found[ROM_KINDS];
    if (!ROM_SearchFolder(opts.findRoms.c_str(), nullptr, found)) {
        std::printf("No system ROMs have been found at specified location.\n");
        return 1;
    }
    for (int k = 0; k < ROM_KINDS; k++) {
        if (!found[k])
            continue;
        RomKind kind = static_cast<RomKind>(k);
        const char *description = ROM_Identify(ROM_KindPath(kind), kind);
        std::printf("%s\t%s\t%s\n", ROM_kindNames[k], ROM_KindPath(kind), description ? description : "");
    }
    return 0;
}

// Every file the command line names must be readable before the run starts.
// 0 when all are; else the status to end with.
int checkFiles(const std::vector<char *> &core)
{
    std::vector<std::string> args(core.begin() + 1, core.end());
    CmdLineScan scan = CMDLINE_Scan(args);
    if (!scan.unknown.empty()) {
        std::fprintf(stderr, "tandivo-headless: unknown option '%s' (see -help)\n", scan.unknown[0].c_str());
        return 2;
    }
    if (!scan.missingValue.empty()) {
        std::fprintf(stderr, "tandivo-headless: '%s' needs a value\n", scan.missingValue.c_str());
        return 2;
    }
    if (!autobootFile.empty())
        scan.files.push_back({"--autoboot", autobootFile});
    int status = 0;
    for (const CmdLineFile &f : scan.files) {
        std::string why = CMDLINE_Unreadable(f.path);
        if (!why.empty()) {
            std::fprintf(stderr, "tandivo-headless: %s: %s\n", f.path.c_str(), why.c_str());
            status = 1;
        }
    }
    return status;
}

void printUsage()
{
    std::printf("Usage: tandivo-headless [runner options] [emulator options] [disk images]\n");
    for (const auto &o : RUNNER_OPTIONS)
        std::printf("\t%s\n", o.usage);
    std::printf("Emulator options:\n%s", Morvante_Usage().c_str());
}

// The runner's "--" options, and the words for the machine's own parser into
// `core`; a non-zero exit status when an option is wrong.
int parseArguments(int argc, char **argv, std::vector<char *> &core)
{
    core.push_back(argv[0]);
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--", 2) != 0) {
            if (std::strcmp(argv[i], "-inifile") == 0)
                opts.inifile = true;
            core.push_back(argv[i]);
            continue;
        }
        const RunnerOption *o = findOption(argv[i]);
        if (!o) {
            std::fprintf(stderr, "tandivo-headless: unknown option '%s' (see --help)\n", argv[i]);
            return 2;
        }
        if (i + o->values >= argc) {
            std::fprintf(stderr, "tandivo-headless: '%s' needs %d value(s)\n", argv[i], o->values);
            return 2;
        }
        if (!o->handle(argv + i + 1)) {
            std::fprintf(stderr, "tandivo-headless: bad value for '%s'\n", argv[i]);
            return 2;
        }
        i += o->values;
    }
    return 0;
}

// The movie to play or record and the sound and video files; a non-zero
// exit status when one cannot start.
int startRecordings()
{
    // A movie of another machine or other media does not load, as a bad file would not.
    if (!playInputFile.empty() && !MOVIE_StartPlayback(playInputFile.c_str())) {
        reportLastLogLine();
        return 1;
    }
    if (!recordInputFile.empty()) {
        if (!MOVIE_StartRecording(recordInputFile.c_str())) {
            reportLastLogLine();
            return 2;
        }
        afterRun.push_back(finishRecording);
    }

    if (!sound.wavPath.empty()) {
        SOUND_quality = sound.quality;
        SOUND_Init(sound.rate, sound.stereo ? 2 : 1, SOUND_FLAG_16BIT | (sound.stereo ? SOUND_FLAG_STEREO : 0), true);
        if (!WAVFILE_Open(sound.wav, sound.wavPath.c_str(), sound.stereo ? 2 : 1, sound.rate, 16)) {
            std::fprintf(stderr, "tandivo-headless: cannot create %s\n", sound.wavPath.c_str());
            return 2;
        }
        afterFrame.push_back(recordFrameSound);
        afterRun.push_back(finishWav);
    }

    if (!video.path.empty()) {
        AviVideoFormat format;
        format.framesPerSecond = AVIFILE_FramesPerSecond(Morvante_tvSystem, 100, 1);
        format.palette = PALETTE_table;
        video.bitmap.assign(static_cast<std::size_t>(format.width) * format.height, 0);
        if (!AVIFILE_Create(video.avi, video.path.c_str()) ||
            AVIFILE_Begin(video.avi, format, nullptr) != AVI_BEGIN_OK) {
            std::fprintf(stderr, "tandivo-headless: cannot create %s\n", video.path.c_str());
            return 2;
        }
        afterFrame.push_back(recordFrameVideo);
        afterRun.push_back(finishAvi);
    }
    return 0;
}

// The frames, until the count, a stop, the end of a movie or of a network game.
long runFrames()
{
    long frame = 0;
    for (; frame < opts.frames && !stopSignal; frame++) {
        if (g_emuState & EMU_STOPPED)
            break;
        if (rewindRing)
            frame = applyRewind(frame);
        FrameInput input;
        for (auto step : beforeFrame)
            step(frame, input);
        if (NetRunner_Ended())
            break;
        if (MOVIE_Playing() && !MOVIE_PlaybackFrame(input))
            break;
        MOVIE_RecordFrame(input);
        REWIND_RunAheadFrame(input, runAhead, true);
        if (rewindRing)
            REWIND_Capture(input);
        for (auto step : afterFrame)
            step();
        watchLatency(frame);
    }
    return frame;
}

// Why the machine did not start: the files it could not load, the types an
// ambiguous cartridge could have, or the log.
void reportStartFailure()
{
    for (const std::string &line : loadFailures)
        std::fprintf(stderr, "tandivo-headless: %s\n", line.c_str());
    if (ambiguousCartKb)
        printCartCandidates();
    if (opts.log)
        printLog();
    else if (loadFailures.empty() && !ambiguousCartKb)
        std::fprintf(stderr, "tandivo-headless: initialisation failed (run with --log for the reason)\n");
}

// A movie fixes RANDOM's start and the frame count; a recording without
// --seed picks a start it can keep. Non-zero when the movie is unreadable.
int takeMovieStart()
{
    if (!playInputFile.empty()) {
        MovieHeader header;
        if (!MOVIE_ReadHeader(playInputFile.c_str(), header)) {
            reportLastLogLine();
            return 1;
        }
        POKEY_randomSeed = header.randomSeed;
        if (!framesGiven || opts.frames > static_cast<long>(header.frames))
            opts.frames = header.frames;
    } else if (!recordInputFile.empty() && POKEY_randomSeed < 0) {
        POKEY_randomSeed = static_cast<long long>(std::time(nullptr));
    }
    return 0;
}

// A network game, when one is asked for: false when it cannot start.
bool startNetGame(std::vector<char *> &core, int coreArgc)
{
    if (NetRunner_Enabled() && (rewindRing || runAhead)) {
        // Every player must run the same frames.
        std::fprintf(stderr, "tandivo-headless: rewind and run-ahead are off in a network game\n");
        rewindRing = false;
        runAhead = 0;
    }
    if (NetRunner_Enabled()) {
        // The game's name is the executable's, as the players' dialog shows it.
        std::string game = "Tandivo";
        if (Morvante_lastExecutable[0] && std::strcmp(Morvante_lastExecutable, "None") != 0) {
            game = Morvante_lastExecutable;
            game = game.substr(game.find_last_of('/') + 1);
            game = game.substr(0, game.find_last_of('.'));
        }
        // Every player restarts from the same command line.
        auto restart = [&core, coreArgc] { Morvante_Initialise(coreArgc, core.data()); };
        if (!NetRunner_Start(game, restart))
            return false;
        beforeFrame.push_back(NetRunner_Frame);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    installStopSignals();
    Host_RunPrintCommand = [](const char *command, const char *path) {
        return RunHostCommand(SplitHostCommand(command, path));
    };
    std::vector<char *> core;
    if (int status = parseArguments(argc, argv, core))
        return status;

    CmdLineRequest request = CMDLINE_Request(std::vector<std::string>(core.begin() + 1, core.end()));
    if (opts.help || request == CmdLineRequest::Help) {
        printUsage();
        return 0;
    }
    if (request == CmdLineRequest::Version) {
        std::printf("tandivo-headless: %s\n", Morvante_versionText);
        return 0;
    }

    if (opts.inifile) {
        Settings_Locate(static_cast<int>(core.size()), core.data());
        Settings_InstallHooks(opts.saveSettings);
        // Reading fills in missing keys and rewrites an old layout; only
        // --save-settings lets that reach the file.
        Settings_SetReadOnly(!opts.saveSettings);
        ReadSettings();
    }
    if (!opts.findRoms.empty())
        return findRoms();
    if (int status = checkFiles(core))
        return status;

    if (int status = takeMovieStart())
        return status;

    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    if (!sound.wavPath.empty() || sound.stereo)
        POKEY_enableStereo = sound.stereo;
    // Without -inifile no settings file is read or written.
    int coreArgc = static_cast<int>(core.size());
    core.push_back(nullptr);
    Host_LoadFailed = reportLoadFailure;
    Host_AskCartType = chooseCartType;
    bool ok = Morvante_Initialise(coreArgc, core.data());
    if (!ok || !loadFailures.empty() || ambiguousCartKb) {
        reportStartFailure();
        SIO_DetachAll();
        return 1;
    }

    if (!autobootFile.empty() && !autoboot()) {
        SIO_DetachAll();
        return 2;
    }

    if (int status = startRecordings()) {
        SIO_DetachAll();
        return status;
    }

    if (!startNetGame(core, coreArgc)) {
        SIO_DetachAll();
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    long frame = runFrames();
    bool netFailed = NetRunner_Ended();
    NetRunner_Finish(frame >= opts.frames);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    for (auto step : afterRun)
        step();
    if (opts.bench) {
        double realTime = static_cast<double>(frame) / (Morvante_tvSystem == TV_PAL ? 49.86 : 59.92);
        std::printf("frames %ld, %.3f s, %.0f%% of real time\n", frame, seconds,
                    seconds > 0 ? 100.0 * realTime / seconds : 0.0);
    }
    if ((g_emuState & EMU_STOPPED) && !monitorQuit)
        std::fprintf(stderr, "tandivo-headless: the machine stopped at frame %ld\n", frame);
    if (opts.log)
        printLog();
    SIO_DetachAll();   // removes the temporary copies of compressed images
    RDEV_Shutdown();
    if (netFailed)
        return 1;
    if (stopSignal)
        return 128 + stopSignal;
    return outputFailed ? 2 : 0;
}
