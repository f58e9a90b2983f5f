/*
 * Carries play values between players over ENet in a star: joiners link to the host alone, which
 * gathers one value per player and sends the complete set back. A service thread polls ENet and
 * decodes packets, while the emulation side calls modifyPlayValues and waits on a condition
 * variable until its exchange's set has arrived. Session state sits in Impl under one plain mutex;
 * callbacks are queued under it and run after it is released. host and join take the library,
 * create the ENet host and start the thread; stop undoes this in reverse.
 */
#include "nettransport.h"

#include "log.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Every packet starts with its kind. HELLO's first fields never change, so
// that any later version can still read them and refuse cleanly.
enum Msg : uint8_t {
    // These values go over the wire and number themselves from 1, so a new kind belongs at the
    // end; one in the middle would renumber the kinds after it.
    MSG_HELLO = 1,    // magic, version, emulator name, player name
    MSG_WELCOME,      // player number
    MSG_REFUSE,       // reason code, host's version, text
    MSG_ROSTER,       // players with their pings
    MSG_CHAT,         // one line
    MSG_START,        // game name, this player's number, number of players
    MSG_INPUT,        // exchange number, value
    MSG_FRAME,        // exchange number, all values
    MSG_HASH,         // frame, state hash
    MSG_DESYNC,       // frame
    MSG_END,          // reason text
    MSG_DROPPED,      // player number, nickname
};

// Sent to the refused peer. The joiner builds its own text for REFUSE_VERSION and shows the host's
// text for the others.
enum Refusal : uint8_t { REFUSE_VERSION = 1, REFUSE_FULL, REFUSE_RUNNING, REFUSE_NOT_OURS };

constexpr char MAGIC[4] = {'T', 'N', 'D', 'V'};
constexpr char EMULATOR_NAME[] = "Tandivo";
constexpr int JOIN_WAIT_MS = 5000;
// The longest shutdown waits for the other sides to confirm the disconnect before the ENet host is
// destroyed anyway.
constexpr int SHUTDOWN_WAIT_MS = 2000;
constexpr int JOINER_GRACE_MS = 3000;
constexpr int ROSTER_INTERVAL_MS = 1000;
// In frames. Hash sets that never fill up are dropped once they are more than this far behind: a
// report for frame 660 drops the set of frame 0, one for frame 600 still keeps it.
constexpr uint32_t HASH_WINDOW = 600;

// Builds one packet. Numbers are written byte by byte, lowest first, so the layout does not depend
// on the machine: u16(0x1234) gives 34 12. Reader must take the fields in the same order.
class Writer {
public:
    explicit Writer(Msg kind) { buf_.push_back(kind); }
    Writer &u8(uint8_t v) { buf_.push_back(v); return *this; }
    Writer &u16(uint16_t v) { u8(v & 0xFF); return u8(v >> 8); }
    Writer &u32(uint32_t v) { u16(v & 0xFFFF); return u16(v >> 16); }
    Writer &u64(uint64_t v) { u32(static_cast<uint32_t>(v)); return u32(static_cast<uint32_t>(v >> 32)); }
    Writer &raw(const void *p, std::size_t n) {
        auto b = static_cast<const uint8_t *>(p);
        buf_.insert(buf_.end(), b, b + n);
        return *this;
    }
    Writer &str(const std::string &s) {
        // The length travels in one byte, so longer text is cut to 255 bytes.
        std::size_t n = std::min<std::size_t>(s.size(), 255);
        u8(static_cast<uint8_t>(n));
        return raw(s.data(), n);
    }
    ENetPacket *packet() const {
        // ENet copies the bytes, so the Writer may go away afterwards and can serve several peers
        // with a packet each. Reliable packets arrive in the order they were sent.
        return enet_packet_create(buf_.data(), buf_.size(), ENET_PACKET_FLAG_RELIABLE);
    }
private:
    std::vector<uint8_t> buf_;
};

