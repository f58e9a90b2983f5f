/*
 * Turns a file path into an attached medium: the first bytes and the name decide the kind, and
 * AutobootImage hands the file to that kind's attach step. Each step gets two forms of the path,
 * the resolved one to open and the portable one for the settings file. The steps work on the
 * emulator's global state and restart the machine through AUTOBOOT_hooks, which a front end can
 * replace. Disks, cartridges and tapes are attached before the cold start that boots them, while
 * for executables and states any restart comes before the load. GetAttachedImage reads the same
 * globals back.
 */
#include "autoboot.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "binload.h"
#include "cartridge.h"
#include "cassette.h"
#include "host.h"
#include "hostutil.h"
#include "log.h"
#include "settings.h"
#include "sio.h"
#include "state.h"

namespace {

// A CAS image opens with a whole "FUJI" chunk header: type, length, auxiliary.
constexpr std::size_t CAS_CHUNK_HEADER = 8;
// The tape test needs the longest look, a whole chunk header; a new test on later bytes needs a
// larger probe.
constexpr std::size_t PROBE_BYTES = CAS_CHUNK_HEADER;

// What recognition looks at: the file's first bytes and its own name.
struct Probe {
    uint8_t head[PROBE_BYTES] = {};
    std::size_t length = 0;   // bytes of `head` the file really has
    std::string name;         // upper case, without the folders
};

// The length is checked first, so a file of 3 bytes cannot match a 4-byte signature through the
// zeros that fill the rest of the head.
bool startsWith(const Probe &p, const char *text, std::size_t n)
{
    return p.length >= n && std::memcmp(p.head, text, n) == 0;
}

// The text may stand anywhere in the name, so GAME.ATR.BAK still counts as a disk. The texts must
// be upper case, as the probed name is.
bool nameHasAny(const Probe &p, std::initializer_list<const char *> texts)
{
    return std::any_of(texts.begin(), texts.end(), [&](const char *t) { return p.name.find(t) != std::string::npos; });
}

bool isTape(const Probe &p) { return startsWith(p, "FUJI", 4) && p.length >= CAS_CHUNK_HEADER; }
bool isDisk(const Probe &p) { return nameHasAny(p, {".GZ", ".ATZ", ".XFZ", ".DCM", ".ATR", ".XFD"}); }
bool isCart(const Probe &p) { return startsWith(p, "CART", 4); }
bool isRom(const Probe &p) { return nameHasAny(p, {".ROM", ".BIN"}); }
bool isState(const Probe &p) { return nameHasAny(p, {".A8S"}); }
bool isExecutable(const Probe &p) { return startsWith(p, "\xFF\xFF", 2); }

struct KindRule {
    int kind;
    bool (*matches)(const Probe &);
};

// The order decides between kinds that both match: a CAS named .ATR is a
// tape, a .BIN with a CART header a CART file, a .ROM beginning $FF $FF a ROM.
constexpr KindRule RECOGNITION_ORDER[] = {
    {IMAGE_TAPE, isTape},
    {IMAGE_DISK, isDisk},
    {IMAGE_CART, isCart},
    {IMAGE_ROM, isRom},
    {IMAGE_STATE, isState},
    {IMAGE_EXECUTABLE, isExecutable},
};

// Fails only when the file cannot be opened. An empty file gives a length of 0, which rules out
// the signature tests but not the name tests.
bool readProbe(const std::string &path, Probe &p)
{
    FILE *f = OpenRegularFile(path.c_str());
    if (!f)
        return false;
    p.length = std::fread(p.head, 1, sizeof p.head, f);
    std::fclose(f);
    std::size_t slash = path.rfind('/');
    p.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char &c : p.name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

bool isNone(const char *path) { return !path || !*path || strcasecmp(path, "None") == 0; }

// Cuts the text to fit and always ends it with a zero; a null buffer or a size of 0 is left alone,
// which lets GetAttachedImage be called without a buffer.
void copyText(char *buffer, std::size_t size, const std::string &text)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text.c_str());
}

