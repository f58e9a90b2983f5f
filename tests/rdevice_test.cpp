// The R: device driven through its escapes, as the OS would call them,
// against peers on 127.0.0.1 that the tests run themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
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
#include "rdevice.h"
#include "support/testsupport.h"

namespace {

using namespace osvars;
// The tests read the count of buffered input bytes from DVSTAT + 1, and check that a PUT zeroes
// DVSTAT + 3.
constexpr uint16_t DVSTAT1 = DVSTAT + 1, DVSTAT3 = DVSTAT + 3;
constexpr uint16_t NAME_BUFFER = 0x0600;
constexpr uint8_t CHANNEL = 0x10;   // IOCB 1, as X holds it
// The order matters, because call() works out both the escape code and the trap address from the
// value. GET is 2, so it becomes code 0xD2 with the program counter at 0xD198.
enum Entry { OPEN, CLOSE, GET, PUT, STATUS, SPECIAL };

// Bounds for every wait on the loopback peer: calls, not time.
constexpr int MAX_STATUS_CALLS = 2000;
constexpr int PEER_WAIT_MS = 2000;

// A listening socket on 127.0.0.1 at a port the system picks.
int listenOnLoopback(int *port, bool listening = true)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Without listen() the port stays reserved by the bound socket, yet a connect to it is
    // refused, which is what the refused-connection test needs.
    if (listening) {
        EXPECT_EQ(listen(fd, 1), 0);
    }
    // The port is only known after bind(), so it is read back from the socket and turned into host
    // byte order.
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
    *port = ntohs(a.sin_port);
    return fd;
}

// The kernel completes the connection through the listener's backlog, so this blocking connect
// returns before anyone has called accept(). That lets one thread play both ends.
int connectToLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    return fd;
}

// True also when the peer has closed, since poll() reports an end of stream as readable; a recv()
// that follows may then return 0.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, PEER_WAIT_MS) == 1;
}

// Returns -1 when no caller turns up within the wait, so a test fails on its ASSERT_GE instead of
// hanging in accept().
int acceptPeer(int listener)
{
    if (!readable(listener))
        return -1;
    return accept(listener, nullptr, nullptr);
}

// Exactly n bytes from the peer's side, or fewer if they do not come.
std::vector<uint8_t> peerReads(int fd, std::size_t n)
{
    std::vector<uint8_t> got;
    // TCP may deliver the bytes in several pieces, hence the loop. Each recv() is capped at what
    // is still missing, so surplus bytes stay in the socket and show up in the next call.
    while (got.size() < n && readable(fd)) {
        uint8_t b[512];
        ssize_t r = recv(fd, b, std::min(sizeof b, n - got.size()), 0);
        if (r <= 0)
            break;
        got.insert(got.end(), b, b + r);
    }
    return got;
}