// Reads a packet; any read past its end marks it bad, so a short or damaged
// packet is dropped as a whole.
class Reader {
public:
    Reader(const uint8_t *p, std::size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    // Gives 0 past the end; callers test ok() after the last field rather than after each one.
    uint8_t u8() { return need(1) ? p_[pos_++] : 0; }
    uint16_t u16() { uint16_t lo = u8(); return static_cast<uint16_t>(lo | (u8() << 8)); }
    // The low half is read in a statement of its own, because the order of two reads inside one
    // expression would not be fixed.
    uint32_t u32() { uint32_t lo = u16(); return lo | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { uint64_t lo = u32(); return lo | (static_cast<uint64_t>(u32()) << 32); }
    bool raw(void *out, std::size_t n) {
        if (!need(n)) return false;
        std::memcpy(out, p_ + pos_, n);
        pos_ += n;
        return true;
    }
    std::string str() {
        std::size_t n = u8();
        if (!need(n)) return {};
        std::string s(reinterpret_cast<const char *>(p_ + pos_), n);
        pos_ += n;
        return s;
    }
private:
    bool need(std::size_t n) {
        // Compares with the bytes left instead of adding to pos_, which cannot wrap since pos_
        // stays within n_. After one failure the later reads fail too.
        if (!ok_ || n > n_ - pos_) { ok_ = false; return false; }
        return true;
    }
    // Points into the ENet packet, which has to outlive the Reader.
    const uint8_t *p_;
    std::size_t n_, pos_ = 0;
    bool ok_ = true;
};

std::mutex g_enetInitLock;
// Transports holding the library. ENet is initialised for the first and shut down after the last,
// since its initialisation is per process.
int g_enetUsers = 0;

bool enetAcquire() {
    std::lock_guard<std::mutex> g(g_enetInitLock);
    // A failed initialisation leaves the count at 0, so the next call tries again and nothing has
    // to be released.
    if (g_enetUsers == 0 && enet_initialize() != 0) return false;
    ++g_enetUsers;
    return true;
}

void enetRelease() {
    std::lock_guard<std::mutex> g(g_enetInitLock);
    if (--g_enetUsers == 0) enet_deinitialize();
}

using Clock = std::chrono::steady_clock;

} // namespace

struct NetTransport::Impl {
    // Guards the session state and the ENet calls made while the service thread runs, as an ENet
    // host must not be used by two threads at once. It is not recursive.
    mutable std::mutex lock;
    // Signalled when a set of values arrives, a game starts or ends, a join is answered, or a peer
    // leaves. Waiters test their own condition again.
    std::condition_variable changed;
    NetCallbacks callbacks;
    std::vector<std::function<void()>> pendingCalls;  // run outside the lock

    ENetHost *enet = nullptr;
    bool enetHeld = false;
    std::thread service;
    // Atomic because the service loop reads it without the lock.
    std::atomic<bool> stopService{false};

    bool hosting = false;
    bool linked = false;         // host listening, or joiner welcomed
    ENetPeer *server = nullptr;  // joiner's link to the host
    // Set by a welcome, a refusal or a lost link; join waits for it and then looks at linked to
    // tell success from failure.
    bool joinAnswered = false;
    std::string joinError;

    // Player slots in player order; slot 0 is the host. peers[i] is null for
    // the host itself and on the joiner's side.
    std::vector<NetPlayer> roster;
    std::vector<ENetPeer *> peers;
    std::string localName;
    int local = 0;               // this side's player number

    bool running = false;
    std::string endReason;       // why the last game ended
    int gamePlayers = 0;
    // Each side counts its exchanges from 0 at the start of a game, so the same number means the
    // same exchange everywhere without any agreement.
    uint32_t nextExchange = 0;
    // Bit p - 1 of mask is set once player p's value is in. size is the largest value seen;
    // shorter ones keep zeros at their end.
    struct Gathering { uint8_t values[NETPLAY_MAX_PLAYERS][NETPLAY_MAX_VALUE_SIZE] = {}; unsigned mask = 0; int size = 0; };
    std::map<uint32_t, Gathering> gathering;               // host only
    std::map<uint32_t, std::vector<uint8_t>> arrived;      // all values of an exchange
    struct Hashes { uint64_t hash[NETPLAY_MAX_PLAYERS] = {}; unsigned mask = 0; };
    std::map<uint32_t, Hashes> hashes;                     // host only
    Clock::time_point lastRoster{};

    ~Impl() { stop(); }

    // Queues a callback; the caller holds the lock. It runs at the next runPending, on whichever
    // thread calls that.
    void post(std::function<void()> f) { pendingCalls.push_back(std::move(f)); }

    // Takes the list out, releases the lock for the calls and takes it again. Called under the
    // lock, a callback that uses the transport would block itself. The loop picks up calls queued
    // by the callbacks.
    void runPending(std::unique_lock<std::mutex> &held) {
        while (!pendingCalls.empty()) {
            auto calls = std::move(pendingCalls);
            pendingCalls.clear();
            held.unlock();
            for (auto &f : calls) f();
            held.lock();
        }
    }

    void send(ENetPeer *peer, const Writer &w) {
        // The host's own slot is null, so broadcast can run over the slots without a special case.
        if (!peer) return;
        // ENet keeps the packet only when it takes it (a peer leaving refuses).
        ENetPacket *packet = w.packet();
        if (enet_peer_send(peer, 0, packet) < 0) enet_packet_destroy(packet);
    }
    void broadcast(const Writer &w) {
        for (ENetPeer *p : peers) send(p, w);
    }
    // Sends what is queued at once instead of at the service thread's next round, which keeps the
    // frame exchange short.
    void flush() { if (enet) enet_host_flush(enet); }

