// The network-play transport on the loopback address: several players in one
// process, each on its own thread, as separate programs would be.
#include "lossyrelay.h"
#include "nettransport.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A value each player sends for a frame, different per player and frame.
uint32_t valueOf(int player, int frame) { return static_cast<uint32_t>(player) * 0x01000193u ^ static_cast<uint32_t>(frame) * 2654435761u; }

// All transports of a test report into the same counters, so with three players one departure
// counts as dropped == 2. The counters are atomic and reasons is locked because several transports
// may call back at once. Calls go in the order open(), start(), play().
struct Session {
    std::vector<std::unique_ptr<NetTransport>> players;
    std::atomic<int> dropped{0};
    std::atomic<int> ended{0};
    std::mutex lock;
    std::vector<std::string> reasons;

    NetCallbacks callbacks() {
        NetCallbacks c;
        c.playerDropped = [this](const std::string &, int) { ++dropped; };
        c.ended = [this](const std::string &why) {
            std::lock_guard<std::mutex> g(lock);
            // The reason is stored before the counter goes up. A test that has seen ended reach 2
            // can therefore go through both reasons.
            reasons.push_back(why);
            ++ended;
        };
        return c;
    }

    // Player 1 hosts on a free port; the others join through `joinPort` (the
    // host's own port unless a relay stands between).
    bool open(int count, uint16_t hostPort = 0) {
        std::string error;
        players.push_back(std::make_unique<NetTransport>());
        players[0]->setCallbacks(callbacks());
        // With hostPort 0 the system chooses the port, and boundPort() tells the joiners which one
        // it is. That way tests need no fixed port number.
        if (!players[0]->host(hostPort, false, "host", error)) { ADD_FAILURE() << error; return false; }
        for (int i = 1; i < count; ++i)
            if (!joinOne(players[0]->boundPort(), i + 1)) return false;
        return true;
    }

    // The joiners are added one after another, so players[i] is expected to be player i + 1;
    // play() depends on that order when it checks the values. A transport that fails to join is
    // not added.
    bool joinOne(uint16_t port, int number) {
        std::string name = "p";
        name += std::to_string(number);
        std::string error;
        auto t = std::make_unique<NetTransport>();
        t->setCallbacks(callbacks());
        if (!t->join("127.0.0.1", port, name, error)) { ADD_FAILURE() << error; return false; }
        players.push_back(std::move(t));
        return true;
    }

    // The condition is polled every 2 ms and tried once more after the limit, so a change during
    // the last sleep still counts.
    bool waitFor(const std::function<bool()> &what, std::chrono::milliseconds limit = 5s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (what()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return what();
    }

    // Every player exchanges `frames` values; true when each received every
    // player's value of every frame in player order.
    bool play(int frames) {
        // Each player needs its own thread, because a frame's exchange needs the values of the
        // others. The failure counter is read after all threads have been joined.
        int count = static_cast<int>(players.size());
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < count; ++p)
            threads.emplace_back([&, p] {
                for (int f = 0; f < frames; ++f) {
                    uint32_t values[NETPLAY_MAX_PLAYERS] = {valueOf(p + 1, f)};
                    // Slot 0 holds the player's own value on the way in, and all players' values
                    // come back in the array. Sizes are in bytes: 4 go in, and with three players
                    // 12 must come back. Any other result ends this player's loop.
                    int n = players[p]->modifyPlayValues(values, 4);
                    if (n != 4 * count) { ++wrong; return; }
                    for (int q = 0; q < count; ++q)
                        if (values[q] != valueOf(q + 1, f)) { ++wrong; return; }
                }
            });
        for (auto &t : threads) t.join();
        return wrong == 0;
    }

    bool start() {
        std::string error;
        // The host must count all players before it starts the game, or a late joiner would be
        // left out. The second wait covers the time until the start has reached each side.
        if (!waitFor([&] { return players[0]->playerCount() == static_cast<int>(players.size()); })) return false;
        if (!players[0]->startGame("game", error)) { ADD_FAILURE() << error; return false; }
        return waitFor([&] {
            for (auto &p : players) if (!p->gameRunning()) return false;
            return true;
        });
    }
};