// A failed ASSERT leaves only this helper; the calling test carries on.
void peerSends(int fd, const std::vector<uint8_t> &bytes)
{
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

std::vector<uint8_t> bytesOf(const std::string &text) { return {text.begin(), text.end()}; }

// The last name handed to the resolver. Tests clear it first, so an empty string afterwards means
// that no look-up took place.
std::string hostSeen;
// Refusing each name stops a dial-out right after parsing, so the host name can be checked without
// a real look-up or connection.
bool refusingResolver(const char *name, uint32_t *)
{
    hostSeen = name;
    return false;
}

class RdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::BareMachine();
        ESC_RemoveAll();
        // The flag has to be set before RDEV_Patch(), which installs the handler when it is true
        // and takes it out when it is false.
        Morvante_rPatch = true;
        RDEV_Patch();
        // Connection state is global to the device, so whatever an earlier test left is dropped
        // here.
        RDEV_Shutdown();
        // With port 0 the system picks a free port; the answer-mode test asks for it through
        // RDEV_ListeningPort().
        RDEV_listenPort = 0;
        RDEV_listenAnyAddress = false;
        // Saved because some tests put refusingResolver in its place; TearDown() puts it back.
        savedResolver = RDEV_resolveHost;
        Log_Clear();
    }
    void TearDown() override
    {
        // The device lets go of its own sockets first; the patch is then undone by calling
        // RDEV_Patch() with the flag cleared.
        RDEV_Shutdown();
        Morvante_rPatch = false;
        RDEV_Patch();
        RDEV_resolveHost = savedResolver;
        RDEV_listenPort = 23;
        for (int fd : sockets)
            close(fd);
    }
    // Hands the descriptor back so the call can be wrapped around the one that makes it.
    // TearDown() closes what is kept here, even when an ASSERT ends the test early.
    int keep(int fd)
    {
        sockets.push_back(fd);
        return fd;
    }

    // Through the registry, from the address the trap was placed at.
    static void call(Entry entry)
    {
        uint8_t code = static_cast<uint8_t>(0xD0 + entry);
        // The three-byte stubs start at 0xD190, and the address used is the one just past the two
        // trap bytes, where the stub's RTS stands. For PUT, value 3, that is 0xD190 + 9 + 2 =
        // 0xD19B.
        CPU_regPC = static_cast<uint16_t>(0xD190 + 3 * entry + 2);
        ESC_Dispatch(code);
    }
    // Lays out memory as for an OS open: the name ends in 0x9B, and its address and aux1 sit in
    // the zero-page copy of the IOCB.
    static void open(const std::string &name, uint8_t aux1, uint8_t aux2)
    {
        for (std::size_t i = 0; i < name.size(); i++)
            MEMORY_space[NAME_BUFFER + i] = static_cast<uint8_t>(name[i]);
        MEMORY_space[NAME_BUFFER + name.size()] = 0x9B;
        MEMORY_space[ICBALZ] = NAME_BUFFER & 0xFF;
        MEMORY_space[ICBAHZ] = NAME_BUFFER >> 8;
        MEMORY_space[ICAX1Z] = aux1;
        // Here aux2 goes into the channel's own IOCB, found through X, and not into the zero-page
        // copy that xio() fills.
        MEMORY_space[IOCB + ICAX2 + CHANNEL] = aux2;
        CPU_regX = CHANNEL;
        call(OPEN);
    }
    static void xio(uint8_t command, uint8_t aux1, uint8_t aux2 = 0)
    {
        MEMORY_space[ICCOMZ] = command;
        MEMORY_space[ICAX1Z] = aux1;
        MEMORY_space[ICAX2Z] = aux2;
        call(SPECIAL);
    }
    static void put(uint8_t c)
    {
        CPU_regA = c;
        call(PUT);
    }
    // Returns the byte or -1. An empty buffer leaves A and Y untouched, so both are cleared first;
    // otherwise a Y of 1 left by an earlier call would pass for a delivered byte.
    static int get()
    {
        CPU_regA = CPU_regY = 0;
        call(GET);
        return CPU_regY == 1 ? CPU_regA : -1;
    }
    // STATUS until the input count reaches `count`, within a bounded number of calls.
    static bool statusUntil(int count)
    {
        // One STATUS takes in at most one byte, so a count of 255 needs at least that many calls.
        // The short sleep gives the loopback time to deliver; 2000 rounds add up to about one
        // second of sleeping.
        for (int i = 0; i < MAX_STATUS_CALLS; i++) {
            call(STATUS);
            if (MEMORY_space[DVSTAT1] == count)
                return true;
            usleep(500);
        }
        return false;
    }
    // Success is 1 in both A and Y with N clear. A failed open leaves 170 in both and N set.
    static bool succeeded() { return CPU_regA == 1 && CPU_regY == 1 && !(CPU_regP & CPU_N_FLAG); }
    static bool logHas(const std::string &text) { return Log_Snapshot().find(text) != std::string::npos; }

    // Dials a listening test socket; returns the peer's end of the connection.
    int dialPeer()
    {
        int port;
        int listener = keep(listenOnLoopback(&port));
        // Direction 8 with a non-zero aux2 is what makes the open dial. The port comes from the
        // end of the name, not from the 1 in aux2.
        open("R:127.0.0.1:" + std::to_string(port), 8, 1);
        // ASSERT cannot be used in a function that returns a value, so callers check the returned
        // descriptor themselves.
        EXPECT_TRUE(succeeded()) << Log_Snapshot();
        return keep(acceptPeer(listener));
    }

    bool (*savedResolver)(const char *, uint32_t *) = nullptr;
    std::vector<int> sockets;
};