    void start() {
        stopService = false;
        service = std::thread([this] { serviceLoop(); });
    }

    // Call without the lock: the service thread needs it to finish its round, and join would wait
    // forever. A callback on that thread must not get here either, as a thread cannot join itself.
    // A second call finds nothing left to do.
    void stop() {
        if (service.joinable()) {
            stopService = true;
            // The thread has to be gone before the ENet host it polls is destroyed.
            service.join();
        }
        if (enet) {
            enet_host_destroy(enet);
            enet = nullptr;
        }
        if (enetHeld) {
            enetRelease();
            enetHeld = false;
        }
        server = nullptr;
        peers.clear();
        roster.clear();
        linked = hosting = running = false;
    }

    void serviceLoop() {
        while (!stopService) {
            std::unique_lock<std::mutex> held(lock);
            ENetEvent ev;
            while (enet && enet_host_service(enet, &ev, 0) > 0) handleEvent(ev);
            // Repeats the player list about once a second so that the joiners see current pings.
            if (hosting && Clock::now() - lastRoster > std::chrono::milliseconds(ROSTER_INTERVAL_MS)) {
                refreshPings();
                sendRoster();
            }
            runPending(held);
            // Copied under the lock, so the wait below can run without it and leave other threads
            // room to get in.
            ENetSocket sock = enet ? enet->socket : ENET_SOCKET_NULL;
            held.unlock();
            if (sock == ENET_SOCKET_NULL) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            // Waits at most 5 ms for data, so a stop request or a queued callback is noticed soon
            // even on a silent link.
            enet_socket_wait(sock, &condition, 5);
        }
    }

    void handleEvent(ENetEvent &ev) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // With equal lower and upper limits, a peer that leaves reliable data unacknowledged
            // for this time is reported as disconnected.
            enet_peer_timeout(ev.peer, 32, NETPLAY_TIMEOUT_MS, NETPLAY_TIMEOUT_MS);
            // The joiner speaks first. The host gives a new link no player slot until its HELLO
            // has been accepted.
            if (!hosting) {
                send(ev.peer, Writer(MSG_HELLO).raw(MAGIC, 4).u16(NETPLAY_PROTOCOL_VERSION)
                                  .str(EMULATOR_NAME).str(localName));
                flush();
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            Reader r(ev.packet->data, ev.packet->dataLength);
            uint8_t kind = r.u8();
            if (hosting) hostReceive(ev.peer, kind, r); else joinerReceive(kind, r);
            // Destroyed after the handlers are done, since the Reader points into its data.
            enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
            if (hosting) hostLost(ev.peer); else joinerLost();
            break;
        default:
            break;
        }
    }

    // Returns 0 for a peer without a slot. A null peer gets 0 too, or it would match the host's
    // own empty slot.
    int playerOf(ENetPeer *peer) const {
        for (std::size_t i = 0; i < peers.size(); ++i)
            if (peers[i] == peer && peer) return static_cast<int>(i) + 1;
        return 0;
    }

    void refuse(ENetPeer *peer, Refusal why, const std::string &text) {
        send(peer, Writer(MSG_REFUSE).u8(why).u16(NETPLAY_PROTOCOL_VERSION).str(text));
        // Disconnects after the queued refusal has gone out; an immediate disconnect would discard
        // it.
        enet_peer_disconnect_later(peer, 0);
    }

