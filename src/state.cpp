#include "state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

#include "antic.h"
#include "atomicfile.h"
#include "atari.h"
#include "blsynth.h"
#include "cartridge.h"
#include "cassette.h"
#include "controller.h"
#include "cpu.h"
#include "gtia.h"
#include "log.h"
#include "memory.h"
#include "pia.h"
#include "pokey.h"
#include "rewind.h"
#include "rtime.h"
#include "sio.h"
#include "stdsynth.h"

bool STATE_verbose;

const StateModule STATE_modules[] = {
    // tag   reset               slot  fixed layout                            extension                   sound
    {"MACH", nullptr,              1, Morvante_SaveState, Morvante_LoadState, Morvante_StateExtension,    false},
    {"PIA_", PIA_ColdReset,        5, PIA_SaveState,      PIA_LoadState,      PIA_StateExtension,         false},
    {"ANTC", ANTIC_ColdReset,      2, ANTIC_SaveState,    ANTIC_LoadState,    ANTIC_StateExtension,       false},
    {"GTIA", GTIA_ColdReset,       4, GTIA_SaveState,     GTIA_LoadState,     GTIA_StateExtension,        false},
    {"POKY", POKEY_ColdReset,      6, POKEY_SaveState,    POKEY_LoadState,    POKEY_StateExtension,       false},
    // After the PIA: the CPU fetches its reset vector from the OS put back.
    {"CPU_", CPU_ColdReset,            3, CPU_SaveState,      CPU_LoadState,      nullptr,                    false},
    // Memory's fixed part is inside the CPU's section.
    {"MEM_", nullptr,              0, nullptr,            nullptr,            MEMORY_StateExtension,      false},
    {"CART", CART_Start,           0, nullptr,            nullptr,            CART_StateExtension,        false},
    {"CTRL", CONTROLLER_ColdReset, 0, nullptr,            nullptr,            CONTROLLER_StateExtension,  false},
    {"SIO_", SIO_ColdReset,        0, nullptr,            nullptr,            SIO_StateExtension,         false},
    {"CASS", CASSETTE_ColdReset,   0, nullptr,            nullptr,            CASSETTE_StateExtension,    false},
    {"RTM8", RTIME_Reset,          0, nullptr,            nullptr,            RTIME_StateExtension,       false},
    {"STDS", STDSYNTH_ColdReset,   0, nullptr,            nullptr,            STDSYNTH_StateExtension,    true},
    {"BLSY", BLSYNTH_ColdReset,    0, nullptr,            nullptr,            BLSYNTH_StateExtension,     true},
};
const std::size_t STATE_moduleCount = sizeof STATE_modules / sizeof STATE_modules[0];

void STATE_ResetModules()
{
    for (const StateModule &m : STATE_modules)
        if (m.reset)
            m.reset();
}

