/*
 * Serves the Atari's H: device from host folders and collects P: output in a temporary file that
 * is handed to the host for printing. Escapes planted at handler entry points call the HDEV_ and
 * PDEV_ functions, which take their arguments from the CPU registers and the zero-page IOCB and
 * answer through setStatus. A name passes through atariName, combine, hostPath and confined before
 * a host file is touched. Open channels, current folders, the print job and a LOAD in progress
 * share the one static `s`. HDEV_Initialise must fill the search path before LOAD can use it, and
 * HDEV_InstallTable must run before HDEV_FrameCheck can enter 'H' in HATABS.
 */
#include "devices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atari.h"
#include "binload.h"
#include "cpu.h"
#include "esc.h"
#include "host.h"
#include "log.h"
#include "memory.h"
#include "osvars.h"

// Index n - 1 holds the host folder of Hn:. A path that does not start with '/' is taken below
// Morvante_programDir, so "." means that directory itself; H0: has no entry here and uses it too.
char HDEV_pathHardDisk[4][HDEV_PATH_MAX] = {".", ".", ".", "."};
// Folders that LOAD searches, separated by ';'. HDEV_Initialise parses the string, so a change
// takes effect only when that runs again.
char HDEV_pathHardDiskExe[HDEV_PATH_MAX] = "H1:>DOS;>DOS";
// Nonzero refuses opens for writing, PUT, RENAME, DELETE, LOCK, UNLOCK, MKDIR and DELDIR. Listings
// still work, as they are written to a temporary file.
int HDEV_readOnly = 1;
bool HDEV_debug;
char PDEV_printCommand[HDEV_PATH_MAX] = "lp %s";

namespace {

using namespace osvars;

constexpr int IOCB_COUNT = 8;
constexpr int HATABS_SIZE = 11;
// Stays in INITAD's high byte unless a segment writes an init address.
constexpr uint8_t NO_INIT_MARK = 0xD7;
constexpr uint8_t ATARI_EOL = 0x9B;

constexpr int ROOTS = 5;
constexpr int DEVICES = 10;          // H0:-H4: binary, H5:-H9: text
constexpr int SEARCH_PATH_MAX = 20;
constexpr int NAME_MAX_BYTES = 256;  // bytes read from Atari memory for a name
constexpr int LISTING_MAX_SECTORS = 999;

// The OS's initial device table: five entries of letter and handler table.
constexpr uint16_t DEVTAB_800 = 0xF0E3;
constexpr uint16_t DEVTAB_XL = 0xC42E;

// OPEN, CLOSE, GET, PUT, STATUS, SPECIAL: routine addresses minus one.
constexpr void (*H_ENTRIES[6])() = {HDEV_Open, HDEV_Close, HDEV_Get, HDEV_Put, HDEV_Status, HDEV_Special};

// The P: vectors patched, by handler table word: OPEN, CLOSE, PUT, STATUS.
struct PVector {
    // Index of a two-byte vector in the handler table: word 3 lies at table + 6.
    int word;
    uint8_t code;
    void (*handler)();
};
// Words 2 and 5, GET and SPECIAL, are not listed and keep the OS's own routines.
constexpr PVector P_VECTORS[] = {
    {0, 0xB0, PDEV_Open},
    {1, 0xB1, PDEV_Close},
    {3, 0xB3, PDEV_Put},
    {4, 0xB4, PDEV_Status},
};

// One folder of the LOAD search path. The path is kept unresolved, as it is combined with the
// device's current folder at each LOAD.
struct SearchEntry {
    int device;   // -1: the requested device
    std::string path;
};

struct HdevLocals {
    // Indexed by root, so a binary device and its text twin (H1: and H6:) share one current
    // folder. An empty list is the root itself.
    std::vector<std::string> cwd[ROOTS];     // host names below the root
    // One stream per IOCB, null while the channel is closed; text and writable mean something only
    // while it is open.
    FILE *file[IOCB_COUNT] = {};
    bool text[IOCB_COUNT] = {};
    bool writable[IOCB_COUNT] = {};
    std::vector<SearchEntry> searchPath;
    // Only a hint: a reset may rebuild HATABS, so HDEV_FrameCheck looks for the letter in the slot
    // before relying on it.
    int hatabsEntry = -1;                    // remembered HATABS slot of 'H'
    bool tableInstalled = false;
    // LOAD in progress (the file itself is BINLOAD_file).
    bool loadRun = false, loadInit = false, loadFirst = false;
    // P: output.
    FILE *printFile = nullptr;
    // Names the file behind printFile and is emptied together with it. From then on the path
    // belongs to printHandedOver, or to the user if nothing printed it.
    std::string printPath;
    // Handed to the print command, which reads it on its own: removed at the next OPEN or INIT.
    std::string printHandedOver;
};
HdevLocals s;

void debug(const char *name)
{
    if (HDEV_debug)
        Log_Print("%s", name);
}

// The answer of a handler goes to the OS in Y, with N set for statuses of 0x80 and up so that the
// caller can branch on errors with BMI. Z is cleared whatever the status, and the other flags keep
// their values.
void setStatus(uint8_t status)
{
    CPU_regY = status;
    CPU_regP = static_cast<uint8_t>((CPU_regP & ~(CPU_N_FLAG | CPU_Z_FLAG)) | (status & 0x80 ? CPU_N_FLAG : 0));
}

// The OS passes the channel times 16 in X: 0x30 gives channel 3. The mask keeps the result inside
// the per-channel arrays for any X.
int iocbIndex() { return (CPU_regX >> 4) & (IOCB_COUNT - 1); }
uint16_t iocbAddress() { return static_cast<uint16_t>(IOCB + iocbIndex() * IOCB_SIZE); }
// Low byte first, as the 6502 stores addresses. Despite the name it also reads HATABS entries,
// handler tables and RUNAD.
uint16_t zpWord(uint16_t address)
{
    return static_cast<uint16_t>(MEMORY_space[address] | (MEMORY_space[address + 1] << 8));
}

// May be called on a closed channel, which OPEN and HDEV_Initialise rely on. Closing a listing
// also discards its temporary file.
void closeIocb(int i)
{
    if (s.file[i])
        std::fclose(s.file[i]);
    s.file[i] = nullptr;
    s.text[i] = s.writable[i] = false;
}

// ---- names ---------------------------------------------------------------

bool nameChar(uint8_t c)
{
    // Anything outside this set ends a name: "H1:MY FILE" gives "my", cut at the blank.
    return (c < 128 && std::isalnum(c)) || c == '*' || c == '.' || c == ':' || c == '>' || c == '?' || c == '_';
}
bool separator(char c) { return c == '>' || c == ':'; }
bool wildcard(const std::string &name) { return name.find_first_of("*?") != std::string::npos; }
// True for an empty string as well, so renaming to nothing is refused along with "." and "..".
bool onlyDots(const std::string &part) { return part.find_first_not_of('.') == std::string::npos; }

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The name at ICBAL: after the first ':', name characters lowercased. `end`
// receives the offset of the first byte after the name.
std::string atariName(int *end = nullptr)
{
    // The device number in front of the colon is not read here; device() takes it from ICDNOZ.
    // Without a colon before the end of the string the name comes out empty.
    uint16_t address = zpWord(ICBALZ);
    uint8_t bytes[NAME_MAX_BYTES];
    // The cast wraps the address, so a name near 0xFFFF continues at 0 instead of reading past the
    // 64K array.
    for (int i = 0; i < NAME_MAX_BYTES; i++)
        bytes[i] = MEMORY_space[static_cast<uint16_t>(address + i)];
    int i = 0;
    while (i < NAME_MAX_BYTES && bytes[i] != ':' && bytes[i] != 0 && bytes[i] != ATARI_EOL)
        i++;
    std::string name;
    if (i < NAME_MAX_BYTES && bytes[i] == ':')
        for (i++; i < NAME_MAX_BYTES && nameChar(bytes[i]); i++)
            name += static_cast<char>(std::tolower(bytes[i]));
    // Passing `end` also changes the result: the second name is appended after a '\n'. That
    // character cannot occur in a name, so xioFileOp can split there without ambiguity.
    // "D:OLD,NEW" gives "old\nnew", the comma being skipped.
    if (end) {
        *end = i;
        // RENAME's second name: other characters are skipped up to it.
        std::string second;
        while (i < NAME_MAX_BYTES && !nameChar(bytes[i]) && bytes[i] != 0 && bytes[i] < 129)
            i++;
        for (; i < NAME_MAX_BYTES && nameChar(bytes[i]); i++)
            second += static_cast<char>(std::tolower(bytes[i]));
        name += '\n' + second;
    }
    return name;
}

// Combines an Atari path with a directory below the root. A single leading
// separator starts at the root; each further separator of a run steps up one
// directory, never above the root. Parts made only of dots are refused.
bool combine(const std::vector<std::string> &from, const std::string &name, std::vector<std::string> &out)
{
    // Starting from the current folder makes a name relative unless it opens with a single
    // separator. The result is only valid when true is returned; on refusal it may hold half a
    // path.
    out = from;
    std::size_t i = 0;
    bool atStart = true;
    while (i < name.size()) {
        if (separator(name[i])) {
            std::size_t run = 0;
            while (i < name.size() && separator(name[i])) {
                run++;
                i++;
            }
            // With {a, b} as the current folder, ">x" gives {x}, ">>x" gives {a, x} and "c>>d"
            // gives {a, b, d}, since the second separator drops the "c" just added.
            if (atStart && run == 1) {
                out.clear();
            } else {
                for (std::size_t k = 1; k < run && !out.empty(); k++)
                    out.pop_back();
            }
        } else {
            std::size_t j = i;
            while (j < name.size() && !separator(name[j]))
                j++;
            std::string part = name.substr(i, j - i);
            // Host names "." and ".." would let a name climb by the file system's rules; refusing
            // them leaves runs of separators as the one way up, and that stops at the root.
            if (onlyDots(part))
                return false;
            out.push_back(part);
            i = j;
        }
        atStart = false;
    }
    return true;
}

std::string rootPath(int root)
{
    const char *path = root == 0 ? "." : HDEV_pathHardDisk[root - 1];
    if (path[0] == '/')
        return path;
    return std::string(Morvante_programDir) + "/" + path;
}

// A host folder's entries, sorted, without "." and "..".
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    // readdir promises no order. Sorting makes listings repeatable and fixes which file a
    // wild-card OPEN takes first.
    std::sort(names.begin(), names.end());
    return names;
}