    void hostReceive(ENetPeer *peer, uint8_t kind, Reader &r) {
        int player = playerOf(peer);
        if (kind == MSG_HELLO) {
            char magic[4] = {};
            r.raw(magic, 4);
            int version = r.u16();
            std::string emulator = r.str();
            std::string name = r.str();
            // Identity is tested first and the version next, so a peer with another protocol
            // version still gets a proper answer.
            if (!r.ok() || std::memcmp(magic, MAGIC, 4) != 0) {
                Log_Print("Network play: refused a peer that is not a %s player", EMULATOR_NAME);
                refuse(peer, REFUSE_NOT_OURS, "not a Tandivo network game");
            } else if (version != NETPLAY_PROTOCOL_VERSION) {
                Log_Print("Network play: refused %s with protocol version %d (this program: %d)",
                          name.c_str(), version, NETPLAY_PROTOCOL_VERSION);
                refuse(peer, REFUSE_VERSION, "");
            } else if (running) {
                refuse(peer, REFUSE_RUNNING, "a game is already running");
            } else if (static_cast<int>(roster.size()) >= NETPLAY_MAX_PLAYERS) {
                refuse(peer, REFUSE_FULL, "the game already has four players");
            } else {
                NetPlayer p;
                // The first joiner finds just the host in the roster and becomes player 2. roster
                // and peers grow together, so one index means the same player in both.
                p.number = static_cast<int>(roster.size()) + 1;
                p.name = name.empty() ? "Player " + std::to_string(p.number) : name;
                roster.push_back(p);
                peers.push_back(peer);
                send(peer, Writer(MSG_WELCOME).u8(static_cast<uint8_t>(p.number)));
                Log_Print("Network play: %s joined as player %d", p.name.c_str(), p.number);
                sendRoster();
            }
            flush();
            return;
        }
        if (!player) return;  // nothing but HELLO from a peer without a number
        switch (kind) {
        case MSG_CHAT: {
            std::string text = r.str();
            if (r.ok()) hostChat(roster[player - 1].name + ": " + text);
            break;
        }
        case MSG_INPUT: {
            uint32_t exchange = r.u32();
            int size = r.u8();
            uint8_t value[NETPLAY_MAX_VALUE_SIZE] = {};
            // The size is tested before copying into the fixed array. Values that arrive after the
            // game has ended are dropped.
            if (size > NETPLAY_MAX_VALUE_SIZE || !r.raw(value, size) || !running) break;
            gatherInput(player, exchange, value, size);
            break;
        }
        case MSG_HASH: {
            uint32_t frame = r.u32();
            uint64_t hash = r.u64();
            if (r.ok() && running) gatherHash(player, frame, hash);
            break;
        }
        case MSG_END: {
            std::string reason = r.str();
            // An empty or unreadable reason is replaced by a text that names the player.
            if (running) endEverywhere(reason.empty() ? "the game was ended by player " + std::to_string(player) : reason);
            break;
        }
        default:
            break;
        }
    }

    // The first player whose value for an exchange has not come.
    int firstMissing(uint32_t exchange) const {
        auto it = gathering.find(exchange);
        // No entry means that nobody's value has come. With three players and mask binary 101, the
        // answer is player 2.
        unsigned mask = it == gathering.end() ? 0 : it->second.mask;
        for (int p = 0; p < gamePlayers; ++p)
            if (!(mask & (1u << p))) return p + 1;
        return 0;
    }

    // A silent player is treated as gone, as when its link drops.
    void dropPlayer(int player) {
        ENetPeer *peer = peers[player - 1];
        // hostLost finds the player through its slot and has to run by hand, because the reset
        // below raises no disconnect event.
        hostLost(peer);
        enet_peer_reset(peer);
    }

    void hostLost(ENetPeer *peer) {
        int player = playerOf(peer);
        // Peers that were refused or already removed have no slot, so their disconnect needs no
        // work.
        if (!player) return;
        std::string nick = roster[player - 1].name;
        Log_Print("Network play: %s (player %d) left", nick.c_str(), player);
        if (running) {
            broadcastExcept(peer, Writer(MSG_DROPPED).u8(static_cast<uint8_t>(player)).str(nick));
            running = false;
            endReason = droppedText(player);
            changed.notify_all();
            // The name and number are captured by value: the roster entry is erased below, before
            // this call runs.
            post([this, nick, player] { if (callbacks.playerDropped) callbacks.playerDropped(nick, player); });
        }
        // Players keep consecutive numbers, in order of joining.
        roster.erase(roster.begin() + (player - 1));
        peers.erase(peers.begin() + (player - 1));
        changed.notify_all();
        // When player 2 of four leaves, players 3 and 4 become 2 and 3. Each joiner learns its
        // number through another MSG_WELCOME.
        for (std::size_t i = 0; i < roster.size(); ++i) {
            roster[i].number = static_cast<int>(i) + 1;
            if (peers[i]) send(peers[i], Writer(MSG_WELCOME).u8(static_cast<uint8_t>(i + 1)));
        }
        sendRoster();
        flush();
    }

    void broadcastExcept(ENetPeer *skip, const Writer &w) {
        for (ENetPeer *p : peers) if (p != skip) send(p, w);
    }

