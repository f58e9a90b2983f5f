// The H: and P: handlers, called through their escapes with the IOCB set up
// in memory, against a temporary host folder; one whole-machine run writing
// a file through CIO.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "atari.h"
#include "cpu.h"
#include "devices.h"
#include "esc.h"
#include "host.h"
#include "log.h"
#include "memory.h"
#include "testsupport.h"

// The last test uses this as asm_hdev_write and asm_hdev_write_size, wrapping the bytes in a
// segment that loads at $2000.
TANDIVO_ASM_FIXTURE(hdev_write)

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The order matters: call() adds the value to HDEV_ESC_OPEN to pick the escape, so PUT is the
// fourth escape and SPECIAL the sixth. Reordering the names would call the wrong handlers.
enum Entry { OPEN, CLOSE, GET, PUT, STATUS, SPECIAL };
constexpr uint16_t NAME_AT = 0x0500;
// Sits 128 bytes above NAME_AT, so a name and its EOL must fit in those 128 bytes or they run into
// the area where XIO results are read back.
constexpr uint16_t RESULT_AT = 0x0580;
constexpr uint8_t EOL = 0x9B;

bool exists(const std::string &path)
{
    // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
    // does not.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Drives the H: handlers without a running OS. Each test gets a fresh host folder as H1:, and the
// helpers build on call(), which fills the zero-page IOCB, runs one escape and returns the status
// from Y. The emulated memory, the CPU registers and the HDEV_ settings are globals, so SetUp puts
// them into a known state and a test may change them freely afterwards.
class Hdev : public ::testing::Test {
protected:
    std::string parent, root;

    void SetUp() override
    {
        testsupport::BareMachine();
        Morvante_machineType = MT_XLXE;
        Morvante_hPatch = Morvante_pPatch = true;
        ESC_RemoveAll();
        HDEV_InstallTable(true);
        // Nested, so that nothing else lives beside the root.
        parent = TempDir();
        // A name that climbed out of the root would leave its file in parent, where
        // NamesNeverLeaveTheirRoot looks for it.
        root = parent + "/root";
        mkdir(root.c_str(), 0755);
        std::snprintf(HDEV_pathHardDisk[0], HDEV_PATH_MAX, "%s", root.c_str());
        // The search path for the load command. It lets a test load PROG.COM by its bare name
        // although the file lies in the dos folder.
        std::snprintf(HDEV_pathHardDiskExe, HDEV_PATH_MAX, "H1:>DOS;>DOS");
        HDEV_readOnly = 0;
        HDEV_debug = false;
        HDEV_Initialise();
        // Comes last so that messages logged during setup cannot satisfy a test that searches the
        // log.
        Log_Clear();
    }
    void TearDown() override
    {
        HDEV_Initialise();   // closes what a test left open
        HDEV_readOnly = 1;
    }

    // Calls an H: entry with the zero-page IOCB as CIO leaves it; returns Y.
    uint8_t call(Entry e, int iocb, uint8_t command = 0, const std::string &name = "", uint8_t aux1 = 0,
                 uint8_t aux2 = 0, uint8_t device = 1)
    {
        // The handler reads the name from emulated memory up to the EOL. An empty name leaves a
        // lone EOL at NAME_AT.
        for (std::size_t i = 0; i < name.size(); i++)
            MEMORY_space[NAME_AT + i] = static_cast<uint8_t>(name[i]);
        MEMORY_space[NAME_AT + name.size()] = EOL;
        // The device number comes from here, not from the digit in the name. To reach H6:, a test
        // must pass device 6, whatever the text says.
        MEMORY_space[0x21] = device;
        MEMORY_space[0x22] = command;
        MEMORY_space[0x24] = NAME_AT & 0xFF;
        MEMORY_space[0x25] = NAME_AT >> 8;
        // The XIO commands that return data, such as 0x2F and 0x30, put it at this address.
        MEMORY_space[0x28] = RESULT_AT & 0xFF;
        MEMORY_space[0x29] = RESULT_AT >> 8;
        MEMORY_space[0x2A] = aux1;
        MEMORY_space[0x2B] = aux2;
        // X holds the IOCB index times 16, the offset CIO uses, so IOCB 2 becomes 0x20.
        CPU_regX = static_cast<uint8_t>(iocb * 16);
        EscHandler h = ESC_Handler(static_cast<uint8_t>(HDEV_ESC_OPEN + e));
        EXPECT_NE(h, nullptr);
        if (h)
            h();
        // Checked on every call: statuses from 128 up are errors and need N set, because 6502
        // callers branch on the flag and not on the value of Y.
        bool negative = CPU_regP & CPU_N_FLAG;
        EXPECT_EQ(negative, CPU_regY >= 128) << "N follows the status";
        return CPU_regY;
    }
    uint8_t open(const std::string &name, uint8_t mode, int iocb = 1, uint8_t aux2 = 0, uint8_t device = 1)
    {
        return call(OPEN, iocb, 3, name, mode, aux2, device);
    }
    uint8_t special(uint8_t command, const std::string &name, int iocb = 1, uint8_t aux1 = 0, uint8_t aux2 = 0)
    {
        return call(SPECIAL, iocb, command, name, aux1, aux2);
    }
    uint8_t put(int iocb, const Bytes &bytes)
    {
        for (uint8_t b : bytes) {
            // PUT takes its byte in A, which call() does not touch, so A has to be loaded before
            // each call.
            CPU_regA = b;
            uint8_t st = call(PUT, iocb);
            // Stops at the first failure and returns its status, so a result of 1 means that every
            // byte was accepted.
            if (st != 1)
                return st;
        }
        return 1;
    }
    // Bytes until end of file (or `limit`).
    Bytes get(int iocb, std::size_t limit = SIZE_MAX)
    {
        Bytes out;
        // The limit is tested before each GET. Reading stops right after the last wanted byte and
        // the file position stays there, which the NOTE and POINT test relies on.
        while (out.size() < limit) {
            uint8_t st = call(GET, iocb);
            // A failed GET adds no byte. The status must be 136, so an empty result stands for a
            // real end of file and not for some other error.
            if (st != 1) {
                EXPECT_EQ(st, 136) << "a read ends at the end of the file";
                break;
            }
            out.push_back(CPU_regA);
        }
        return out;
    }
    // A listing as text, its EOLs shown as line feeds.
    std::string listing(const std::string &name, uint8_t aux2)
    {
        // Mode 6 opens a directory and aux2 picks the form: 0 gives the short listing, 128 the
        // long one. IOCB 2 is used, so a file open on IOCB 1 is left alone.
        EXPECT_EQ(open(name, 6, 2, aux2), 1);
        std::string t = text(get(2));
        call(CLOSE, 2);
        // Has to run before the loop below turns EOLs into line feeds. Afterwards a host line feed
        // that slipped into the listing could not be told from an EOL.
        EXPECT_EQ(t.find('\n'), std::string::npos) << "listings are text";
        for (char &c : t)
            if (c == '\x9B')
                c = '\n';
        return t;
    }
};

TEST_F(Hdev, WritesAndReadsBackInBinaryAndTextMode)
{
    // Both devices must give back exactly these bytes. The two cases differ in what the host file
    // holds in between: H1: stores the EOL as it is, H6: stores a line feed.
    const Bytes line = {'H', 'E', 'L', 'L', 'O', EOL};
    struct Case { const char *what; uint8_t device; const char *onHost; } cases[] = {
        {"H1: binary", 1, "HELLO\x9B"},
        {"H6: text, the same root", 6, "HELLO\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 8 starts the file afresh, so the H6: pass replaces what the H1: pass wrote and the
        // exact comparison below holds.
        ASSERT_EQ(open("H:TEST.TXT", 8, 1, 0, c.device), 1);
        EXPECT_EQ(put(1, line), 1);
        EXPECT_EQ(call(CLOSE, 1), 1);
        EXPECT_EQ(text(ReadFile(root + "/test.txt")), c.onHost) << "names are lowercased";
        ASSERT_EQ(open("H:TEST.TXT", 4, 1, 0, c.device), 1);
        EXPECT_EQ(get(1), line);
        call(CLOSE, 1);
    }
    // Append, then update in place.
    ASSERT_EQ(open("H1:TEST.TXT", 9), 1);
    put(1, {'!'});
    call(CLOSE, 1);
    ASSERT_EQ(open("H1:TEST.TXT", 12), 1);
    put(1, {'J'});
    call(CLOSE, 1);
    EXPECT_EQ(text(ReadFile(root + "/test.txt")), "JELLO\n!");
}

TEST_F(Hdev, HostLineFeedsReadAsEolOnlyInTextMode)
{
    WriteFile(root, "README.TXT", {'A', '\n'});
    ASSERT_EQ(open("H6:README.TXT", 4, 1, 0, 6), 1) << "a host name differing in case is found";
    EXPECT_EQ(get(1), (Bytes{'A', EOL}));
    // IOCB 1 is still open from the H6: read, on purpose: the new OPEN has to close that file and
    // switch the channel to binary.
    ASSERT_EQ(open("H1:README.TXT", 4), 1) << "OPEN closes what the IOCB had open";
    EXPECT_EQ(get(1), (Bytes{'A', '\n'}));
}

TEST_F(Hdev, StatusCodesOfBadCalls)
{
    WriteFile(root, "a.txt", {});
    mkdir((root + "/sub").c_str(), 0755);
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    mkfifo((root + "/pipe").c_str(), 0644);
    struct Case { const char *what; Entry e; uint8_t mode; const char *name; uint8_t device; uint8_t status; } cases[] = {
        {"device number 10", OPEN, 4, "H:A.TXT", 10, 160},
        {"mode 5", OPEN, 5, "H1:A.TXT", 1, 163},
        {"missing file", OPEN, 4, "H1:NONE.TXT", 1, 170},
        {"update of a missing file", OPEN, 12, "H1:NONE.TXT", 1, 170},
        {"a folder", OPEN, 4, "H1:SUB", 1, 170},
        {"a pipe would block", OPEN, 4, "H1:PIPE", 1, 170},
        {"no name", OPEN, 8, "H1:", 1, 170},
        {"wild card for writing", OPEN, 8, "H1:*.TXT", 1, 170},
        {"GET without a file", GET, 0, "", 1, 163},
        {"PUT without a file", PUT, 0, "", 1, 163},
        {"STATUS", STATUS, 0, "", 1, 146},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case runs on IOCB 3, which stays closed because each OPEN here fails. The GET and
        // PUT cases depend on that.
        EXPECT_EQ(call(c.e, 3, 3, c.name, c.mode, 0, c.device), c.status);
    }
    EXPECT_NE(Log_Snapshot().find("Attempt to access H10: device"), std::string::npos);
    // a.txt is empty, so the read further down must report the end of file at once and return no
    // bytes.
    ASSERT_EQ(open("H1:A.TXT", 4), 1);
    CPU_regA = 'x';
    EXPECT_EQ(call(PUT, 1), 163) << "a file opened for reading takes no bytes";
    EXPECT_EQ(get(1), Bytes{});
    EXPECT_EQ(special(0xFE, "H1:"), 146) << "FORMAT";
    EXPECT_EQ(special(0x99, "H1:"), 146);
}

// Each XIO code on device number 10 on a closed channel: the ones that name a
// file refuse the device before anything else, the channel ones find no file,
// and codes without a command are not implemented.
TEST_F(Hdev, EveryXioCodeChecksWhatItNeedsFirst)
{
    // 0x27 belongs with the commands that name a file here because the channel is closed. On an
    // open channel it reports the length of the open file, as NotePointAndLength shows.
    const struct { uint8_t code; uint8_t status; } cases[] = {
        {0x20, HDEV_BAD_DEVICE}, {0x21, HDEV_BAD_DEVICE}, {0x22, HDEV_NOT_IMPLEMENTED}, {0x23, HDEV_BAD_DEVICE},
        {0x24, HDEV_BAD_DEVICE}, {0x25, HDEV_NOT_OPEN},   {0x26, HDEV_NOT_OPEN},        {0x27, HDEV_BAD_DEVICE},
        {0x28, HDEV_BAD_DEVICE}, {0x29, HDEV_NOT_IMPLEMENTED}, {0x2A, HDEV_BAD_DEVICE}, {0x2B, HDEV_BAD_DEVICE},
        {0x2C, HDEV_BAD_DEVICE}, {0x2F, HDEV_BAD_DEVICE}, {0x30, HDEV_BAD_DEVICE},      {0xFE, HDEV_NOT_IMPLEMENTED},
    };
    for (const auto &c : cases)
        EXPECT_EQ(call(SPECIAL, 2, c.code, "H:A.TXT", 0, 0, 10), c.status) << std::hex << int(c.code);
}

TEST_F(Hdev, NamesNeverLeaveTheirRoot)
{
    // A second temporary folder outside the root. The links below lead from the root to this
    // folder, to a file in it and to a name that does not exist there yet.
    std::string outside = TempDir();
    WriteFile(outside, "secret", {'S'});
    symlink(outside.c_str(), (root + "/out").c_str());
    symlink((outside + "/secret").c_str(), (root + "/link").c_str());
    // Opening this for writing would, if the link were followed, create "new" in the outside
    // folder. The check that the file is absent covers that.
    symlink((outside + "/new").c_str(), (root + "/dangling").c_str());
    struct Case { const char *name; uint8_t mode; } cases[] = {
        {"H1:..>X", 8},          {"H1:.>X", 8},          {"H1:>..", 4},         {"H1:A>...>X", 8},
        {"H1:OUT>SECRET", 4},    {"H1:OUT>X", 8},        {"H1:LINK", 4},        {"H1:LINK", 12},
        {"H1:DANGLING", 8},      {"H1:/etc/passwd", 4},  {"H1:OUT>*.*", 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each name gets the same 170 as a missing file, whether it uses dots, a host path or a
        // link.
        EXPECT_EQ(open(c.name, c.mode), 170);
    }
    EXPECT_EQ(special(0x2C, "H1:OUT"), 150) << "CD";
    EXPECT_EQ(special(0x2A, "H1:OUT>D"), 170) << "MKDIR";
    EXPECT_EQ(special(0x21, "H1:OUT>*.*"), 170) << "DELETE";
    EXPECT_EQ(special(0x23, "H1:LINK"), 170) << "LOCK through a link";
    EXPECT_EQ(testsupport::ReadFile(outside + "/secret"), Bytes{'S'});
    // The names looked for are in lower case because the handler lowercases what it creates: OUT>X
    // would have appeared as x.
    EXPECT_FALSE(exists(outside + "/x"));
    EXPECT_FALSE(exists(outside + "/new"));
    EXPECT_FALSE(exists(outside + "/d"));
    EXPECT_FALSE(exists(parent + "/x"));

    // Stepping up at the root stays at the root.
    ASSERT_EQ(open("H1:>>X", 8), 1);
    call(CLOSE, 1);
    EXPECT_TRUE(exists(root + "/x"));
}

TEST_F(Hdev, CurrentDirectoryAndRelativeNames)
{
    // The current directory persists between calls, so each name starts where the last CD ended: B
    // is made inside A, and the second CD leads to >A>B.
    ASSERT_EQ(special(0x2A, "H1:A"), 1);
    ASSERT_EQ(special(0x2C, "H1:A"), 1);
    ASSERT_EQ(special(0x2A, "H1:B"), 1);
    ASSERT_EQ(special(0x2C, "H1:B"), 1);
    EXPECT_EQ(special(0x2C, "H1:NONE"), 150);
    ASSERT_EQ(special(0x30, "H1:"), 1);
    // Five bytes: the path with ">" as separator, closed by an EOL.
    EXPECT_EQ(text(Bytes(MEMORY_space + RESULT_AT, MEMORY_space + RESULT_AT + 5)), ">A>B\x9B");

    // All start from >A>B. ">>X" goes up one folder to a/x. "Y>>Z" enters Y and goes up again, so
    // it ends in a/b although no folder Y exists. A single leading ">" starts at the root, and so
    // does a leading ":", which also separates folders.
    struct Case { const char *name; const char *onHost; } cases[] = {
        {"H1:>>X", "/a/x"},
        {"H1:Y>>Z", "/a/b/z"},
        {"H1:>W", "/w"},
        {"H1:V", "/a/b/v"},
        {"H1::A:U", "/a/u"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open(c.name, 8), 1);
        call(CLOSE, 1);
        EXPECT_TRUE(exists(root + c.onHost));
    }
    EXPECT_EQ(special(0x2B, "H1:>A"), 167) << "DELDIR of a folder with files";
    EXPECT_EQ(special(0x2B, "H1:>NONE"), 150);
    ASSERT_EQ(special(0x2C, "H1:>"), 1);
    ASSERT_EQ(special(0x2F, "H1:"), 1);
    // The pair E7 03 is 0x03E7, or 999, low byte first, the same figure the listings show as free
    // sectors. The volume name is padded with blanks to eight characters.
    const Bytes info = {0x03, 0x00, 0xE7, 0x03, 0xE7, 0x03, 'H', 'D', 'I', 'S', 'K', '1', ' ', ' ', 1, 1, 0};
    EXPECT_EQ(Bytes(MEMORY_space + RESULT_AT, MEMORY_space + RESULT_AT + 17), info);
}

TEST_F(Hdev, DirectoryListings)
{
    WriteFile(root, "readme.txt", Bytes(300, 'r'));
    WriteFile(root, "empty", {});
    WriteFile(root, "locked.bas", {1});
    // Without write permission the file counts as locked, which the short listing marks with an
    // asterisk.
    chmod((root + "/locked.bas").c_str(), 0444);
    WriteFile(root, ".hidden", {});
    mkdir((root + "/games").c_str(), 0755);
    WriteFile(root + "/games", "pac.com", Bytes(1000, 0));
    // 3 January 2005, 14:07 local time.
    std::tm when{};
    // Years count from 1900 and months from 0, so 105 and 0 mean January 2005. The -1 in tm_isdst
    // lets mktime work out daylight saving itself, so 14:07 stays 14:07 in whatever time zone the
    // test runs.
    when.tm_year = 105;
    when.tm_mon = 0;
    when.tm_mday = 3;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_isdst = -1;
    timeval times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
    utimes((root + "/readme.txt").c_str(), times);

    // Entries come sorted by name, not in the order of creation, and .hidden is left out. An empty
    // file still counts as one sector, while 300 bytes take two. The three high bytes are "DIR"
    // with bit 7 set, which the Atari shows in inverse video.
    EXPECT_EQ(listing("H1:*.*", 0), "  empty       001\n"
                                    "  games   \xC4\xC9\xD2 001\n"
                                    "* locked  bas 001\n"
                                    "  readme  txt 002\n"
                                    "999 FREE SECTORS\n");
    EXPECT_EQ(listing("H1:*.TXT", 0), "  readme  txt 002\n999 FREE SECTORS\n");
    EXPECT_EQ(listing("H1:R?ADME.*", 0), "  readme  txt 002\n999 FREE SECTORS\n");
    std::string longForm = listing("H1:README.TXT", 128);
    EXPECT_EQ(longForm, "\nVolume:    HDISK1\nDirectory: MAIN\n\nreadme   txt    300 01-03-05 14:07\n"
                        "   999 FREE SECTORS\n");
    std::string games = listing("H1:>GAMES>*.COM", 128);
    // The 37 characters are the heading up to and including its blank line. The time of pac.com is
    // not fixed, so its entry is compared only up to the size.
    EXPECT_EQ(games.substr(0, 37), "\nVolume:    HDISK1\nDirectory: GAMES\n\n");
    EXPECT_NE(games.find("pac      com   1000 "), std::string::npos) << games;
    EXPECT_EQ(open("H1:NOWHERE>*.*", 6, 2), 163);
}

TEST_F(Hdev, WildCardDeleteRenameLockUnlock)
{
    for (const char *n : {"a.bas", "b.bas", "c.txt", "d.bas"})
        WriteFile(root, n, {1});
    chmod((root + "/d.bas").c_str(), 0444);
    // The pattern matches a, b and d. The locked d.bas makes the status 167, but the other two are
    // still deleted, so an error here does not mean that nothing happened.
    EXPECT_EQ(special(0x21, "H1:*.BAS"), 167) << "a locked match";
    EXPECT_FALSE(exists(root + "/a.bas"));
    EXPECT_FALSE(exists(root + "/b.bas"));
    // The host would allow this delete, since POSIX checks the permissions of the folder and not
    // those of the file. The handler has to look at the file's mode itself.
    EXPECT_TRUE(exists(root + "/d.bas")) << "the locked file stays";
    EXPECT_TRUE(exists(root + "/c.txt"));
    EXPECT_EQ(special(0x21, "H1:*.XYZ"), 170) << "no match";

    EXPECT_EQ(special(0x24, "H1:D.BAS"), 1) << "UNLOCK";
    for (const char *n : {"p.bas", "q.bas"})
        WriteFile(root, n, {2});
    // The "*" in the new name takes over the matched part: d.bas, unlocked just above, and the new
    // p.bas and q.bas become d.bak, p.bak and q.bak.
    EXPECT_EQ(special(0x20, "H1:*.BAS,*.BAK"), 1);
    for (const char *n : {"d.bak", "p.bak", "q.bak"})
        EXPECT_TRUE(exists(root + "/" + n)) << n;
    EXPECT_FALSE(exists(root + "/p.bas"));
    EXPECT_EQ(special(0x20, "H1:C.TXT,LONGER.DOC"), 1);
    EXPECT_TRUE(exists(root + "/longer.doc"));
    EXPECT_EQ(special(0x20, "H1:LONGER.DOC,P.BAK"), 170) << "an existing file is not overwritten";
    EXPECT_EQ(special(0x20, "H1:LONGER.DOC"), 170) << "no second name";

    EXPECT_EQ(special(0x23, "H1:*.BAK"), 1) << "LOCK";
    struct stat st;
    stat((root + "/p.bak").c_str(), &st);
    // LOCK must clear the write bits of owner, group and others. After UNLOCK only the owner's bit
    // is checked.
    EXPECT_FALSE(st.st_mode & 0222);
    EXPECT_EQ(special(0x20, "H1:P.BAK,R.BAK"), 167);
    EXPECT_EQ(special(0x24, "H1:*.BAK"), 1);
    stat((root + "/p.bak").c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(Hdev, ReadOnlyRefusesEveryWrite)
{
    WriteFile(root, "a.txt", {'a'});
    mkdir((root + "/sub").c_str(), 0755);
    // IOCB 4 stays open for appending while the setting changes, so the PUT below shows that
    // read-only is checked at each write and not just at OPEN.
    ASSERT_EQ(open("H1:A.TXT", 9, 4), 1) << "opened before the switch";
    HDEV_readOnly = 1;
    struct Case { const char *what; uint8_t command; uint8_t mode; const char *name; } cases[] = {
        {"write", 3, 8, "H1:NEW.TXT"},   {"append", 3, 9, "H1:A.TXT"},   {"update", 3, 12, "H1:A.TXT"},
        {"rename", 0x20, 0, "H1:A.TXT,B.TXT"}, {"delete", 0x21, 0, "H1:A.TXT"}, {"lock", 0x23, 0, "H1:A.TXT"},
        {"unlock", 0x24, 0, "H1:A.TXT"},  {"mkdir", 0x2A, 0, "H1:D"},    {"deldir", 0x2B, 0, "H1:SUB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Command 3 goes through the OPEN entry and the rest through SPECIAL. All must return 135,
        // and the checks after the loop confirm that the host folder did not change.
        EXPECT_EQ(call(c.command == 3 ? OPEN : SPECIAL, 1, c.command, c.name, c.mode), 135);
    }
    CPU_regA = 'b';
    EXPECT_EQ(call(PUT, 4), 135);
    EXPECT_EQ(text(ReadFile(root + "/a.txt")), "a");
    EXPECT_FALSE(exists(root + "/new.txt"));
    EXPECT_FALSE(exists(root + "/d"));
    EXPECT_TRUE(exists(root + "/sub"));
    EXPECT_EQ(open("H1:A.TXT", 4), 1) << "reading still works";
    EXPECT_EQ(special(0x2C, "H1:SUB"), 1) << "and so does CD";
}

TEST_F(Hdev, NotePointAndLength)
{
    // Longer than 65535 bytes, so positions near the end need all three bytes. The factor 7 makes
    // neighbouring bytes differ, so a position that is off by one shows up in the data.
    Bytes data(70010);
    for (std::size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7);
    WriteFile(root, "big.dat", data);
    ASSERT_EQ(open("H1:BIG.DAT", 4, 2), 1);
    ASSERT_EQ(get(2, 70000).size(), 70000u);
    ASSERT_EQ(special(0x26, "", 2), 1);
    // NOTE and POINT use the IOCB in page 3, not the zero-page copy that call() fills. IOCB 2
    // starts at 0x0340 + 32 = 0x0360.
    uint8_t *iocb = MEMORY_space + 0x0340 + 2 * 16;
    // 70000 is 0x011170. NOTE puts the low byte, 0x70, in ICAX5 and the two upper bytes, 0x11 and
    // 0x01, in ICAX3 and ICAX4.
    EXPECT_EQ(iocb[14], 0x70) << "ICAX5";
    EXPECT_EQ(iocb[12], 0x11) << "ICAX3";
    EXPECT_EQ(iocb[13], 0x01) << "ICAX4";
    // Moves the file on to 70003. POINT then goes to 0 and back to the noted position, where the
    // same three bytes must come again.
    Bytes next = get(2, 3);
    iocb[12] = iocb[13] = iocb[14] = 0;
    special(0x25, "", 2);
    EXPECT_EQ(get(2, 1), Bytes{data[0]});
    iocb[14] = 0x70, iocb[12] = 0x11, iocb[13] = 0x01;
    ASSERT_EQ(special(0x25, "", 2), 1);
    EXPECT_EQ(get(2, 3), next);
    ASSERT_EQ(special(0x27, "", 2), 1) << "length of the open file";
    // The length has a different byte order from NOTE: here ICAX3 is the low byte, ICAX4 the
    // middle and ICAX5 the high one.
    EXPECT_EQ(iocb[12] | iocb[13] << 8 | iocb[14] << 16, 70010);
    EXPECT_EQ(special(0x26, "", 5), 163) << "NOTE without a file";
    EXPECT_EQ(special(0x25, "", 5), 163) << "POINT without a file";
}

// A DOS executable of the segments.
Bytes executable(const std::vector<std::pair<uint16_t, Bytes>> &segments)
{
    Bytes x = {0xFF, 0xFF};
    for (const auto &[from, data] : segments) {
        // The end address is inclusive: three bytes at 0x3000 end at 0x3002, so the segment starts
        // with 00 30 02 30. The data must not be empty, or the end would come before the start.
        uint16_t to = static_cast<uint16_t>(from + data.size() - 1);
        x.insert(x.end(), {uint8_t(from), uint8_t(from >> 8), uint8_t(to), uint8_t(to >> 8)});
        x.insert(x.end(), data.begin(), data.end());
    }
    return x;
}

TEST_F(Hdev, LoadRunsInitRoutinesAndReturnsToTheCaller)
{
    mkdir((root + "/dos").c_str(), 0755);
    // The init routine at $3100 marks $3200; a later segment lands at $3300.
    WriteFile(root + "/dos", "prog.com",
              executable({{0x3000, {1, 2, 3}},
                          {0x3100, {0xEE, 0x00, 0x32, 0x60}},
                          {0x02E2, {0x00, 0x31}},
                          {0x3300, {9}}}));
    // The handler's caller: a JSR from $3FFD.
    CPU_regS = 0xFF;
    // JSR pushes the address of its own last byte, high byte first. The stack therefore holds
    // 0x3FFF, and the return continues at 0x4000, where the test waits.
    MEMORY_space[0x01FF] = 0x3F;
    MEMORY_space[0x01FE] = 0xFF;
    CPU_regS = 0xFD;
    // The init routine is INC $3200 followed by RTS, so the value 1 at the end proves that it ran
    // exactly once.
    MEMORY_space[0x3200] = 0;
    MEMORY_space[0x4000] = 0xEA;
    ASSERT_EQ(ESC_Handler(HDEV_ESC_OPEN + SPECIAL) != nullptr, true);
    // aux2 128 loads without running the program. The status is not checked yet, because the load
    // pauses at the init routine: it goes on to the $3300 segment once the emulated CPU has
    // returned from there.
    special(0x28, "H1:PROG.COM", 1, 0, 128);
    EXPECT_EQ(CPU_regPC, 0x3100) << "the init routine is called";
    ASSERT_TRUE(testsupport::RunUntilPc(0x4000, 100000));
    EXPECT_EQ(CPU_regY, 1);
    EXPECT_EQ(CPU_regS, 0xFF) << "the caller's return address was taken";
    EXPECT_EQ(MEMORY_space[0x3200], 1);
    EXPECT_EQ(Bytes(MEMORY_space + 0x3000, MEMORY_space + 0x3003), (Bytes{1, 2, 3}));
    EXPECT_EQ(MEMORY_space[0x3300], 9);

    // With run on: RUNAD is the first segment's start.
    WriteFile(root, "run.com", executable({{0x3400, {0x60}}}));
    // The first load took the return address and left S at 0xFF, so the stack pointer is set back
    // for the next one.
    CPU_regS = 0xFD;
    EXPECT_EQ(special(0x28, "H1:RUN.COM", 1, 0, 0), 1);
    EXPECT_EQ(CPU_regPC, 0x3400);

    WriteFile(root, "bad.com", {0x12, 0x34});
    WriteFile(root, "empty.com", {0xFF, 0xFF});
    // The two 180s come from different places. bad.com lacks the FF FF header and is refused by
    // the H: code, while empty.com has the header but no segment after it and is refused by the
    // binary loader. The log text tells them apart.
    struct Case { const char *name; uint8_t status; const char *log; } cases[] = {
        {"H1:NONE.COM", 170, "H: load: can't open none.com"},
        {"H1:BAD.COM", 180, "H: load: not valid BIN file"},
        {"H1:EMPTY.COM", 180, "binload: not valid BIN file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Log_Clear();
        EXPECT_EQ(special(0x28, c.name), c.status);
        EXPECT_NE(Log_Snapshot().find(c.log), std::string::npos) << Log_Snapshot();
    }
}

TEST_F(Hdev, FrameCheckKeepsHInTheDeviceTable)
{
    const char letters[] = {'P', 'C', 'E', 'S', 'K'};
    // The table at 0x031A has 11 entries of three bytes, a letter and the address of the handler
    // table.
    std::memset(MEMORY_space + 0x031A, 0, 33);
    HDEV_FrameCheck();
    EXPECT_EQ(MEMORY_space[0x0329], 0) << "not before the OS set its table up";
    for (int i = 0; i < 5; i++)
        MEMORY_space[0x031A + 3 * i] = static_cast<uint8_t>(letters[i]);
    // Takes the sixth entry, so H has to go into the next free one, at 0x031A + 6 * 3 = 0x032C.
    // Its address bytes 40 D1 point to the handler table at 0xD140.
    MEMORY_space[0x0329] = 'R';
    HDEV_FrameCheck();
    EXPECT_EQ(Bytes(MEMORY_space + 0x032C, MEMORY_space + 0x032F), (Bytes{'H', 0x40, 0xD1}));
    MEMORY_space[0x032C] = 0;
    HDEV_FrameCheck();
    EXPECT_EQ(MEMORY_space[0x032C], 'H') << "restored after a reset cleared it";
    // The handler table: routine addresses minus one, then the escapes.
    EXPECT_EQ(MEMORY_space[0xD140] | MEMORY_space[0xD141] << 8, 0xD14F);
    // The sixth address, for SPECIAL. Each routine is three bytes, an escape pair and an RTS, so
    // it starts at 0xD150 + 5 * 3 = 0xD15F and the table holds one less.
    EXPECT_EQ(MEMORY_space[0xD14A] | MEMORY_space[0xD14B] << 8, 0xD15E);
    EXPECT_EQ(Bytes(MEMORY_space + 0xD150, MEMORY_space + 0xD153), (Bytes{0xF2, 0xC0, 0x60}));
    EXPECT_EQ(MEMORY_attr[0xD140], MEMORY_ROM);

    HDEV_InstallTable(false);
    EXPECT_EQ(MEMORY_space[0x032C], 0) << "the entry goes with the table";
    EXPECT_EQ(ESC_Handler(HDEV_ESC_OPEN), nullptr);
    EXPECT_EQ(MEMORY_attr[0xD140], MEMORY_HARDWARE);
}

TEST_F(Hdev, ParsesItsOptions)
{
    std::vector<std::string> args = {"tandivo", "-H2", "/two", "-xl", "-Hpath", ">BIN", "-hdreadonly", "0",
                                     "-devbug", "-help", "disk.atr"};
    std::vector<char *> argv;
    // These pointers refer to the strings in args, so args must stay alive and unchanged while
    // argv is in use.
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // SetUp leaves this at 0, so without the change the "-hdreadonly 0" option could not be seen
    // to work.
    HDEV_readOnly = 1;
    int left = HDEV_ParseOptions(static_cast<int>(args.size()), argv.data());
    // Three options with a value and -devbug are consumed, seven of the eleven arguments. The rest
    // move up in order. -help logs its text but stays in the list.
    ASSERT_EQ(left, 4);
    EXPECT_STREQ(argv[1], "-xl");
    EXPECT_STREQ(argv[2], "-help");
    EXPECT_STREQ(argv[3], "disk.atr");
    EXPECT_STREQ(HDEV_pathHardDisk[1], "/two");
    EXPECT_STREQ(HDEV_pathHardDiskExe, ">BIN");
    EXPECT_EQ(HDEV_readOnly, 0);
    EXPECT_TRUE(HDEV_debug);
    EXPECT_NE(Log_Snapshot().find("\t-hdreadonly <on> Enable (1) or disable (0) read-only mode for H: device"),
              std::string::npos);
    HDEV_debug = false;
}

// ---- P: ------------------------------------------------------------------

std::string printedPath;
std::string printedText;
std::string printedCommand;
bool printCommandStarts;
// Stands in for the host's print command. The file is read during the call because it may be
// removed later, and the return value says whether the command started.
bool capturePrint(const char *command, const char *path)
{
    printedCommand = command;
    printedPath = path;
    printedText = text(ReadFile(path));
    return printCommandStarts;
}

TEST_F(Hdev, PrinterOutputIsHandedToThePrintCommand)
{
    // The built-in XL OS's P: handler table, patched.
    Morvante_machineType = MT_XLXE;
    MEMORY_space[0xC42E] = 'P';
    MEMORY_space[0xC42F] = 0x00;
    MEMORY_space[0xC430] = 0x30;
    const uint16_t routines[6] = {0x3100, 0x3110, 0x3120, 0x3130, 0x3140, 0x3150};
    for (int i = 0; i < 6; i++) {
        // As in the H: table, each entry is the routine's address minus one: 0x3100 is stored as
        // FF 30. The subtraction comes before the split into bytes so that the borrow reaches the
        // high byte.
        MEMORY_space[0x3000 + 2 * i] = static_cast<uint8_t>(routines[i] - 1);
        MEMORY_space[0x3001 + 2 * i] = static_cast<uint8_t>((routines[i] - 1) >> 8);
    }
    ASSERT_TRUE(Device_PatchOS());
    EXPECT_EQ(Bytes(MEMORY_space + 0x3130, MEMORY_space + 0x3133), (Bytes{0xF2, 0xB3, 0x60}));
    EXPECT_EQ(Bytes(MEMORY_space + 0x300C, MEMORY_space + 0x300E), (Bytes{0xD2, 0xB6}));
    EXPECT_EQ(ESC_Handler(0xB2), nullptr) << "GET is not patched";

    auto *oldHook = Host_RunPrintCommand;
    Host_RunPrintCommand = capturePrint;
    // The doubled percent sign leaves "lp %s" in the setting. The hook gets that text unexpanded,
    // with the path as a separate argument.
    std::snprintf(PDEV_printCommand, HDEV_PATH_MAX, "lp %%s");
    std::string keptPath;
    // The failed start comes first, so keptPath keeps its file name while printedPath moves on to
    // the file of the second pass. The INIT below must remove only the latter.
    for (bool starts : {false, true}) {
        SCOPED_TRACE(starts ? "command started" : "command failed");
        printCommandStarts = starts;
        ESC_Handler(0xB0)();
        ASSERT_EQ(CPU_regY, 1);
        for (uint8_t c : Bytes{'H', 'E', 'L', 'L', 'O', EOL}) {
            CPU_regA = c;
            ESC_Handler(0xB3)();
            ASSERT_EQ(CPU_regY, 1);
        }
        ESC_Handler(0xB1)();
        EXPECT_EQ(CPU_regY, 1);
        EXPECT_EQ(printedText, "HELLO\n");
        EXPECT_EQ(printedCommand, "lp %s");
        EXPECT_NE(printedPath.find("a8_print_tmp"), std::string::npos);
        EXPECT_TRUE(exists(printedPath)) << (starts ? "kept while the command may still read it"
                                                    : "kept when nothing printed it");
        if (!starts)
            keptPath = printedPath;
    }
    ESC_Handler(0xB6)();
    EXPECT_FALSE(exists(printedPath)) << "removed at the next INIT";
    EXPECT_TRUE(exists(keptPath)) << "unprinted output is the user's";
    std::remove(keptPath.c_str());
    CPU_regA = 'x';
    // The CLOSE in the loop ended the last print job, so this byte has no file to go to.
    ESC_Handler(0xB3)();
    EXPECT_EQ(CPU_regY, 144) << "no print file open";

    Morvante_pPatch = false;
    EXPECT_FALSE(Device_PatchOS());
    EXPECT_EQ(ESC_Handler(0xB0), nullptr);
    // The hook is a global pointer and would otherwise stay replaced for the tests that follow.
    Host_RunPrintCommand = oldHook;
}

// ---- whole machine -------------------------------------------------------

TEST(HdevMachine, ProgramWritesAFileThroughCio)
{
    std::string dir = TempDir();
    // H1: gets its own subfolder, which keeps the program file out of the emulated disk.
    std::string folder = dir + "/h1";
    mkdir(folder.c_str(), 0755);
    Bytes code(asm_hdev_write, asm_hdev_write + asm_hdev_write_size);
    // The second segment stores 0x2000 in the run address at 0x02E0, so the program starts once it
    // is loaded.
    Bytes xex = executable({{0x2000, code}, {0x02E0, {0x00, 0x20}}});
    std::string program = WriteFile(dir, "write.xex", xex);
    std::string out, err;
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-run", program, "-H1", folder, "-hdreadonly", "0",
                                        "--frames", "200", "--dump", "0600", "0603"},
                                       &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("01 01 01 5a"), std::string::npos) << out;
    // The EOL is still 0x9B on the host because H1: writes in binary mode.
    EXPECT_EQ(text(ReadFile(folder + "/test.txt")), "WRITTEN THROUGH CIO\x9B") << out << err;
}

} // namespace