// Atari names are lowercased while host folders know letter case: a part
// that is not there as typed takes an entry that differs only in case.
std::string hostPart(const std::string &dir, const std::string &part)
{
    // lstat sees a symbolic link itself, so even a link whose target is gone counts as present.
    // Wild cards are passed through, as they name no single entry.
    struct stat st;
    if (lstat((dir + "/" + part).c_str(), &st) == 0 || wildcard(part))
        return part;
    for (const std::string &e : entries(dir))
        if (strcasecmp(e.c_str(), part.c_str()) == 0)
            return e;
    // Nothing fits: the name stays as typed, so a new file gets a lowercase host name.
    return part;
}

// Root plus the parts, each resolved; `resolved` receives the host names.
std::string hostPath(int root, const std::vector<std::string> &parts, std::vector<std::string> *resolved = nullptr)
{
    // Each part is looked up in the folder built so far, so the order matters: "dos>games" first
    // finds "DOS" in the root, then searches for "games" inside that host folder.
    std::string path = rootPath(root);
    if (resolved)
        resolved->clear();
    for (const std::string &p : parts) {
        std::string host = hostPart(path, p);
        path += "/" + host;
        if (resolved)
            resolved->push_back(host);
    }
    return path;
}

// A path stays inside its root even through symbolic links: the path (or,
// for a file still to be made, its folder) must resolve below the root.
bool confined(int root, const std::string &path)
{
    char rootReal[PATH_MAX], real[PATH_MAX];
    if (!realpath(rootPath(root).c_str(), rootReal))
        return false;
    struct stat st;
    std::string probe = path;
    // lstat and not stat, so that a dangling link is probed itself: realpath then fails and the
    // path is refused. With stat it would pass for a new file, and opening it for writing could
    // create the link's target outside the root.
    if (lstat(path.c_str(), &st) != 0) {
        std::size_t slash = path.rfind('/');
        probe = slash == std::string::npos ? "." : path.substr(0, slash);
    }
    if (!realpath(probe.c_str(), real))
        return false;
    std::size_t n = std::strlen(rootReal);
    // Every absolute path lies below "/", and the comparison further down would refuse "/x"
    // because the byte after the one-character prefix is not a slash.
    if (std::strcmp(rootReal, "/") == 0)
        return true;
    // The prefix must end at a path boundary: with root /a/b, /a/b/c passes but /a/bc does not,
    // since real[n] is 'c' there.
    return std::strncmp(real, rootReal, n) == 0 && (real[n] == 0 || real[n] == '/');
}