// The folder a file lies in, as the settings remember it.
std::string folderOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // The root keeps its slash: /a.xex gives / and not an empty text, while ./games/a.xex gives
    // ./games.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool halted() { return (g_emuState & (EMU_INIT | EMU_ROMERROR | EMU_STOPPED)) != 0; }

// The keys an attach changes go to the settings file unless the front end
// keeps the file untouched (the headless runner without a settings file).
void rememberText(SettingId key, const char *value)
{
    if (AUTOBOOT_hooks.writeSettings)
        WriteSettingString(key, value);
}

void rememberInt(SettingId key, int value)
{
    if (AUTOBOOT_hooks.writeSettings)
        WriteSettingInt(key, value);
}

void rememberDrives()
{
    if (AUTOBOOT_hooks.writeSettings)
        WritePathSettings();
}

void defaultColdStart()
{
    // A reset brings a crashed core back to life.
    g_emuState &= ~EMU_STOPPED;
    ANTIC_wsync_halt = false;
    Morvante_ColdStart();
}

void defaultWarning(int message, const char *path, int detail)
{
    Log_Print("Autoboot of '%s' failed (message %d, %d)", path ? path : "", message, detail);
}

void removeCartridge()
{
    CART_Remove();
    copyText(CART_fileRomCurrent, sizeof CART_fileRomCurrent, "None");
    rememberText(SettingId::fileRomCurrent, CART_fileRomCurrent);
    rememberInt(SettingId::sysCartType, CART_type);
}

// Takes no mayBoot flag, because the program is loaded into the machine as it stands; only a
// halted one is restarted, and that has to happen before the load.
void attachExecutable(const std::string &file, const std::string &portable, const char *path, bool restartStopped)
{
    if (halted() && restartStopped)
        AUTOBOOT_hooks.coldStart();
    std::snprintf(g_pathExe, sizeof g_pathExe, "%s", folderOf(portable).c_str());
    rememberText(SettingId::pathExe, g_pathExe);
    if (!BINLOAD_Load(file.c_str())) {
        // Forgetting the last executable keeps GetAttachedImage from reporting one after a failed
        // load.
        copyText(Morvante_lastExecutable, sizeof Morvante_lastExecutable, "None");
        AUTOBOOT_hooks.warning(MSG_AUTOBOOT_EXECUTABLE, path, 0);
    }
}

void attachDisk(const std::string &file, const std::string &portable, bool mayBoot)
{
    SIO_DetachImage(1);
    bool ok = SIO_AttachImage(1, file.c_str(), (g_miscState & MISC_DISKS_READ_ONLY) != 0);
    if (!ok)
        Log_Print("Disk File %s not found", file.c_str());
    // Written after a failed attach too, since the detach above has already changed the drive. The
    // portable path has to follow this call, or the path the drive opened would be the one left in
    // the settings.
    rememberDrives();
    // The drive keeps the path it opened; the file remembers it portably.
    if (ok)
        rememberText(SettingId::pathDiskDrive1, portable.c_str());
    if (mayBoot)
        AUTOBOOT_hooks.coldStart();
}

// The restart comes before the load, as a cold start afterwards would throw away the state just
// restored. The path is remembered even if loading fails, but Morvante_lastState changes only on
// success.
void attachState(const std::string &file, const std::string &portable, const char *path, bool restartStopped)
{
    if (halted() && restartStopped)
        AUTOBOOT_hooks.coldStart();
    std::snprintf(g_fileState, sizeof g_fileState, "%s", portable.c_str());
    rememberText(SettingId::fileState, g_fileState);
    if (STATE_Load(file.c_str()))
        copyText(Morvante_lastState, sizeof Morvante_lastState, file);
    else
        AUTOBOOT_hooks.warning(MSG_AUTOBOOT_STATE, path, 0);
}

