#include "state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "log.h"
#include "memory.h"
#include "pia.h"
#include "pokey.h"

bool STATE_verbose;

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
    if (Morvante_machineType == MT_XLXE && (Morvante_ramSize == 128 || Morvante_ramSize == 321) && MEMORY_extRam) {
        uint8_t portb = PIA_portb | PIA_portbInputMask;
        MEMORY_HandlePortB(portb, portb);
    }
}

// Everything a load may change, to put back when it fails.
struct MachineSnapshot {
    StateIo state{StateIo::Dir::Save};
    MachineType machineType;
    int ramSize;
    int tvSystem;
    bool verbose;
    uint8_t osImage[sizeof Morvante_osImage];
    uint8_t basicImage[sizeof Morvante_basicImage];
};

void takeSnapshot(MachineSnapshot &snap)
{
    snap.machineType = Morvante_machineType;
    snap.ramSize = Morvante_ramSize;
    snap.tvSystem = Morvante_tvSystem;
    snap.verbose = STATE_verbose;
    std::memcpy(snap.osImage, Morvante_osImage, sizeof snap.osImage);
    std::memcpy(snap.basicImage, Morvante_basicImage, sizeof snap.basicImage);
    STATE_SaveTo(snap.state, true);
}

void restoreSnapshot(const MachineSnapshot &snap)
{
    StateIo io(StateIo::Dir::Load, snap.state.data());
    STATE_LoadFrom(io);
    // The file cannot tell 52 KB from 48 KB; the snapshot's own record can.
    Morvante_machineType = snap.machineType;
    Morvante_ramSize = snap.ramSize;
    Morvante_tvSystem = snap.tvSystem;
    STATE_verbose = snap.verbose;
    std::memcpy(Morvante_osImage, snap.osImage, sizeof snap.osImage);
    std::memcpy(Morvante_basicImage, snap.basicImage, sizeof snap.basicImage);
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
    if (!fromFile_ || streamError_ == Z_OK || failed())
        return false;
    setError(reportError(streamError_, streamErrno_, streamMessage_.c_str()));
    return true;
}

void StateIo::bytes(void *p, std::size_t n)
{
    if (failed())
        return;
    if (saving()) {
        const uint8_t *src = static_cast<const uint8_t *>(p);
        data_.insert(data_.end(), src, src + n);
        return;
    }
    if (data_.size() - pos_ < n) {
        underrun();
        return;
    }
    std::memcpy(p, data_.data() + pos_, n);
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

void StateIo::skip(std::size_t n)
{
    if (failed())
        return;
    if (saving()) {
        data_.insert(data_.end(), n, 0);
        return;
    }
    if (data_.size() - pos_ < n) {
        underrun();
        return;
    }
    pos_ += n;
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
    Morvante_SaveState(io);
    ANTIC_SaveState(io);
    CPU_SaveState(io);
    GTIA_SaveState(io);
    PIA_SaveState(io);
    POKEY_SaveState(io);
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
    Morvante_LoadState(io);
    ANTIC_LoadState(io);
    CPU_LoadState(io);
    GTIA_LoadState(io);
    PIA_LoadState(io);
    POKEY_LoadState(io);
    return !io.failed();
}

bool STATE_Save(const char *path, bool verbose)
{
    errno = 0;
    gzFile gz = path ? gzopen(path, "wb") : nullptr;
    if (!gz) {
        int sysErrno = errno;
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

    MachineSnapshot snapshot;
    takeSnapshot(snapshot);
    bool ok = STATE_LoadFrom(io);
    if (ok && io.reportPendingStreamError())
        ok = false;
    if (ok && !STATE_verbose && Morvante_machineType == MT_XLXE)
        ok = STATE_ReloadRoms();
    if (!ok)
        restoreSnapshot(snapshot);
    rebuildXeWindow();
    return ok;
}
