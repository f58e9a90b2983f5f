// The monitor driven by scripted lines against a bare machine: entry display,
// registers, memory, attributes, search, assembler, breakpoint table, labels,
// files, display list, stepping through the CPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "host.h"
#include "memory.h"
#include "monitor.h"
#include "osvars.h"
#include "testsupport.h"

namespace {

// A console reading scripted lines and collecting everything written.
struct Script {
    std::vector<std::string> lines;
    // Index of the next line to hand out. It only moves forward, so a Script used for several
    // monitor runs continues where the previous run stopped reading.
    std::size_t next = 0;
    std::string out;
    std::vector<std::string> shell;
};

// Returns false once the script is used up, which the monitor takes as the end of its input.
// Otherwise it copies one line and moves on, even when the line was too long for the buffer.
// snprintf keeps the first size - 1 characters and terminates them, so the rest of a long line
// never turns up as a further line.
bool scriptRead(void *context, char *buffer, std::size_t size)
{
    auto *s = static_cast<Script *>(context);
    if (s->next >= s->lines.size())
        return false;
    std::snprintf(buffer, size, "%s", s->lines[s->next++].c_str());
    return true;
}

void scriptWrite(void *context, const char *text) { static_cast<Script *>(context)->out += text; }

void scriptShell(void *context, const char *command) { static_cast<Script *>(context)->shell.push_back(command); }

// The console keeps a plain pointer to the Script, so the Script has to outlive every monitor run
// that uses the console.
MonitorConsole consoleFor(Script &s)
{
    MonitorConsole c;
    c.context = &s;
    c.readLine = scriptRead;
    c.write = scriptWrite;
    c.shellCommand = scriptShell;
    return c;
}

// Runs the monitor on the lines; the output and the result.
struct Session {
    std::string out;
    int result;
    // Finds the text anywhere in the output. Expected strings therefore often include the "> "
    // prompts on both sides, which proves that nothing was printed between two commands.
    bool has(const std::string &text) const { return out.find(text) != std::string::npos; }
};

// Each call starts with a fresh Script, while the machine, the breakpoints and the labels are
// globals that carry over from one call to the next. A list without a leaving command ends at the
// end of input and gives result 0.
Session monitor(std::vector<std::string> lines)
{
    Script s;
    s.lines = std::move(lines);
    int result = MONITOR_Run(consoleFor(s));
    return {s.out, result};
}

// Text after the last newline is dropped, so a closing prompt is no line of its own: "a\nb\n> "
// gives "a" and "b".
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

constexpr uint16_t ORIGIN = 0x2000;

// Stores straight into MEMORY_space and so ignores ROM and hardware attributes. The address is 16
// bits wide and would go on at $0000 after $FFFF.
void Code(std::initializer_list<uint8_t> bytes, uint16_t at = ORIGIN)
{
    for (uint8_t b : bytes)
        MEMORY_space[at++] = b;
}

class MonitorTest : public ::testing::Test {
protected:
    // The CPU's break switches and registers are globals, so each test has to put them back to a
    // known state. The tests count on these values, for instance on the stack pointer $FF when
    // they work out S after a JSR.
    void SetUp() override
    {
        testsupport::BareMachine();
        g_emuState = EMU_RUNNING;
        CPU_breakOn = false;
        CPU_breakAddr = 0;
        CPU_ybreak = 0xFFFF;
        CPU_breakTableCount = 0;
        CPU_breakTableOn = false;
        CPU_breakTableFired = false;
        CPU_brkBreaks = false;
        CPU_breakOnReturn = false;
        CPU_breakRequest = false;
        CPU_cimHit = false;
        CPU_brkHit = false;
        CPU_returnDepth = 0;
        CPU_regPC = ORIGIN;
        CPU_regS = 0xFF;
        // $34 sets I, B and the unused bit 5, shown as "--*B-I--". With Z and C clear a BNE is
        // taken, while a BEQ is not.
        CPU_regP = 0x34;
        CPU_UnpackFlags();
        // LABELS without a file name empties the loaded label table and brings the built-in names
        // back, so a test may rely on COLBK and its like.
        monitor({"LABELS"});
    }
    void TearDown() override
    {
        // The trace and the label table live outside the fixture. Left alone, a trace file would
        // stay open and loaded names would show up in the next test's disassembly.
        monitor({"TROFF", "LABELS"});
        // The hook may still be monitorOnStop, which reaches through stopScript into a fixture
        // that is about to be destroyed. An empty hook cuts that link.
        Host_Stop = [] {};
        g_emuState = EMU_RUNNING;
    }
};

// ---- Entry and exit

TEST_F(MonitorTest, EntryShowsTheReasonAndClearsIt)
{
    struct Case {
        const char *name;
        bool *flag;
        bool breakAtPc;
        const char *reason;
    } cases[] = {
        {"brk", &CPU_brkHit, false, "(Break due to BRK opcode)\n"},
        {"return", &CPU_breakOnReturn, false, "(Return instruction)\n"},
        {"break address", nullptr, true, "(Breakpoint at 2000)\n"},
        {"table", &CPU_breakTableFired, false, "(Breakpoint at 2000)\n"},
        {"cim", &CPU_cimHit, false, "(CIM encountered)\n"},
        {"none", nullptr, false, ""},
    };
    Code({0xEA});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.flag)
            *c.flag = true;
        CPU_breakOn = c.breakAtPc;
        // The reason line needs both the switch and an address equal to the PC. The "table" case
        // sets only its fired flag and still reports the PC, $2000.
        CPU_breakAddr = c.breakAtPc ? ORIGIN : 0;
        Session r = monitor({"CONT"});
        std::vector<std::string> lines = splitLines(r.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "TIP: Type '?' for help, 'CONT' to exit");
        std::string expected = std::string(c.reason) + "  0   0 2000 NOP";
        // Compares right behind the tip line, at lines[0].size() + 1 to skip its newline.
        // Searching the whole output instead would let the "none" case pass even with an unwanted
        // reason line in front.
        EXPECT_EQ(r.out.substr(lines[0].size() + 1, expected.size()), expected);
        EXPECT_EQ(r.result, 1);
        EXPECT_FALSE(CPU_brkHit || CPU_breakOnReturn || CPU_breakTableFired || CPU_cimHit || CPU_breakRequest);
    }
}

