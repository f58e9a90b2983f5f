// The headless runner as scripts use it: sound recording, drive status, the
// command line's help, file checks, raw cartridges and signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atari.h"
#include "testsupport.h"

// Runs the headless program as a child process with a command line and judges it by what a script
// would see: exit status, the two output streams, memory dumps and the files it leaves. Most tests
// write their inputs to a temporary folder, call testsupport::RunHeadless and compare the result.
// The statuses tell the cases apart: 0 for a finished run, 1 for a file that cannot be used, 2 for
// options that are refused and 128 plus the number after a signal. The signal test spawns the
// program itself, because it needs the process id while the run is going on.
extern char **environ;

// The fixtures supply the assembled programs as asm_tone and asm_sio_rw, each with its size, which
// the tests wrap with testsupport::Executable.
TANDIVO_ASM_FIXTURE(tone)
TANDIVO_ASM_FIXTURE(sio_rw)

namespace {

// Reads a little-endian 32-bit value without a bounds check, so callers verify the size first. The
// top byte is widened to unsigned before the shift, since as an int a value from 0x80 up would
// land in the sign bit.
uint32_t le32(const std::vector<uint8_t> &d, std::size_t at)
{
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

TEST(HeadlessSound, WavHoldsTheToneTheProgramSet)
{
    std::string dir = testsupport::TempDir();
    std::string prog = testsupport::WriteFile(dir, "tone.xex", testsupport::Executable(asm_tone, asm_tone_size));
    // Both sound qualities have to give the same pitch, and each writes its own file, so that a
    // stale one cannot pass.
    for (const char *quality : {"1", "2"}) {
        std::string wav = dir + "/tone" + quality + ".wav";
        ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-pal", "-run", prog, "--frames", "200", "--wav", wav,
                                            "--sound-quality", quality}),
                  0);
        std::vector<uint8_t> d = testsupport::ReadFile(wav);
        ASSERT_GT(d.size(), 44u);
        EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "RIFF");
        EXPECT_EQ(le32(d, 4), d.size() - 8);
        EXPECT_EQ(le32(d, 24), 44100u);
        EXPECT_EQ(d[22], 1);     // mono
        EXPECT_EQ(d[34], 16);    // bits
        ASSERT_EQ(le32(d, 40), d.size() - 44);
        // 200 PAL frames are about 4 s; measure the last second.
        std::size_t samples = (d.size() - 44) / 2;
        // 200 frames of 882 samples are about 176400. The floor also keeps the start index below,
        // samples - 44100, from wrapping around.
        ASSERT_GT(samples, 150000u);
        std::vector<double> x;
        // The last 44100 samples are exactly one second, so the number of periods in them is the
        // frequency in Hz. Taking the end also skips the time before the program has started.
        for (std::size_t i = samples - 44100; i < samples; i++)
            x.push_back(static_cast<int16_t>(d[44 + 2 * i] | (d[45 + 2 * i] << 8)));
        // The wave need not be centred on zero, so crossings are counted around its mean.
        double mean = 0;
        for (double v : x)
            mean += v / x.size();
        int crossings = 0;
        // Adds one whenever two neighbouring samples lie on different sides of the mean, in either
        // direction.
        for (std::size_t i = 1; i < x.size(); i++)
            crossings += (x[i - 1] < mean) != (x[i] < mean);
        // 63921 Hz / (2 x 81) = 394.6 Hz: two crossings per period.
        EXPECT_NEAR(crossings / 2.0, 394.6, 4.0) << "quality " << quality;
    }
}

TEST(HeadlessSound, BadSoundOptionsAreRefused)
{
    EXPECT_EQ(testsupport::RunHeadless({"--sound-rate", "100"}), 2);
    EXPECT_EQ(testsupport::RunHeadless({"--sound-quality", "9"}), 2);
    // An output file that cannot be created gets the same status as a bad option value, not the
    // status 1 of an unusable input.
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "--wav", "/nonexistent/dir/x.wav", "--frames", "1"}), 2);
}

