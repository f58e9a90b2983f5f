// The built-in BASIC, run whole through the headless runner: programs of
// our own entered with ENTER from an H: folder (or typed), their results
// written to a file there; SAVE and LOAD in the tokenised format; the
// screen, the frame and the sound it leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "atari.h"
#include "support/testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string keyName(char c)
{
    switch (c) {
    case ' ': return "SPACE";
    case '\n': return "RETURN";
    case '"': return "SHIFT+2";
    case '#': return "SHIFT+3";
    case '$': return "SHIFT+4";
    case '(': return "SHIFT+9";
    case ')': return "SHIFT+0";
    case ':': return "SHIFT+;";
    case ',': return "COMMA";
    case '+': return "PLUS";
    case '-': return "MINUS";
    default: return std::string(1, c);
    }
}

// A key script typing `text` from frame `start`, one key every 4 frames
// held for 2, so that a letter typed twice is two presses (the OS takes a
// key held on as one), and a pause after each line for what it does (keys
// pressed while BASIC is busy are lost, as on the machine); `end` is the
// frame after the last.
std::string typing(const std::string &text, long start, long *end)
{
    std::string script;
    long frame = start;
    for (char c : text) {
        if (!script.empty())
            script += ',';
        script += std::to_string(frame);
        script += "+2:";
        script += keyName(c);
        frame += c == '\n' ? 150 : 4;
    }
    *end = frame;
    return script;
}

std::string fromAtascii(const Bytes &bytes)
{
    std::string text;
    for (uint8_t b : bytes)
        text += b == 0x9B ? '\n' : char(b);
    return text;
}

Bytes toAtascii(const std::string &text)
{
    Bytes bytes;
    for (char c : text)
        bytes.push_back(c == '\n' ? 0x9B : uint8_t(c));
    return bytes;
}