TEST(NetTransport, PlayersExchangeValuesInPlayerOrder) {
    for (int count : {2, 3, 4}) {
        SCOPED_TRACE(count);
        Session s;
        ASSERT_TRUE(s.open(count));
        for (int p = 0; p < count; ++p) EXPECT_EQ(s.players[p]->localPlayer(), p + 1);
        ASSERT_TRUE(s.start());
        EXPECT_TRUE(s.play(3000));
        EXPECT_EQ(s.dropped, 0);
        EXPECT_EQ(s.ended, 0);
    }
}

TEST(NetTransport, LobbyRefusesAFifthPlayerAndShowsNamesAndChat) {
    Session s;
    ASSERT_TRUE(s.open(4));
    ASSERT_TRUE(s.waitFor([&] { return s.players[3]->players().size() == 4; }));
    auto list = s.players[3]->players();
    EXPECT_EQ(list[0].name, "host");
    EXPECT_EQ(list[2].name, "p3");
    EXPECT_EQ(list[2].number, 3);

    NetTransport fifth;
    std::string error;
    EXPECT_FALSE(fifth.join("127.0.0.1", s.players[0]->boundPort(), "p5", error));
    EXPECT_NE(error.find("four players"), std::string::npos) << error;

    std::atomic<int> lines{0};
    // heard has no lock of its own: it is written before lines goes up and read after lines was
    // seen above 0. The callbacks are copied from the session first, so player 2 still reports
    // drops and endings.
    std::string heard;
    NetCallbacks c = s.callbacks();
    c.chat = [&](const std::string &line) { heard = line; ++lines; };
    s.players[1]->setCallbacks(c);
    s.players[2]->chatSend("hello");
    EXPECT_TRUE(s.waitFor([&] { return lines > 0; }));
    EXPECT_EQ(heard, "p3: hello");
}

TEST(NetTransport, DroppedPlayerEndsTheGameOnEveryOtherSide) {
    Session s;
    ASSERT_TRUE(s.open(3));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.play(10));
    s.players[2]->shutdown();
    // Two players remain and each reports the departure once. After that an exchange returns -1
    // instead of a byte count.
    EXPECT_TRUE(s.waitFor([&] { return s.dropped == 2; }));
    uint32_t values[NETPLAY_MAX_PLAYERS] = {1};
    EXPECT_EQ(s.players[0]->modifyPlayValues(values, 4), -1);
    EXPECT_EQ(s.players[1]->modifyPlayValues(values, 4), -1);
}

TEST(NetTransport, DifferingStateHashesEndTheGameNamingTheFrame) {
    Session s;
    ASSERT_TRUE(s.open(2));
    ASSERT_TRUE(s.start());
    s.players[0]->reportStateHash(60, 0x1234);
    s.players[1]->reportStateHash(60, 0x1234);
    // Equal hashes for frame 60 must leave the game running, which these five exchanges show
    // before the differing hashes for frame 120 are reported.
    ASSERT_TRUE(s.play(5));
    s.players[0]->reportStateHash(120, 0x1234);
    s.players[1]->reportStateHash(120, 0x9999);
    ASSERT_TRUE(s.waitFor([&] { return s.ended == 2; }));
    for (const std::string &why : s.reasons) EXPECT_NE(why.find("frame 120"), std::string::npos) << why;
    EXPECT_FALSE(s.players[1]->gameRunning());
}