TEST_F(RdevTest, PatchBuildsHandlerTableAndFrameCheckKeepsR)
{
    // The table holds each entry address minus one, because the OS enters a handler by pushing the
    // word and executing RTS. The first stub is therefore at 0xD190, one past 0xD18F.
    constexpr uint16_t vectors[] = {0xD18F, 0xD192, 0xD195, 0xD198, 0xD19B, 0xD19E};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(MEMORY_space[0xD180 + 2 * i] | MEMORY_space[0xD181 + 2 * i] << 8, vectors[i]) << i;
        uint16_t trap = static_cast<uint16_t>(vectors[i] + 1);
        // Each stub is three bytes: 0xF2, the escape code and 0x60, the RTS that returns to the
        // OS.
        EXPECT_EQ(MEMORY_space[trap], 0xF2) << i;
        EXPECT_EQ(MEMORY_space[trap + 1], 0xD0 + i) << i;
        EXPECT_EQ(MEMORY_space[trap + 2], 0x60) << i;
        EXPECT_NE(ESC_Handler(static_cast<uint8_t>(0xD0 + i)), nullptr) << i;
    }
    // The block runs from the table at 0xD180 to the last stub's RTS at 0xD1A1, and both ends must
    // be write-protected.
    EXPECT_EQ(MEMORY_attr[0xD180], MEMORY_ROM);
    EXPECT_EQ(MEMORY_attr[0xD1A1], MEMORY_ROM);

    // Before the OS has built its table nothing is entered.
    RDEV_FrameCheck();
    // HATABS has three bytes per entry, so five OS devices fill 15 bytes and 0x0329 is the first
    // free entry.
    EXPECT_EQ(MEMORY_space[0x0329], 0);
    const char os[] = "PCESK";
    for (int i = 0; i < 5; i++)
        MEMORY_space[HATABS + 3 * i] = static_cast<uint8_t>(os[i]);
    MEMORY_space[0x0329] = 'H';   // another device holds the first free entry
    // Called twice on purpose: a second entry would land at 0x032F, which is checked to be still
    // zero.
    RDEV_FrameCheck();
    RDEV_FrameCheck();
    EXPECT_EQ(MEMORY_space[0x032C], 'R');
    // The address after the letter is stored low byte first and points at the table at 0xD180.
    EXPECT_EQ(MEMORY_space[0x032D], 0x80);
    EXPECT_EQ(MEMORY_space[0x032E], 0xD1);
    EXPECT_EQ(MEMORY_space[0x032F], 0) << "entered once only";

    // A reset clears HATABS back to the OS devices: the entry comes back.
    MEMORY_space[0x032C] = MEMORY_space[0x032D] = MEMORY_space[0x032E] = 0;
    RDEV_FrameCheck();
    EXPECT_EQ(MEMORY_space[0x032C], 'R');

    Morvante_rPatch = false;
    // Switching off removes R: from HATABS but leaves the neighbouring H: entry, frees the six
    // escape codes and gives the address range back to the hardware, reading 0xFF.
    RDEV_Patch();
    EXPECT_EQ(MEMORY_space[0x032C], 0);
    EXPECT_EQ(MEMORY_space[0x0329], 'H');
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(ESC_Handler(static_cast<uint8_t>(0xD0 + i)), nullptr) << i;
    for (uint16_t a = 0xD180; a <= 0xD1A1; a++)
        ASSERT_EQ(MEMORY_space[a], 0xFF) << std::hex << a;
    EXPECT_EQ(MEMORY_attr[0xD190], MEMORY_HARDWARE);
    RDEV_FrameCheck();
    EXPECT_EQ(MEMORY_space[0x032C], 0) << "no entry while switched off";
}

TEST_F(RdevTest, LibraryAlwaysLoads)
{
    // Once unloaded, the state reads -1. Loading returns 0 the second time as well, so repeated
    // calls do no harm.
    RDEV_UnloadWinsock();
    EXPECT_EQ(RDEV_IsAvailable(), -1);
    EXPECT_EQ(RDEV_LoadWinsock(), 0);
    EXPECT_EQ(RDEV_LoadWinsock(), 0);
    EXPECT_EQ(RDEV_IsAvailable(), 1);
}