namespace {

constexpr char MAGIC[8] = {'M', 'O', 'R', 'V', 'A', 'N', 'T', 'E'};
// Far above the largest state (a verbose 1088 KB machine is about 1.2 MB):
// a file inflating beyond it is not read further.
constexpr std::size_t MAX_STATE_BYTES = 8u << 20;
constexpr std::size_t CHUNK = 1u << 16;
constexpr std::size_t BASIC_SIZE = 8192;
constexpr std::size_t XL_OS_SIZE = 16384;

// The error report: the error code it returns stays set for the rest of the
// operation, so every later transfer is skipped.
int reportError(int zlibError, int sysErrno, const char *message)
{
    if (zlibError == Z_ERRNO) {
        Log_Print("The following general file I/O error occured: %s", std::strerror(sysErrno));
        return sysErrno ? sysErrno : -1;
    }
    Log_Print("ZLIB returned the following error: %s", message && *message ? message : "unexpected end of file");
    Log_Print("State-save failed.");
    return zlibError ? zlibError : -1;
}

int reportGzError(gzFile gz)
{
    int sysErrno = errno;
    int zlibError = Z_OK;
    const char *message = gzerror(gz, &zlibError);
    return reportError(zlibError, sysErrno, message);
}

// gzopen gives no stream to ask: errno tells a file-system failure apart.
int reportOpenError(int sysErrno)
{
    return sysErrno ? reportError(Z_ERRNO, sysErrno, nullptr) : reportError(Z_MEM_ERROR, 0, zError(Z_MEM_ERROR));
}

bool readRom(const char *path, uint8_t *buffer, std::size_t size, const char *shortMessage)
{
    FILE *f = std::fopen(Morvante_RomPath(path).c_str(), "rb");
    if (!f) {
        Log_Print("Could not open %s for reading.", path);
        return false;
    }
    std::size_t got = std::fread(buffer, 1, size, f);
    std::fclose(f);
    if (got != size) {
        Log_Print(shortMessage, path);
        return false;
    }
    return true;
}

// ANTIC's view of $4000-$7FFF points into the extended RAM, which the load
// may have reallocated; PORTB decides it again.
void rebuildXeWindow()
{
    ANTIC_xe_window = nullptr;
    if (Morvante_machineType == MT_XLXE && MEMORY_AnticHasOwnView() && MEMORY_extRam) {
        uint8_t portb = PIA_portb | PIA_portbInputMask;
        MEMORY_HandlePortB(portb, portb);
    }
}

// Everything a load may change, to put back when it fails. Kept between
// loads, so that its buffer is allocated once.
struct MachineSnapshot {
    std::vector<uint8_t> state;
    MachineType machineType;
    int ramSize;
    int tvSystem;
    bool verbose;
    uint8_t osImage[sizeof Morvante_osImage];
    uint8_t basicImage[sizeof Morvante_basicImage];
};

MachineSnapshot rollback;

void takeSnapshot(MachineSnapshot &snap)
{
    snap.machineType = Morvante_machineType;
    snap.ramSize = Morvante_ramSize;
    snap.tvSystem = Morvante_tvSystem;
    snap.verbose = STATE_verbose;
    std::memcpy(snap.osImage, Morvante_osImage, sizeof snap.osImage);
    std::memcpy(snap.basicImage, Morvante_basicImage, sizeof snap.basicImage);
    StateIo io(snap.state);
    STATE_SaveTo(io, true);
}

void restoreSnapshot(const MachineSnapshot &snap)
{
    StateIo io(snap.state.data(), snap.state.size());
    STATE_LoadFrom(io);
    // The file cannot tell 52 KB from 48 KB; the snapshot's own record can.
    Morvante_machineType = snap.machineType;
    Morvante_ramSize = snap.ramSize;
    Morvante_tvSystem = snap.tvSystem;
    STATE_verbose = snap.verbose;
    std::memcpy(Morvante_osImage, snap.osImage, sizeof snap.osImage);
    std::memcpy(Morvante_basicImage, snap.basicImage, sizeof snap.basicImage);
}

// Rows with a section of the fixed layout, in the file's order.
const StateModule *layoutRow(int slot)
{
    for (std::size_t i = 0; i < STATE_moduleCount; i++)
        if (STATE_modules[i].layoutSlot == slot)
            return &STATE_modules[i];
    return nullptr;
}

constexpr int LAYOUT_SLOTS = 6;

// Set while STATE_Hash takes its copy of the machine.
bool leaveOutSound = false;

void saveExtension(StateIo &io)
{
    char marker[sizeof STATE_EXTENSION_MARKER];
    std::memcpy(marker, STATE_EXTENSION_MARKER, sizeof marker);
    uint8_t version = STATE_EXTENSION_VERSION;
    io.bytes(marker, sizeof marker);
    io.byte(version);
    std::size_t blockLength = io.reserveInteger();
    std::size_t blockStart = io.position();
    for (std::size_t i = 0; i < STATE_moduleCount; i++) {
        const StateModule &m = STATE_modules[i];
        if (!m.extension || (leaveOutSound && m.soundOutput))
            continue;
        char tag[4];
        std::memcpy(tag, m.tag, 4);
        io.bytes(tag, 4);
        std::size_t length = io.reserveInteger();
        std::size_t start = io.position();
        m.extension(io);
        io.patchInteger(length, static_cast<int>(io.position() - start));
    }
    io.patchInteger(blockLength, static_cast<int>(io.position() - blockStart));
}

bool damagedBlock(StateIo &io, const char *what)
{
    Log_Print("The state file's extension block is damaged (%s).", what);
    io.setError(-1);
    return false;
}

// A file without the block (written by a build that did not know it) loads
// with the block's modules at their reset state.
bool loadExtension(StateIo &io)
{
    if (io.failed())
        return false;
    if (io.remaining() == 0)
        return true;
    char marker[sizeof STATE_EXTENSION_MARKER] = {};
    uint8_t version = 0;
    int length = -1;
    io.bytes(marker, sizeof marker);
    io.byte(version);
    io.integer(length);
    if (io.failed() || std::memcmp(marker, STATE_EXTENSION_MARKER, sizeof marker) != 0)
        return damagedBlock(io, "no marker");
    if (version != STATE_EXTENSION_VERSION) {
        Log_Print("Cannot read this state file because its extension block has version %d.", version);
        io.setError(-1);
        return false;
    }
    if (length < 0 || static_cast<std::size_t>(length) != io.remaining()) {
        // A stream that ended early says so through its own error report.
        if (length > 0 && static_cast<std::size_t>(length) > io.remaining())
            io.skip(static_cast<std::size_t>(length));
        return damagedBlock(io, "wrong length");
    }
    while (io.remaining() > 0) {
        char tag[5] = {};
        int sectionLength = -1;
        io.bytes(tag, 4);
        io.integer(sectionLength);
        if (io.failed() || sectionLength < 0 || static_cast<std::size_t>(sectionLength) > io.remaining())
            return damagedBlock(io, "section length");
        const StateModule *row = nullptr;
        for (std::size_t i = 0; i < STATE_moduleCount && !row; i++)
            if (STATE_modules[i].extension && std::memcmp(STATE_modules[i].tag, tag, 4) == 0)
                row = &STATE_modules[i];
        io.beginSection(static_cast<std::size_t>(sectionLength));
        // A section of a module this build does not have is passed over.
        if (row)
            row->extension(io);
        else
            io.skip(static_cast<std::size_t>(sectionLength));
        if (!io.endSection())
            return damagedBlock(io, tag);
    }
    return !io.failed();
}

} // namespace