TEST(HeadlessDisks, StatusListsEveryDrive)
{
    std::string dir = testsupport::TempDir();
    std::vector<uint8_t> atr = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 16 header bytes and 720 x 128 = 92160 bytes of sectors, the geometry the status line has to
    // report.
    atr.resize(16 + 92160);
    std::string disk = testsupport::WriteFile(dir, "d.atr", atr);
    std::string out;
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", disk, "--frames", "1", "--disk-status"}, &out), 0);
    EXPECT_NE(out.find("D1: read-write, " + disk + ", 720 sectors of 128 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("D8: off, Empty"), std::string::npos) << out;
}

TEST(HeadlessDisks, ProgramReadsAndWritesSectorsThroughThePatch)
{
    std::string dir = testsupport::TempDir();
    std::vector<uint8_t> atr = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int n = 1; n <= 720; n++)
        for (int i = 0; i < 128; i++)
            atr.push_back(uint8_t(n * 3 + i));
    // Sector n starts with the byte n x 3 and counts up from there, so neighbouring sectors differ
    // and a read from the wrong one would show.
    std::string disk = testsupport::WriteFile(dir, "d.atr", atr);
    std::string prog = testsupport::WriteFile(dir, "rw.xex", testsupport::Executable(asm_sio_rw, asm_sio_rw_size));
    std::string out;
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-run", prog, disk, "--frames", "100", "--dump", "0600", "0602"},
                                       &out), 0);
    // The 14 characters cover the address and the three dumped bytes; whatever follows them on the
    // line is ignored.
    EXPECT_EQ(out.substr(0, 14), "0600: 01 01 a5") << out;
    std::vector<uint8_t> expected = atr;
    // The program reads sector 5 and writes its complement to sector 6, which starts at 16 + 5 x
    // 128 = 656. The first byte of sector 5 is 15, so the first byte of sector 6 becomes 0xF0.
    for (int i = 0; i < 128; i++)
        expected[16 + 5 * 128 + i] = uint8_t(~(5 * 3 + i));
    // Comparing the whole file also proves that the header and the other sectors were left alone.
    EXPECT_EQ(testsupport::ReadFile(disk), expected);
}

// LDA #$5A ; STA $0600 ; JMP *
constexpr unsigned char MARKER[] = {0xA9, 0x5A, 0x8D, 0x00, 0x06, 0x4C, 0x05, 0x20};

// Text without a newline comes back whole, because find then returns npos, and empty text stays
// empty.
std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

TEST(HeadlessCommandLine, HelpAndVersionNeedNoRom)
{
    std::string help;
    ASSERT_EQ(testsupport::RunHeadless({"-help"}, &help), 0);
    EXPECT_EQ(firstLine(help), "Usage: tandivo-headless [runner options] [emulator options] [disk images]");
    for (const char *line : {"\t--frames N ", "\t--cart-type N ", "\t-atari           Emulate Atari 800\n",
                             "\t-v               Show version/release number\n", "\t-palette <file>  ",
                             "\t-H1 <path> ", "\t-rtime <x> ", "\t-boottape <file> ", "\t-multijoy ",
                             "\t-artif <num> "})
        EXPECT_NE(help.find(line), std::string::npos) << line;
    // Each spelling must print the same text as -help. In the last row the request wins over a ROM
    // file that does not exist, although that option comes first.
    for (std::vector<std::string> args : {std::vector<std::string>{"-?"}, {"--help"}, {"-help", "-emuos"},
                                          {"-xl", "-xlxe_rom", "/nonexistent.rom", "-help"}}) {
        std::string out;
        EXPECT_EQ(testsupport::RunHeadless(args, &out), 0) << args[0];
        EXPECT_EQ(out, help) << args[0];
    }
    std::string version;
    EXPECT_EQ(testsupport::RunHeadless({"-v"}, &version), 0);
    EXPECT_EQ(version, std::string("tandivo-headless: ") + Morvante_versionText + "\n");
    // Here -v is taken as the file for -run, so the run fails with 1 instead of printing the
    // version and returning 0.
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-run", "-v", "--frames", "1"}), 1) << "a value is no request";
}

