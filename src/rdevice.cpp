// The R: device. Its six handler entries are escapes into the routines
// below; every socket is non-blocking, so no handler waits on the network
// except the dial-out, whose connect is bounded.
#include "rdevice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "atari.h"
#include "cpu.h"
#include "esc.h"
#include "log.h"
#include "memory.h"
#include "osvars.h"

// Carries an Atari serial device over a TCP connection by serving the handler calls of the
// emulated OS. OPEN can dial out to a named host, while STATUS drives answer mode: it starts a
// listener, accepts a caller and, in concurrent mode, moves received bytes into a small buffer
// that GET empties. PUT writes straight to the socket. All of this shares one state record, and
// the buffer count is mirrored to the Atari in DVSTAT+1. RDEV_Patch must have built the handler
// table before the entry that RDEV_FrameCheck puts into HATABS leads anywhere useful.
int RDEV_listenPort = 23;
bool RDEV_listenAnyAddress = false;

namespace {

// Atari memory the handlers use.
using namespace osvars;
constexpr uint16_t IOCB_ICAX2 = IOCB + ICAX2;   // + X: the calling channel's second auxiliary byte
constexpr uint16_t DVSTAT1 = DVSTAT + 1, DVSTAT3 = DVSTAT + 3;
constexpr int HATABS_ENTRY = 3;
// Both bounds are addresses where an entry starts, so stepping by three visits $0329, $032C,
// $032F, $0332, $0335 and $0338.
constexpr uint16_t HATABS_FREE_FIRST = 0x0329, HATABS_FREE_LAST = 0x0338;
constexpr uint16_t HATABS_LAST = 0x0338;
constexpr uint8_t OS_DEVICES[] = {'P', 'C', 'E', 'S', 'K'};

// The handler table and its escapes, in the OS's entry order.
constexpr uint16_t HANDLER_TABLE = 0xD180, HANDLER_AREA_END = 0xD1A1;
// Six traps three bytes apart fill $D190 to $D1A1, which is exactly HANDLER_AREA_END. A further
// entry would need a larger area.
constexpr uint16_t FIRST_TRAP = 0xD190;
constexpr int TRAP_SPACING = 3;
constexpr uint8_t FIRST_ESCAPE = 0xD0;
// The position in this array picks the table slot, the trap address and the escape code together,
// so reordering it sends OS calls to the wrong routine.
constexpr EscHandler ENTRIES[] = {RDEV_Open, RDEV_Close, RDEV_Get, RDEV_Put, RDEV_Status, RDEV_Special};
constexpr int ENTRY_COUNT = sizeof ENTRIES / sizeof ENTRIES[0];

constexpr uint8_t RESULT_OK = 1, RESULT_DIAL_FAILED = 170;
constexpr uint8_t OPEN_WRITE = 8;
constexpr uint8_t ATARI_EOL = 0x9B, CR = 13, LF = 10, SPACE = 32;
constexpr uint8_t NO_TRANSLATION = 0x20;
constexpr uint8_t STATUS_NOT_CONCURRENT = 12;
constexpr uint8_t XIO_HANG_UP = 34, XIO_HANDSHAKE = 36, XIO_TRANSLATION = 38, XIO_CONCURRENT = 40;
constexpr uint8_t HANG_UP_BIT = 0x80, HANG_UP_KEEP_BIT = 0x40;

// The input buffer holds what an 8-bit count can describe.
constexpr int INPUT_CAPACITY = 255;
constexpr int HOST_NAME_MAX_LEN = 63;
// The longest file name scanned, so that a name without an end stops.
constexpr int NAME_SCAN_LIMIT = 256;
constexpr int LISTEN_BACKLOG = 5;
constexpr int DIAL_TIMEOUT_MS = 10000;
constexpr char CONNECT_MESSAGE[] = "\r\n_CONNECT 2400\r\n";

constexpr uint8_t TELNET_IAC = 0xFF;
// WILL, WONT, DO, DONT and SB carry an option byte; other commands stand alone.
constexpr uint8_t TELNET_FIRST_WITH_OPTION = 0xFA, TELNET_LAST_WITH_OPTION = 0xFE;

// Where a telnet sequence stands between STATUS calls: its bytes may arrive
// in separate segments.
enum TelnetState { TELNET_TEXT, TELNET_AFTER_IAC, TELNET_OPTION };

// The whole state of the device. A descriptor of -1 means no socket. `listening` records that a
// listener was set up for this wait, not that listenSocket is still open: it stays true after a
// call is accepted. Only the first `count` bytes of `input` are valid.
struct RdevLocals {
    bool loaded = false;
    bool started = false;
    int listenSocket = -1;
    int dataSocket = -1;
    bool connected = false;
    bool listening = false;
    bool concurrent = false;
    uint8_t input[INPUT_CAPACITY] = {};   // oldest first
    uint8_t count = 0;
    uint8_t translation = NO_TRANSLATION;
    uint8_t translationExtra = NO_TRANSLATION;
    char hostName[HOST_NAME_MAX_LEN + 1] = {};
    uint16_t slot = 0;                     // HATABS entry where 'R' was last seen
    TelnetState telnet = TELNET_TEXT;
    bool patched = false;
} s;

uint8_t peek(uint16_t address) { return MEMORY_space[address]; }
void poke(uint16_t address, uint8_t value) { MEMORY_space[address] = value; }

// Reports success to the 6502 caller: 1 in A and Y with N clear. It overwrites A, so a routine
// that returns data must load A afterwards.
void succeed()
{
    CPU_regA = CPU_regY = RESULT_OK;
    CPU_regP &= static_cast<uint8_t>(~CPU_N_FLAG);
}

void fail()
{
    CPU_regA = CPU_regY = RESULT_DIAL_FAILED;
    CPU_regP |= CPU_N_FLAG;
}

// Takes the descriptor by reference and resets it to -1, so a second call does nothing and cannot
// close a number the system has since reused.
void closeSocket(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool makeNonBlocking(int fd)
{
    // Reads the current flags first because F_SETFL replaces the whole set.
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// POSIX sockets need no start-up; the flag keeps the once-per-run step.
void startNetwork() { s.started = true; }

// Stores the first IPv4 result as it stands in sin_addr, already in network byte order, so callers
// must not apply htonl to it.
bool systemResolve(const char *name, uint32_t *address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (addrinfo *a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
            ok = true;
            break;
        }
    freeaddrinfo(found);
    return ok;
}

bool validNameChar(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '.' || c == ':' || c == '?' || c == '_';
}

// "R1:BBS.EXAMPLE" -> "bbs.example". False when the name is too long.
bool parseHostName(uint16_t address)
{
    char scanned[NAME_SCAN_LIMIT + 1];
    int length = 0;
    while (length < NAME_SCAN_LIMIT) {
        // The cast wraps a name near $FFFF round to $0000 instead of reading past the 64K array.
        // The first byte outside the accepted set, such as the $9B end of line, ends the name.
        uint8_t c = peek(static_cast<uint16_t>(address + length));
        if (!validNameChar(c))
            break;
        scanned[length++] = static_cast<char>(c);
    }
    scanned[length] = 0;
    // Cuts at the first colon, which ends the device prefix. A later one stays in the name for
    // takePortFromName: "R1:BBS.EXAMPLE:2323" leaves "bbs.example:2323".
    const char *colon = std::strchr(scanned, ':');
    const char *name = colon ? colon + 1 : scanned;
    std::size_t nameLength = std::strlen(name);
    // Reaching the scan limit means no end was found, so the name is refused even if the part
    // after the colon would fit.
    if (nameLength > HOST_NAME_MAX_LEN || length == NAME_SCAN_LIMIT) {
        s.hostName[0] = 0;
        return false;
    }
    // Runs to nameLength inclusive so that the terminating zero is copied too.
    for (std::size_t i = 0; i <= nameLength; i++) {
        char c = name[i];
        s.hostName[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return true;
}

// The channel's auxiliary byte reaches only ports 1-255; "host:port" in the
// name reaches the rest and then wins.
int takePortFromName(int port)
{
    // Returns the port from the name and cuts it off hostName, or returns the given port and
    // leaves the name alone. "bbs.example:2323" becomes "bbs.example" and 2323;
    // "bbs.example:70000" is out of range and stays whole.
    char *colon = std::strrchr(s.hostName, ':');
    // The limit of five characters also keeps strtol from overflowing, since 99999 is the largest
    // value it can meet.
    if (!colon || !colon[1] || std::strlen(colon + 1) > 5)
        return port;
    for (const char *p = colon + 1; *p; p++)
        if (*p < '0' || *p > '9')
            return port;
    long value = std::strtol(colon + 1, nullptr, 10);
    if (value < 1 || value > 65535)
        return port;
    *colon = 0;
    return static_cast<int>(value);
}

// Connects with a time limit by starting a non-blocking connect and polling for its end. On
// success the socket stays non-blocking, which GET, PUT and STATUS depend on; on failure the
// caller still owns fd and must close it.
bool connectBounded(int fd, const sockaddr_in &peer)
{
    if (!makeNonBlocking(fd))
        return false;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do
        ready = poll(&p, 1, DIAL_TIMEOUT_MS);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    // A socket also becomes writable when the connect has failed, so poll alone proves nothing;
    // SO_ERROR holds the actual outcome.
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

void append(uint8_t byte)
{
    if (s.count < INPUT_CAPACITY)
        s.input[s.count++] = byte;
}

// 1 with a byte, 0 when nothing is waiting, -1 at the end of the connection
// or on an error.
int receiveByte(uint8_t &byte)
{
    ssize_t got = recv(s.dataSocket, &byte, 1, 0);
    if (got == 1)
        return 1;
    // An empty non-blocking socket and an interrupted call are both ordinary "nothing yet"
    // results. A recv of 0, the peer's orderly close, falls through to -1.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    return -1;
}

// Moves one received byte, or one telnet sequence, into the input buffer.
void receiveConcurrent()
{
    // With the buffer full the bytes wait in the socket until GET makes room.
    while (s.count < INPUT_CAPACITY) {
        uint8_t byte;
        int got = receiveByte(byte);
        if (got <= 0) {
            // The peer is gone: an $FF it left unfinished was meant as data.
            if (got < 0 && s.telnet == TELNET_AFTER_IAC) {
                append(TELNET_IAC);
                s.telnet = TELNET_TEXT;
            }
            return;
        }
        // `continue` here goes on with the while loop and fetches the next byte of the same
        // sequence; `return` ends the call after one data byte or one complete sequence. $FF $FB
        // $01 is therefore consumed in one call and adds nothing to the buffer, if all three bytes
        // have arrived.
        switch (s.telnet) {
        case TELNET_TEXT:
            if (byte == TELNET_IAC) {
                s.telnet = TELNET_AFTER_IAC;
                continue;
            }
            append(byte);
            return;
        case TELNET_AFTER_IAC:
            if (byte == TELNET_IAC) {
                append(TELNET_IAC);
                s.telnet = TELNET_TEXT;
                return;
            }
            if (byte >= TELNET_FIRST_WITH_OPTION && byte <= TELNET_LAST_WITH_OPTION) {
                s.telnet = TELNET_OPTION;
                continue;
            }
            s.telnet = TELNET_TEXT;
            return;
        case TELNET_OPTION:
            s.telnet = TELNET_TEXT;
            return;
        }
    }
}

void startListening()
{
    startNetwork();
    // Set before any step that can fail, so a port that cannot be opened is tried and logged once
    // rather than on every STATUS call.
    s.listening = true;
    s.listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listenSocket < 0)
        Log_Print("Unable to create socket!");
    // Lets the port be bound again while connections from an earlier listener are still in
    // TIME_WAIT.
    int reuse = 1;
    if (s.listenSocket >= 0)
        setsockopt(s.listenSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(RDEV_listenPort));
    local.sin_addr.s_addr = htonl(RDEV_listenAnyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    // The cast to 16 bits above would turn 70000 into 4464, so the range check has to stop the
    // bind, which is skipped when it fails.
    bool portValid = RDEV_listenPort >= 0 && RDEV_listenPort <= 65535;
    if (!portValid || bind(s.listenSocket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        // errno is saved first because the logging calls below may change it.
        int error = portValid ? errno : EINVAL;
        Log_Print("Unable to bind to socket!");
        Log_Print("R: cannot listen on port %d: %s%s", RDEV_listenPort, std::strerror(error),
                  error == EACCES && RDEV_listenPort < 1024
                      ? " (ports below 1024 need privileges; choose another port in the settings)"
                      : "");
        // An unbound socket would listen on a port of the system's choosing,
        // on every address.
        closeSocket(s.listenSocket);
    }
    if (s.listenSocket < 0 || listen(s.listenSocket, LISTEN_BACKLOG) != 0) {
        Log_Print("Unable to listen to socket!");
        closeSocket(s.listenSocket);
    }
    if (s.listenSocket >= 0)
        makeNonBlocking(s.listenSocket);
    s.connected = false;
    s.count = 0;
    Log_Print("Socket is listening.");
}

// Takes one waiting caller, if there is one, and queues the greeting. It leaves `concurrent`
// alone, so the program can GET the greeting, but bytes from the caller are not fetched until XIO
// 40 turns concurrent mode on.
void answer()
{
    if (s.listenSocket < 0)
        return;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int fd = accept4(s.listenSocket, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    s.dataSocket = fd;
    s.connected = true;
    s.telnet = TELNET_TEXT;
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char dotted[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
    Log_Print("Connected %02u:%02u:%02u - %02u/%02u/%02u - From %s", static_cast<unsigned>(t.tm_hour),
              static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec),
              static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
              static_cast<unsigned>(t.tm_year % 100), dotted);
    // The modem's greeting, as terminal programs wait for it.
    s.count = sizeof CONNECT_MESSAGE - 1;
    // The count excludes the terminating zero: the array has 18 bytes and 17 are queued. The copy
    // starts at the front and replaces whatever the buffer held.
    std::memcpy(s.input, CONNECT_MESSAGE, s.count);
    poke(DVSTAT1, s.count);
    // With the listener closed, further callers are refused during this call.
    closeSocket(s.listenSocket);
}

void hangUp()
{
    closeSocket(s.dataSocket);
    // A listener left from before a dial-out would hold the port against the next one.
    closeSocket(s.listenSocket);
    // Clearing both `connected` and `listening` is what makes the next STATUS open a new listener.
    s.connected = s.listening = s.concurrent = false;
    s.count = 0;
    s.telnet = TELNET_TEXT;
}

// True once the OS has written its own five devices to the start of HATABS in the expected order.
// Until then, such as early in a boot, the table must not be touched.
bool osTableReady()
{
    for (int i = 0; i < static_cast<int>(sizeof OS_DEVICES); i++)
        if (peek(static_cast<uint16_t>(HATABS + i * HATABS_ENTRY)) != OS_DEVICES[i])
            return false;
    return true;
}

bool entryIsOurs(uint16_t entry)
{
    // The address is compared as well as the letter, so an 'R' entry belonging to another handler
    // is not erased.
    return peek(entry) == 'R' && peek(static_cast<uint16_t>(entry + 1)) == (HANDLER_TABLE & 0xFF) &&
           peek(static_cast<uint16_t>(entry + 2)) == (HANDLER_TABLE >> 8);
}

}  // namespace

bool (*RDEV_resolveHost)(const char *name, uint32_t *address) = systemResolve;

int RDEV_LoadWinsock()
{
    s.loaded = true;
    return 0;
}

void RDEV_UnloadWinsock() { s.loaded = false; }

int RDEV_IsAvailable() { return s.loaded ? 1 : -1; }

void RDEV_Patch()
{
    bool computer = Morvante_machineType != MT_5200;
    if (Morvante_rPatch && computer) {
        // The later pokes still work after this because they write to MEMORY_space directly, past
        // the ROM attribute.
        MEMORY_SetAttr(HANDLER_TABLE, HANDLER_AREA_END, MEMORY_ROM);
        MEMORY_Fill(HANDLER_TABLE, HANDLER_AREA_END, 0xFF);
        for (int i = 0; i < ENTRY_COUNT; i++) {
            uint16_t trap = static_cast<uint16_t>(FIRST_TRAP + i * TRAP_SPACING);
            // The OS calls each entry through an RTS, so the table holds address - 1.
            uint16_t vector = static_cast<uint16_t>(trap - 1);
            // Low byte first. For i = 1 the trap is $D193, so $D192 is stored as $92 at $D182 and
            // $D1 at $D183.
            poke(static_cast<uint16_t>(HANDLER_TABLE + 2 * i), vector & 0xFF);
            poke(static_cast<uint16_t>(HANDLER_TABLE + 2 * i + 1), vector >> 8);
            ESC_InstallWithRts(trap, static_cast<uint8_t>(FIRST_ESCAPE + i), ENTRIES[i]);
        }
        s.patched = true;
        return;
    }
    for (int i = 0; i < ENTRY_COUNT; i++)
        ESC_Remove(static_cast<uint8_t>(FIRST_ESCAPE + i));
    // The 5200 has no R: area: its memory stays as the machine laid it out.
    if (!computer)
        return;
    for (uint16_t entry = HATABS; entry <= HATABS_LAST; entry += HATABS_ENTRY)
        if (entryIsOurs(entry))
            for (int k = 0; k < HATABS_ENTRY; k++)
                poke(static_cast<uint16_t>(entry + k), 0);
    for (uint32_t a = HANDLER_TABLE; a <= HANDLER_AREA_END; a++)
        MEMORY_space[a] = 0xFF;
    // The attribute is handed back only if an earlier call took it, so removing a patch that was
    // not installed leaves the memory map as it is.
    if (s.patched)
        MEMORY_SetAttr(HANDLER_TABLE, HANDLER_AREA_END, MEMORY_HARDWARE);
    s.patched = false;
}

void RDEV_FrameCheck()
{
    if (!Morvante_rPatch || !osTableReady())
        return;
    // The remembered slot spares the scan on most frames. If a reset has cleared the table the
    // letter is gone, and the search below registers the device again.
    if (s.slot >= HATABS_FREE_FIRST && s.slot <= HATABS_FREE_LAST && peek(s.slot) == 'R')
        return;
    uint16_t empty = 0;
    // The scan goes on past the first free entry, because an 'R' further along must win or the
    // device would be listed twice.
    for (uint16_t entry = HATABS_FREE_FIRST; entry <= HATABS_FREE_LAST; entry += HATABS_ENTRY) {
        if (peek(entry) == 'R') {
            s.slot = entry;
            return;
        }
        if (!empty && peek(entry) == 0)
            empty = entry;
    }
    if (!empty)
        return;
    poke(empty, 'R');
    poke(static_cast<uint16_t>(empty + 1), HANDLER_TABLE & 0xFF);
    poke(static_cast<uint16_t>(empty + 2), HANDLER_TABLE >> 8);
    s.slot = empty;
}

void RDEV_Shutdown()
{
    // The sockets must be closed before the state is reset, which would lose their descriptors.
    // What describes the emulated memory and the loaded flag is carried over the reset.
    closeSocket(s.dataSocket);
    closeSocket(s.listenSocket);
    bool loaded = s.loaded, patched = s.patched;
    uint16_t slot = s.slot;
    s = RdevLocals{};
    s.loaded = loaded;
    s.patched = patched;
    s.slot = slot;
}

int RDEV_ListeningPort()
{
    if (s.listenSocket < 0)
        return -1;
    // Asks the system rather than returning RDEV_listenPort, which may be 0 while the real port
    // was chosen at bind time.
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (getsockname(s.listenSocket, reinterpret_cast<sockaddr *>(&local), &size) != 0)
        return -1;
    return ntohs(local.sin_port);
}

// Dials only for a write-mode OPEN with a non-zero second auxiliary byte; any other OPEN succeeds
// at once without touching the network. The new socket is kept in a local variable until it is
// connected, so a failed dial leaves an existing connection in place.
void RDEV_Open()
{
    startNetwork();
    int port = peek(static_cast<uint16_t>(IOCB_ICAX2 + CPU_regX));
    poke(DVSTAT1, 0);
    if (peek(ICAX1Z) != OPEN_WRITE || port < 1) {
        succeed();
        return;
    }
    Log_Print("R: request to dial-out intercepted.");
    uint16_t nameAddress = static_cast<uint16_t>(peek(ICBALZ) | peek(ICBAHZ) << 8);
    if (!parseHostName(nameAddress)) {
        Log_Print("R: host name longer than %d characters.", HOST_NAME_MAX_LEN);
        fail();
        return;
    }
    port = takePortFromName(port);
    Log_Print("Host: %s, port %d", s.hostName, port);

    uint32_t address = 0;
    if (!RDEV_resolveHost(s.hostName, &address)) {
        Log_Print("ERROR! Cannot resolve %s.", s.hostName);
        fail();
        return;
    }
    Log_Print("Resolve successful.");
    Log_Print("Got HOST.\n");

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Log_Print("Socket connect error.");
        fail();
        return;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = address;
    Log_Print("Ready to connect.");
    bool connected = connectBounded(fd, peer);
    Log_Print("Got retval.");
    if (!connected) {
        close(fd);
        Log_Print("Connect error.");
        fail();
        return;
    }
    Log_Print("Successful connect.");
    // A second dial-out replaces the connection it finds.
    closeSocket(s.dataSocket);
    s.dataSocket = fd;
    // A dialled connection starts in concurrent mode, so STATUS fetches data without waiting for
    // XIO 40.
    s.connected = s.concurrent = true;
    s.telnet = TELNET_TEXT;
    succeed();
}

// Ends concurrent mode and drops buffered input but keeps the socket, so the connection outlives
// the channel. Hanging up is left to XIO 34.
void RDEV_Close()
{
    s.concurrent = false;
    s.count = 0;
    poke(DVSTAT1, 0);
    succeed();
}

// Serves the buffer alone; the socket is read by STATUS. A program therefore has to call STATUS to
// get more input, and with an empty buffer GET returns with the registers unchanged.
void RDEV_Get()
{
    if (s.count == 0)
        return;
    uint8_t c = s.input[0];
    s.count--;
    // Source and destination overlap, which memmove allows and memcpy does not.
    std::memmove(s.input, s.input + 1, s.count);
    poke(DVSTAT1, s.count);
    if (s.translation != NO_TRANSLATION) {
        if (c == CR)
            c = ATARI_EOL;
        else if (c == LF)
            c = SPACE;
    }
    succeed();
    // Must follow succeed(), which has just put the result code 1 in A.
    CPU_regA = c;
}

void RDEV_Put()
{
    if (s.connected) {
        uint8_t c = CPU_regA;
        if (s.translation != NO_TRANSLATION && c == ATARI_EOL) {
            c = CR;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE, which would end the process by default.
            send(s.dataSocket, &c, 1, MSG_NOSIGNAL);
        } else {
            // Telnet reads a single $FF as a command; doubled it is data.
            const uint8_t bytes[2] = {c, c};
            ssize_t length = c == TELNET_IAC ? 2 : 1;
            if (send(s.dataSocket, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL) != length)
                Log_Print("Error on R: write.");
        }
    }
    succeed();
    poke(DVSTAT3, 0);
}

// The polling point of the device. Without a connection it makes sure a listener was started and
// checks for a caller in the same call; with one it receives at most one byte or telnet sequence,
// provided concurrent mode is on.
void RDEV_Status()
{
    succeed();
    if (!s.connected) {
        if (!s.listening)
            startListening();
        answer();
        return;
    }
    if (!s.concurrent) {
        poke(DVSTAT1, STATUS_NOT_CONCURRENT);
        return;
    }
    receiveConcurrent();
    // Always the true count: an XIO or CLOSE may have written 0 since.
    poke(DVSTAT1, s.count);
}

void RDEV_Special()
{
    uint8_t aux1 = peek(ICAX1Z);
    switch (peek(ICCOMZ)) {
    case XIO_HANG_UP:
        // Hangs up only with bit 7 set and bit 6 clear: $80 drops the line, while $C0 leaves it
        // up.
        if ((aux1 & HANG_UP_BIT) && !(aux1 & HANG_UP_KEEP_BIT) && s.connected)
            hangUp();
        break;
    case XIO_HANDSHAKE:
        break;
    case XIO_TRANSLATION:
        s.translation = aux1;
        s.translationExtra = peek(ICAX2Z);
        break;
    case XIO_CONCURRENT:
        s.concurrent = true;
        break;
    default:
        Log_Print("Unsupported XIO #.");
        // Leaves without setting a result, so the registers and DVSTAT+1 keep their values, unlike
        // the commands handled above.
        return;
    }
    // Only the Atari's copy is cleared. Buffered bytes stay, and the next STATUS in concurrent
    // mode reports their count again.
    poke(DVSTAT1, 0);
    succeed();
}