// Each case's result comes from the memory set up below. LDA $FF,X with X=2 wraps from $101 to $01
// and shows $77. LDA ($80),Y with Y=1 goes through $0600 to $0601 and shows $43. JMP ($30FF) takes
// its high byte from $3000 and gives $1234, where $3100 would give $9934.
TEST_F(MonitorTest, EntryLineShowsWhatTheInstructionWorksWith)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t p, x, y;
        const char *extra;   // between the padded instruction and the registers
    } cases[] = {
        {"absolute", {0xAD, 0x00, 0x06}, 0x34, 0, 0, "(0042) "},
        {"zero page,x wraps", {0xB5, 0xFF}, 0x34, 2, 0, "(0077) "},
        {"(zp),y", {0xB1, 0x80}, 0x34, 0, 1, "(0043) "},
        {"branch taken", {0xD0, 0x10}, 0x34, 0, 0, "(Y) "},
        {"branch not taken", {0xF0, 0x10}, 0x34, 0, 0, "(N) "},
        {"carry set branch", {0xB0, 0x10}, 0x35, 0, 0, "(Y) "},
        {"rts", {0x60}, 0x34, 0, 0, "(3457) "},
        {"rti", {0x40}, 0x34, 0, 0, "(5634) "},
        {"jmp indirect wraps in its page", {0x6C, 0xFF, 0x30}, 0x34, 0, 0, "(1234) "},
        {"escape", {0xF2, 0x07}, 0x34, 0, 0, "(ESC 07) "},
        {"escape and return", {0xD2, 0x07}, 0x34, 0, 0, "(ESC 07) (3457) "},
        {"jsr", {0x20, 0x00, 0x06}, 0x34, 0, 0, ""},
        {"immediate", {0xA9, 0x00}, 0x34, 0, 0, ""},
    };
    MEMORY_space[0x0600] = 0x42;
    MEMORY_space[0x0001] = 0x77;
    MEMORY_space[0x0080] = 0x00;
    MEMORY_space[0x0081] = 0x06;
    MEMORY_space[0x0601] = 0x43;
    MEMORY_space[0x30FF] = 0x34;
    MEMORY_space[0x3000] = 0x12;
    MEMORY_space[0x3100] = 0x99;   // what a page-crossing fetch would take
    // With S=$FC the next pull reads $01FD. RTS takes $56 and $34 and adds one, giving $3457; RTI
    // takes $56 as P and then $34 and $56 as the address $5634.
    CPU_regS = 0xFC;
    MEMORY_space[0x1FD] = 0x56;    // RTS: $3456; RTI: P, then $5634
    MEMORY_space[0x1FE] = 0x34;
    MEMORY_space[0x1FF] = 0x56;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the case's own bytes are replaced, so a shorter instruction is followed by remains
        // of an earlier one. That does no harm because the entry line shows a single instruction.
        std::copy(c.code.begin(), c.code.end(), MEMORY_space + ORIGIN);
        CPU_regP = c.p;
        CPU_regX = c.x;
        CPU_regY = c.y;
        Session r = monitor({"CONT"});
        char instruction[64];
        // The instruction text comes from the monitor's own disassembler, so this test pins down
        // only what follows it: the extra field and the registers.
        MONITOR_DisassembleTo(instruction, sizeof instruction, ORIGIN, 22);
        std::string expected = std::string("  0   0 2000 ") + instruction + c.extra + "A=00 S=fc";
        EXPECT_TRUE(r.has(expected)) << r.out;
    }
}