void attachCartridge(const std::string &file, const std::string &portable, const char *path, bool mayBoot)
{
    // Zero means inserted, a positive result is the size of an image whose type is still to be
    // chosen, and a negative one is an error.
    int result = CART_Insert(file.c_str());
    bool cancelled = false;
    if (result > 0) {
        // One type of that size for this machine needs no question.
        std::vector<int> types = CART_TypesForSize(result, Morvante_machineType == MT_5200);
        int type = types.size() == 1 ? types[0] : Host_AskCartType(result);
        // Any answer outside the known types counts as a refusal: the untyped image is taken out
        // again and no warning follows.
        if (type > CART_NONE && type <= CART_LAST_TYPE) {
            CART_type = type;
            CART_Start();
            // With its type settled the cartridge counts as inserted, so the paths below are
            // remembered as for a result of 0.
            result = 0;
        } else {
            CART_Remove();
            cancelled = true;
        }
    }
    // A bad checksum still leaves the cartridge attached and remembered.
    if (result == 0 || result == CART_BAD_CHECKSUM) {
        copyText(CART_fileRomCurrent, sizeof CART_fileRomCurrent, file);
        copyText(CART_fileRomCartridge, sizeof CART_fileRomCartridge, file);
        rememberText(SettingId::fileRomCartridge, portable.c_str());
        rememberText(SettingId::fileRomCurrent, portable.c_str());
    } else {
        rememberText(SettingId::fileRomCurrent, CART_fileRomCurrent);
    }
    // Comes after the insert, start or removal, so that the type written is the one finally in
    // force.
    rememberInt(SettingId::sysCartType, CART_type);
    if (result < 0 && !cancelled)
        AUTOBOOT_hooks.warning(MSG_AUTOBOOT_CARTRIDGE, path, result);
    if ((g_miscState & MISC_REBOOT_CARTRIDGE) && mayBoot)
        AUTOBOOT_hooks.coldStart();
}

void attachTape(const std::string &file, const std::string &portable, const char *path, bool mayBoot)
{
    // Both forms are compared, so a tape already remembered as ./a.cas is not rewritten when the
    // same file arrives with its full path.
    if (file != CASSETTE_fileTape && portable != CASSETTE_fileTape) {
        copyText(CASSETTE_fileTape, sizeof CASSETTE_fileTape, file);
        rememberText(SettingId::fileTape, portable.c_str());
    }
    CASSETTE_Detach();
    if (!CASSETTE_Attach(file.c_str())) {
        AUTOBOOT_hooks.warning(MSG_AUTOBOOT_TAPE, path, 0);
        return;
    }
    if (!mayBoot)
        return;
    // A disk in drive 1 would boot after the tape and take over.
    SIO_SwitchOff(1);
    rememberDrives();
    // Has to be set before the cold start, which is when the tape is booted.
    Morvante_bootTape = true;
    AUTOBOOT_hooks.coldStart();
}

} // namespace

AutobootHooks AUTOBOOT_hooks = {defaultColdStart, defaultWarning, true};

// Relative paths are taken from the program directory, not the current one: with /opt/emu both
// a.atr and ./a.atr become /opt/emu/a.atr. Absolute and empty paths come back unchanged, and null
// gives an empty text.
std::string AUTOBOOT_ResolvePath(const char *path)
{
    if (!path)
        return {};
    const std::string &dir = Settings_ProgramDir();
    if (!*path || path[0] == '/' || dir.empty())
        return path;
    std::string rest = std::strncmp(path, "./", 2) == 0 ? path + 2 : path;
    return (dir.back() == '/' ? dir : dir + "/") + rest;
}

std::string AUTOBOOT_PortablePath(const char *path)
{
    if (!path)
        return {};
    // Three bytes more than the path leave room for a leading ./ and the closing zero.
    std::vector<char> out(std::strlen(path) + 3);
    if (!MakePortablePath(out.data(), path, Settings_ProgramDir().c_str(), out.size()))
        return path;
    return out.data();
}

