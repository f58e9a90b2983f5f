// The R: device's receiving side: a peer on 127.0.0.1 sends the input's
// segments (text and telnet sequences, as a remote host would), while the
// machine polls, reads, writes and issues XIO commands between them. The
// resolver takes 127.0.0.1 only, so nothing ever goes beyond the loopback.
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "cpu.h"
#include "esc.h"
#include "fuzzsupport.h"
#include "memory.h"
#include "rdevice.h"

namespace {

enum Entry { OPEN, CLOSE, GET, PUT, STATUS, SPECIAL };
constexpr uint16_t ICCOMZ = 0x22, ICBALZ = 0x24, ICBAHZ = 0x25, ICAX1Z = 0x2A, ICAX2Z = 0x2B;
constexpr uint16_t NAME_BUFFER = 0x0600;
constexpr uint8_t CHANNEL = 0x10;

bool loopbackOnly(const char *name, uint32_t *address)
{
    if (std::strcmp(name, "127.0.0.1") != 0)
        return false;
    *address = htonl(INADDR_LOOPBACK);
    return true;
}

int listener = -1, port = 0;

void listenOnce()
{
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &size) != 0)
        fuzz::Fail("cannot listen on the loopback");
    port = ntohs(a.sin_port);
}

void call(Entry entry)
{
    CPU_regPC = static_cast<uint16_t>(0xD190 + 3 * entry + 2);
    ESC_Dispatch(static_cast<uint8_t>(0xD0 + entry));
}

void dial()
{
    const std::string name = "R:127.0.0.1:" + std::to_string(port);
    for (std::size_t i = 0; i < name.size(); i++)
        MEMORY_space[NAME_BUFFER + i] = static_cast<uint8_t>(name[i]);
    MEMORY_space[NAME_BUFFER + name.size()] = 0x9B;
    MEMORY_space[ICBALZ] = NAME_BUFFER & 0xFF;
    MEMORY_space[ICBAHZ] = NAME_BUFFER >> 8;
    MEMORY_space[ICAX1Z] = 8;
    MEMORY_space[0x034B + CHANNEL] = 1;
    CPU_regX = CHANNEL;
    call(OPEN);
}

// What the device sent the peer: taken and dropped, so that no buffer fills.
void drain(int peer)
{
    uint8_t buffer[512];
    while (recv(peer, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (listener < 0)
        listenOnce();
    fuzz::Machine(fuzz::XL_64);
    RDEV_resolveHost = loopbackOnly;
    RDEV_listenPort = 0;
    Morvante_rPatch = true;
    RDEV_Patch();
    dial();
    // The connection is made by the time the open returns; the wait only covers a loaded machine.
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1)
        fuzz::Fail("the device did not dial the peer");
    const int peer = accept(listener, nullptr, nullptr);
    if (peer < 0)
        fuzz::Fail("cannot accept the device's call");

    fuzz::Input in(data, size);
    while (in.left()) {
        const uint8_t op = in.byte();
        switch (op % 5) {
        case 0: {
            // After a hang-up the device has closed its end: the peer's send then fails.
            const std::vector<uint8_t> segment = in.take(1 + (op >> 3));
            send(peer, segment.data(), segment.size(), MSG_NOSIGNAL);
            break;
        }
        case 1:
            for (int n = 1 + (op >> 3); n > 0; n--)
                call(STATUS);
            break;
        case 2:
            for (int n = 1 + (op >> 3); n > 0; n--)
                call(GET);
            break;
        case 3:
            CPU_regA = in.byte();
            call(PUT);
            break;
        case 4:
            MEMORY_space[ICCOMZ] = in.byte();
            MEMORY_space[ICAX1Z] = in.byte();
            MEMORY_space[ICAX2Z] = in.byte();
            call(SPECIAL);
            break;
        }
        drain(peer);
    }
    shutdown(peer, SHUT_WR);
    for (int n = 0; n < 8; n++) {
        call(STATUS);
        call(GET);
    }
    call(CLOSE);
    close(peer);
    RDEV_Shutdown();
    return 0;
}