// Each bad command line: its status and the one line that says why.
TEST(HeadlessCommandLine, FilesAreCheckedBeforeTheRun)
{
    const std::string dir = testsupport::TempDir();
    const std::string missing = dir + "/missing.xex";
    const std::string small = testsupport::WriteFile(dir, "small.bin", {'h', 'e', 'l', 'l', 'o'});
    const std::string program = testsupport::WriteFile(dir, "marker.xex", testsupport::Executable(MARKER, sizeof MARKER));
    // firstLine leaves out the program's name, which the comparison adds, and an empty one means
    // that nothing may be printed. builtInOs puts -emuos in front; the row that names a missing
    // XL/XE ROM turns it off so that its own ROM is the one in question.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstLine;
        bool builtInOs = true;
    };
    // The rows cover missing files for each kind of option, a folder, files of the wrong format or
    // size, bad options and a clean run. Where both -state and -run name missing files, the first
    // on the command line is reported.
    const Case cases[] = {
        {{"-run", missing}, 1, missing + ": No such file or directory"},
        {{"-cart", missing}, 1, missing + ": No such file or directory"},
        {{"-state", missing}, 1, missing + ": No such file or directory"},
        {{"-tape", missing}, 1, missing + ": No such file or directory"},
        {{"-palette", missing}, 1, missing + ": No such file or directory"},
        {{missing}, 1, missing + ": No such file or directory"},
        {{"--autoboot", missing}, 1, missing + ": No such file or directory"},
        {{"-state", dir + "/none.a8s", "-run", missing}, 1, dir + "/none.a8s: No such file or directory"},
        {{"-run", dir}, 1, dir + ": Is a directory"},
        {{"-run", small}, 1, small + ": binload: not valid BIN file"},
        {{"-cart", small}, 1, small + ": Cartridge " + small + ": no CART header"},
        {{small}, 1, small + ": Disk image " + small + " is too short to be one"},
        {{"-palette", small}, 1, small + ": a palette file needs 768 bytes (256 colours of red, green, blue)"},
        {{"-xl", "-xlxe_rom", missing}, 1, missing + ": cannot read the XL/XE OS ROM: No such file or directory", false},
        {{"-5200", "-5200_rom", small}, 1, small + ": the 5200 BIOS ROM must have 2048 bytes, the file has 5"},
        {{"-foo"}, 2, "unknown option '-foo' (see -help)"},
        {{"--cart-type", "43"}, 2, "bad value for '--cart-type'"},
        // Values of options are no files, and a run with everything in place is quiet.
        {{"-refresh", "2", "-artif", "1", "-H1", dir, "-hdreadonly", "0", "-mouse", "pad", "-run", program}, 0, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        if (c.builtInOs)
            args.insert(args.begin(), "-emuos");
        // One frame is enough: the bad lines fail before the run and the good one should end at
        // once.
        args.insert(args.end(), {"--frames", "1"});
        // Names the row by its first argument when an expectation fails; rows that share an option
        // are told apart by the printed error text.
        SCOPED_TRACE(c.args[0]);
        std::string err;
        EXPECT_EQ(testsupport::RunHeadless(args, nullptr, &err), c.status) << err;
        EXPECT_EQ(firstLine(err), c.firstLine.empty() ? "" : "tandivo-headless: " + c.firstLine);
    }
}

// A raw image of a size only one type of the machine has starts as that
// type; a size several share needs --cart-type.
TEST(HeadlessCommandLine, RawCartridgesByTheirSize)
{
    const std::string dir = testsupport::TempDir();
    std::vector<uint8_t> image8(8192), image16(16384);
    // Each 4 KB block is filled with its own number, 1 to 4, so one dumped byte tells which part
    // of the image is mapped at an address. The 8 KB image takes blocks 1 and 2.
    for (std::size_t i = 0; i < image16.size(); i++)
        image16[i] = static_cast<uint8_t>(i / 4096 + 1);
    std::copy(image16.begin(), image16.begin() + 8192, image8.begin());
    const std::string cart8 = testsupport::WriteFile(dir, "8k.rom", image8);
    const std::string cart16 = testsupport::WriteFile(dir, "16k.rom", image16);
    const std::string bios = testsupport::Write5200Bios(dir);

    std::string out, err;
    ASSERT_EQ(testsupport::RunHeadless({"-5200", "-5200_rom", bios, "-cart", cart8, "--frames", "1", "--dump", "8000",
                                        "BFFF", "--log"},
                                       &out, &err),
              0)
        << err;
    EXPECT_NE(err.find("Cartridge " + cart8 + ": raw 8 KB image started as type 19, Standard 8 KB 5200 cartridge"),
              std::string::npos)
        << err;
    // Block 1 at $8000 and block 2 near $BFFF show that the 8 KB appear twice: a single copy would
    // have ended at $9FFF.
    EXPECT_EQ(out.substr(0, 9), "8000: 01 ") << out.substr(0, 60);
    EXPECT_NE(out.find("\nBFF0: 02 "), std::string::npos) << "the image again at $A000";

    const std::string cart64 = testsupport::WriteFile(dir, "64k.rom", std::vector<uint8_t>(65536));
    ASSERT_EQ(testsupport::RunHeadless({"-5200", "-5200_rom", bios, "-cart", cart64, "--frames", "1"}, &out, &err), 1);
    // The whole error text is compared, so any further line would fail the test.
    EXPECT_EQ(err, "tandivo-headless: " + cart64 + ": no cartridge type of this machine has 64 KB\n");

    // The same image without --cart-type must be refused with a list of the types that fit, since
    // guessing one could start it with the wrong mapping.
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-cart", cart16, "--frames", "1"}, &out, &err), 1);
    EXPECT_EQ(err, "tandivo-headless: " + cart16 +
                       ": a raw 16 KB cartridge image fits several types; choose one with --cart-type N:\n"
                       "\t2\tStandard 16 KB cartridge\n\t3\tOSS '034M' 16 KB cartridge\n"
                       "\t15\tOSS 'M091' 16 KB cartridge\n\t26\tMegaCart 16 KB cartridge\n"
                       "\t40\tBlizzard 16 KB cartridge\n");
    // A type number given by the user is still checked against the size of the image.
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-cart", cart16, "--cart-type", "6", "--frames", "1"}, &out,
                                       &err),
              1);
    EXPECT_EQ(firstLine(err), "tandivo-headless: " + cart16 +
                                  ": type 6 is not a 16 KB cartridge type of this machine; choose one with --cart-type N:");
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-cart", cart16, "--cart-type", "2", "--frames", "1", "--dump",
                                        "8000", "BFFF"},
                                       &out, &err),
              0)
        << err;
    EXPECT_EQ(out.substr(0, 9), "8000: 01 ") << out.substr(0, 60);
    // The dump ends in block 4, so all 16 KB are mapped in one piece, in contrast to the repeated
    // 8 KB above.
    EXPECT_NE(out.find("\nBFF0: 04 "), std::string::npos) << "16 KB from $8000";
}

