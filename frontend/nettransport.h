// The network-play transport: one player hosts, up to three join, and every
// frame each player's fixed-size value goes to the host, which sends the
// values of all players back in player order. Reliable ordered packets over
// UDP (ENet). A service thread keeps the link alive between exchanges.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t NETPLAY_DEFAULT_PORT = 61000;
constexpr int NETPLAY_PROTOCOL_VERSION = 1;
constexpr int NETPLAY_MAX_PLAYERS = 4;
constexpr int NETPLAY_MAX_VALUE_SIZE = 16;
// A peer silent this long ends the game, and so does an exchange not
// answered within it.
constexpr int NETPLAY_TIMEOUT_MS = 10000;

struct NetPlayer {
    int number = 0;      // 1-4, in order of joining; the host is 1
    std::string name;
    int pingMs = 0;      // round trip to the host (0 for the host itself)
};

struct NetCallbacks {
    // A game starts: its name, this player's number and the number of
    // players. 0 accepts it; anything else refuses it (the game ends).
    std::function<int(const std::string &game, int player, int players)> game;
    // A player left a running game; the game has ended.
    std::function<void(const std::string &nick, int player)> playerDropped;
    // The game ended for another reason, which the text names (the machines
    // differ, a peer refused, the host closed it).
    std::function<void(const std::string &reason)> ended;
    std::function<void(const std::string &line)> chat;
    std::function<void()> playersChanged;
};

class NetTransport {
public:
    NetTransport();
    ~NetTransport();
    NetTransport(const NetTransport &) = delete;
    NetTransport &operator=(const NetTransport &) = delete;

    void setCallbacks(NetCallbacks callbacks);

    // Listens on `port`: on every address when `allowOthers`, else on the
    // loopback address only. This side becomes player 1.
    bool host(uint16_t port, bool allowOthers, const std::string &name, std::string &error);
    // Connects to a host and waits until it gives this side a player number
    // or refuses it (the error then says why, naming both protocol versions
    // on a mismatch).
    bool join(const std::string &hostName, uint16_t port, const std::string &name,
              std::string &error);

    // The host starts the game for everybody connected.
    bool startGame(const std::string &gameName, std::string &error);

    // Sends this player's value (the first `size` bytes of `values`) for the
    // next exchange and waits for all players' values, which fill `values`
    // in player order. Returns the number of bytes received, or -1 when the
    // game ended or the exchange timed out.
    int modifyPlayValues(void *values, int size);

    // Every player reports a hash of its machine now and then; the host
    // compares them and ends the game on every side when they differ.
    void reportStateHash(uint32_t frame, uint64_t hash);

    void chatSend(const std::string &line);
    // Ends the running game on every side (a no-op when none runs).
    void endGame();
    // Leaves the session: disconnects, stops the service thread.
    void shutdown();

    // Why the last game ended, in words (empty while it runs).
    std::string endReason() const;
    bool connected() const;
    bool isHost() const;
    bool gameRunning() const;
    int localPlayer() const;
    int playerCount() const;
    std::vector<NetPlayer> players() const;
    // The port actually bound by host() (useful with port 0).
    uint16_t boundPort() const;

    struct Impl;
private:
    uint16_t boundPortLocked() const;
    bool begin(std::string &error);
    std::unique_ptr<Impl> d_;
};

// Splits "HOST:PORT" (PORT 1-65535); false when it is not that.
bool NetTransport_ParseAddress(const std::string &text, std::string &hostName, uint16_t &port);