// A normal XL/XE state does not hold the ROM images; they come from the
// files (or the built-in OS the machine was set to use), as when booting.
bool STATE_ReloadRoms()
{
    uint8_t basic[BASIC_SIZE];
    uint8_t os[XL_OS_SIZE];
    if (!Morvante_BasicFileGiven()) {
        Morvante_BuiltInBasic(basic);
    } else if (!readRom(Morvante_romPathBASIC, basic, sizeof basic, "Could not read all of atari basic from %s.")) {
        return false;
    }
    bool builtIn = Morvante_emuOsMode == 2;
    if (!builtIn && !readRom(Morvante_romPathXLXE, os, sizeof os, "Could not read entire atari ROM from %s.")) {
        if (Morvante_emuOsMode != 1)
            return false;
        builtIn = true;
    }
    if (builtIn) {
        std::memset(os, 0xFF, sizeof os);
        std::memcpy(os, tandivo_os_xl, std::min<std::size_t>(sizeof os, tandivo_os_xl_size));
    }
    std::memcpy(Morvante_basicImage, basic, sizeof basic);
    std::memcpy(Morvante_osImage, os, sizeof os);
    return true;
}


void STATE_EncodeInt(int value, uint8_t out[4])
{
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    out[0] = magnitude & 0xFF;
    out[1] = (magnitude >> 8) & 0xFF;
    out[2] = (magnitude >> 16) & 0xFF;
    out[3] = ((magnitude >> 24) & 0x7F) | (value < 0 ? 0x80 : 0);
}

int STATE_DecodeInt(const uint8_t in[4])
{
    int magnitude = in[0] | (in[1] << 8) | (in[2] << 16) | ((in[3] & 0x7F) << 24);
    return (in[3] & 0x80) ? -magnitude : magnitude;
}

void StateIo::reportStreamEnd(int zlibError, int sysErrno, std::string message)
{
    fromFile_ = true;
    streamError_ = zlibError;
    streamErrno_ = sysErrno;
    streamMessage_ = std::move(message);
}

void StateIo::underrun()
{
    if (!fromFile_) {
        setError(-1);
        return;
    }
    setError(reportError(streamError_, streamErrno_, streamMessage_.c_str()));
    streamError_ = Z_OK;
}

bool StateIo::reportPendingStreamError()
{
    if (!fromFile_ || streamError_ == Z_OK)
        return false;
    int code = reportError(streamError_, streamErrno_, streamMessage_.c_str());
    streamError_ = Z_OK;
    setError(code);
    return true;
}

void StateIo::bytes(void *p, std::size_t n)
{
    if (failed())
        return;
    if (saving()) {
        const uint8_t *src = static_cast<const uint8_t *>(p);
        out().insert(out().end(), src, src + n);
        return;
    }
    if (end_ - pos_ < n) {
        underrun();
        return;
    }
    std::memcpy(p, in_ + pos_, n);
    pos_ += n;
}

