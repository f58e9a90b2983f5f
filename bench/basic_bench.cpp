// Classic BASIC benchmarks on the built-in BASIC and OS: a prime sieve, a
// loop of floating-point adds, string building, GOSUB-heavy code and a
// PLOT loop. Each program is entered from an H: folder and run; it times
// itself with the OS's frame counter and reports the frames it took, the
// figure to compare with other BASICs on the same machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "atari.h"
#include "controller.h"
#include "keynames.h"
#include "log.h"

namespace {

struct Program {
    const char *name;
    const char *lines;
};

const Program programs[] = {
    {"Sieve", "10 DIM F(1000):C=0:FOR I=2 TO 1000:IF F(I) THEN 40\n"
              "20 C=C+1:IF I>500 THEN 40\n"
              "30 FOR J=I+I TO 1000 STEP I:F(J)=1:NEXT J\n"
              "40 NEXT I\n"},
    {"FloatAdds", "10 S=0:FOR I=1 TO 2000:S=S+1.5:NEXT I\n"},
    {"Strings", "10 DIM A$(1000):A$=\"\":FOR I=1 TO 300:A$(LEN(A$)+1)=\"AB\":NEXT I\n"},
    {"Gosub", "10 FOR I=1 TO 1000:GOSUB 100:GOSUB 100:NEXT I:GOTO 900\n"
              "100 X=X+1:RETURN\n"},
    {"Plot", "10 GRAPHICS 7+16:COLOR 1:FOR Y=0 TO 9:FOR X=0 TO 159:PLOT X,Y:NEXT X:NEXT Y\n"},
    // A subroutine past twenty lines and a jump back over them: what the
    // line cache saves.
    {"LongJumps", "10 FOR I=1 TO 500:GOSUB 700:NEXT I:GOTO 900\n"
                  "100 REM\n110 REM\n120 REM\n130 REM\n140 REM\n150 REM\n160 REM\n170 REM\n180 REM\n190 REM\n"
                  "200 REM\n210 REM\n220 REM\n230 REM\n240 REM\n250 REM\n260 REM\n270 REM\n280 REM\n290 REM\n"
                  "700 J=0\n710 J=J+1:IF J<2 THEN 710\n720 RETURN\n"},
};

std::string keyScript(const std::string &text, long start)
{
    std::string script;
    long frame = start;
    for (char c : text) {
        std::string name = c == ' ' ? "SPACE" : c == '\n' ? "RETURN" : c == '"' ? "SHIFT+2" : c == ':' ? "SHIFT+;"
                                                                                                   : std::string(1, c);
        if (!script.empty())
            script += ',';
        script += std::to_string(frame);
        script += "+2:";  // released before the next, so a doubled letter is two presses
        script += name;
        frame += c == '\n' ? 150 : 4;
    }
    return script;
}

// Frames the program took by its own count, or -1 when it did not finish.
long framesOf(const Program &p, const std::string &folder)
{
    std::string listing = std::string("1 T0=PEEK(20)+256*PEEK(19)\n") + p.lines +
                          "900 T=PEEK(20)+256*PEEK(19)-T0:OPEN #1,8,0,\"H1:T.TXT\":PRINT #1;T:CLOSE #1\n";
    for (char &c : listing)
        if (c == '\n')
            c = char(0x9B);
    std::string program = folder + "/p.lst", result = folder + "/t.txt";
    std::remove(result.c_str());
    if (FILE *f = std::fopen(program.c_str(), "wb")) {
        std::fwrite(listing.data(), 1, listing.size(), f);
        std::fclose(f);
    }
    std::vector<std::string> args = {"bench", "-emuos", "-atari", "-basic", "-H1", folder, "-hdreadonly", "0"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!Morvante_Initialise(int(args.size()), argv.data()))
        return -1;
    std::vector<ScriptKey> keys;
    KEYNAMES_ParseKeyScript(keyScript("ENTER \"H1:P.LST\"\nRUN\n", 60).c_str(), keys);
    for (long frame = 0; frame < 30000; frame++) {
        FrameInput input;
        KEYNAMES_ApplyKeys(keys, frame, input);
        Morvante_Frame(input, false);
        if (frame % 25 == 0 && access(result.c_str(), R_OK) == 0) {
            for (int settle = 0; settle < 10; settle++)
                Morvante_Frame(FrameInput{}, false);
            long frames = -1;
            if (FILE *f = std::fopen(result.c_str(), "rb")) {
                if (std::fscanf(f, "%ld", &frames) != 1)
                    frames = -1;
                std::fclose(f);
            }
            return frames;
        }
    }
    return -1;
}

void BM_Basic(benchmark::State &state)
{
    const Program &p = programs[state.range(0)];
    char pattern[] = "/tmp/tandivo-basic-bench-XXXXXX";
    std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
    long frames = -1;
    for (auto _ : state)
        frames = framesOf(p, folder);
    state.SetLabel(p.name);
    state.counters["frames"] = double(frames);
    if (frames < 0)
        state.SkipWithError("the program did not finish");
}

} // namespace

BENCHMARK(BM_Basic)->DenseRange(0, int(sizeof programs / sizeof programs[0]) - 1)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