// '?' matches one character, '*' runs up to the character that follows it,
// "*.*" matches everything.
bool matches(const std::string &pattern, const std::string &text)
{
    // Taken literally "*.*" would demand a dot and miss names without one.
    if (pattern == "*.*")
        return true;
    std::size_t p = 0, t = 0;
    while (t < text.size()) {
        if (p >= pattern.size())
            return false;
        if (pattern[p] == '?') {
            p++;
            t++;
        } else if (pattern[p] == '*') {
            // There is no backtracking: '*' stops at the first occurrence of the next character.
            // "*AB" therefore does not match "AAB", as the star stops at once and B then meets the
            // second A. A final '*' has 0 as its next character and runs to the end.
            char next = p + 1 < pattern.size() ? pattern[p + 1] : 0;
            while (t < text.size() && text[t] != next)
                t++;
            p++;
        } else if (pattern[p] == text[t]) {
            p++;
            t++;
        } else {
            return false;
        }
    }
    return p == pattern.size() || (p + 1 == pattern.size() && (pattern[p] == '*' || pattern[p] == '?'));
}

// Device number checked and split into root and text mode.
bool device(int &root, bool &text)
{
    // H7: gives root 7 % 5 = 2 in text mode, the same folder as H2:. On a bad number the error
    // status is already set when false is returned, so callers simply return.
    int number = MEMORY_space[ICDNOZ];
    if (number >= DEVICES) {
        Log_Print("Attempt to access H%d: device", number);
        setStatus(HDEV_BAD_DEVICE);
        return false;
    }
    root = number % ROOTS;
    text = number >= ROOTS;
    return true;
}

// The host folder and last part of a name, for listings and wild-card work.
struct Target {
    int root = 0;
    // Empty when the folder is the root; the last entry heads a long listing.
    std::vector<std::string> dirParts;   // resolved host names
    std::string dir;
    // Empty when the name leads to the root itself, which matching() reads as "*.*".
    std::string leaf;                    // lowercased Atari name part
};

bool target(int root, const std::string &name, Target &t)
{
    std::vector<std::string> parts;
    if (!combine(s.cwd[root], name, parts))
        return false;
    t.root = root;
    // The last part is split off unresolved because it may be a pattern; only the folders before
    // it are looked up on the host and checked by confined.
    if (!parts.empty()) {
        t.leaf = parts.back();
        parts.pop_back();
    }
    t.dir = hostPath(root, parts, &t.dirParts);
    return confined(root, t.dir);
}

// Entries of the target's folder matching its last part, upper case on both sides.
std::vector<std::string> matching(const Target &t)
{
    std::vector<std::string> found;
    std::string pattern = upper(t.leaf.empty() ? "*.*" : t.leaf);
    // Host files starting with a dot stay hidden. Each entry is confined on its own, since a link
    // inside the folder may lead out of the root.
    for (const std::string &e : entries(t.dir))
        if (e[0] != '.' && matches(pattern, upper(e)) && confined(t.root, t.dir + "/" + e))
            found.push_back(e);
    return found;
}

// ---- directory listing ---------------------------------------------------

uint8_t openListing(int iocb, const Target &t, bool longForm)
{
    // entries() returns an empty list both for an empty folder and for one that cannot be read;
    // this probe tells them apart, so only the second is an error.
    DIR *d = opendir(t.dir.c_str());
    if (!d)
        return HDEV_NOT_OPEN;
    closedir(d);
    // The listing is written out in full at OPEN and then read through the normal GET path. A
    // tmpfile is deleted by the C library when the channel closes it.
    FILE *f = std::tmpfile();
    if (!f)
        return HDEV_NOT_OPEN;
    if (longForm) {
        std::fprintf(f, "\nVolume:    HDISK%d\nDirectory: ", t.root);
        if (t.dirParts.empty())
            std::fprintf(f, "MAIN\n\n");
        else
            std::fprintf(f, "%s\n\n", upper(t.dirParts.back()).c_str());
    }
    for (const std::string &e : matching(t)) {
        struct stat st;
        if (stat((t.dir + "/" + e).c_str(), &st) != 0)
            continue;
        bool folder = S_ISDIR(st.st_mode);
        // The split is at the first dot: "game.tar.gz" becomes base "game" and extension "tar.gz".
        // The widths in the formats are minimums, so long names are not cut but push the columns
        // to the right.
        std::size_t dot = e.find('.');
        std::string base = e.substr(0, dot);
        std::string ext = dot == std::string::npos ? "   " : e.substr(dot + 1);
        if (longForm) {
            if (folder)
                std::fprintf(f, "%-8s     <DIR>  ", base.c_str());
            else
                std::fprintf(f, "%-8s %-3s %6lld ", base.c_str(), ext.c_str(), static_cast<long long>(st.st_size));
            std::tm tm{};
            localtime_r(&st.st_mtime, &tm);
            std::fprintf(f, "%02d-%02d-%02d %02d:%02d\n", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, tm.tm_hour,
                         tm.tm_min);
        } else {
            // A folder's size is the host file system's business: it counts as empty.
            long long bytes = folder ? 0 : static_cast<long long>(st.st_size);
            // Rounds up to 256-byte sectors: 600 bytes give 855 / 256 = 3. The clamp shows an
            // empty file as 1 and keeps the number within three digits.
            long long sectors = (bytes + 255) / 256;
            sectors = std::clamp<long long>(sectors, 1, LISTING_MAX_SECTORS);
            // Directories carry "DIR" in inverse video as their extension.
            std::fprintf(f, "%s %-8s%-3s %03lld\n", (st.st_mode & S_IWUSR) ? " " : "*", base.c_str(),
                         folder ? "\xC4\xC9\xD2" : ext.c_str(), sectors);
        }
    }
    std::fputs(longForm ? "   999 FREE SECTORS\n" : "999 FREE SECTORS\n", f);
    std::rewind(f);
    s.file[iocb] = f;
    // Text mode makes GET turn each '\n' into the Atari's end of line, whichever H: number was
    // opened.
    s.text[iocb] = true;
    s.writable[iocb] = false;
    return HDEV_OK;
}

// ---- executables ---------------------------------------------------------


void continueLoad(bool inHandler);
void loadContinueEscape() { continueLoad(false); }