TEST_F(RdevTest, OpenWithoutDialOutSucceedsAtOnce)
{
    struct Case {
        const char *name;
        // Dialling needs direction 8 and a non-zero port. Each case misses one of them: directions
        // 4 and 12 are not 8, and the middle case has port 0.
        uint8_t aux1, port;
    } cases[] = {{"input", 4, 23}, {"output, port 0", 8, 0}, {"read and write", 12, 23}};
    RDEV_resolveHost = refusingResolver;
    for (const Case &c : cases) {
        hostSeen.clear();
        // A marker that is neither 0 nor a likely count, so the zero found later must have been
        // written by the open.
        MEMORY_space[DVSTAT1] = 0x55;
        open("R:SOMEWHERE", c.aux1, c.port);
        EXPECT_TRUE(succeeded()) << c.name;
        EXPECT_EQ(MEMORY_space[DVSTAT1], 0) << c.name;
        EXPECT_EQ(hostSeen, "") << c.name;
    }
    EXPECT_FALSE(logHas("dial-out"));
}

TEST_F(RdevTest, DialOutParsesTheHostName)
{
    struct Case {
        const char *fileName;
        // The expected host is lower-cased and starts after the colon, if there is one. A space or
        // a hyphen ends it, so MY-HOST gives my, while an underscore, asterisk or question mark is
        // kept.
        const char *host;
    } cases[] = {
        {"R:HOST.NAME", "host.name"},
        {"R1:MY-HOST", "my"},
        {"NOCOLON", "nocolon"},
        {"R:Mixed_Case*?.x", "mixed_case*?.x"},
        {"R:bbs.example 23", "bbs.example"},
    };
    RDEV_resolveHost = refusingResolver;
    for (const Case &c : cases) {
        // Cleared for each case, or a line logged by the previous one could satisfy the checks.
        Log_Clear();
        hostSeen.clear();
        open(c.fileName, 8, 23);
        EXPECT_EQ(hostSeen, c.host) << c.fileName;
        EXPECT_TRUE(logHas("R: request to dial-out intercepted.")) << c.fileName;
        EXPECT_TRUE(logHas("Host: " + std::string(c.host) + ", port 23")) << c.fileName;
        EXPECT_TRUE(logHas("ERROR! Cannot resolve " + std::string(c.host) + ".")) << c.fileName;
        EXPECT_EQ(CPU_regA, 170) << c.fileName;
        EXPECT_EQ(CPU_regY, 170) << c.fileName;
        EXPECT_TRUE(CPU_regP & CPU_N_FLAG) << c.fileName;
    }

    // 63 characters fit; one more is refused before any look-up.
    std::string longest(63, 'a');
    hostSeen.clear();
    open("R:" + longest, 8, 23);
    EXPECT_EQ(hostSeen, longest);
    hostSeen.clear();
    // The added letter makes 64 characters. The open fails with the same 170, but hostSeen stays
    // empty because the resolver is not reached.
    open("R:" + longest + "b", 8, 23);
    EXPECT_EQ(hostSeen, "");
    EXPECT_EQ(CPU_regY, 170);
}

TEST_F(RdevTest, RefusedConnectionFailsTheOpen)
{
    int port;
    keep(listenOnLoopback(&port, false));   // bound, not listening: connections are refused
    MEMORY_space[DVSTAT1] = 0x55;
    open("R:127.0.0.1:" + std::to_string(port), 8, 1);
    EXPECT_EQ(CPU_regA, 170);
    EXPECT_EQ(CPU_regY, 170);
    EXPECT_TRUE(CPU_regP & CPU_N_FLAG);
    // The input count is reset even though the open failed.
    EXPECT_EQ(MEMORY_space[DVSTAT1], 0);
    EXPECT_TRUE(logHas("Ready to connect."));
    EXPECT_TRUE(logHas("Connect error."));
    EXPECT_FALSE(logHas("Successful connect."));
    // Not connected: PUT sends nothing but still succeeds.
    put('x');
    EXPECT_TRUE(succeeded());
}