    void joinerReceive(uint8_t kind, Reader &r) {
        switch (kind) {
        case MSG_WELCOME: {
            int n = r.u8();
            if (!r.ok() || n < 1 || n > NETPLAY_MAX_PLAYERS) break;
            local = n;
            linked = true;
            joinAnswered = true;
            // Wakes join, which is waiting for joinAnswered.
            changed.notify_all();
            break;
        }
        case MSG_REFUSE: {
            int why = r.u8();
            int hostVersion = r.u16();
            std::string text = r.str();
            if (why == REFUSE_VERSION)
                joinError = "The host runs network play protocol version " + std::to_string(hostVersion) +
                            ", this program version " + std::to_string(NETPLAY_PROTOCOL_VERSION);
            else
                joinError = "The host refused to let this player join: " + (text.empty() ? std::string("no reason given") : text);
            Log_Print("Network play: %s", joinError.c_str());
            joinAnswered = true;
            changed.notify_all();
            break;
        }
        case MSG_ROSTER: {
            int n = r.u8();
            std::vector<NetPlayer> list;
            for (int i = 0; i < n && r.ok(); ++i) {
                NetPlayer p;
                p.number = r.u8();
                p.pingMs = r.u16();
                p.name = r.str();
                list.push_back(p);
            }
            // The old list stays unless the whole packet was readable, so a damaged one cannot
            // leave half a roster.
            if (!r.ok() || n > NETPLAY_MAX_PLAYERS) break;
            roster = std::move(list);
            post([this] { if (callbacks.playersChanged) callbacks.playersChanged(); });
            break;
        }
        case MSG_CHAT: {
            std::string line = r.str();
            if (r.ok()) post([this, line] { if (callbacks.chat) callbacks.chat(line); });
            break;
        }
        case MSG_START: {
            std::string game = r.str();
            int player = r.u8();
            int count = r.u8();
            if (!r.ok() || player < 1 || player > count || count > NETPLAY_MAX_PLAYERS) break;
            beginGame(game, player, count);
            break;
        }
        case MSG_FRAME: {
            uint32_t exchange = r.u32();
            int count = r.u8();
            int size = r.u8();
            // Both limits are tested before the buffer is sized from them; modifyPlayValues copies
            // the whole set into its caller's array.
            if (count > NETPLAY_MAX_PLAYERS || size > NETPLAY_MAX_VALUE_SIZE) break;
            std::vector<uint8_t> values(static_cast<std::size_t>(count) * size);
            if (!r.raw(values.data(), values.size()) || !running) break;
            arrived[exchange] = std::move(values);
            changed.notify_all();
            break;
        }
        case MSG_DESYNC:
        // Both end the game here alone: the host has already told the other players.
        case MSG_END: {
            std::string reason;
            if (kind == MSG_DESYNC) reason = desyncText(r.u32());
            else reason = r.str();
            if (r.ok()) endLocally(reason);
            break;
        }
        case MSG_DROPPED: {
            int player = r.u8();
            std::string nick = r.str();
            if (!r.ok() || !running) break;
            // Done without endLocally, so that the program gets the playerDropped callback and not
            // the ended one as well.
            running = false;
            endReason = droppedText(player);
            changed.notify_all();
            post([this, nick, player] { if (callbacks.playerDropped) callbacks.playerDropped(nick, player); });
            break;
        }
        default:
            break;
        }
    }

    void joinerLost() {
        bool wasRunning = running;
        // The host is player 1, so losing the link is reported as that player dropping.
        if (wasRunning) endReason = droppedText(1);
        linked = false;
        running = false;
        server = nullptr;
        // The link is gone, and an empty list also ends the wait in shutdown.
        peers.clear();
        // After a refusal the host closes the link too; joinError then keeps the refusal's text.
        if (!joinAnswered) {
            joinError = "The host closed the connection";
            joinAnswered = true;
        }
        changed.notify_all();
        std::string nick = roster.empty() ? std::string("host") : roster[0].name;
        Log_Print("Network play: lost the connection to the host");
        if (wasRunning)
            post([this, nick] { if (callbacks.playerDropped) callbacks.playerDropped(nick, 1); });
        post([this] { if (callbacks.playersChanged) callbacks.playersChanged(); });
    }

    static std::string droppedText(int player) {
        return "Network game has been stopped (player " + std::to_string(player) + " dropped)";
    }

    static std::string desyncText(uint32_t frame) {
        return "The players' machines differ at frame " + std::to_string(frame) +
               ": the network game has ended";
    }

    void beginGame(const std::string &game, int player, int count) {
        running = true;
        local = player;
        gamePlayers = count;
        nextExchange = 0;
        // Exchange and frame numbers begin again at 0, so leftovers of an earlier game would mix
        // with the new one's entries.
        gathering.clear();
        arrived.clear();
        endReason.clear();
        hashes.clear();
        changed.notify_all();
        post([this, game, player, count] {
            int refused = callbacks.game ? callbacks.game(game, player, count) : 0;
            if (refused) {
                // The callback ran with the lock released, so it is taken again before the refusal
                // is passed on.
                std::unique_lock<std::mutex> held(lock);
                endAndTell("player " + std::to_string(player) + " refused the game");
            }
        });
    }

    // Ends the game here and tells the others.
    void endAndTell(const std::string &reason) {
        if (!running) return;
        // A joiner tells just the host, which sends MSG_END to everyone. The copy that comes back
        // finds running cleared and is ignored by endLocally.
        if (hosting) endEverywhere(reason);
        else {
            send(server, Writer(MSG_END).str(reason));
            flush();
            endLocally(reason);
        }
    }

    void endEverywhere(const std::string &reason) {
        broadcast(Writer(MSG_END).str(reason));
        flush();
        endLocally(reason);
    }