// Loads segments until one asks for its init routine or the file ends. Away
// from the handler (back from an init routine) the finished load returns to
// the handler's caller itself.
void continueLoad(bool inHandler)
{
    // Resumable: BINLOAD_file and the load flags in `s` carry the state across an init routine,
    // which runs on the emulated CPU between two calls of this function.
    if (!BINLOAD_file)
        return;
    if (!inHandler)
        BINLOAD_CheckInitReturn();
    for (;;) {
        uint16_t start, end;
        if (!BINLOAD_ReadSegmentHeader(start, end))
            goto endOfFile;
        // The first segment's start is the default run address. It is stored before the data is
        // read, so a segment that loads into RUNAD overrides it.
        if (s.loadFirst && s.loadRun) {
            MEMORY_space[RUNAD] = static_cast<uint8_t>(start);
            MEMORY_space[RUNAD + 1] = static_cast<uint8_t>(start >> 8);
        }
        s.loadFirst = false;
        if (HDEV_debug)
            Log_Print("H: Load:From = %x, To = %x", start, end);
        // Set again for each segment, otherwise an init address from an earlier segment would be
        // called once more after this one.
        MEMORY_space[INITAD + 1] = NO_INIT_MARK;
        // The end test comes after the store and has no upper bound in the loop head: the end
        // address is inclusive, and with end 0xFFFF an `address <= end` test would never turn
        // false.
        for (uint16_t address = start;; address++) {
            int byte = std::fgetc(BINLOAD_file);
            if (byte == EOF)
                goto endOfFile;
            MEMORY_PutByte(address, static_cast<uint8_t>(byte));
            if (address == end)
                break;
        }
        // The address counts as set as soon as its high byte has changed. The function then
        // returns without a status; loading goes on at the next segment header when the escape
        // calls back.
        if (s.loadInit && MEMORY_space[INITAD + 1] != NO_INIT_MARK) {
            BINLOAD_CallInit(loadContinueEscape);
            return;
        }
    }

endOfFile:
    BINLOAD_CloseFile();
    // Still true only if not a single segment header could be read after the FF FF signature.
    if (s.loadFirst) {
        Log_Print("binload: not valid BIN file");
        setStatus(HDEV_NOT_EXECUTABLE);
    } else {
        setStatus(HDEV_OK);
    }
    // A program to be run gets control at RUNAD in place of a return to the caller, whether or not
    // init routines ran in between.
    if (!s.loadFirst && s.loadRun) {
        CPU_regPC = zpWord(RUNAD);
    } else if (!inHandler) {
        // The RTS the handler would have made.
        uint8_t lo = MEMORY_space[0x0100 + static_cast<uint8_t>(CPU_regS + 1)];
        // The casts keep the stack index within page 1. With S = 0xFB the bytes come from 0x01FC
        // and 0x01FD and S ends as 0xFD; RTS adds one to the pulled word, so 0x1233 continues at
        // 0x1234.
        uint8_t hi = MEMORY_space[0x0100 + static_cast<uint8_t>(CPU_regS + 2)];
        CPU_regS = static_cast<uint8_t>(CPU_regS + 2);
        CPU_regPC = static_cast<uint16_t>(((hi << 8) | lo) + 1);
    }
}