TEST_F(RdevTest, DialOutSendsAndReceives)
{
    // A successful dial-out starts concurrent mode by itself, so no XIO 40 is needed before STATUS
    // takes in bytes.
    int peer = dialPeer();
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(logHas("Successful connect."));

    // PUT: plain, telnet's doubled $FF, the end of line kept or made CR.
    MEMORY_space[DVSTAT3] = 0x55;
    put('A');
    EXPECT_TRUE(succeeded());
    EXPECT_EQ(MEMORY_space[DVSTAT3], 0);
    put(0xFF);
    // Sent before translation is switched on, so 0x9B reaches the peer unchanged; the same byte
    // after XIO 38 goes out as 13.
    put(0x9B);
    xio(38, 0x00, 0x07);   // light translation on
    EXPECT_TRUE(succeeded());
    put(0x9B);
    // Four PUTs give five bytes, as 0xFF goes out twice. A stray sixth byte would be caught later,
    // when the next read expects B.
    EXPECT_EQ(peerReads(peer, 5), (std::vector<uint8_t>{'A', 0xFF, 0xFF, 0x9B, 13}));

    // Received bytes reach the buffer one per STATUS; GET takes the oldest.
    xio(38, 0x20);
    // With translation $20 the carriage return and line feed must come through as the raw bytes 13
    // and 10.
    peerSends(peer, {'h', 'i', 13, 10});
    ASSERT_TRUE(statusUntil(4));
    EXPECT_TRUE(succeeded());
    call(STATUS);
    EXPECT_EQ(MEMORY_space[DVSTAT1], 4) << "nothing more arrived";
    EXPECT_EQ(get(), 'h');
    // GET lowers the count at once, without waiting for another STATUS.
    EXPECT_EQ(MEMORY_space[DVSTAT1], 3);
    EXPECT_EQ(get(), 'i');
    EXPECT_EQ(get(), 13);
    EXPECT_EQ(get(), 10);
    EXPECT_EQ(MEMORY_space[DVSTAT1], 0);

    // An empty buffer: GET leaves A, Y and the flags alone.
    CPU_regA = 0x33;
    CPU_regY = 0x44;
    CPU_regP = 0xB5;
    call(GET);
    EXPECT_EQ(CPU_regA, 0x33);
    EXPECT_EQ(CPU_regY, 0x44);
    EXPECT_EQ(CPU_regP, 0xB5);

    // CLOSE empties the buffer and ends concurrent mode; the line stays up.
    peerSends(peer, {'z'});
    ASSERT_TRUE(statusUntil(1));
    call(CLOSE);
    EXPECT_TRUE(succeeded());
    EXPECT_EQ(MEMORY_space[DVSTAT1], 0);
    EXPECT_EQ(get(), -1);
    call(STATUS);
    // 12 is what STATUS reports while a connection is up but concurrent mode is off. It is not an
    // input count, as the buffer was just shown to be empty.
    EXPECT_EQ(MEMORY_space[DVSTAT1], 12);
    put('B');
    EXPECT_EQ(peerReads(peer, 1), (std::vector<uint8_t>{'B'}));

    // XIO 34 hangs up only with bit 7 set and bit 6 clear.
    xio(34, 0xC0);
    EXPECT_TRUE(succeeded());
    put('C');
    EXPECT_EQ(peerReads(peer, 1), (std::vector<uint8_t>{'C'}));
    // 0xC0 above has both bits set and keeps the line; 0x80 has only bit 7 and drops it.
    xio(34, 0x80);
    EXPECT_TRUE(succeeded());
    EXPECT_EQ(MEMORY_space[DVSTAT1], 0);
    // The wait succeeds on an end of stream too; the recv() result of 0 tells an orderly close
    // from leftover data.
    ASSERT_TRUE(readable(peer));
    uint8_t b;
    EXPECT_EQ(recv(peer, &b, 1, 0), 0) << "the peer sees the end of the connection";
}