    // The first end wins: later ones change neither the reason nor queue a second callback.
    // Clearing running also releases a waiting modifyPlayValues.
    void endLocally(const std::string &reason) {
        if (!running) return;
        running = false;
        endReason = reason;
        changed.notify_all();
        Log_Print("Network play: %s", reason.c_str());
        post([this, reason] { if (callbacks.ended) callbacks.ended(reason); });
    }

    // The broadcast includes the joiner who wrote the line, so chatSend does not echo it on the
    // joiner's side.
    void hostChat(const std::string &line) {
        broadcast(Writer(MSG_CHAT).str(line));
        flush();
        post([this, line] { if (callbacks.chat) callbacks.chat(line); });
    }

    // Stores one player's value; the last one to come completes the exchange. The set is the
    // values in player order at equal size: three players with 4 bytes make 12, player 2's
    // starting at byte 4.
    void gatherInput(int player, uint32_t exchange, const uint8_t *value, int size) {
        if (player < 1 || player > gamePlayers) return;
        Gathering &g = gathering[exchange];
        std::memcpy(g.values[player - 1], value, size);
        g.mask |= 1u << (player - 1);
        g.size = std::max(g.size, size);
        // One bit per player: three players give binary 111.
        unsigned all = (1u << gamePlayers) - 1;
        if (g.mask != all) return;
        Writer frame(MSG_FRAME);
        frame.u32(exchange).u8(static_cast<uint8_t>(gamePlayers)).u8(static_cast<uint8_t>(g.size));
        std::vector<uint8_t> values;
        for (int i = 0; i < gamePlayers; ++i) {
            frame.raw(g.values[i], g.size);
            values.insert(values.end(), g.values[i], g.values[i] + g.size);
        }
        broadcast(frame);
        flush();
        // The host gets no packet from itself, so its own copy of the set is stored here.
        arrived[exchange] = std::move(values);
        gathering.erase(exchange);
        changed.notify_all();
    }

    void gatherHash(int player, uint32_t frame, uint64_t hash) {
        if (player < 1 || player > gamePlayers) return;
        Hashes &h = hashes[frame];
        h.hash[player - 1] = hash;
        h.mask |= 1u << (player - 1);
        if (h.mask == (1u << gamePlayers) - 1) {
            // Worked out before the erase below, after which h refers to nothing.
            bool same = std::all_of(h.hash, h.hash + gamePlayers, [&](uint64_t v) { return v == h.hash[0]; });
            hashes.erase(frame);
            if (!same) {
                broadcast(Writer(MSG_DESYNC).u32(frame));
                flush();
                endLocally(desyncText(frame));
                return;
            }
        }
        while (!hashes.empty() && hashes.begin()->first + HASH_WINDOW < frame) hashes.erase(hashes.begin());
    }

    void refreshPings() {
        // Host only, where both lists have the same length. The host's own slot has no peer and
        // shows 0.
        for (std::size_t i = 0; i < roster.size(); ++i)
            roster[i].pingMs = peers[i] ? static_cast<int>(peers[i]->roundTripTime) : 0;
    }

    void sendRoster() {
        // Restarts the one-second interval, so a list sent because of a change also delays the
        // next regular one.
        lastRoster = Clock::now();
        Writer w(MSG_ROSTER);
        w.u8(static_cast<uint8_t>(roster.size()));
        for (const NetPlayer &p : roster)
            w.u8(static_cast<uint8_t>(p.number)).u16(static_cast<uint16_t>(std::min(p.pingMs, 65535))).str(p.name);
        broadcast(w);
        flush();
        post([this] { if (callbacks.playersChanged) callbacks.playersChanged(); });
    }
};

NetTransport::NetTransport() : d_(std::make_unique<Impl>()) {}
NetTransport::~NetTransport() { shutdown(); }

void NetTransport::setCallbacks(NetCallbacks callbacks) {
    std::lock_guard<std::mutex> g(d_->lock);
    d_->callbacks = std::move(callbacks);
}

// Leaves any session and takes the network library for a new one.
bool NetTransport::begin(std::string &error) {
    // Gives back a library use held from an earlier session, so enetHeld below stands for one use
    // at most.
    shutdown();
    if (!enetAcquire()) {
        error = "The network library could not be initialised";
        return false;
    }
    d_->enetHeld = true;
    return true;
}