// The real OS from a file runs a program with BASIC off, and with BASIC on
// and no BASIC file the built-in BASIC stands in.
TEST(HeadlessCommandLine, RealOsWithoutBasicRunsAProgram)
{
    const std::string dir = testsupport::TempDir();
    // The built-in XL OS is written to a file and passed as a ROM, so loading from a file is
    // tested without needing an image from elsewhere.
    const std::string os = testsupport::WriteFile(dir, "xl.rom", std::vector<uint8_t>(tandivo_os_xl, tandivo_os_xl + tandivo_os_xl_size));
    const std::string program = testsupport::WriteFile(dir, "marker.xex", testsupport::Executable(MARKER, sizeof MARKER));
    // This file is never created; both runs name it, and neither may fail because of it.
    const std::string basic = dir + "/ataribas.rom";
    std::string out, err;
    ASSERT_EQ(testsupport::RunHeadless({"-xl", "-xlxe_rom", os, "-basic_rom", basic, "-nobasic", "-run", program,
                                        "--frames", "100", "--dump", "0600", "0600"},
                                       &out, &err),
              0)
        << err;
    // 5a is the byte that MARKER stores at $0600, so the program was loaded and did run.
    EXPECT_EQ(out.substr(0, 8), "0600: 5a") << out;
    EXPECT_EQ(testsupport::RunHeadless({"-xl", "-xlxe_rom", os, "-basic_rom", basic, "-basic", "-run", program,
                                        "--frames", "1"},
                                       &out, &err),
              0)
        << err;
}

// SIGTERM or SIGINT ends a long run after its frame, with its outputs written.
TEST(HeadlessCommandLine, SignalsEndTheRunWithItsOutputs)
{
    const std::string dir = testsupport::TempDir();
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // The signal number in the name keeps the first round's screenshot from satisfying the
        // check of the second.
        const std::string shot = dir + "/shot" + std::to_string(signal) + ".png";
        // Far more frames than can pass during the test, so the run can end early through the
        // signal alone.
        std::vector<std::string> args = {TANDIVO_HEADLESS, "-emuos", "-xl", "--frames", "100000000", "--screenshot", shot};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // posix_spawn takes no count and finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, TANDIVO_HEADLESS, nullptr, nullptr, argv.data(), environ), 0);
        // Wait until the runner has its handler, so the signal cannot kill it outright.
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        // Looks up to 1000 times, 10 ms apart, so a child that never installs a handler costs
        // about ten seconds instead of hanging the test.
        for (int i = 0; i < 1000; i++) {
            std::ifstream in(status);
            std::string line;
            unsigned long long caught = 0;
            while (std::getline(in, line))
                if (line.rfind("SigCgt:", 0) == 0)
                    caught = std::stoull(line.substr(7), nullptr, 16);
            if (caught & (1ull << (signal - 1)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A handler in place does not mean that frames are running yet, so the child gets a little
        // more time.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, signal);
        int wstatus = 0;
        pid_t done = 0;
        // waitpid with WNOHANG returns 0 while the child lives, so the loop polls for about 30
        // seconds at most and keeps the status once the child has ended.
        for (int i = 0; i < 3000 && done == 0; i++) {
            done = waitpid(pid, &wstatus, WNOHANG);
            if (done == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            // A child that ignored the signal is killed and reaped here, as FAIL leaves the test
            // at once and the endless run would go on behind it.
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            FAIL() << "the run went on";
        }
        // A process killed by the signal itself does not count as exited, so this separates an
        // orderly end from a sudden one. The status is then 143 for SIGTERM and 130 for SIGINT.
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 128 + signal);
        struct stat st;
        EXPECT_EQ(stat(shot.c_str(), &st), 0) << "the screenshot was written";
    }
}

} // namespace