// Null covers every refusal, so load can simply try the next folder. The regular-file test keeps a
// folder or pipe of that name from being opened.
FILE *openExecutable(int root, const std::vector<std::string> &dir, const std::string &name)
{
    std::vector<std::string> parts;
    if (!combine(dir, name, parts))
        return nullptr;
    std::string path = hostPath(root, parts);
    struct stat st;
    if (!confined(root, path) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    return std::fopen(path.c_str(), "rb");
}

// Tries the search path in order, then the current folder of the requested device, and takes the
// first file that opens. If that one is no binary file, the search does not go on.
void load(int root, const std::string &name, bool run, bool init)
{
    BINLOAD_CloseFile();
    FILE *f = nullptr;
    for (const SearchEntry &e : s.searchPath) {
        int r = e.device < 0 ? root : e.device;
        std::vector<std::string> dir;
        // The entry is relative to that device's current folder unless it starts with a separator,
        // as ">dos" does.
        if (!combine(s.cwd[r], e.path, dir))
            continue;
        if ((f = openExecutable(r, dir, name)))
            break;
    }
    if (!f)
        f = openExecutable(root, s.cwd[root], name);
    if (!f) {
        Log_Print("H: load: can't open %s", name.c_str());
        setStatus(HDEV_NOT_FOUND);
        return;
    }
    // Both signature bytes are consumed here, so continueLoad starts reading at the first segment
    // header.
    if (std::fgetc(f) != 0xFF || std::fgetc(f) != 0xFF) {
        std::fclose(f);
        Log_Print("H: load: not valid BIN file");
        setStatus(HDEV_NOT_EXECUTABLE);
        return;
    }
    BINLOAD_file = f;
    BINLOAD_pending = false;
    s.loadRun = run;
    s.loadInit = init;
    // Must be set before continueLoad, which uses it to recognise the first segment and a file
    // without any.
    s.loadFirst = true;
    continueLoad(true);
}

// ---- special commands ----------------------------------------------------

// RENAME's new name: the old name with the second name laid over it. '?'
// keeps the old character, '*' the old ones up to the character after it;
// the result ends with the second name.
std::string renamed(const std::string &old, const std::string &pattern)
{
    // Old "game.bas" with "*.bak": the star copies "game" up to the dot, the dot and "bak" are
    // taken from the pattern, each stepping over one old character, giving "game.bak". A '?'
    // beyond the end of the old name adds nothing.
    std::string out;
    std::size_t o = 0;
    for (std::size_t p = 0; p < pattern.size(); p++) {
        char c = pattern[p];
        if (c == '?') {
            if (o < old.size())
                out += old[o++];
        } else if (c == '*') {
            char next = p + 1 < pattern.size() ? pattern[p + 1] : 0;
            while (o < old.size() && old[o] != next)
                out += old[o++];
        } else {
            out += c;
            o++;
        }
    }
    return out;
}

enum class FileOp { Rename, Delete, Lock, Unlock };

// Applies one operation to every regular file that matches. The list is complete before the first
// change, so a file just renamed is not met a second time under its new name.
uint8_t eachMatch(FileOp op, int root, const std::string &name, const std::string &second)
{
    if (HDEV_readOnly)
        return HDEV_READ_ONLY;
    Target t;
    // An empty last part would act as "*.*" in matching(), so a DELETE of the bare root would hit
    // all its files.
    if (!target(root, name, t) || t.leaf.empty())
        return HDEV_NOT_FOUND;
    std::string newPattern = second;
    // Only the last part of the new name counts: "dos>new.txt" becomes "new.txt", so RENAME cannot
    // move a file to another folder.
    std::size_t cut = newPattern.find_last_of(">:");
    if (cut != std::string::npos)
        newPattern = newPattern.substr(cut + 1);
    if (op == FileOp::Rename && newPattern.empty())
        return HDEV_NOT_FOUND;
    bool locked = false, failed = false;
    int done = 0;
    for (const std::string &e : matching(t)) {
        std::string path = t.dir + "/" + e;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        bool readOnlyFile = !(st.st_mode & S_IWUSR);
        bool ok = true;
        switch (op) {
        case FileOp::Rename: {
            if (readOnlyFile) {
                locked = true;
                // Goes on with the next file, not just out of the switch: a locked file is
                // skipped, the others are still processed, and HDEV_LOCKED is reported at the end.
                continue;
            }
            std::string to = renamed(e, newPattern);
            struct stat existing;
            // A file of the new name is not overwritten.
            ok = !to.empty() && !onlyDots(to) && lstat((t.dir + "/" + to).c_str(), &existing) != 0 &&
                 std::rename(path.c_str(), (t.dir + "/" + to).c_str()) == 0;
            break;
        }
        case FileOp::Delete:
            if (readOnlyFile) {
                locked = true;
                continue;
            }
            ok = unlink(path.c_str()) == 0;
            break;
        case FileOp::Lock:
            // LOCK clears all three write bits but UNLOCK restores only the owner's: 0664 becomes
            // 0444 and then 0644. The owner's bit alone decides what counts as locked.
            ok = chmod(path.c_str(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0;
            break;
        case FileOp::Unlock:
            ok = chmod(path.c_str(), (st.st_mode | S_IWUSR) & 07777) == 0;
            break;
        }
        if (ok)
            done++;
        else
            failed = true;
    }
    if (locked)
        return HDEV_LOCKED;
    // No match at all gives HDEV_NOT_FOUND, as does a single failure among several successes;
    // files already changed stay changed.
    return done > 0 && !failed ? HDEV_OK : HDEV_NOT_FOUND;
}

// A name's host path below its root, or empty when it is refused.
std::string namedPath(int root, const std::string &name, std::vector<std::string> *resolved = nullptr)
{
    std::vector<std::string> parts;
    if (!combine(s.cwd[root], name, parts))
        return {};
    std::string path = hostPath(root, parts, resolved);
    return confined(root, path) ? path : std::string();
}

void putBytes(uint16_t address, const std::vector<uint8_t> &bytes)
{
    for (uint8_t b : bytes)
        MEMORY_PutByte(address++, b);
}

// Spreads the low 24 bits over three IOCB bytes, whose order differs between commands, hence the
// offsets. 0x012345 puts 0x45 at lowOffset, 0x23 at midOffset and 0x01 at highOffset.
void putIocbBytes(uint32_t value, int lowOffset, int midOffset, int highOffset)
{
    uint16_t iocb = iocbAddress();
    MEMORY_space[iocb + lowOffset] = static_cast<uint8_t>(value);
    MEMORY_space[iocb + midOffset] = static_cast<uint8_t>(value >> 8);
    MEMORY_space[iocb + highOffset] = static_cast<uint8_t>(value >> 16);
}

// ---- P: ------------------------------------------------------------------

void removeHandedOver()
{
    if (!s.printHandedOver.empty())
        std::remove(s.printHandedOver.c_str());
    s.printHandedOver.clear();
}

// Does nothing without an open job, so CLOSE may come twice or without an OPEN.
void closeAndPrint()
{
    if (!s.printFile)
        return;
    // Must come before printing: fclose writes out what is still buffered, and the print command
    // reads the file by its path.
    std::fclose(s.printFile);
    s.printFile = nullptr;
    std::string path = s.printPath;
    s.printPath.clear();
    // The command is tried only when Host_PrintFile declines. On success the file has to outlive
    // this call, so it is only remembered for later removal.
    if (Host_PrintFile(path.c_str()) || Host_RunPrintCommand(PDEV_printCommand, path.c_str())) {
        removeHandedOver();
        s.printHandedOver = path;
        return;
    }
    // Nothing took the output: it stays where the user can find it.
    Log_Print("Printer output kept in %s", path.c_str());
}

constexpr const char *HELP[] = {
    "\t-H1 <path>       Set path for H1: device",
    "\t-H2 <path>       Set path for H2: device",
    "\t-H3 <path>       Set path for H3: device",
    "\t-H4 <path>       Set path for H4: device",
    "\t-Hpath <path>    Set path for Atari executables on the H: device",
    "\t-hdreadonly <on> Enable (1) or disable (0) read-only mode for H: device",
    "\t-devbug          Debugging messages for H: and P: devices",
};

// The target must hold HDEV_PATH_MAX bytes; longer text is cut and still ends in a zero.
void copyText(char *target, const char *text)
{
    std::snprintf(target, HDEV_PATH_MAX, "%s", text);
}

} // namespace

const std::span<const char *const> HDEV_usage(HELP);

// ---- set-up --------------------------------------------------------------

int HDEV_ParseOptions(int argc, char **argv)
{
    // Options handled here are removed by sliding the others down. kept starts at 1 to preserve
    // the program name and cannot overtake i, so no argument is overwritten before it is read. An
    // option lacking its value is dropped without a message.
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        bool hasValue = i + 1 < argc;
        if (std::strlen(a) == 3 && a[0] == '-' && a[1] == 'H' && a[2] >= '1' && a[2] <= '4') {
            if (hasValue)
                copyText(HDEV_pathHardDisk[a[2] - '1'], argv[++i]);
        } else if (std::strcmp(a, "-Hpath") == 0) {
            if (hasValue)
                copyText(HDEV_pathHardDiskExe, argv[++i]);
        } else if (std::strcmp(a, "-hdreadonly") == 0) {
            if (hasValue)
                HDEV_readOnly = argv[++i][0] != '0';
        } else if (std::strcmp(a, "-devbug") == 0) {
            HDEV_debug = true;
        } else {
            // "-help" stays in argv, so later parsers can print their part too.
            if (std::strcmp(a, "-help") == 0)
                for (const char *line : HELP)
                    Log_Print("%s", line);
            argv[kept++] = argv[i];
        }
    }
    // Keeps the list null-terminated after it has shrunk, as argv normally is.
    if (kept < argc)
        argv[kept] = nullptr;
    HDEV_Initialise();
    return kept;
}

// Rebuilds the search path, returns all devices to their roots and closes every channel. The
// default "H1:>DOS;>DOS" yields device 1 with ">dos" and device -1, the one requested, with
// ">dos".
void HDEV_Initialise()
{
    s.searchPath.clear();
    std::string path = HDEV_pathHardDiskExe;
    std::size_t from = 0;
    // After the last entry `from` is size + 1, which ends the loop; empty entries from doubled or
    // trailing semicolons are skipped.
    while (from <= path.size() && static_cast<int>(s.searchPath.size()) < SEARCH_PATH_MAX) {
        std::size_t to = path.find(';', from);
        if (to == std::string::npos)
            to = path.size();
        std::string entry = path.substr(from, to - from);
        from = to + 1;
        if (entry.empty())
            continue;
        SearchEntry e{-1, {}};
        if (entry.size() >= 3 && (entry[0] == 'H' || entry[0] == 'h') && entry[1] >= '0' && entry[1] <= '4' &&
            entry[2] == ':') {
            e.device = entry[1] - '0';
            entry = entry.substr(3);
        }
        // Lowercased like the names from atariName; hostPart finds the real spelling later.
        for (char &c : entry)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        e.path = entry;
        s.searchPath.push_back(e);
    }
    for (auto &dir : s.cwd)
        dir.clear();
    for (int i = 0; i < IOCB_COUNT; i++)
        closeIocb(i);
}

void HDEV_InstallTable(bool enabled)
{
    if (Morvante_machineType == MT_5200)
        return;
    if (enabled) {
        // The table is made ROM so that programs cannot overwrite it. The stores below go straight
        // to MEMORY_space, past that protection.
        MEMORY_SetAttr(HDEV_TABLE, HDEV_TABLE_END, MEMORY_ROM);
        for (uint16_t a = HDEV_TABLE; a <= HDEV_TABLE_END; a++)
            MEMORY_space[a] = 0;
        for (int i = 0; i < 6; i++) {
            // The layout is twelve bytes of vectors, the init entry at offset 12, then a
            // three-byte routine per function from offset 0x10. GET (i = 2) sits at HDEV_TABLE +
            // 0x16 and its vector holds HDEV_TABLE + 0x15, because the OS enters it by pushing the
            // vector and executing RTS.
            uint16_t routine = static_cast<uint16_t>(HDEV_TABLE + 0x10 + 3 * i);
            MEMORY_space[HDEV_TABLE + 2 * i] = static_cast<uint8_t>(routine - 1);
            MEMORY_space[HDEV_TABLE + 2 * i + 1] = static_cast<uint8_t>((routine - 1) >> 8);
            ESC_InstallWithRts(routine, static_cast<uint8_t>(HDEV_ESC_OPEN + i), H_ENTRIES[i]);
        }
        MEMORY_space[HDEV_TABLE + 12] = 0x60;   // the init entry returns at once
        s.tableInstalled = true;
        return;
    }
    for (int i = 0; i < 6; i++)
        ESC_Remove(static_cast<uint8_t>(HDEV_ESC_OPEN + i));
    for (int e = 0; e < HATABS_SIZE; e++) {
        uint16_t a = static_cast<uint16_t>(HATABS + 3 * e);
        // The address is compared as well, so an H: handler that a program installed itself keeps
        // its entry.
        if (MEMORY_space[a] == 'H' && zpWord(a + 1) == HDEV_TABLE)
            MEMORY_space[a] = MEMORY_space[a + 1] = MEMORY_space[a + 2] = 0;
    }
    // Only an area claimed earlier is given back; without this test, switching off something never
    // installed would change the attributes of that memory.
    if (s.tableInstalled)
        MEMORY_SetAttr(HDEV_TABLE, HDEV_TABLE_END, MEMORY_HARDWARE);
    s.tableInstalled = false;
    s.hatabsEntry = -1;
}

void HDEV_InstallEscapes() { HDEV_InstallTable(Morvante_hPatch); }

void HDEV_FrameCheck()
{
    if (!Morvante_hPatch || !s.tableInstalled)
        return;
    static constexpr char OS_DEVICES[] = {'P', 'C', 'E', 'S', 'K'};
    // Nothing is added until the OS has its five devices in place, as its start-up builds this
    // table and would wipe an earlier entry.
    for (int e = 0; e < 5; e++)
        if (MEMORY_space[HATABS + 3 * e] != OS_DEVICES[e])
            return;
    if (s.hatabsEntry >= 5 && MEMORY_space[HATABS + 3 * s.hatabsEntry] == 'H')
        return;
    int empty = -1;
    for (int e = 5; e < HATABS_SIZE; e++) {
        uint8_t letter = MEMORY_space[HATABS + 3 * e];
        // Any 'H' found is accepted, also one that a program entered with its own handler, so no
        // second one is added.
        if (letter == 'H') {
            s.hatabsEntry = e;
            return;
        }
        if (letter == 0 && empty < 0)
            empty = e;
    }
    // The table is full; a slot freed later is picked up by a later call.
    if (empty < 0)
        return;
    uint16_t a = static_cast<uint16_t>(HATABS + 3 * empty);
    MEMORY_space[a] = 'H';
    MEMORY_space[a + 1] = static_cast<uint8_t>(HDEV_TABLE);
    MEMORY_space[a + 2] = static_cast<uint8_t>(HDEV_TABLE >> 8);
    s.hatabsEntry = empty;
}

// True only when the P: handler was found and patched; with the patch switched off the escapes are
// removed and the result is false.
bool Device_PatchOS()
{
    uint16_t devtab;
    switch (Morvante_machineType) {
    case MT_OSA:
    case MT_OSB: devtab = DEVTAB_800; break;
    case MT_XLXE: devtab = DEVTAB_XL; break;
    default:
        Log_Print("Fatal Error in Device_PatchOS(): Unknown machine");
        return false;
    }
    if (!Morvante_pPatch) {
        for (const PVector &v : P_VECTORS)
            ESC_Remove(v.code);
        ESC_Remove(PDEV_ESC_INIT);
        return false;
    }
    for (int e = 0; e < 5; e++) {
        uint16_t entry = static_cast<uint16_t>(devtab + 3 * e);
        if (MEMORY_space[entry] != 'P')
            continue;
        uint16_t table = zpWord(entry + 1);
        for (const PVector &v : P_VECTORS) {
            // Vectors hold the address minus one, so one is added to reach the routine's first
            // byte.
            uint16_t routine = static_cast<uint16_t>(zpWord(static_cast<uint16_t>(table + 2 * v.word)) + 1);
            ESC_InstallWithRts(routine, v.code, v.handler);
        }
        // The init entry follows the six vectors at offset 12 and is itself code, not an address,
        // so it is patched in place.
        ESC_InstallReturning(static_cast<uint16_t>(table + 12), PDEV_ESC_INIT, PDEV_Init);
        return true;
    }
    return false;
}

// ---- H: entry points -----------------------------------------------------

void HDEV_Open()
{
    debug("HHOPEN");
    int iocb = iocbIndex();
    // Comes before any check, so a failed OPEN leaves the channel closed and not attached to its
    // previous file.
    closeIocb(iocb);
    int root;
    bool text;
    if (!device(root, text))
        return;
    std::string name = atariName();
    uint8_t mode = MEMORY_space[ICAX1Z];
    if (mode == 6 || mode == 7) {
        Target t;
        if (!target(root, name, t)) {
            setStatus(HDEV_NOT_FOUND);
            return;
        }
        // ICAX2 with its top bit set asks for the long form with date and time.
        setStatus(openListing(iocb, t, MEMORY_space[ICAX2Z] >= 128));
        return;
    }
    const char *fmode = mode == 4 ? "rb" : mode == 8 ? "wb" : mode == 9 ? "ab" : mode == 12 ? "r+b" : nullptr;
    if (!fmode) {
        setStatus(HDEV_NOT_OPEN);
        return;
    }
    bool writing = mode != 4;
    if (writing && HDEV_readOnly) {
        setStatus(HDEV_READ_ONLY);
        return;
    }
    std::vector<std::string> parts;
    // Empty parts mean the name leads to the root folder, which cannot be opened as a file.
    if (!combine(s.cwd[root], name, parts) || parts.empty()) {
        setStatus(HDEV_NOT_FOUND);
        return;
    }
    // A wild card reads the first match; no file is made with one in its name.
    if (wildcard(parts.back())) {
        Target t;
        std::vector<std::string> found;
        if (mode != 4 || !target(root, name, t) || (found = matching(t)).empty()) {
            setStatus(HDEV_NOT_FOUND);
            return;
        }
        // The match is already a host name in its true spelling, so hostPath finds it as it
        // stands.
        parts.back() = found.front();
    }
    std::string path = hostPath(root, parts);
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    // Folders, pipes and devices are no files: a pipe would block the machine.
    if (!confined(root, path) || (exists && !S_ISREG(st.st_mode)) || (!exists && (mode == 4 || mode == 12))) {
        setStatus(HDEV_NOT_FOUND);
        return;
    }
    FILE *f = std::fopen(path.c_str(), fmode);
    if (!f) {
        setStatus(HDEV_NOT_FOUND);
        return;
    }
    s.file[iocb] = f;
    s.text[iocb] = text;
    s.writable[iocb] = writing;
    setStatus(HDEV_OK);
}

void HDEV_Close()
{
    debug("HHCLOS");
    closeIocb(iocbIndex());
    setStatus(HDEV_OK);
}

void HDEV_Get()
{
    debug("HHREAD");
    int iocb = iocbIndex();
    if (!s.file[iocb]) {
        setStatus(HDEV_NOT_OPEN);
        return;
    }
    int c = std::fgetc(s.file[iocb]);
    // A keeps its old value at the end of the file; only the status tells the caller.
    if (c == EOF) {
        setStatus(HDEV_END_OF_FILE);
        return;
    }
    if (s.text[iocb] && c == '\n')
        c = ATARI_EOL;
    CPU_regA = static_cast<uint8_t>(c);
    setStatus(HDEV_OK);
}

void HDEV_Put()
{
    debug("HHWRIT");
    int iocb = iocbIndex();
    if (!s.file[iocb] || !s.writable[iocb]) {
        setStatus(HDEV_NOT_OPEN);
        return;
    }
    // The switch holds for files opened before it was set, too.
    if (HDEV_readOnly) {
        setStatus(HDEV_READ_ONLY);
        return;
    }
    uint8_t c = CPU_regA;
    if (s.text[iocb] && c == ATARI_EOL)
        c = '\n';
    // A read after a write needs a positioning call in between.
    std::fseek(s.file[iocb], 0, SEEK_CUR);
    setStatus(std::fputc(c, s.file[iocb]) == EOF ? HDEV_NOT_FOUND : HDEV_OK);
}

void HDEV_Status()
{
    debug("HHSTAT");
    setStatus(HDEV_NOT_IMPLEMENTED);
}

namespace {

// One XIO call as its handler sees it.
struct XioCall {
    uint8_t command;
    int iocb;          // the channel
    uint16_t iocbAt;   // its IOCB
    // A command that answers with data writes it here, with no check of how much room the caller
    // gave.
    uint16_t buffer;   // ICBLLZ: where answers go
    int root = 0;      // the H: device's folder, once checked
    bool text = false;
    // Fills root and text, or sets the error status and returns false. Commands on an open channel
    // do without it, as they need only the stream.
    bool needDevice() { return device(root, text); }
};

void xioFileOp(XioCall &call)
{
    if (!call.needDevice())
        return;
    int end;
    std::string names = atariName(&end);
    std::size_t nl = names.find('\n');
    std::string first = names.substr(0, nl), second = names.substr(nl + 1);
    FileOp op = call.command == 0x20   ? FileOp::Rename
                : call.command == 0x21 ? FileOp::Delete
                : call.command == 0x23 ? FileOp::Lock
                                       : FileOp::Unlock;
    setStatus(eachMatch(op, call.root, first, second));
}

void xioPoint(XioCall &call)
{
    FILE *f = s.file[call.iocb];
    const uint8_t *iocb = MEMORY_space + call.iocbAt;
    // A file is addressed as 256-byte units, counted in ICAX3 and ICAX4 low byte first, plus an
    // offset in ICAX5. Values 2, 0 and 10 give 2 * 256 + 10 = 522.
    long position = (static_cast<long>(iocb[ICAX4]) * 256 + iocb[ICAX3]) * 256 + iocb[ICAX5];
    setStatus(f && std::fseek(f, position, SEEK_SET) == 0 ? HDEV_OK : HDEV_NOT_OPEN);
}

void xioNote(XioCall &call)
{
    FILE *f = s.file[call.iocb];
    long position = f ? std::ftell(f) : -1;
    if (position < 0) {
        setStatus(HDEV_NOT_OPEN);
        return;
    }
    // The same byte order as xioPoint, so a noted position can be handed back unchanged.
    putIocbBytes(static_cast<uint32_t>(position), ICAX5, ICAX3, ICAX4);
    setStatus(HDEV_OK);
}

// The length of the open file; on a closed channel the command loads the named file.
void xioLength(XioCall &call)
{
    if (FILE *f = s.file[call.iocb]) {
        struct stat st;
        if (fstat(fileno(f), &st) != 0) {
            setStatus(HDEV_NOT_OPEN);
            return;
        }
        // Unlike NOTE, the length runs low to high through ICAX3, ICAX4 and ICAX5.
        putIocbBytes(static_cast<uint32_t>(st.st_size), ICAX3, ICAX4, ICAX5);
        setStatus(HDEV_OK);
        return;
    }
    if (!call.needDevice())
        return;
    uint8_t how = MEMORY_space[ICAX1Z];
    // 4 runs both the init routines and the program, 5 only the program, 6 only the init routines;
    // other values just load the data.
    load(call.root, atariName(), how == 4 || how == 5, how == 4 || how == 6);
}

void xioLoad(XioCall &call)
{
    if (!call.needDevice())
        return;
    // ICAX2 of 128 and up loads without starting the program, but init routines still run.
    load(call.root, atariName(), MEMORY_space[ICAX2Z] < 128, true);
}

void xioFolder(XioCall &call)
{
    const bool make = call.command == 0x2A;
    if (!call.needDevice())
        return;
    // Making and removing folders writes to the host too.
    if (HDEV_readOnly) {
        setStatus(HDEV_READ_ONLY);
        return;
    }
    std::string name = atariName();
    std::string path = namedPath(call.root, name);
    // hostPath returns rootPath unchanged for an empty list of parts, so comparing the strings is
    // enough to recognise the root, which must not be made or removed.
    if (wildcard(name) || path.empty() || path == rootPath(call.root)) {
        setStatus(make ? HDEV_NOT_FOUND : HDEV_NO_DIRECTORY);
        return;
    }
    if (make) {
        setStatus(mkdir(path.c_str(), 0777) == 0 ? HDEV_OK : HDEV_NOT_FOUND);
        return;
    }
    struct stat st;
    // lstat refuses a symbolic link to a folder: it is not a directory itself.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setStatus(HDEV_NO_DIRECTORY);
        return;
    }
    if (rmdir(path.c_str()) == 0)
        setStatus(HDEV_OK);
    else
        setStatus(errno == ENOTEMPTY || errno == EEXIST ? HDEV_LOCKED : HDEV_NO_DIRECTORY);
}

void xioChangeFolder(XioCall &call)
{
    if (!call.needDevice())
        return;
    std::vector<std::string> parts, resolved;
    struct stat st;
    if (!combine(s.cwd[call.root], atariName(), parts)) {
        setStatus(HDEV_NO_DIRECTORY);
        return;
    }
    std::string path = hostPath(call.root, parts, &resolved);
    if (!confined(call.root, path) || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setStatus(HDEV_NO_DIRECTORY);
        return;
    }
    // Stored only after all checks, so a failed CD keeps the old folder. The host spelling is
    // kept, which lets later lookups succeed directly.
    s.cwd[call.root] = resolved;
    setStatus(HDEV_OK);
}

void xioDiskInfo(XioCall &call)
{
    if (!call.needDevice())
        return;
    uint8_t n = static_cast<uint8_t>(call.root);
    // The volume name is built from the root, so H1: and H6: both answer HDISK1, the name a long
    // listing shows.
    putBytes(call.buffer, {0x03, 0x00, 0xE7, 0x03, 0xE7, 0x03, 'H', 'D', 'I', 'S', 'K', static_cast<uint8_t>('0' + n),
                           ' ', ' ', n, n, 0x00});
    setStatus(HDEV_OK);
}

void xioCurrentFolder(XioCall &call)
{
    if (!call.needDevice())
        return;
    // With {dos, games} the answer is ">DOS>GAMES" and an end of line; at the root it is just ">"
    // and the end of line.
    std::vector<uint8_t> bytes = {'>'};
    for (std::size_t i = 0; i < s.cwd[call.root].size(); i++) {
        if (i)
            bytes.push_back('>');
        for (char c : upper(s.cwd[call.root][i]))
            bytes.push_back(static_cast<uint8_t>(c));
    }
    bytes.push_back(ATARI_EOL);
    putBytes(call.buffer, bytes);
    setStatus(HDEV_OK);
}

struct XioCommand {
    uint8_t code;
    const char *name;   // for the debug log
    void (*run)(XioCall &call);
};

// HDEV_Special takes the first entry with the command's code. Functions shared by several codes
// look at call.command again to tell them apart.
constexpr XioCommand XIO_COMMANDS[] = {
    {0x20, "RENAME Command", xioFileOp},
    {0x21, "DELETE Command", xioFileOp},
    {0x23, "LOCK Command", xioFileOp},
    {0x24, "UNLOCK Command", xioFileOp},
    {0x25, "POINT Command", xioPoint},
    {0x26, "NOTE Command", xioNote},
    {0x27, "Get File Length Command", xioLength},
    {0x28, "LOAD Command", xioLoad},
    {0x2A, "MKDIR Command", xioFolder},
    {0x2B, "DELDIR Command", xioFolder},
    {0x2C, "CD Command", xioChangeFolder},
    {0x2F, "Get Disk Information Command", xioDiskInfo},
    {0x30, "Get Current Directory Command", xioCurrentFolder},
    {0xFE, "FORMAT Command", [](XioCall &) { setStatus(HDEV_NOT_IMPLEMENTED); }},
};

} // namespace