bool NetTransport::host(uint16_t port, bool allowOthers, const std::string &name, std::string &error) {
    if (!begin(error)) return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    // The loopback address accepts connections from this computer alone.
    if (!allowOthers) enet_address_set_host_ip(&address, "127.0.0.1");
    // Twice the player limit, so that a surplus player can still connect and be told that the game
    // is full.
    d_->enet = enet_host_create(&address, NETPLAY_MAX_PLAYERS * 2, 1, 0, 0);
    if (!d_->enet) {
        error = "Cannot listen on port " + std::to_string(port) + " (" +
                (allowOthers ? "all addresses" : "this computer only") + "): the port may be in use";
        d_->stop();
        return false;
    }
    std::lock_guard<std::mutex> g(d_->lock);
    d_->hosting = true;
    d_->linked = true;
    d_->local = 1;
    d_->localName = name.empty() ? "Player 1" : name;
    d_->roster = {NetPlayer{1, d_->localName, 0}};
    // Slot 0 is the host itself and has no link; null keeps it aligned with roster.
    d_->peers = {nullptr};
    Log_Print("Network play: hosting on port %u (%s)", static_cast<unsigned>(boundPortLocked()),
              allowOthers ? "others may join" : "this computer only");
    // The new thread's first step is to take the lock held here, so it does not see the session
    // before it is complete.
    d_->start();
    return true;
}

bool NetTransport::join(const std::string &hostName, uint16_t port, const std::string &name,
                        std::string &error) {
    if (!begin(error)) return false;
    ENetAddress address;
    // Looking up a name can take a while, so it happens before the lock is taken.
    if (enet_address_set_host(&address, hostName.c_str()) != 0) {
        error = "Unknown host: " + hostName;
        d_->stop();
        return false;
    }
    address.port = port;
    d_->enet = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!d_->enet) {
        error = "The network connection could not be created";
        d_->stop();
        return false;
    }
    std::unique_lock<std::mutex> held(d_->lock);
    d_->localName = name;
    d_->joinAnswered = false;
    d_->joinError.clear();
    // Only begins the connection. The service thread sends HELLO once the link is up, and the
    // host's answer sets joinAnswered.
    d_->server = enet_host_connect(d_->enet, &address, 1, 0);
    if (!d_->server) {
        held.unlock();
        error = "The network connection could not be created";
        d_->stop();
        return false;
    }
    d_->peers = {d_->server};
    d_->start();
    // Waiting releases the lock, which lets the service thread start its work.
    bool answered = d_->changed.wait_for(held, std::chrono::milliseconds(JOIN_WAIT_MS),
                                         [&] { return d_->joinAnswered; });
    if (answered && d_->linked) return true;
    error = answered ? d_->joinError
                     : "No answer from " + hostName + ":" + std::to_string(port);
    // Released before stop, because the service thread needs the lock to reach its end.
    held.unlock();
    d_->stop();
    return false;
}

bool NetTransport::startGame(const std::string &gameName, std::string &error) {
    std::unique_lock<std::mutex> held(d_->lock);
    if (!d_->hosting) {
        error = "Only the host starts the game";
        return false;
    }
    if (d_->running) {
        error = "A game is already running";
        return false;
    }
    int count = static_cast<int>(d_->roster.size());
    // Index i holds player i + 1; index 0 is the host, which starts through beginGame below.
    for (int i = 1; i < count; ++i)
        d_->send(d_->peers[i], Writer(MSG_START).str(gameName).u8(static_cast<uint8_t>(i + 1))
                                   .u8(static_cast<uint8_t>(count)));
    d_->flush();
    d_->beginGame(gameName, 1, count);
    // Runs the host's game callback on the caller's thread. If it refuses, the game ends through
    // the ended callback, and this function still returns true.
    d_->runPending(held);
    return true;
}

// Sends `size` bytes and blocks for the exchange's full set, which replaces them, so `values`
// needs room for one value from each player. Returns the bytes written, 8 for two players with 4
// each, or -1 on failure.
int NetTransport::modifyPlayValues(void *values, int size) {
    if (size <= 0 || size > NETPLAY_MAX_VALUE_SIZE) return -1;
    std::unique_lock<std::mutex> held(d_->lock);
    if (!d_->running) return -1;
    uint32_t exchange = d_->nextExchange++;
    if (d_->hosting) {
        d_->gatherInput(1, exchange, static_cast<const uint8_t *>(values), size);
    } else {
        d_->send(d_->server, Writer(MSG_INPUT).u32(exchange).u8(static_cast<uint8_t>(size)).raw(values, size));
        d_->flush();
    }
    // Joiners wait a little longer than the host, whose verdict on a silent
    // player (dropped) should reach them before their own time runs out.
    const int waitMs = d_->hosting ? NETPLAY_TIMEOUT_MS : NETPLAY_TIMEOUT_MS + JOINER_GRACE_MS;
    bool got = d_->changed.wait_for(held, std::chrono::milliseconds(waitMs), [&] {
        return d_->arrived.count(exchange) || !d_->running;
    });
    // Looked up before asking whether the game still runs, so a set that was completed just before
    // the end is still delivered.
    auto it = d_->arrived.find(exchange);
    if (it == d_->arrived.end()) {
        if (!got && d_->running) {
            // The host knows whose value is missing: that player has dropped.
            int silent = d_->hosting ? d_->firstMissing(exchange) : 0;
            // Player 1 is the host itself, so only a higher number can be dropped. A joiner cannot
            // tell who is silent and ends the game instead.
            if (silent > 1) d_->dropPlayer(silent);
            else d_->endAndTell("no answer to a frame exchange for 10 s");
        }
        // The ended or playerDropped callback may thus run on the caller's thread before -1 is
        // returned.
        d_->runPending(held);
        return -1;
    }
    int n = static_cast<int>(it->second.size());
    std::memcpy(values, it->second.data(), n);
    // Removes the used set, or the map would grow by one entry per exchange.
    d_->arrived.erase(it);
    return n;
}