// Speaks the first packets of the protocol by hand, as a program of another
// version would.
struct RawPeer {
    // peer is set either by the caller after connecting or by receive() when the other side
    // connects. send() needs it, so one of the two has to happen first.
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    RawPeer(ENetAddress *listen) {
        enet_initialize();
        host = enet_host_create(listen, 1, 1, 0, 0);
    }
    ~RawPeer() {
        if (host) enet_host_destroy(host);
        enet_deinitialize();
    }
    // Waits for the next packet (answering connects on the way).
    std::vector<uint8_t> receive(int ms = 3000) {
        ENetEvent ev;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Each service call waits up to 10 ms, so the deadline is checked often. When time
            // runs out, the result is an empty vector.
            if (enet_host_service(host, &ev, 10) <= 0) continue;
            if (ev.type == ENET_EVENT_TYPE_CONNECT) peer = ev.peer;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                std::vector<uint8_t> data(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
                return data;
            }
        }
        return {};
    }
    void send(const std::vector<uint8_t> &data) {
        // ENet takes over the packet once it is queued. The flush sends it at once, without
        // waiting for the next service call.
        enet_peer_send(peer, 0, enet_packet_create(data.data(), data.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
};

TEST(NetTransport, PeersOfAnotherProtocolVersionAreRefusedNamingBoth) {
    // Our host refusing a joiner that speaks version 99.
    NetTransport host;
    std::string error;
    ASSERT_TRUE(host.host(0, false, "host", error)) << error;
    {
        RawPeer joiner(nullptr);
        ENetAddress to;
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = host.boundPort();
        joiner.peer = enet_host_connect(joiner.host, &to, 1, 0);
        ENetEvent ev;
        ASSERT_GT(enet_host_service(joiner.host, &ev, 3000), 0);
        ASSERT_EQ(ev.type, ENET_EVENT_TYPE_CONNECT);
        joiner.send({1, 'T', 'N', 'D', 'V', 99, 0, 7, 'T', 'a', 'n', 'd', 'i', 'v', 'o', 1, 'x'});
        std::vector<uint8_t> answer = joiner.receive();
        ASSERT_GE(answer.size(), 4u);
        EXPECT_EQ(answer[0], 3);  // refused
        EXPECT_EQ(answer[1], 1);  // for its version
        // The version comes low byte first, so bytes 7 and 0 would read as 7.
        EXPECT_EQ(answer[2] | (answer[3] << 8), NETPLAY_PROTOCOL_VERSION);
    }
    EXPECT_EQ(host.players().size(), 1u);

    // Our joiner refused by a host of version 7.
    ENetAddress listen;
    enet_address_set_host_ip(&listen, "127.0.0.1");
    listen.port = 0;
    RawPeer other(&listen);
    ASSERT_NE(other.host, nullptr);
    ENetAddress bound;
    enet_socket_get_address(other.host->socket, &bound);
    // join() waits for the host's answer, so the hand-made host has to run on a thread of its own.
    // It goes on serving its socket for up to 500 ms after the refusal, so that ENet can finish
    // delivering it.
    std::thread answer([&] {
        if (!other.receive().empty()) other.send({3, 1, 7, 0, 0});
        other.receive(500);
    });
    NetTransport joiner;
    EXPECT_FALSE(joiner.join("127.0.0.1", bound.port, "me", error));
    answer.join();
    EXPECT_NE(error.find("version 7"), std::string::npos) << error;
    EXPECT_NE(error.find("version " + std::to_string(NETPLAY_PROTOCOL_VERSION)), std::string::npos) << error;
}

TEST(NetTransport, HostingOnAPortInUseSaysSo) {
    NetTransport first, second;
    std::string error;
    ASSERT_TRUE(first.host(0, false, "a", error)) << error;
    EXPECT_FALSE(second.host(first.boundPort(), false, "b", error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST(NetTransport, ValuesSurviveALossyReorderingLink) {
    Session s;
    ASSERT_TRUE(s.open(1));
    std::vector<std::unique_ptr<testsupport::LossyRelay>> relays;
    for (int i = 0; i < 2; ++i) {
        // Each joiner gets a relay of its own to the host. The counts checked at the end show that
        // packets really were lost and held back while the values still came out right.
        relays.push_back(std::make_unique<testsupport::LossyRelay>(s.players[0]->boundPort()));
        ASSERT_TRUE(s.joinOne(relays.back()->port(), i + 2));
    }
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.play(1000));
    EXPECT_GT(relays[0]->dropped(), 0);
    EXPECT_GT(relays[0]->delayed(), 0);
    EXPECT_EQ(s.dropped, 0);
}

TEST(NetTransport, AddressesParseAsHostAndPort) {
    struct Case { const char *text; bool ok; const char *host; uint16_t port; };
    // The text is split at its last colon, so "::1:5000" gives host "::1" and port 5000. The host
    // must not be empty and the port has to be a plain number from 1 to 65535.
    const Case cases[] = {
        {"127.0.0.1:61000", true, "127.0.0.1", 61000},
        {"localhost:1", true, "localhost", 1},
        {"::1:5000", true, "::1", 5000},
        {"host", false, "", 0},
        {"host:", false, "", 0},
        {":80", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12a", false, "", 0},
    };
    for (const Case &c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(NetTransport_ParseAddress(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

} // namespace