// A machine with the built-in OS and BASIC and an H1: folder.
class Basic : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        folder = dir + "/h1";
        mkdir(folder.c_str(), 0755);
    }

    // Types `typed`, runs `frames` more frames; false when the runner fails.
    bool run(const std::string &typed, long frames = 600, const std::vector<std::string> &extra = {})
    {
        long end = 0;
        std::string keys = typing(typed, 120, &end);
        std::vector<std::string> args = {"-emuos", "-atari", "-basic", "-H1", folder, "-hdreadonly", "0",
                                         "--keys", keys, "--frames", std::to_string(end + frames)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string out, err;
        int status = testsupport::RunHeadless(args, &out, &err);
        EXPECT_EQ(status, 0) << err;
        return status == 0;
    }

    // The program (lines ending in '\n') entered from the folder and run;
    // what it printed to #1, which the harness opens on H1:OUT.TXT.
    std::string runProgram(const std::string &program, long frames = 600,
                           const std::vector<std::string> &extra = {}, const std::string &answers = "")
    {
        write("P.LST", "1 OPEN #1,8,0,\"H1:OUT.TXT\"\n" + program + "32000 CLOSE #1\n");
        if (!run("ENTER \"H1:P.LST\"\nRUN\n" + answers, frames, extra))
            return {};
        return read("OUT.TXT");
    }

    void write(const std::string &name, const std::string &text) { writeBytes(name, toAtascii(text)); }
    void writeBytes(const std::string &name, const Bytes &bytes)
    {
        std::string lower = name;
        for (char &c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        testsupport::WriteFile(folder, lower, bytes);
    }
    Bytes readBytes(const std::string &name)
    {
        std::string lower = name;
        for (char &c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return testsupport::ReadFile(folder + "/" + lower);
    }
    std::string read(const std::string &name) { return fromAtascii(readBytes(name)); }

    std::string dir, folder;
};

// The screen memory in a --dump-file as text, 24 rows of 40.
std::string screenOf(const std::string &dumpPath)
{
    Bytes memory = testsupport::ReadFile(dumpPath);
    if (memory.size() != 0x10000)
        return {};
    unsigned screen = memory[0x58] | memory[0x59] << 8;
    std::string text;
    for (unsigned i = 0; i < 960 && screen + i < 0x10000; i++) {
        uint8_t c = memory[screen + i] & 0x7F;
        text += char(c < 0x40 ? c + 0x20 : c < 0x60 ? c - 0x40 : c);
        if (i % 40 == 39)
            text += '\n';
    }
    return text;
}

std::string screenAfter(const std::vector<std::string> &args)
{
    std::string dumpPath = testsupport::TempDir() + "/memory";
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--dump-file", dumpPath});
    if (testsupport::RunHeadless(all) != 0)
        return {};
    return screenOf(dumpPath);
}

} // namespace

TEST(BasicMachine, TheReadyScreenWithoutRomFiles)
{
    std::string text = screenAfter({"-emuos", "-atari", "-basic", "-basic_rom", "/nonexistent/basic.rom", "--frames", "60"});
    EXPECT_EQ(text.substr(0, 40), "  READY                                 ") << text;
    // Switched off, the OS's own ready screen shows instead.
    text = screenAfter({"-emuos", "-atari", "-nobasic", "--frames", "60"});
    EXPECT_EQ(text.find("READY"), std::string::npos) << text;
}

TEST_F(Basic, TypedLinesAreKeptListedAndRun)
{
    ASSERT_TRUE(run("10 PRINT \"HI\";2*3\nLIST\nRUN\n20 GOTO 10\n"));
    // The typed program, listed to a file, is the text as typed.
    write("L.LST", "");
    ASSERT_TRUE(run("10 A=1:IF A THEN PRINT A\n20 FOR I=1 TO 9 STEP 2:NEXT I\n30 ON A GOSUB 40,50\n"
                    "40 DIM B$(5),C(2,3)\n50 PRINT \"BOOKKEEPER\";1100\nLIST \"H1:L.LST\"\n"));
    // Letters typed twice running are two presses each.
    EXPECT_EQ(read("L.LST"), "10 A=1:IF A THEN PRINT A\n20 FOR I=1 TO 9 STEP 2:NEXT I\n30 ON A GOSUB 40,50\n"
                             "40 DIM B$(5),C(2,3)\n50 PRINT \"BOOKKEEPER\";1100\n");
}

// On the XL/XE BASIC comes in unless OPTION is held at power-up or it is
// switched off; a BASIC ROM file given wins over the built-in one.
TEST(BasicMachine, TheXlBootsItsBuiltInBasic)
{
    struct Case { std::vector<std::string> args; bool ready; } cases[] = {
        {{"-emuos", "-xl", "-basic", "--frames", "60"}, true},
        {{"-emuos", "-xe", "-basic", "--frames", "60"}, true},
        {{"-emuos", "-xl", "-basic", "--keys", "0-40:OPTION", "--frames", "80"}, false},
        {{"-emuos", "-xl", "-nobasic", "--frames", "60"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2] + (c.args.size() > 5 ? " OPTION held" : ""));
        std::string text = screenAfter(c.args);
        EXPECT_EQ(text.substr(0, 7) == "  READY", c.ready) << text;
        EXPECT_EQ(text.find("Tandivo built-in OS") != std::string::npos, !c.ready) << text;
    }
    // A BASIC file given takes the built-in one's place: this one is no
    // cartridge, so the OS's own screen shows.
    std::string dir = testsupport::TempDir();
    std::string rom = testsupport::WriteFile(dir, "basic.rom", Bytes(8192, 0xFF));
    std::string text = screenAfter({"-emuos", "-xl", "-basic", "-basic_rom", rom, "--frames", "60"});
    EXPECT_NE(text.find("Tandivo built-in OS"), std::string::npos) << text;
}

TEST(BasicMachine, BreakStopsARunningProgramAndContGoesOn)
{
    long end = 0;
    std::string keys = typing("10 GOTO 10\n20 PRINT \"GONE ON\"\nRUN\n", 120, &end);
    long afterBreak = 0;
    std::string more = typing("CONT\n", end + 120, &afterBreak);
    std::string text = screenAfter({"-emuos", "-atari", "-basic", "--keys",
                                    keys + "," + std::to_string(end + 60) + ":BREAK," + more, "--frames",
                                    std::to_string(afterBreak + 60)});
    EXPECT_NE(text.find("  STOPPED AT LINE 10"), std::string::npos) << text;
    EXPECT_NE(text.find("  CONT" + std::string(34, ' ') + "\n  GONE ON"), std::string::npos)
        << "CONT goes on with the next line\n" << text;
}

TEST_F(Basic, ArithmeticAndItsPrinting)
{
    struct Case { const char *expression, *printed; } cases[] = {
        {"1+2*3", "7"},           {"(1+2)*3", "9"},          {"10-4-3", "3"},
        {"10/4", "2.5"},          {"1/3", "0.3333333333"},    {"2/3*3", "2"},
        {"0.1+0.2", "0.3"},       {"1E10*1E10", "1E+20"},    {"-5+2", "-3"},
        {"2^10", "1024"},        {"(-2)^3", "-8"},         {"3>2", "1"},              {"2>=3", "0"},
        {"NOT 0", "1"},           {"1 AND 0", "0"},          {"0 OR 2", "1"},
        {"1<>2", "1"},            {"2<=1", "0"},             {"2>=2", "1"},
        {"NOT 1=2", "1"},         {"1+2=3 AND 2<3", "1"},    {"INT(-1.5)", "-2"},
        {"INT(2.7)", "2"},        {"ABS(-3.25)", "3.25"},    {"SGN(-7)", "-1"},
        {"SQR(2.25)", "1.5"},         {"EXP(0)", "1"},           {"LOG(1)", "0"},
        {"CLOG(1000)", "3"},      {"123456789*10", "1234567890"},
        {"0.000012345", "1.2345E-05"},
    };
    std::string program, expected;
    int line = 10;
    for (const Case &c : cases) {
        program += std::to_string(line) + " PRINT #1;" + c.expression + "\n";
        expected += std::string(c.printed) + "\n";
        line += 10;
    }
    std::string got = runProgram(program, 900);
    EXPECT_EQ(got, expected);
}

// SIN, COS and ATN in the unit DEG or RAD chose (RAD from NEW on); whole
// quarter turns in degrees come out exact, the rest within the BCD
// digits. SQR is exact on squares.
TEST_F(Basic, TrigonometryInDegreesAndRadiansAndSquareRoots)
{
    struct Case { const char *unit, *expression, *printed; } cases[] = {
        {"", "SIN(0);COS(0)", "01"},
        {"", "ABS(SIN(1)-0.8414709848)<1E-8", "1"},
        {"", "ABS(COS(-2)+0.4161468365)<1E-8", "1"},
        {"", "SIN(-1)=-SIN(1)", "1"},
        {"", "ABS(SIN(3.14159265/6)-0.5)<1E-8", "1"},
        {"DEG:", "SIN(30);\" \";COS(60)", "0.5 0.5"},
        {"DEG:", "SIN(90);COS(90);SIN(180);COS(180);SIN(270)", "100-1-1"},
        {"DEG:", "SIN(-90);COS(-180);SIN(3600);COS(720)", "-1-101"},
        {"DEG:", "ABS(SIN(45)-0.7071067812)<1E-8", "1"},
        {"DEG:RAD:", "ABS(SIN(1)-0.8414709848)<1E-8", "1"},
        {"", "SQR(16);\" \";SQR(100);\" \";SQR(1E10);\" \";SQR(0.25);\" \";SQR(0)", "4 10 100000 0.5 0"},
        {"", "SQR(144)=12;SQR(2)", "11.41421356"},
        {"", "ATN(0);\" \";ABS(ATN(0.5)-0.463647609)<1E-8;ATN(-2)=-ATN(2)", "0 11"},
        {"", "4*ATN(1);\" \";ABS(ATN(1E9)-1.57079633)<1E-8", "3.14159265 1"},
        {"DEG:", "ABS(ATN(1)-45)<1E-6;\" \";ATN(1E20);\" \";ABS(ATN(SQR(3))-60)<1E-6", "1 90 1"},
        {"DEG:", "ABS(ATN(-0.57735027)+30)<1E-6", "1"},
    };
    std::string program, expected;
    int line = 10;
    for (const Case &c : cases) {
        program += std::to_string(line) + " " + c.unit + "PRINT #1;" + c.expression + "\n";
        expected += std::string(c.printed) + "\n";
        line += 10;
    }
    EXPECT_EQ(runProgram(program, 900), expected);
}

TEST_F(Basic, StringsSubstringsAndTheirFunctions)
{
    std::string got = runProgram("10 DIM A$(20),B$(20)\n"
                                 "20 A$=\"HELLO\":PRINT #1;A$;LEN(A$)\n"
                                 "30 PRINT #1;A$(2,4);\",\";A$(4)\n"
                                 "40 A$(LEN(A$)+1)=\" WORLD\":PRINT #1;A$\n"
                                 "50 B$=A$(7):B$(2,2)=\"0\":PRINT #1;B$\n"
                                 "60 A$(3)=\"Y\":PRINT #1;A$;LEN(A$)\n"
                                 "70 PRINT #1;\"ABC\"<\"ABD\";\"AB\"<\"A\";\"X\"=\"X\";A$=\"HEY\"\n"
                                 "80 PRINT #1;STR$(12.5);\",\";VAL(\"3.5\")+1;\",\";CHR$(65);ASC(\"B\")\n"
                                 "90 B$=\"0123456789ABCDEFGHIJKL\":PRINT #1;B$;LEN(B$)\n");
    EXPECT_EQ(got, "HELLO5\n"
                   "ELL,LO\n"
                   "HELLO WORLD\n"
                   "W0RLD\n"
                   "HEY3\n"
                   "1011\n"
                   "12.5,4.5,A66\n"
                   "0123456789ABCDEFGHIJ20\n");
}

// Errors caught by TRAP: their numbers in ERRSAVE (195) and the line in
// STOPLN (186-187); each TRAP line sets the next one.
TEST_F(Basic, ErrorsCaughtByTrap)
{
    struct Case { const char *fault; int number; } cases[] = {
        {"DIM Q(5):Q(6)=1", 9},          {"DIM Q$(3)", 9},         {"A$(0)=\"X\"", 5},
        {"X=C(3,0)", 9},                 {"GOTO 9999", 12},        {"RETURN", 16},
        {"NEXT Z", 13},                  {"X=1/0", 11},            {"X=LOG(0)", 3},
        {"X=VAL(\"Q\")", 18},            {"POKE -1,0", 3},         {"X=SQR(-1)", 3},         {"READ N:READ N:READ N", 6},
        {"OPEN #9,4,0,\"H1:X\"", 20},    {"OPEN #2,4,0,\"H1:NONE.TXT\"", 170},
        {"DIM Z(10000)", 2},
    };
    std::string nested = "X=" + std::string(45, '(') + "1" + std::string(45, ')');
    std::string program = "5 DIM A$(2),C(2,2),Q$(2)\n";
    std::string expected;
    int line = 100;
    for (const Case &c : cases) {
        program += std::to_string(line) + " TRAP " + std::to_string(line + 10) + ":" + c.fault + "\n";
        program += std::to_string(line + 10) + " PRINT #1;PEEK(195);\" \";PEEK(186)+256*PEEK(187)\n";
        expected += std::to_string(c.number) + " " + std::to_string(line) + "\n";
        line += 20;
    }
    // Nesting deeper than the 6502 stack allows is an argument stack error.
    program += std::to_string(line) + " TRAP " + std::to_string(line + 10) + ":" + nested + "\n";
    program += std::to_string(line + 10) + " PRINT #1;PEEK(195)\n";
    expected += "10\n";
    program += "9000 DATA 1,2\n";
    EXPECT_EQ(runProgram(program, 900), expected);
}

TEST_F(Basic, LoopsSubroutinesAndData)
{
    std::string got = runProgram("10 FOR I=3 TO -3 STEP -1.5:PRINT #1;I;\" \";:NEXT I:PRINT #1;\"/\";I\n"
                                 "20 FOR I=1 TO 2:FOR J=1 TO 2:PRINT #1;I*10+J;\" \";:NEXT J:NEXT I:PRINT #1\n"
                                 "30 FOR I=5 TO 1:PRINT #1;\"ONCE\":NEXT I\n"
                                 "40 GOSUB 200:PRINT #1;\"BACK\"\n"
                                 "50 DIM B$(9):FOR K=1 TO 3:READ A,B$:PRINT #1;A;B$;\" \";:NEXT K:PRINT #1\n"
                                 "60 RESTORE 310:READ A:PRINT #1;A\n"
                                 // array elements read across the ends of DATA lines
                                 "65 RESTORE 330:DIM V(2,2):READ V(1,1),V(2,2),W:PRINT #1;V(1,1);V(2,2);W\n"
                                 "70 FOR K=1 TO 3:ON K GOSUB 400,410,420:NEXT K:PRINT #1\n"
                                 "80 X=2:ON X GOTO 90,100\n"
                                 "90 PRINT #1;\"WRONG\"\n"
                                 "100 PRINT #1;\"ON GOTO\":GOTO 32000\n"
                                 "200 GOSUB 210:PRINT #1;\"NEVER\"\n"
                                 "210 POP:PRINT #1;\"POPPED\":RETURN\n"
                                 "300 DATA 1,ONE\n"
                                 "310 DATA 2, SEVEN ,3\n"
                                 "320 DATA THREE\n"
                                 "330 DATA 7\n340 DATA 8\n350 DATA 9\n"
                                 "400 PRINT #1;\"A\";:RETURN\n"
                                 "410 PRINT #1;\"B\";:RETURN\n"
                                 "420 PRINT #1;\"C\";:RETURN\n",
                                 900);
    EXPECT_EQ(got, "3 1.5 0 -1.5 -3 /-4.5\n"
                   "11 12 21 22 \n"
                   "ONCE\n"
                   "POPPED\n"
                   "BACK\n"
                   "1ONE 2 SEVEN  3THREE \n"
                   "2\n"
                   "789\n"
                   "ABC\n"
                   "ON GOTO\n");
}

// Jumps remember where they found their lines; a line typed in between
// moves them, and the next jump finds them again.
TEST_F(Basic, JumpsFindTheirLinesAfterTheProgramChanges)
{
    write("P.LST", "1 OPEN #1,8,0,\"H1:OUT.TXT\"\n"
                   "10 N=N+1:IF N<3 THEN 100\n"
                   "20 PRINT #1;\"END\";N:CLOSE #1:END\n"
                   "100 PRINT #1;N;:GOTO 10\n");
    ASSERT_TRUE(run("ENTER \"H1:P.LST\"\nRUN\n50 PRINT #1;\"X\";\n100 PRINT #1;-N;:GOTO 10\n"
                    "CLR:GOTO 1\n"));
    EXPECT_EQ(read("OUT.TXT"), "-1-2END3\n");
}

// USR: machine code poked into page 6; the arguments as two bytes each,
// the last pushed first, under their count; the result from FR0.
TEST_F(Basic, UsrPassesArgumentsAndTakesTheResult)
{
    std::string got = runProgram("10 FOR I=0 TO 26:READ B:POKE 1536+I,B:NEXT I\n"
                                 "20 PRINT #1;USR(1536,300);\" \";USR(1547);\" \";USR(1547,7,8,9)\n"
                                 "30 PRINT #1;USR(1547,4)+USR(1536,1)\n"
                                 "100 DATA 104,104,133,213,104,10,133,212,38,213,96\n"
                                 "110 DATA 104,133,212,170,240,5,104,104,202,208,251,169,0,133,213,96\n");
    EXPECT_EQ(got, "600 0 3\n3\n");
}

// Arrays hold every element their DIM sizes name: a sieve fills one to its
// last element under a running loop, and a matrix keeps its rows apart.
TEST_F(Basic, ArraysToTheirLastElement)
{
    EXPECT_EQ(runProgram("10 DIM F(100),M(2,3):C=0:FOR I=2 TO 100:IF F(I) THEN 40\n"
                         "20 C=C+1:IF I>50 THEN 40\n"
                         "30 FOR J=I+I TO 100 STEP I:F(J)=1:NEXT J\n"
                         "40 NEXT I:PRINT #1;C;\" \";F(100);F(97)\n"
                         "50 FOR R=0 TO 2:FOR K=0 TO 3:M(R,K)=R*10+K:NEXT K:NEXT R\n"
                         "60 PRINT #1;M(0,3);\" \";M(1,0);\" \";M(2,3);\" \";M(1,2)\n",
                         1200),
              "25 10\n3 10 23 12\n");
}

TEST_F(Basic, InputTakesNumbersAndWholeLines)
{
    EXPECT_EQ(runProgram("10 DIM B$(8)\n20 INPUT A,C\n30 INPUT B$\n40 TRAP 60:INPUT D\n"
                         "50 PRINT #1;\"NO ERROR\"\n60 PRINT #1;A*C;B$;\" \";PEEK(195)\n",
                         600, {}, "6,7\nHI, THERE\nX\n"),
              "42HI, THER 8\n");
}

TEST_F(Basic, SavedProgramLoadsBackAndRuns)
{
    const std::string program = "10 DIM N$(8):N$=\"SAVED\"\n"
                                "20 FOR I=1 TO 3:S=S+I*I:NEXT I\n"
                                "30 PRINT #1;N$;S\n";
    write("P.LST", "1 OPEN #1,8,0,\"H1:OUT.TXT\"\n" + program + "32000 CLOSE #1\n");
    ASSERT_TRUE(run("ENTER \"H1:P.LST\"\nSAVE \"H1:S.BAS\"\nNEW\nLOAD \"H1:S.BAS\"\nLIST \"H1:L.LST\"\nRUN\n", 900));
    EXPECT_EQ(read("OUT.TXT"), "SAVED14\n");
    EXPECT_EQ(read("L.LST"), "1 OPEN #1,8,0,\"H1:OUT.TXT\"\n" + program + "32000 CLOSE #1\n");
    Bytes saved = readBytes("S.BAS");
    ASSERT_GE(saved.size(), 14u);
    EXPECT_EQ(saved[0] | saved[1] << 8, 0) << "offsets from LOMEM";
    EXPECT_EQ(saved[2] | saved[3] << 8, 0x100) << "the name table after the 256-byte token buffer";
    EXPECT_EQ(saved.size(), 14u + (saved[12] | saved[13] << 8) - 0x100u) << "the tables up to STARP";
}

// CSAVE writes the SAVE form to the tape through C: (the OS beeps and waits
// for a key before it starts), CLOAD reads it back on a fresh machine.
TEST_F(Basic, CsaveAndCloadRoundTripThroughATape)
{
    const std::string program = "10 DIM N$(4):N$=\"TAPE\":PRINT #1;N$;6*7\n";
    std::string tape = testsupport::WriteFile(dir, "prog.cas", {});
    write("P.LST", "1 OPEN #1,8,0,\"H1:OUT.TXT\"\n" + program + "32000 CLOSE #1\n");
    ASSERT_TRUE(run("ENTER \"H1:P.LST\"\nCSAVE\n \n", 600, {"-tape", tape}));
    Bytes cas = testsupport::ReadFile(tape);
    ASSERT_GT(cas.size(), 8u);
    EXPECT_EQ(std::string(cas.begin(), cas.begin() + 4), "FUJI");
    ASSERT_TRUE(run("CLOAD\n \nLIST \"H1:L.LST\"\nRUN\n", 600, {"-tape", tape}));
    EXPECT_EQ(read("L.LST"), "1 OPEN #1,8,0,\"H1:OUT.TXT\"\n" + program + "32000 CLOSE #1\n");
    EXPECT_EQ(read("OUT.TXT"), "TAPE42\n");
}

// A tokenised program built here from the documented format: header, name
// table, value table and statements, as the machine's BASIC saves them.
TEST_F(Basic, TokenisedFileFromTheDocumentedFormat)
{
    Bytes vnt = {'A' | 0x80, 'B', '$' | 0x80, 0};
    Bytes vvt = {0x00, 0, 0, 0, 0, 0, 0, 0,  // A, a number
                 0x80, 1, 0, 0, 0, 0, 0, 0}; // B$, a string
    auto num = [](const Bytes &bcd) {
        Bytes t(1, 0x0E);
        for (uint8_t b : bcd)
            t.push_back(b);
        return t;
    };
    auto line = [](int number, std::vector<Bytes> statements) {
        Bytes l = {uint8_t(number), uint8_t(number >> 8), 0};
        for (Bytes &s : statements) {
            uint8_t start = uint8_t(l.size());
            l.push_back(0);
            l.insert(l.end(), s.begin(), s.end());
            l[start] = uint8_t(l.size());
        }
        l[2] = uint8_t(l.size());
        return l;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    Bytes five = {0x40, 0x05, 0, 0, 0, 0}, two = {0x40, 0x02, 0, 0, 0, 0}, one = {0x40, 0x01, 0, 0, 0, 0};
    Bytes stmts = cat({
        // 10 OPEN #1,8,0,"H1:OUT.TXT"
        line(10, {cat({{23, 0x1C}, num(one), {0x12}, num({0x40, 0x08, 0, 0, 0, 0}), {0x12},
                       num({0, 0, 0, 0, 0, 0}), {0x12, 0x0F, 10}, Bytes{'H', '1', ':', 'O', 'U', 'T', '.', 'T', 'X', 'T'},
                       {0x16}})}),
        // 20 A=5:DIM B$(5)
        line(20, {cat({{54, 0x80, 0x2D}, num(five), {0x14}}),
                  cat({{20, 0x81, 0x3B}, num(five), {0x2C, 0x16}})}),
        // 30 B$="XY":PRINT #1;A*2;B$(2)
        line(30, {cat({{54, 0x81, 0x2E, 0x0F, 2, 'X', 'Y', 0x14}}),
                  cat({{32, 0x1C}, num(one), {0x15, 0x80, 0x24}, num(two), {0x15, 0x81, 0x37}, num(two), {0x2C, 0x16}})}),
        // 40 CLOSE #1
        line(40, {cat({{17, 0x1C}, num(one), {0x16}})}),
    });
    // the direct line the SAVE ran from
    Bytes direct = line(32768, {cat({{25, 0x0F, 1, 'X', 0x16}})});
    stmts = cat({stmts, direct});
    const unsigned vntp = 0x100, vntd = vntp + 3, vvtp = vntd + 1, stmtab = vvtp + unsigned(vvt.size());
    const unsigned stmcur = stmtab + unsigned(stmts.size() - direct.size()), starp = stmtab + unsigned(stmts.size());
    Bytes file;
    for (unsigned v : {0u, vntp, vntd, vvtp, stmtab, stmcur, starp}) {
        file.push_back(uint8_t(v));
        file.push_back(uint8_t(v >> 8));
    }
    file = cat({file, vnt, vvt, stmts});
    writeBytes("T.BAS", file);
    ASSERT_TRUE(run("LOAD \"H1:T.BAS\"\nLIST \"H1:L.LST\"\nRUN\n"));
    EXPECT_EQ(read("L.LST"), "10 OPEN #1,8,0,\"H1:OUT.TXT\"\n"
                             "20 A=5:DIM B$(5)\n"
                             "30 B$=\"XY\":PRINT #1;A*2;B$(2)\n"
                             "40 CLOSE #1\n");
    EXPECT_EQ(read("OUT.TXT"), "10Y\n");

    // A statement token no BASIC has stops the line with error 17.
    Bytes damaged = file;
    std::size_t line20 = 14 + vnt.size() + vvt.size() + stmts[2];
    damaged[line20 + 4] = 60;
    writeBytes("D.BAS", damaged);
    std::string memory = dir + "/memory";
    ASSERT_TRUE(run("LOAD \"H1:D.BAS\"\nRUN\n", 300, {"--dump-file", memory}));
    EXPECT_NE(screenOf(memory).find("ERROR-  17 AT LINE 20"), std::string::npos) << screenOf(memory);

    // A file whose offsets do not rise is refused and the program kept.
    Bytes bad = file;
    bad[4] = 0x50;
    bad[5] = 0;
    writeBytes("BAD.BAS", bad);
    write("L.LST", "");
    ASSERT_TRUE(run("10 REM KEPT\nLOAD \"H1:BAD.BAS\"\nLIST \"H1:L.LST\"\n"));
    EXPECT_EQ(read("L.LST"), "10 REM KEPT\n");
}

TEST_F(Basic, GraphicsDrawOnTheFrame)
{
    std::string frame = dir + "/frame";
    auto colourCount = [&](const std::string &drawing) {
        write("P.LST", "10 GRAPHICS 3+16:COLOR 1\n" + drawing + "30 GOTO 30\n");
        EXPECT_TRUE(run("ENTER \"H1:P.LST\"\nRUN\n", 300, {"--frame-dump", frame}));
        Bytes pixels = testsupport::ReadFile(frame);
        int lit = 0;
        for (uint8_t p : pixels)
            lit += p == 0x28;       // COLOR 1 draws in the first playfield colour
        return lit;
    };
    EXPECT_EQ(colourCount(""), 0);
    int line = colourCount("20 PLOT 0,0:DRAWTO 9,0\n");
    int box = colourCount("20 PLOT 0,0:DRAWTO 9,0:DRAWTO 9,9:DRAWTO 0,9:DRAWTO 0,0\n");
    EXPECT_GT(line, 0);
    EXPECT_GT(box, 3 * line) << "four sides of ten points against one";
}

TEST_F(Basic, IocbStatementsPutGetAndXio)
{
    EXPECT_EQ(runProgram("10 OPEN #2,8,0,\"H1:B.DAT\":PUT #2,65:PUT #2,66:CLOSE #2\n"
                         "20 XIO 3,#2,4,0,\"H1:B.DAT\":GET #2,A:GET #2,B:CLOSE #2:PRINT #1;A;B\n"
                         "30 TRAP 40:GET #2,A\n"
                         "40 PRINT #1;PEEK(195)\n"
                         "50 OPEN #3,8,0,\"H:C.DAT\":PUT #3,67:CLOSE #3\n"
                         // STATUS gives the device's answer, not an error: the
                         // editor's, an IOCB never opened, the H: handler's.
                         "60 STATUS #0,E:STATUS #5,N:STATUS #1,H:PRINT #1;E;\" \";N;\" \";H\n"
                         // NOTE where the file is, read on, POINT back there.
                         "70 OPEN #2,4,0,\"H1:C.DAT\":NOTE #2,S,B:PRINT #1;S;B;:CLOSE #2\n"
                         "80 OPEN #2,4,0,\"H1:B.DAT\":GET #2,A:NOTE #2,S,B:GET #2,C:POINT #2,S,B:GET #2,D\n"
                         "90 PRINT #1;\" \";S;B;\" \";C;\" \";D:CLOSE #2\n"),
              "6566\n133\n1 130 146\n00 01 66 66\n");
    EXPECT_EQ(read("B.DAT"), "AB");
    EXPECT_EQ(read("C.DAT"), "C") << "H: without a number is H1:";
}

TEST_F(Basic, LocateReadsBackWhatPlotDrew)
{
    EXPECT_EQ(runProgram("10 GRAPHICS 3:COLOR 2:PLOT 4,5:DRAWTO 6,5\n"
                         "20 LOCATE 4,5,A:LOCATE 6,5,B:LOCATE 7,5,C:PRINT #1;A;B;C\n"),
              "220\n");
}

TEST_F(Basic, SoundIsHeardInTheWav)
{
    std::string wav = dir + "/sound.wav";
    auto loudness = [&](const std::string &sound) {
        write("P.LST", "10 " + sound + "\n20 GOTO 20\n");
        EXPECT_TRUE(run("ENTER \"H1:P.LST\"\nRUN\n", 200, {"--wav", wav}));
        Bytes data = testsupport::ReadFile(wav);
        long sum = 0;
        for (std::size_t i = 44; i + 1 < data.size(); i += 2)
            sum += std::abs(int16_t(data[i] | data[i + 1] << 8));
        return sum;
    };
    long quiet = loudness("REM");
    long tone = loudness("SOUND 0,121,10,8");
    EXPECT_GT(tone, quiet + 1000000) << "a pure tone at volume 8";
}

// LPRINT goes to P:, whose output the runner keeps in a file of TMPDIR when
// no print command takes it; each LPRINT is a print job of its own.
TEST_F(Basic, LprintWritesToThePrinter)
{
    std::string spool = dir + "/spool";
    mkdir(spool.c_str(), 0755);
    const char *old = std::getenv("TMPDIR");
    std::string kept = old ? old : "";
    setenv("TMPDIR", spool.c_str(), 1);
    write("P.LST", "10 LPRINT \"TOTAL\";1+2,\"X\"\n");
    bool ran = run("ENTER \"H1:P.LST\"\nRUN\n", 300);
    if (old)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_TRUE(ran);
    std::vector<std::string> jobs;
    if (DIR *d = opendir(spool.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strncmp(e->d_name, "a8_print_tmp", 12) == 0)
                jobs.push_back(fromAtascii(testsupport::ReadFile(spool + "/" + e->d_name)));
        closedir(d);
    }
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], "TOTAL3    X\n");
}