TEST_F(RdevTest, TelnetSequencesFromThePeer)
{
    struct Case {
        const char *name;
        // Splitting a sequence over segments checks that the parser remembers where it stopped.
        // After FF FD it must still swallow the 0x18 that comes later and deliver only c.
        std::vector<std::vector<uint8_t>> segments;   // each sent after the last is taken in
        bool peerCloses;
        std::vector<uint8_t> delivered;
    } cases[] = {
        {"doubled FF is one FF", {{0xFF, 0xFF, 'x'}}, false, {0xFF, 'x'}},
        {"WILL with its option is dropped", {{0xFF, 0xFB, 0x01, 'y'}}, false, {'y'}},
        {"command without option keeps the next byte", {{0xFF, 0xF1, 'n'}}, false, {'n'}},
        {"FF split over two segments", {{'a', 0xFF}, {0xFF, 'b'}}, false, {'a', 0xFF, 'b'}},
        {"option in a later segment", {{0xFF, 0xFD}, {0x18, 'c'}}, false, {'c'}},
        {"FF just before the peer closes", {{'d', 0xFF}}, true, {'d', 0xFF}},
    };
    for (const Case &c : cases) {
        // Drops the previous case's connection, so each one starts on a fresh line.
        RDEV_Shutdown();
        int peer = dialPeer();
        ASSERT_GE(peer, 0) << c.name;
        std::vector<uint8_t> got;
        for (const auto &segment : c.segments) {
            peerSends(peer, segment);
            // Enough calls for every byte to arrive and be taken in.
            for (int i = 0; i < 50; i++) {
                call(STATUS);
                usleep(200);
            }
        }
        if (c.peerCloses) {
            // Closes only the peer's sending side. An FF still waiting for its second byte can no
            // longer be completed, and it has to be delivered as data.
            shutdown(peer, SHUT_WR);
            for (int i = 0; i < 50; i++) {
                call(STATUS);
                usleep(200);
            }
        }
        for (int v; (v = get()) >= 0;)
            got.push_back(static_cast<uint8_t>(v));
        EXPECT_EQ(got, c.delivered) << c.name;
    }
}

TEST_F(RdevTest, PeerSendingMoreThanTheBufferHoldsLosesNothing)
{
    int peer = dialPeer();
    ASSERT_GE(peer, 0);
    std::vector<uint8_t> sent;
    // The values stay at 249 or below, so telnet handling does not alter the count: 300 bytes sent
    // are 300 bytes expected.
    for (int i = 0; i < 300; i++)
        sent.push_back(static_cast<uint8_t>(i % 250));   // no $FF
    peerSends(peer, sent);
    // 255 is the most the one-byte count can show. The other 45 bytes have to wait in the socket
    // until GET makes room.
    ASSERT_TRUE(statusUntil(255));
    for (int i = 0; i < 20; i++) {
        call(STATUS);
        ASSERT_EQ(MEMORY_space[DVSTAT1], 255) << "a full buffer takes no more";
    }
    std::vector<uint8_t> got;
    // Each round frees one place and lets STATUS refill it. The limit on rounds ends the loop if
    // bytes are lost, and the final comparison checks order as well as number.
    for (int i = 0; i < 2 * MAX_STATUS_CALLS && got.size() < sent.size(); i++) {
        int v = get();
        if (v >= 0)
            got.push_back(static_cast<uint8_t>(v));
        call(STATUS);
    }
    EXPECT_EQ(got, sent);
}