// Result 1 lets the emulation go on and 0 ends it. The stepping commands G, R and O also give 1,
// since the CPU has to run for them to work.
TEST_F(MonitorTest, ResultsOfTheCommandsThatLeave)
{
    struct Case {
        std::vector<std::string> lines;
        int result;
    } cases[] = {
        {{"cont"}, 1}, {{"QUIT"}, 0}, {{"EXIT"}, 0}, {{"G"}, 1}, {{"R"}, 1}, {{"O"}, 1},
        {{}, 0},   // the end of input quits rather than spinning on a crash
        {{"SHOW", "XYZZY"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "end of input" : c.lines[0]);
        EXPECT_EQ(monitor(c.lines).result, c.result);
        // Clears stop requests that a stepping command may have left behind, so that one case
        // cannot influence the next.
        CPU_breakRequest = CPU_breakOnReturn = false;
    }
    EXPECT_TRUE(monitor({"XYZZY"}).has("> Invalid command.\n> "));
}

TEST_F(MonitorTest, ContClearsTheProfileAndOnlyCont)
{
    CPU_instructionCount[0xEA] = 3;
    // 70000 does not fit into 16 bits, so the count and its printing must both be wider than that.
    CPU_instructionCount[0x4C] = 70000;
    Session r = monitor({"PROFILE", "QUIT"});
    EXPECT_TRUE(r.has("4c has been executed 70000 times\nea has been executed 3 times\n"));
    EXPECT_EQ(CPU_instructionCount[0xEA], 3u);
    monitor({"CONT"});
    EXPECT_EQ(CPU_instructionCount[0xEA], 0u);
    EXPECT_EQ(CPU_instructionCount[0x4C], 0u);
}

// The leading '!' is taken off and the rest of the line reaches the host unchanged, spaces
// included.
TEST_F(MonitorTest, ShellLinesGoToTheHost)
{
    Script s;
    s.lines = {"!ls -l /tmp", "CONT"};
    MONITOR_Run(consoleFor(s));
    ASSERT_EQ(s.shell.size(), 1u);
    EXPECT_EQ(s.shell[0], "ls -l /tmp");
}

// A console without callbacks has nothing to read from, and the monitor then answers with the same
// result as CONT instead of waiting for input.
TEST_F(MonitorTest, WithoutAConsoleTheEmulationContinues)
{
    MonitorConsole none;
    EXPECT_EQ(MONITOR_Run(none), 1);
}

// ---- Registers and flags

TEST_F(MonitorTest, RegistersAndFlags)
{
    Code({0xEA});
    // SETA 1ff keeps only the low byte, $FF. P starts at $34 and goes through $B4 (SETN), $B5
    // (SETC), $B1 (CLRI) and $F1 (SETV) back to $B1 (CLRV). The commands after SHOW have a missing
    // or bad value; they must print their usage and leave the registers as they were.
    Session r = monitor({"SETPC 2000", "SETA 1ff", "SETX 12", "SETY 34", "SETS f0", "SETN", "SETC", "CLRI", "SETV",
                     "CLRV", "SHOW", "SETX", "SETPC zz", "SETA", "SETS", "SETY", "CONT"});
    EXPECT_EQ(CPU_regA, 0xFF);
    EXPECT_EQ(CPU_regX, 0x12);
    EXPECT_EQ(CPU_regY, 0x34);
    EXPECT_EQ(CPU_regS, 0xF0);
    EXPECT_EQ(CPU_regP, 0xB1);
    EXPECT_TRUE(r.has("  0   0 2000 NOP                   ; 2cyc ; A=ff S=f0 X=12 Y=34 P=N-*B---C\n"));
    EXPECT_TRUE(r.has("Usage SETX hexval\n> Usage: SETPC hexval\n> Usage: SETA hexval\n> Usage: SETS hexval\n"
                      "> Usage SETY hexval\n"));
}

TEST_F(MonitorTest, StackNamesTheCallsOnIt)
{
    // $2010: JSR $3000 stacks $2012; one plain byte lies above it.
    Code({0x20, 0x00, 0x30}, 0x2010);
    // The list starts one above S, at $01FD. The word there is $2012, and two less is $2010, where
    // a JSR opcode lies, so both bytes are shown as one call. The $99 at $01FF has no partner and
    // stands alone.
    CPU_regS = 0xFC;
    MEMORY_space[0x1FD] = 0x12;
    MEMORY_space[0x1FE] = 0x20;
    MEMORY_space[0x1FF] = 0x99;
    Session r = monitor({"STACK", "CONT"});
    EXPECT_TRUE(r.has("> 01FD : 12 20\t2010 : JSR 3000\n01FF : 99\n> ")) << r.out;
}

// ---- Memory

TEST_F(MonitorTest, MemoryListContinuesOnAnEmptyLine)
{
    MEMORY_space[0x2000] = 'A';
    MEMORY_space[0x2001] = 0x60;   // a backquote shows as a dot
    MEMORY_space[0x2002] = 0x7B;
    // One M command lists 16 rows of 16 bytes, and the empty line goes on from $2100. Together
    // that makes 32 rows, the last one at $21F0.
    Session r = monitor({"M 2000", "", "CONT"});
    std::vector<std::string> lines = splitLines(r.out);
    std::vector<std::string> starts;
    for (const std::string &l : lines) {
        // Takes the four digits in front of " : ", which also works on rows that follow a prompt
        // on the same line. The check for at least four characters keeps the subtraction from
        // going below zero.
        std::size_t at = l.find(" : ");
        if (at != std::string::npos && at >= 4)
            starts.push_back(l.substr(at - 4, 4));
    }
    ASSERT_EQ(starts.size(), 32u);
    EXPECT_EQ(starts.front(), "2000");
    EXPECT_EQ(starts[15], "20F0");
    EXPECT_EQ(starts[16], "2100");
    EXPECT_EQ(starts.back(), "21F0");
    EXPECT_TRUE(r.has("2000 : 41 60 7B 00 00 00 00 00 00 00 00 00 00 00 00 00 \tA...............\n")) << r.out;
}

TEST_F(MonitorTest, ChangeFollowsTheAttributes)
{
    MEMORY_SetAttr(0x5000, 0x5FFF, MEMORY_ROM);
    MEMORY_space[0x5000] = 0x11;
    // A value over $FF is stored as a word, low byte first: 1234 puts $34 at $0600 and $12 at
    // $0601, so 56 lands on $0602. The write to $D01A has to reach the GTIA register itself, which
    // is why GTIA_COLBK is checked instead of memory.
    monitor({"C 600 1234 56", "C D01A 0E", "C 5000 22 33", "C 4fff 1 2 3", "CONT"});
    EXPECT_EQ(MEMORY_space[0x600], 0x34);
    EXPECT_EQ(MEMORY_space[0x601], 0x12);
    EXPECT_EQ(MEMORY_space[0x602], 0x56);
    EXPECT_EQ(GTIA_COLBK, 0x0E);
    EXPECT_EQ(MEMORY_space[0x5000], 0x11);   // ROM skipped
    EXPECT_EQ(MEMORY_space[0x4FFF], 0x01);
    EXPECT_EQ(MEMORY_space[0x5002], 0x00);   // still counted: 3 lands on $5001 (ROM)
}

TEST_F(MonitorTest, FillAndSum)
{
    // The end address is part of the range, and a fill value keeps only its low byte, so 1A5 fills
    // with $A5. The untouched neighbours $2FFF and $3100 prove both borders.
    monitor({"F 3000 30ff 1A5", "F 4000 3fff 77", "CONT"});
    EXPECT_EQ(MEMORY_space[0x2FFF], 0x00);
    EXPECT_EQ(MEMORY_space[0x3000], 0xA5);
    EXPECT_EQ(MEMORY_space[0x30FF], 0xA5);
    EXPECT_EQ(MEMORY_space[0x3100], 0x00);
    EXPECT_EQ(MEMORY_space[0x3FFF], 0x00);   // end before start: nothing
    Session r = monitor({"SUM 3000 30ff", "SUM 3000 3000", "CONT"});
    // 256 bytes of $A5 add up to $A500, and a range with equal start and end counts as one byte.
    EXPECT_TRUE(r.has("SUM: A500\n> SUM: A5\n"));
}

TEST_F(MonitorTest, SearchFindsEveryMatchAndRepeats)
{
    Code({0xA9, 0x00}, 0x0600);
    Code({0xA9, 0x00}, 0x3000);
    Code({0xA9, 0x01}, 0x3010);
    Code({0xA9}, 0xFFFF);   // a match would run past the end
    // S without arguments repeats the last search. In the third search 1A9 becomes the bytes A9
    // 01. The end address limits where a match may start: the one at $3010 counts although its
    // second byte lies at $3011.
    Session r = monitor({"S 0 FFFF A9 00", "S", "S 3000 3010 1A9", "CONT"});
    EXPECT_TRUE(r.has("> Found at 0600\nFound at 3000\n> Found at 0600\nFound at 3000\n> "));
    // A word value adds its low and high byte.
    EXPECT_TRUE(r.has("> Found at 3010\n> ")) << r.out;
}

// The cases build on one another and must keep their order. The first turns $5000-$57FF into ROM
// and the third turns $5000 alone back into RAM. The refused commands are then checked against
// what those two left behind, such as $57FF still being ROM.
TEST_F(MonitorTest, MemoryAttributes)
{
    struct Case {
        const char *line;
        const char *output;
        uint16_t at;
        uint8_t attr;
    } cases[] = {
        {"ROM 5000 57ff", "Changed Memory from 5000 to 57ff into ROM\n", 0x57FF, MEMORY_ROM},
        {"HARDWARE 600 6ff", "Changed Memory from  600 to  6ff into HARDWARE\n", 0x0600, MEMORY_HARDWARE},
        {"ram 5000 5000", "Changed Memory from 5000 to 5000 into RAM\n", 0x5000, MEMORY_RAM},
        {"ROM 6000 5000", "*** Memory Unchanged (Bad or missing Parameter) ***\n", 0x5000, MEMORY_RAM},
        {"ROM 6000", "*** Memory Unchanged (Bad or missing Parameter) ***\n", 0x6000, MEMORY_RAM},
        {"RAM x 6000", "*** Memory Unchanged (Bad or missing Parameter) ***\n", 0x57FF, MEMORY_ROM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Session r = monitor({c.line, "CONT"});
        EXPECT_TRUE(r.has(std::string("> ") + c.output));
        EXPECT_EQ(MEMORY_attr[c.at], c.attr);
    }
}

TEST_F(MonitorTest, ReadAndWriteFiles)
{
    std::string dir = testsupport::TempDir();
    std::string in = testsupport::WriteFile(dir, "in.bin", {1, 2, 3, 4, 5});
    for (int i = 0; i < 8; i++)
        MEMORY_space[0x3000 + i] = static_cast<uint8_t>(0x10 + i);
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    // WRITE without a file name creates memdump.dat in the current directory, and part.bin is
    // relative too, so the run takes place inside the temporary directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The second READ asks for five bytes at $FFFE, but only two fit below the end of memory and
    // the rest must be dropped. A WRITE whose end lies before its start must not even create the
    // file.
    Session r = monitor({"READ " + in + " 4000 3", "READ " + in + " FFFE 5", "WRITE 3000 3003", "WRITE 3004 3007 part.bin",
                     "WRITE 3005 3004 none.bin", "READ " + dir + "/missing 4000 1", "WRITE 3000 3001 " + dir + "/no/x",
                     "CONT"});
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(MEMORY_space[0x4000], 1);
    EXPECT_EQ(MEMORY_space[0x4002], 3);
    EXPECT_EQ(MEMORY_space[0x4003], 0);
    EXPECT_EQ(MEMORY_space[0xFFFE], 1);
    EXPECT_EQ(MEMORY_space[0xFFFF], 2);
    EXPECT_EQ(MEMORY_space[0x0000], 0);   // not wrapped into page zero
    EXPECT_EQ(testsupport::ReadFile(dir + "/memdump.dat"), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(testsupport::ReadFile(dir + "/part.bin"), (std::vector<uint8_t>{0x14, 0x15, 0x16, 0x17}));
    EXPECT_NE(access((dir + "/none.bin").c_str(), F_OK), 0);
    EXPECT_TRUE(r.has(dir + "/missing: No such file or directory\n"));
    EXPECT_TRUE(r.has(dir + "/no/x: No such file or directory\n"));
}

// ---- Disassembler and assembler

TEST_F(MonitorTest, DisassembleListsBytesAndContinues)
{
    // These seven bytes hold three instructions, and zeroes follow. The first 24 lines are thus
    // those three and 21 one-byte BRKs from $2007 to $201B.
    Code({0xAD, 0x1A, 0xD0, 0x8D, 0x1A, 0xD0, 0xEA});
    Session r = monitor({"D 2000", "", "CONT"});
    EXPECT_TRUE(r.has("2000\tLDA $D01A ;COLBK      ; 4cyc ; AD 1A D0 \n"
                      "2003\tSTA $D01A ;COLBK      ; 4cyc ; 8D 1A D0 \n"
                      "2006\tNOP                   ; 2cyc ; EA \n"
                      "2007\tBRK                   ; 7cyc ; 00 \n")) << r.out;
    // 24 instructions end at $201B; the empty line lists 24 more from $201C.
    EXPECT_TRUE(r.has("201B\tBRK                   ; 7cyc ; 00 \n> 201C\tBRK"));
    EXPECT_TRUE(r.has("2033\tBRK"));
    EXPECT_FALSE(r.has("2034\t")) << r.out;
}

TEST_F(MonitorTest, AssemblerWritesWhatItUnderstands)
{
    // Operands are hexadecimal with or without '$', and case does not matter. The BNE at $3007 is
    // followed by $3009, so reaching $3000 takes -9, stored as $F7. A rejected line leaves the
    // address at $3010 and writes nothing, which the last expected byte, $00, confirms. BNE 3100
    // would need +$EE from $3012, too far for a branch.
    Session r = monitor({"A 3000", "lda #12", "STA D01A", "ldA ($80),y", "BNE 3000", "asl", "nop", "JMP ($1234)",
                     "LDX 34,Y", "FOO 12", "LDA #123", "BNE 3100", "LDA 12345", "", "D 3000", "CONT"});
    std::vector<uint8_t> expected = {0xA9, 0x12, 0x8D, 0x1A, 0xD0, 0xB1, 0x80, 0xD0, 0xF7, 0x0A,
                                     0xEA, 0x6C, 0x34, 0x12, 0xB6, 0x34, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(MEMORY_space + 0x3000, MEMORY_space + 0x3000 + expected.size()), expected);
    EXPECT_TRUE(r.has("Simple assembler (enter empty line to exit)\n3000 : 3002 : 3005 : 3007 : 3009 : 300A : "
                      "300B : 300E : 3010 : Invalid instruction!\n3010 : Invalid instruction!\n"
                      "3010 : Operand out of range!\n3010 : Operand out of range!\n3010 : > "))
        << r.out;
    // Three digits make a word operand, which LDA # has not: "Invalid instruction!".
    EXPECT_TRUE(r.has("3000\tLDA #$12"));
}

TEST_F(MonitorTest, AssemblerBranchesReachBothWays)
{
    // A branch counts from the address behind it. From $3002 the target $2F82 is -$80, the
    // furthest backward step; from $3004 the target $3081 is +$7D. At $3004 the base is $3006:
    // $2F81 would need -$85 and $3086 would need +$80, both just not encodable or further off.
    Session r = monitor({"A 3000", "BEQ 2F82", "BEQ 3081", "BEQ 2F81", "BEQ 3086", "", "CONT"});
    EXPECT_EQ(MEMORY_space[0x3000], 0xF0);
    EXPECT_EQ(MEMORY_space[0x3001], 0x80);
    EXPECT_EQ(MEMORY_space[0x3002], 0xF0);
    EXPECT_EQ(MEMORY_space[0x3003], 0x7D);
    EXPECT_TRUE(r.has("3004 : Operand out of range!\n3004 : Operand out of range!\n3004 : > ")) << r.out;
}

// ---- Values and labels

TEST_F(MonitorTest, ParseValue)
{
    struct Case {
        const char *text;
        bool ok;
        uint16_t value;
    } cases[] = {
        {"d01a", true, 0xD01A}, {"0", true, 0}, {"FFFF", true, 0xFFFF}, {"0000ffff", true, 0xFFFF},
        {"COLBK", true, 0xD01A}, {"colbk", true, 0xD01A}, {"RTCLOK+2", true, 0x0014}, {"B1-ICCOM", true, 0x0352},
        {"FADD", true, 0xDA66},   // a name comes before a number
        {"10000", false, 0}, {"", false, 0}, {"12G", false, 0}, {"-1", false, 0}, {"0x12", false, 0},
        {"NOSUCHNAMEATALL", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t v = 0x5555;
        EXPECT_EQ(MONITOR_ParseValue(c.text, &v), c.ok);
        // The value is compared only after success; the test makes no promise about what v holds
        // when the text was refused.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST_F(MonitorTest, LabelFilesOfTheThreeFormats)
{
    std::string dir = testsupport::TempDir();
    struct Case {
        const char *name;
        std::string text;
        const char *echoed;
    } cases[] = {
        {"xasm1", "X-Assembler 2.5\nsource\nLabel table:\nn   3000 START\n    3010 LOOP\nxx  3020 BAD\n", "X-Assembler 2.5\n"},
        {"xasm2", "xasm 3.1.0\nLabel table:\n        3000 START\n        3010 LOOP\n", "xasm 3.1.0\n"},
        {"mads", "Mad-Assembler 2.1\r\nLabel table:\r\n00\t3000\tSTART\r\n00\t3010\tLOOP\r\n00 3020 BAD\r\n", "Mad-Assembler 2.1\n"},
    };
    // JMP $3010 has a label in every file. $3020 stands only on lines that do not fit their
    // format's layout and must stay unnamed, and $D01A would be named only by the built-in table.
    Code({0x4C, 0x10, 0x30, 0xAD, 0x20, 0x30, 0xAD, 0x1A, 0xD0}, 0x3000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = testsupport::WriteFile(dir, c.name, std::vector<uint8_t>(c.text.begin(), c.text.end()));
        Session r = monitor({"LABELS " + path, "D 3000", "BREAK loop", "CONT"});
        // The header line is echoed without its line ending, so the carriage return of the "mads"
        // file must not show up.
        EXPECT_TRUE(r.has(std::string("> ") + c.echoed + "End of processing label file\n"));
        EXPECT_TRUE(r.has("3000\tJMP $3010 ;LOOP "));
        // Unnamed values stay plain: the built-in names are set aside meanwhile.
        EXPECT_TRUE(r.has("3003\tLDA $3020             ;"));
        EXPECT_TRUE(r.has("3006\tLDA $D01A             ;"));
        // The file says LOOP and the command says "loop", so labels are found regardless of case.
        EXPECT_EQ(CPU_breakAddr, 0x3010);
        Session cleared = monitor({"LABELS", "D 3000", "CONT"});
        EXPECT_TRUE(cleared.has("> Labels table cleared\n"));
        EXPECT_TRUE(cleared.has("3006\tLDA $D01A ;COLBK "));
    }
}

TEST_F(MonitorTest, LabelFileErrorsAndDuplicates)
{
    std::string dir = testsupport::TempDir();
    auto file = [&](const char *name, const std::string &text) {
        return testsupport::WriteFile(dir, name, std::vector<uint8_t>(text.begin(), text.end()));
    };
    std::string noTable = file("notable", "X-Assembler 2.5\n    3000 START\n");
    std::string unknown = file("unknown", "ca65\nLabel table:\n    3000 START\n");
    // Five awkward lines in one file: a second name for $3000, where the first one stays; a name
    // that is shown cut to eight characters; an address without a name; and a line of 5000
    // characters that must not upset the reader.
    std::string twice = file("twice", "xasm 2.6\nLabel table:\n        3000 FIRST\n        3000 SECOND\n"
                                      "        3001 AVERYLONGNAME\n        3002\n" + std::string(5000, 'x') + "\n");
    Session r = monitor({"LABELS " + noTable, "LABELS " + unknown, "LABELS " + dir + "/missing", "LABELS " + twice,
                     "D 2FFE", "CONT"});
    EXPECT_TRUE(r.has("> X-Assembler 2.5\nFile does not contain any labels\n"));
    EXPECT_TRUE(r.has("> Unknown file format\n"));
    EXPECT_TRUE(r.has(dir + "/missing: No such file or directory\n"));
    Code({0xAD, 0x00, 0x30, 0xAD, 0x01, 0x30}, 0x2FFE);
    Session d = monitor({"D 2FFE", "CONT"});
    EXPECT_TRUE(d.has("LDA $3000 ;FIRST ")) << d.out;
    EXPECT_TRUE(d.has("LDA $3001 ;AVERYLON ")) << d.out;
    uint16_t v;
    EXPECT_FALSE(MONITOR_ParseValue("SECOND", &v));
    EXPECT_TRUE(MONITOR_ParseValue("first", &v));
    EXPECT_EQ(v, 0x3000);
    EXPECT_FALSE(MONITOR_ParseValue("COLBK", &v));   // labels replace the built-in names
}

// ---- Breakpoint table

TEST_F(MonitorTest, BreakpointTableFromTheUsageExample)
{
    // Conditions on one line are added in order, and OR takes up an entry of its own, so four
    // comparisons and one OR make five entries.
    Session r = monitor({"B PC>=203f A<3a OR PC=3a7f X<>0", "B", "CONT"});
    EXPECT_EQ(CPU_breakTableCount, 5);
    // A comparison code is a base for what is compared plus an operator number. PC is $10, A is
    // $18 and X is $20; '<' is 1, '=' is 2, '<>' is 5 and '>=' is 6. PC>= is therefore $16 and X<>
    // is $25. A lone OR is 1.
    const int codes[] = {0x16, 0x19, 1, 0x12, 0x25};
    const uint16_t values[] = {0x203F, 0x3A, 0, 0x3A7F, 0};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(CPU_breakTable[i].condition, codes[i]) << i;
        EXPECT_EQ(CPU_breakTable[i].value, values[i]) << i;
        EXPECT_EQ(CPU_breakTable[i].enabled, 1) << i;
    }
    EXPECT_TRUE(r.has("Breakpoint added.\nBreakpoint added.\nBreakpoint added.\nBreakpoint added.\n"
                      "Breakpoint added.\n> Breakpoint table in ON.\n 0: ON PC>=203F\n 1: ON A<3A\n 2: ON OR\n"
                      " 3: ON PC=3A7F\n 4: ON X<>00\n> "))
        << r.out;
}

// Further bases are Y $28, S $30, READ $40 and WRITE $80; ACCESS is $C0, the two combined. '<=' is
// 3 and '>' is 4, so Y<= gives $2B. "==" and "!=" are read as well but printed as "=" and "<>".
// Byte registers keep the low byte, so 1ff becomes FF.
TEST_F(MonitorTest, BreakpointConditionsAndOperators)
{
    struct Case {
        const char *text;
        int code;
        uint16_t value;
        const char *shown;
    } cases[] = {
        {"pc<1000", 0x11, 0x1000, "PC<1000"},     {"A=12", 0x1A, 0x12, "A=12"},
        {"x==1ff", 0x22, 0xFF, "X=FF"},           {"Y<=5", 0x2B, 5, "Y<=05"},
        {"S>80", 0x34, 0x80, "S>80"},             {"READ!=d01a", 0x45, 0xD01A, "READ<>D01A"},
        {"WRITE>=COLBK", 0x86, 0xD01A, "WRITE>=D01A"}, {"ACCESS<d000", 0xC1, 0xD000, "ACCESS<D000"},
        {"setc", 13, 0, "SETC"},                  {"CLRN", 2, 0, "CLRN"},
        {"SETD", 7, 0, "SETD"},                   {"clri", 8, 0, "CLRI"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // B C empties the table first, so the new condition is always entry 0.
        Session r = monitor({"B C", std::string("B ") + c.text, "B", "CONT"});
        ASSERT_EQ(CPU_breakTableCount, 1);
        EXPECT_EQ(CPU_breakTable[0].condition, c.code);
        EXPECT_EQ(CPU_breakTable[0].value, c.value);
        EXPECT_TRUE(r.has(std::string(" 0: ON ") + c.shown + "\n"));
    }
}

TEST_F(MonitorTest, BreakpointTableErrorsInsertionAndSwitches)
{
    // Parsing stops at the first bad condition but keeps those before it: PC=1 is added, PC=3 is
    // not. Y<5 then goes in front, and position 99 simply means the end, giving Y<5, PC=1, OR,
    // SETD. Deleting entry 1 removes PC=1. In B OFF 0 7 x only entry 0 exists, and the rest is
    // passed over silently.
    Session r = monitor({"B", "B PC=1 Q=1 PC=3", "B PC 2", "B A<", "B X<zz", "B D", "B D 9", "B 0 Y<5", "B 99 OR SETD",
                     "B D 1", "B OFF 0 7 x", "B OFF", "B", "B ON", "B C", "B", "CONT"});
    EXPECT_TRUE(r.has("> Breakpoint table empty.\n> Breakpoint added.\n"
                      "Error processing breakpoints. Type B ? for help.\n> "
                      "Error processing breakpoints. Type B ? for help.\n> "
                      "Error processing breakpoints. Type B ? for help.\n> "
                      "Error processing breakpoints. Type B ? for help.\n> "
                      "Error. Type B ? for help.\n> Error: value out of range.\n> Breakpoint added.\n> "
                      "Breakpoint added.\nBreakpoint added.\n> Entry deleted\n> > > "
                      "Breakpoint table is OFF.\n 0: OFF Y<05\n 1: ON OR\n 2: ON SETD\n> > Table cleared\n> "
                      "Breakpoint table empty.\n> "))
        << r.out;
    // B C removes the entries but leaves the switch as B ON set it.
    EXPECT_TRUE(CPU_breakTableOn);
    EXPECT_EQ(CPU_breakTableCount, 0);
}

TEST_F(MonitorTest, BreakpointTableHoldsTwentyEntries)
{
    std::string line = "B";
    char condition[8];
    for (int i = 0; i < 25; i++) {
        // The monitor reads values as hexadecimal, so the loop writes them that way; entry 19 is
        // "A=13" and holds $13.
        std::snprintf(condition, sizeof condition, " A=%x", i);
        line += condition;
    }
    // Once the table is full, the remaining conditions and the separate insertion are dropped
    // without a message, hence the bare prompts expected below.
    Session r = monitor({line, "B 0 SETC", "CONT"});
    EXPECT_EQ(CPU_breakTableCount, CPU_BREAK_TABLE_SIZE);
    EXPECT_EQ(CPU_breakTable[19].value, 0x13);
    std::string added;
    for (int i = 0; i < CPU_BREAK_TABLE_SIZE; i++)
        added += "Breakpoint added.\n";
    EXPECT_TRUE(r.has("> " + added + "> > ")) << r.out;
    std::string usage = monitor({"B ?", "CONT"}).out;
    EXPECT_NE(usage.find("Breakpoint table usage:\nB - print table \n"), std::string::npos);
    EXPECT_NE(usage.find("B OR SETD                       - adds 2 new entries at the end\n> "), std::string::npos);
}

TEST_F(MonitorTest, BreakSwitches)
{
    // YBREAK reads and prints decimal numbers, unlike BREAK, and ignores "7x" as a whole. The
    // argument of BRK is matched in lower case only, so "BRK ON" is refused and the switch stays
    // off.
    Session r = monitor({"BREAK", "BRK", "BRK ON", "BRK", "BRK on", "BRK", "BRK off", "YBREAK", "YBREAK 1040",
                     "YBREAK", "YBREAK 7x", "BREAK 2f00", "BREAK", "CONT"});
    EXPECT_TRUE(r.has("> BREAK is not active\n> BRK is off\n> Invalid argument: usage BRK on|off\n> BRK is off\n"
                      "> > BRK is on\n> > YBREAK is 65535\n> > YBREAK is 1040\n> > > BREAK is 2F00\n> "))
        << r.out;
    EXPECT_FALSE(CPU_brkBreaks);
    EXPECT_EQ(CPU_ybreak, 1040);
    EXPECT_TRUE(CPU_breakOn);
    EXPECT_EQ(CPU_breakAddr, 0x2F00);
}

// ---- Through the CPU

Script *stopScript;
// One entry for each stop, in order, so the size tells how often the CPU entered the monitor.
std::vector<std::string> stopOutputs;
int stopResult;

// Installed as Host_Stop. It clears the output but not the read position, so one script covers all
// stops of a run and each stop uses the lines up to its next leaving command. A stop that finds no
// lines left gives result 0.
void monitorOnStop()
{
    stopScript->out.clear();
    stopResult = MONITOR_Run(consoleFor(*stopScript));
    stopOutputs.push_back(stopScript->out);
}

class MonitorCpuTest : public MonitorTest {
protected:
    void SetUp() override
    {
        // Has to run first: the base clears the machine and turns CPU_brkBreaks off, which would
        // undo the program and the switch set below.
        MonitorTest::SetUp();
        stopOutputs.clear();
        stopScript = &script;
        Host_Stop = monitorOnStop;
        // $2000 BRK  $2001 JSR $2010  $2004 INX  $2005 JMP $2005  $2010 INY  $2011 RTS
        Code({0x00, 0x20, 0x10, 0x20, 0xE8, 0x4C, 0x05, 0x20});
        Code({0xC8, 0x60}, 0x2010);
        CPU_brkBreaks = true;
    }
    Script script;
};

TEST_F(MonitorCpuTest, StepOverWithoutBreakRunsOn)
{
    // O puts the break address behind the JSR, $2001 + 3 = $2004, but does not turn the break
    // switch on. As BREAK was never given, the CPU runs on and there is only the one stop at the
    // BRK.
    script.lines = {"O"};
    ASSERT_TRUE(testsupport::RunUntilPc(0x2005, 1000));
    ASSERT_EQ(stopOutputs.size(), 1u);
    EXPECT_TRUE(stopOutputs[0].find("(Break due to BRK opcode)\n  0   7 2001 JSR $2010") != std::string::npos)
        << stopOutputs[0];
    EXPECT_EQ(CPU_breakAddr, 0x2004);
    EXPECT_FALSE(CPU_breakOn);
}

TEST_F(MonitorCpuTest, StepOverStopsBehindTheCallOnceBreakWasGiven)
{
    // BREAK turns the switch on, and O then replaces $3000 with $2004. The stops are the BRK,
    // $2004 after the call, and $2005 after G has run the INX.
    script.lines = {"BREAK 3000", "O", "SHOW", "G", "JUMPS", "CONT"};
    ASSERT_TRUE(testsupport::RunUntilPc(0x2005, 1000));
    ASSERT_EQ(stopOutputs.size(), 3u);
    EXPECT_TRUE(stopOutputs[1].find("(Breakpoint at 2004)\n") != std::string::npos) << stopOutputs[1];
    EXPECT_EQ(CPU_regY, 1);
    EXPECT_EQ(CPU_regX, 1);
    // G stopped after INX, at the JMP, with no reason line.
    EXPECT_TRUE(stopOutputs[2].find("exit\n  0  ") != std::string::npos) << stopOutputs[2];
    EXPECT_TRUE(stopOutputs[2].find(" 2005 JMP $2005") != std::string::npos);
    EXPECT_TRUE(stopOutputs[2].find("2001  \n") != std::string::npos);   // the newest jump, the JSR
}

TEST_F(MonitorCpuTest, ReturnStopsAfterTheRoutine)
{
    // Into the routine with G twice, then R.
    script.lines = {"G", "G", "R", "HISTORY", "CONT"};
    ASSERT_TRUE(testsupport::RunUntilPc(0x2005, 1000));
    // The stops are at $2001 after the BRK, at $2010 after the JSR, at $2011 after the INY, and at
    // $2004 once the RTS has run.
    ASSERT_EQ(stopOutputs.size(), 4u);
    EXPECT_TRUE(stopOutputs[3].find("(Return instruction)\n") != std::string::npos) << stopOutputs[3];
    EXPECT_TRUE(stopOutputs[3].find(" 2004 INX") != std::string::npos);
    std::vector<std::string> lines = splitLines(stopOutputs[3]);
    int historyLines = 0;
    // The entry line has no cycle count in front of "A=", so only history rows are counted. All
    // rows are printed even though the program ran just a few instructions.
    for (const std::string &l : lines)
        historyLines += l.find("cyc ; A=") != std::string::npos;
    EXPECT_EQ(historyLines, CPU_HISTORY_SIZE);
    // The newest row comes last and shows the registers before its instruction ran: the JSR
    // lowered S from $FF to $FD, and the RTS has not yet raised it.
    EXPECT_TRUE(stopOutputs[3].find(" 2011 RTS                   ; 6cyc ; A=00 S=fd X=00 Y=01 P=--*B-I--\n\n> ")
                != std::string::npos)
        << stopOutputs[3];
}

TEST_F(MonitorCpuTest, BreakpointTableStopsTheCpu)
{
    // Neighbouring conditions must all hold, and OR separates the groups. At $2010 the INY has not
    // run, so Y is 0 and the CPU stops. At $2004 the INX has not run, so X is 0 and the second
    // group does not match.
    script.lines = {"B PC=2010 Y=0 OR PC=2004 X=1", "CONT"};
    ASSERT_TRUE(testsupport::RunUntilPc(0x2005, 1000));
    ASSERT_EQ(stopOutputs.size(), 2u);
    EXPECT_TRUE(stopOutputs[1].find("(Breakpoint at 2010)\n") != std::string::npos) << stopOutputs[1];
}

TEST_F(MonitorCpuTest, TraceWritesEveryInstruction)
{
    std::string dir = testsupport::TempDir();
    script.lines = {"TRON " + dir + "/trace.txt", "CONT"};
    ASSERT_TRUE(testsupport::RunUntilPc(0x2005, 1000));
    // TROFF comes before the file is read back so that the trace is finished. The two failing TRON
    // commands must not turn tracing on again.
    monitor({"TROFF", "TRON", "TRON " + dir + "/no/such", "CONT"});
    EXPECT_FALSE(CPU_traceOn);
    std::vector<uint8_t> bytes = testsupport::ReadFile(dir + "/trace.txt");
    std::string trace(bytes.begin(), bytes.end());
    // Tracing starts at the first stop, after the BRK, so the lines are JSR, INY, RTS and INX.
    EXPECT_EQ(splitLines(trace).size(), 4u) << trace;
    EXPECT_NE(trace.find("2001 JSR $2010"), std::string::npos);
    Session r = monitor({"TRON", "TRON " + dir + "/no/such", "CONT"});
    EXPECT_TRUE(r.has("> Usage: TRON file\n> " + dir + "/no/such: No such file or directory\n"));
}

TEST_F(MonitorCpuTest, QuitEndsTheRun)
{
    script.lines = {"QUIT"};
    testsupport::RunUntilPc(0x2005, 300);
    EXPECT_EQ(stopResult, 0);
}

// ---- Hardware views

TEST_F(MonitorTest, HardwareRegisterLines)
{
    // The values go in through the hardware write path, so the views are checked against the
    // chips' own registers and not against plain memory.
    MEMORY_HwPutByte(0xD400, 0x22);
    MEMORY_HwPutByte(0xD402, 0x20);
    MEMORY_HwPutByte(0xD403, 0xBC);
    MEMORY_HwPutByte(0xD01A, 0x94);
    MEMORY_HwPutByte(0xD000, 0x40);
    ANTIC_scanline = 101;
    Session r = monitor({"ANTIC", "GTIA", "PIA", "POKEY", "CONT"});
    EXPECT_TRUE(r.has("DMACTL=22    CHACTL="));
    EXPECT_TRUE(r.has("DLISTL=20    DLISTH=bc    HSCROL="));
    // VCOUNT counts pairs of scan lines and is shown in hexadecimal: 101 / 2 = 50 = $32, while
    // ypos shows the line in decimal.
    EXPECT_TRUE(r.has("VCOUNT=32    NMIEN= "));
    EXPECT_TRUE(r.has("ypos= 101\n"));
    EXPECT_TRUE(r.has("HPOSP0=40    HPOSP1="));
    EXPECT_TRUE(r.has("COLBK= 94    PRIOR= "));
    EXPECT_TRUE(r.has("PACTL="));
    EXPECT_TRUE(r.has("AUDF1= "));
    EXPECT_TRUE(r.has("IRQST= "));
    ANTIC_scanline = 0;
}

TEST_F(MonitorTest, DisplayListWrapsInItsBlockAndPages)
{
    // At $3BFD: DLI+blank 8, LMS mode 2 with the address across the block end.
    Code({0xF0, 0x42, 0x00}, 0x3BFD);
    // The list counter wraps within 1K, so after $3BFF it goes on at $3800. The LMS address is $00
    // from $3BFF and $40 from $3800, giving $4000. Running on to $3C00 would pick up the $41 of
    // the JVB instead.
    Code({0x40, 0x30, 0x42, 0x34, 0x02, 0x01, 0x00, 0x3C}, 0x3800);
    Code({0x41, 0xFD, 0x3B}, 0x3C00);
    Session r = monitor({"DLIST 3BFD", "CONT"});
    EXPECT_TRUE(r.has("> 3BFD: DLI 8 BLANK\n3BFE: LMS 4000 MODE 2 \n3801: 4 BLANK\n3802: LMS 0234 MODE 2 \n"
                      "3805: JMP 3c00 \n3C00: JVB 3bfd \n> "))
        << r.out;
    // A list that jumps to itself pages every 15 lines until 'q'.
    Code({0x32, 0x01, 0x00, 0x30}, 0x3000);
    // The empty line answers the first prompt and 'q' the second, which ends the listing and
    // returns to the command prompt.
    Session loop = monitor({"DLIST 3000", "", "q", "CONT"});
    std::size_t prompts = 0, at = 0;
    while ((at = loop.out.find("Press return to continue ('q' to quit): ", at)) != std::string::npos) {
        prompts++;
        at++;
    }
    EXPECT_EQ(prompts, 2u);
    EXPECT_TRUE(loop.has("3000: VSCROL HSCROL MODE 2 \n")) << loop.out;
    EXPECT_TRUE(loop.has("Press return to continue ('q' to quit): > "));
}

TEST_F(MonitorTest, HelpWaitsHalfway)
{
    // The help reads one line at its halfway prompt. Without the empty lines it would swallow the
    // next command as the answer.
    Session r = monitor({"?", "", "HELP", "", "CONT"});
    EXPECT_TRUE(r.has("> CONT                           - Continue emulation\n"));
    EXPECT_TRUE(r.has("HISTORY or H                   - Disasm. last 128 PC addrs. giving ypos xpos\n"
                      "Press return to continue: JUMPS                          - List last 32 locations of JMP/JSR\n"));
    EXPECT_TRUE(r.has("HELP or ?                      - This text\n> "));
    EXPECT_EQ(r.result, 1);
}

TEST_F(MonitorTest, OverlongLinesAreCut)
{
    // The padding pushes JUNK beyond the monitor's line buffer. SETA must still take 12, and the
    // next line read must be CONT and not the remainder.
    std::string line = "SETA 12" + std::string(200, ' ') + "JUNK";
    Session r = monitor({line, "CONT"});
    EXPECT_EQ(CPU_regA, 0x12);
    EXPECT_EQ(r.result, 1);
}

}  // namespace

// ---- The headless runner

namespace {

// Runs the runner through the shell with `input` on its standard input.
int runnerWithInput(const std::string &dir, const std::vector<std::string> &args, const std::string &input,
                    std::string *out, std::string *err)
{
    std::string in = testsupport::WriteFile(dir, "input.txt", std::vector<uint8_t>(input.begin(), input.end()));
    // Every argument is put in single quotes for the shell, so paths may hold spaces but no single
    // quote.
    std::string command = std::string("'") + TANDIVO_HEADLESS + "'";
    for (const std::string &a : args)
        command += " '" + a + "'";
    command += " < '" + in + "' > '" + dir + "/out' 2> '" + dir + "/err'";
    int status = std::system(command.c_str());
    std::vector<uint8_t> o = testsupport::ReadFile(dir + "/out"), e = testsupport::ReadFile(dir + "/err");
    out->assign(o.begin(), o.end());
    err->assign(e.begin(), e.end());
    // -1 stands for an abnormal end and cannot be mistaken for an exit status, which runs from 0
    // to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The core's OS addresses and the monitor's symbols are two views of one
// list: a name moved in one and not the other would mislabel a disassembly.
TEST(MonitorSymbols, TheCoresOsAddressesAgreeWithTheSymbolTable)
{
    std::size_t count = 0;
    const MonitorSymbol *table = MONITOR_BuiltinSymbols(&count);
    // Looks for the exact name. A missing one gives -1, which no 16-bit address equals, so it
    // fails the comparison by itself.
    auto addressOf = [&](const std::string &name) -> int {
        for (std::size_t i = 0; i < count; i++)
            if (name == table[i].name)
                return table[i].address;
        return -1;
    };
    uint16_t previous = 0;
    for (const osvars::OsVar &v : osvars::ALL) {
        EXPECT_EQ(addressOf(v.name), v.address) << v.name;
        // Strictly greater also rules out two entries with the same address.
        EXPECT_GT(v.address, previous) << v.name << " out of address order";
        previous = v.address;
    }
    struct Field { const char *name; int offset; };
    const Field fields[] = {{"ICHID", 0}, {"ICAX1", osvars::ICAX1}, {"ICAX2", osvars::ICAX2}, {"ICAX3", osvars::ICAX3},
                            {"ICAX4", osvars::ICAX4}, {"ICAX5", osvars::ICAX5}};
    // Checking the first and the last channel covers both the base address and the spacing between
    // the blocks.
    for (int channel : {0, 7})
        for (const Field &f : fields) {
            char name[16];
            std::snprintf(name, sizeof name, "B%d-%s", channel, f.name);
            EXPECT_EQ(addressOf(name), osvars::IOCB + channel * osvars::IOCB_SIZE + f.offset) << name;
        }
}

TEST(MonitorRunner, StopsRunTheMonitorOnStandardInput)
{
    std::string dir = testsupport::TempDir();
    // $2000: LDA #$12  STA $0600  CIM  $2006: JMP $2006
    std::vector<uint8_t> xex = {0xFF, 0xFF, 0x00, 0x20, 0x08, 0x20, 0xA9, 0x12, 0x8D, 0x00, 0x06,
                                0x02, 0x4C, 0x06, 0x20, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20};
    std::string prog = testsupport::WriteFile(dir, "cim.xex", xex);
    // The program ends in an endless jump, so the frame limit is what finishes a run that
    // continues past the CIM.
    std::vector<std::string> args = {"-emuos", "-xl", "-run", prog, "--frames", "100", "--dump", "0600", "0601"};
    struct Case {
        const char *name;
        bool monitor;
        const char *input;
        int status;
        const char *out;   // in standard output
        bool stoppedMessage;
    } cases[] = {
        {"continued", true, "SUM 600 600\nSETPC 2006\nC 601 77\nCONT\n", 0, "(CIM encountered)\n", false},
        {"quit", true, "QUIT\n", 0, "> 0600: 12 00", false},
        {"end of input", true, "", 0, "(CIM encountered)\n", false},
        {"no monitor", false, "CONT\n", 0, "0600: 12 00", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so that --monitor does not carry over into the case that must run
        // without it.
        std::vector<std::string> a = args;
        if (c.monitor)
            a.push_back("--monitor");
        std::string out, err;
        EXPECT_EQ(runnerWithInput(dir, a, c.input, &out, &err), c.status);
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        // Checks both directions: the message must appear when no monitor handles the stop and
        // must be absent when one does.
        EXPECT_EQ(err.find("the machine stopped") != std::string::npos, c.stoppedMessage) << err;
        if (std::string(c.name) == "continued") {
            EXPECT_NE(out.find("> SUM: 12\n"), std::string::npos) << out;
            EXPECT_NE(out.find("0600: 12 77"), std::string::npos) << out;
        }
    }
}

}  // namespace