void StateIo::word(uint16_t &v)
{
    uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    bytes(b, 2);
    if (loading() && !failed())
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void StateIo::integer(int &v)
{
    uint8_t b[4];
    STATE_EncodeInt(v, b);
    bytes(b, 4);
    if (loading() && !failed())
        v = STATE_DecodeInt(b);
}

void StateIo::u32(uint32_t &v)
{
    uint8_t b[4];
    for (int i = 0; i < 4; i++)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    bytes(b, 4);
    if (loading() && !failed())
        v = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

void StateIo::u64(uint64_t &v)
{
    uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
    u32(lo);
    u32(hi);
    if (loading() && !failed())
        v = static_cast<uint64_t>(hi) << 32 | lo;
}

void StateIo::skip(std::size_t n)
{
    if (failed())
        return;
    if (saving()) {
        out().insert(out().end(), n, 0);
        return;
    }
    if (end_ - pos_ < n) {
        underrun();
        return;
    }
    pos_ += n;
}

void StateIo::beginSection(std::size_t length)
{
    if (loading()) {
        sectionEnd_ = std::min(pos_ + length, size_);
        end_ = sectionEnd_;
    }
}

bool StateIo::endSection()
{
    bool exact = !failed() && pos_ == sectionEnd_;
    end_ = size_;
    return exact;
}

std::size_t StateIo::reserveInteger()
{
    std::size_t at = position();
    skip(4);
    return at;
}

void StateIo::patchInteger(std::size_t at, int value)
{
    if (failed() || !saving() || at + 4 > out().size())
        return;
    STATE_EncodeInt(value, out().data() + at);
}

bool STATE_SaveTo(StateIo &io, bool verbose)
{
    char magic[sizeof MAGIC];
    std::memcpy(magic, MAGIC, sizeof magic);
    uint8_t version = STATE_VERSION;
    uint8_t verboseFlag = verbose ? 1 : 0;
    io.bytes(magic, sizeof magic);
    io.byte(version);
    io.byte(verboseFlag);
    STATE_verbose = verbose;
    for (int slot = 1; slot <= LAYOUT_SLOTS; slot++)
        layoutRow(slot)->saveLayout(io);
    saveExtension(io);
    return !io.failed();
}

bool STATE_LoadFrom(StateIo &io)
{
    char magic[sizeof MAGIC] = {};
    io.bytes(magic, sizeof magic);
    if (io.failed() || std::memcmp(magic, MAGIC, sizeof magic) != 0) {
        Log_Print("This is not an Morvante state save file.");
        io.setError(-1);
        return false;
    }
    uint8_t version = 0, verbose = 0;
    io.byte(version);
    io.byte(verbose);
    if (io.failed()) {
        Log_Print("Failed read from Atari state file.");
        return false;
    }
    if (version != STATE_VERSION) {
        Log_Print("Cannot read this state file because it is an incompatible version.");
        io.setError(-1);
        return false;
    }
    STATE_verbose = verbose != 0;
    // The block's modules start from power-on, so that a file without the
    // block leaves none of them as the running machine had it.
    // Their resets follow the machine section, which sets the machine they
    // reset to.
    layoutRow(1)->loadLayout(io);
    if (io.failed())
        return false;
    for (std::size_t i = 0; i < STATE_moduleCount; i++)
        if (!STATE_modules[i].layoutSlot && STATE_modules[i].reset)
            STATE_modules[i].reset();
    for (int slot = 2; slot <= LAYOUT_SLOTS; slot++)
        layoutRow(slot)->loadLayout(io);
    return loadExtension(io);
}

bool STATE_Save(const char *path, bool verbose)
{
    errno = 0;
    // Over an existing state the new one goes beside it first: a save that
    // fails halfway leaves the old file whole.
    AtomicFile out;
    gzFile gz = nullptr;
    if (ATOMICFILE_Begin(out, path)) {
        int fd = ::dup(::fileno(out.file));
        gz = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
        if (!gz && fd >= 0)
            ::close(fd);
    }
    if (!gz) {
        int sysErrno = errno;
        ATOMICFILE_Abandon(out);
        Log_Print("Could not open %s for state save.", path ? path : "");
        reportOpenError(sysErrno);
        return false;
    }
    StateIo io(StateIo::Dir::Save);
    STATE_SaveTo(io, verbose);
    int error = 0;
    const uint8_t *data = io.data().data();
    std::size_t left = io.data().size();
    while (left && !error) {
        unsigned n = static_cast<unsigned>(std::min(left, CHUNK));
        errno = 0;
        if (gzwrite(gz, data, n) != static_cast<int>(n))
            error = reportGzError(gz);
        data += n;
        left -= n;
    }
    errno = 0;
    int closed = gzclose(gz);
    if (closed != Z_OK && !error)
        error = reportError(closed, errno, zError(closed));
    if (!ATOMICFILE_Commit(out, error == 0)) {
        if (!error)
            Log_Print("State-save failed.");
        return false;
    }
    return error == 0;
}

bool STATE_Load(const char *path)
{
    errno = 0;
    gzFile gz = path ? gzopen(Morvante_ImagePath(path).c_str(), "rb") : nullptr;
    if (!gz) {
        int sysErrno = errno;
        Log_Print("Could not open %s for state read.", path ? path : "");
        reportOpenError(sysErrno);
        return false;
    }
    // The whole stream first, so nothing is applied from a file that turns
    // out short or damaged.
    std::vector<uint8_t> data;
    int zlibError = Z_OK, sysErrno = 0;
    std::string message;
    uint8_t chunk[CHUNK];
    while (data.size() < MAX_STATE_BYTES) {
        errno = 0;
        int n = gzread(gz, chunk, sizeof chunk);
        if (n > 0)
            data.insert(data.end(), chunk, chunk + n);
        if (n < static_cast<int>(sizeof chunk)) {
            sysErrno = errno;
            const char *text = gzerror(gz, &zlibError);
            message = text ? text : "";
            break;
        }
    }
    int closed = gzclose(gz);
    if (zlibError == Z_OK && closed != Z_OK) {
        zlibError = closed;
        message = zError(closed);
    }

    StateIo io(StateIo::Dir::Load, std::move(data));
    io.reportStreamEnd(zlibError, sysErrno, message);

    takeSnapshot(rollback);
    bool ok = STATE_LoadFrom(io);
    // A damaged stream is the cause of whatever the sections made of it.
    if (io.reportPendingStreamError())
        ok = false;
    if (ok && !STATE_verbose && Morvante_machineType == MT_XLXE)
        ok = STATE_ReloadRoms();
    if (!ok)
        restoreSnapshot(rollback);
    else
        REWIND_Clear();
    rebuildXeWindow();
    return ok;
}

bool STATE_SaveSnapshot(std::vector<uint8_t> &buf)
{
    // The flag says what the last file load or save was; a snapshot leaves it.
    bool verbose = STATE_verbose;
    StateIo io(buf);
    bool saved = STATE_SaveTo(io, true);
    STATE_verbose = verbose;
    return saved;
}

bool STATE_LoadSnapshot(const uint8_t *data, std::size_t size)
{
    if (!data)
        size = 0;
    const bool verbose = STATE_verbose;
    takeSnapshot(rollback);
    StateIo io(data, size);
    bool ok = STATE_LoadFrom(io);
    // Snapshots carry their ROM images; a normal state's come from the files.
    if (ok && !STATE_verbose && Morvante_machineType == MT_XLXE)
        ok = STATE_ReloadRoms();
    if (!ok)
        restoreSnapshot(rollback);
    STATE_verbose = verbose;
    rebuildXeWindow();
    return ok;
}

bool STATE_LoadOwnSnapshot(const uint8_t *data, std::size_t size)
{
    StateIo io(data, size);
    bool ok = STATE_LoadFrom(io);
    rebuildXeWindow();
    return ok;
}

uint64_t STATE_HashBytes(const uint8_t *data, std::size_t size)
{
    // Four lanes of a multiply-rotate mix over 8-byte words, folded at the
    // end: fast enough to hash a 1 MB machine every frame.
    constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull;
    auto rotl = [](uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    auto round = [&](uint64_t acc, uint64_t input) { return rotl(acc + input * P2, 31) * P1; };
    uint64_t lane[4] = {P1 + P2, P2, 0, 0 - P1};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; k++) {
            uint64_t w;
            std::memcpy(&w, data + i + 8 * k, 8);
            lane[k] = round(lane[k], w);
        }
    uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
    h += static_cast<uint64_t>(size) * P3;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = rotl(h ^ round(0, w), 27) * P1 + P3;
    }
    for (; i < size; i++)
        h = rotl(h ^ (data[i] * P3), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

uint64_t STATE_Hash()
{
    static std::vector<uint8_t> buffer;
    leaveOutSound = true;
    STATE_SaveSnapshot(buffer);
    leaveOutSound = false;
    return STATE_HashBytes(buffer.data(), buffer.size());
}