TEST_F(RdevTest, AnswerModeGreetsLikeAModem)
{
    struct Case {
        const char *name;
        uint8_t translation;
        std::vector<uint8_t> greeting;
    };
    // Both greetings are 17 bytes long: 13 for the text and two on each side. That is why one
    // statusUntil(17) serves both cases.
    std::vector<uint8_t> plain = bytesOf("\r\n_CONNECT 2400\r\n");
    std::vector<uint8_t> light = bytesOf("\x9B _CONNECT 2400\x9B ");
    const Case cases[] = {{"translation $20", 0x20, plain}, {"light translation", 0x00, light}};
    for (const Case &c : cases) {
        RDEV_Shutdown();
        Log_Clear();
        // The translation is set before the call comes in, because the greeting's line ends depend
        // on it.
        xio(38, c.translation);
        // The STATUS that only opens the listener must leave this marker in place.
        MEMORY_space[DVSTAT1] = 0x55;
        call(STATUS);
        EXPECT_TRUE(succeeded()) << c.name;
        EXPECT_EQ(MEMORY_space[DVSTAT1], 0x55) << c.name;
        EXPECT_TRUE(logHas("Socket is listening.")) << c.name;
        int port = RDEV_ListeningPort();
        ASSERT_GT(port, 0) << c.name;

        int caller = keep(connectToLoopback(port));
        ASSERT_TRUE(statusUntil(17)) << c.name;
        EXPECT_TRUE(logHas("From 127.0.0.1")) << c.name;
        EXPECT_EQ(RDEV_ListeningPort(), -1) << "the listener closes once a call is taken";

        // Not concurrent yet: STATUS says 12 and leaves the caller's byte waiting.
        peerSends(caller, {'z'});
        // Had this call taken in the z, it would show up after the greeting in the bytes collected
        // below.
        call(STATUS);
        EXPECT_EQ(MEMORY_space[DVSTAT1], 12) << c.name;
        std::vector<uint8_t> got;
        for (int v; (v = get()) >= 0;)
            got.push_back(static_cast<uint8_t>(v));
        EXPECT_EQ(got, c.greeting) << c.name;

        // XIO 40 starts concurrent mode; only then does STATUS fetch the z that has been waiting
        // in the socket.
        xio(40, 0);
        EXPECT_TRUE(succeeded());
        ASSERT_TRUE(statusUntil(1)) << c.name;
        EXPECT_EQ(get(), 'z') << c.name;
        put('k');
        EXPECT_EQ(peerReads(caller, 1), (std::vector<uint8_t>{'k'})) << c.name;
    }

    // A hang-up makes the next STATUS listen again.
    xio(34, 0x80);
    Log_Clear();
    call(STATUS);
    EXPECT_TRUE(logHas("Socket is listening."));
    EXPECT_GT(RDEV_ListeningPort(), 0);
}

TEST_F(RdevTest, ListeningOnAPortInUseIsReportedOnce)
{
    int port;
    keep(listenOnLoopback(&port));
    // A fixed port that the test's own listener still holds, so the device's bind must fail.
    RDEV_listenPort = port;
    call(STATUS);
    EXPECT_TRUE(succeeded());
    EXPECT_TRUE(logHas("Unable to bind to socket!"));
    EXPECT_TRUE(logHas("R: cannot listen on port " + std::to_string(port)));
    EXPECT_EQ(RDEV_ListeningPort(), -1);
    // The log is emptied so that the first failure's message cannot be mistaken for a second
    // attempt. STATUS reports success both times.
    Log_Clear();
    call(STATUS);
    EXPECT_TRUE(succeeded());
    EXPECT_FALSE(logHas("bind")) << "the set-up is not retried";
}

TEST_F(RdevTest, SpecialCommands)
{
    struct Case {
        const char *name;
        uint8_t command;
        bool supported;
    } cases[] = {{"hang-up without a line", 34, true}, {"handshake", 36, true}, {"translation", 38, true},
                 {"concurrent", 40, true}, {"unknown", 99, false}};
    for (const Case &c : cases) {
        Log_Clear();
        CPU_regA = 0x33;
        CPU_regY = 0x44;
        // 0xB5 has the N bit set, so succeeded() cannot be true from leftover values: a supported
        // command has to write A, Y and the flags itself.
        CPU_regP = 0xB5;
        MEMORY_space[DVSTAT1] = 0x55;
        // 0x20 has bit 7 clear, so command 34 hangs nothing up here and still has to succeed.
        xio(c.command, 0x20, 0x20);
        EXPECT_EQ(logHas("Unsupported XIO #."), !c.supported) << c.name;
        if (c.supported) {
            EXPECT_TRUE(succeeded()) << c.name;
            EXPECT_EQ(MEMORY_space[DVSTAT1], 0) << c.name;
        } else {
            EXPECT_EQ(CPU_regA, 0x33) << c.name;
            EXPECT_EQ(CPU_regY, 0x44) << c.name;
            EXPECT_EQ(CPU_regP, 0xB5) << c.name;
            EXPECT_EQ(MEMORY_space[DVSTAT1], 0x55) << c.name;
        }
    }
}

}  // namespace