void NetTransport::reportStateHash(uint32_t frame, uint64_t hash) {
    std::unique_lock<std::mutex> held(d_->lock);
    if (!d_->running) return;
    // The host's own hash can be the one that completes the set, so a mismatch may end the game
    // inside this call.
    if (d_->hosting) d_->gatherHash(1, frame, hash);
    else {
        d_->send(d_->server, Writer(MSG_HASH).u32(frame).u64(hash));
        d_->flush();
    }
    d_->runPending(held);
}

void NetTransport::chatSend(const std::string &line) {
    std::unique_lock<std::mutex> held(d_->lock);
    if (!d_->linked) return;
    if (d_->hosting) d_->hostChat(d_->localName + ": " + line);
    else {
        d_->send(d_->server, Writer(MSG_CHAT).str(line));
        d_->flush();
    }
    d_->runPending(held);
}

void NetTransport::endGame() {
    std::unique_lock<std::mutex> held(d_->lock);
    // Does nothing when no game runs, as endAndTell tests that first.
    d_->endAndTell("player " + std::to_string(d_->local) + " ended the game");
    d_->runPending(held);
}

void NetTransport::shutdown() {
    std::unique_lock<std::mutex> held(d_->lock);
    // Releases a thread waiting in modifyPlayValues. The ended callback is not queued here: the
    // caller is leaving on purpose.
    d_->running = false;
    d_->changed.notify_all();
    if (d_->enet) {
        // The others may still wait for packets queued here (the last
        // frame's values): they go out before the goodbye.
        for (ENetPeer *p : d_->peers)
            if (p) enet_peer_disconnect_later(p, 0);
        d_->flush();
        // The wait gives up the lock, and the service thread removes the slots as the disconnects
        // are confirmed. The host's null slot does not count.
        d_->changed.wait_for(held, std::chrono::milliseconds(SHUTDOWN_WAIT_MS), [&] {
            return std::none_of(d_->peers.begin(), d_->peers.end(), [](ENetPeer *p) { return p != nullptr; });
        });
    }
    held.unlock();
    d_->stop();
}

std::string NetTransport::endReason() const { std::lock_guard<std::mutex> g(d_->lock); return d_->endReason; }

bool NetTransport::connected() const { std::lock_guard<std::mutex> g(d_->lock); return d_->linked; }
bool NetTransport::isHost() const { std::lock_guard<std::mutex> g(d_->lock); return d_->hosting; }
bool NetTransport::gameRunning() const { std::lock_guard<std::mutex> g(d_->lock); return d_->running; }
int NetTransport::localPlayer() const { std::lock_guard<std::mutex> g(d_->lock); return d_->local; }
int NetTransport::playerCount() const {
    std::lock_guard<std::mutex> g(d_->lock);
    // During a game this is the number fixed at its start; otherwise the players connected now.
    return d_->running ? d_->gamePlayers : static_cast<int>(d_->roster.size());
}
std::vector<NetPlayer> NetTransport::players() const { std::lock_guard<std::mutex> g(d_->lock); return d_->roster; }

uint16_t NetTransport::boundPort() const {
    std::lock_guard<std::mutex> g(d_->lock);
    return boundPortLocked();
}

// For callers that already hold the lock, as host does; boundPort would block there. The socket is
// asked because with port 0 the system chooses the number.
uint16_t NetTransport::boundPortLocked() const {
    if (!d_->enet) return 0;
    ENetAddress a;
    if (enet_socket_get_address(d_->enet->socket, &a) != 0) return d_->enet->address.port;
    return a.port;
}

// Splits at the last colon: "name:8000" gives "name" and 8000. An empty name, a missing port,
// signs, and ports of 0 or above 65535 fail and leave both outputs as they were.
bool NetTransport_ParseAddress(const std::string &text, std::string &hostName, uint16_t &port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    const std::string digits = text.substr(colon + 1);
    // At most five digits and nothing else, so stol can neither throw nor overflow.
    if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    long value = std::stol(digits);
    if (value < 1 || value > 65535) return false;
    hostName = text.substr(0, colon);
    port = static_cast<uint16_t>(value);
    return true;
}