bool RecogniseImage(const char *path, int &mask)
{
    const int allowed = mask;
    // Cleared before the file is read, so that every failure leaves 0. Only allowed kinds are
    // tried: a .BIN beginning $FF $FF is a ROM under IMAGE_ANY but an executable when only that
    // bit is set.
    mask = 0;
    Probe probe;
    if (!path || !readProbe(AUTOBOOT_ResolvePath(path), probe))
        return false;
    for (const KindRule &rule : RECOGNITION_ORDER) {
        if ((allowed & rule.kind) && rule.matches(probe)) {
            mask = rule.kind;
            return true;
        }
    }
    return false;
}

bool AutobootImage(const char *path, bool restartStopped, bool boot)
{
    int kind = IMAGE_ANY;
    if (!RecogniseImage(path, kind))
        return false;
    const std::string file = AUTOBOOT_ResolvePath(path);
    const std::string portable = AUTOBOOT_PortablePath(file.c_str());
    // Done before the new medium is attached, so an old cartridge cannot start in its place. A
    // plain attach, with both flags false, leaves the cartridge in.
    if (boot || restartStopped)
        removeCartridge();
    // A halted machine is cold-started for the medium only if restartStopped allows it; otherwise
    // the medium is attached and the machine stays halted.
    const bool mayBoot = boot && (!halted() || restartStopped);
    switch (kind) {
    case IMAGE_EXECUTABLE: attachExecutable(file, portable, path, restartStopped); break;
    case IMAGE_DISK: attachDisk(file, portable, mayBoot); break;
    case IMAGE_STATE: attachState(file, portable, path, restartStopped); break;
    case IMAGE_ROM:
    case IMAGE_CART: attachCartridge(file, portable, path, mayBoot); break;
    case IMAGE_TAPE: attachTape(file, portable, path, mayBoot); break;
    default: break;
    }
    return true;
}

bool GetAttachedImage(int &mask, char *buffer, std::size_t size)
{
    const int asked = mask;
    const bool computer = Morvante_machineType != MT_5200;
    mask = 0;
    std::string first;
    auto found = [&](int kind, const std::string &path) {
        if (!(asked & kind))
            return;
        // The mask is still 0 at the first find, so only that path is kept. With a cartridge and a
        // disk attached, asking for both gives 2 | 8 = 10 and the cartridge's path; asking for
        // disks alone gives the disk's.
        if (!mask)
            first = path;
        mask |= kind;
    };
    if (!isNone(Morvante_lastState))
        found(IMAGE_STATE, Morvante_lastState);
    if (CART_type != CART_NONE)
        found(IMAGE_ROM, CART_path.empty() ? CART_fileRomCurrent : CART_path);
    int kind = IMAGE_EXECUTABLE;
    // The file is probed again, so one since deleted or replaced by another kind is not reported.
    // The call overwrites kind, which is why it is set anew for the tape.
    if (computer && !isNone(Morvante_lastExecutable) && RecogniseImage(Morvante_lastExecutable, kind))
        found(IMAGE_EXECUTABLE, Morvante_lastExecutable);
    // Index 0 is drive 1, which the attach calls number from 1.
    if (computer && (SIO_status[0] == SIO_READ_ONLY || SIO_status[0] == SIO_READ_WRITE))
        found(IMAGE_DISK, SIO_filename[0]);
    // The tape in the recorder now, not the one remembered for the next start.
    kind = IMAGE_TAPE;
    const char *tape = CASSETTE_Name();
    if (computer && !isNone(tape) && CASSETTE_IsCas() && RecogniseImage(tape, kind))
        found(IMAGE_TAPE, tape);
    // When nothing is found the buffer keeps its old contents, so callers must look at the result
    // first.
    if (mask)
        copyText(buffer, size, first);
    return mask != 0;
}