void HDEV_Special()
{
    debug("HHSPEC");
    // root and text keep their defaults until a command calls needDevice.
    XioCall call{MEMORY_space[ICCOMZ], iocbIndex(), iocbAddress(), zpWord(ICBLLZ)};
    for (const XioCommand &x : XIO_COMMANDS)
        if (x.code == call.command) {
            debug(x.name);
            x.run(call);
            return;
        }
    if (HDEV_debug)
        Log_Print("UNKNOWN Command %02x", call.command);
    setStatus(HDEV_NOT_IMPLEMENTED);
}

// ---- P: entry points -----------------------------------------------------

void PDEV_Open()
{
    debug("PHOPEN");
    closeAndPrint();
    removeHandedOver();
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/a8_print_tmpXXXXXX.txt";
    // mkstemps writes the chosen name into its argument, so it needs a writable, zero-terminated
    // copy; the 4 is the length of ".txt", which follows the X's.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    int fd = mkstemps(buffer.data(), 4);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        // mkstemps worked but fdopen did not: the descriptor has no stream to close it and the
        // empty file would stay behind.
        if (fd >= 0) {
            close(fd);
            std::remove(buffer.data());
        }
        setStatus(PDEV_CANNOT_CREATE);
        return;
    }
    s.printFile = f;
    s.printPath = buffer.data();
    setStatus(HDEV_OK);
}

void PDEV_Close()
{
    debug("PHCLOS");
    closeAndPrint();
    setStatus(HDEV_OK);
}

void PDEV_Put()
{
    debug("PHWRIT");
    // The end of line is converted for all printer output, as P: has no binary mode.
    uint8_t c = CPU_regA == ATARI_EOL ? '\n' : CPU_regA;
    setStatus(s.printFile && std::fputc(c, s.printFile) != EOF ? HDEV_OK : PDEV_WRITE_FAILED);
}

void PDEV_Status() { debug("PHSTAT"); }

void PDEV_Init()
{
    debug("PHINIT");
    // Output never closed is not printed; its file goes with it.
    if (s.printFile) {
        std::fclose(s.printFile);
        std::remove(s.printPath.c_str());
    }
    // With the stream gone, a PUT before the next OPEN answers PDEV_WRITE_FAILED.
    s.printFile = nullptr;
    s.printPath.clear();
    removeHandedOver();
    setStatus(HDEV_OK);
}
