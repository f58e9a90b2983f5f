/*
 * Keeps the players' machines in step: a frame's local input is packed into one 32-bit value,
 * exchanged through the transport, and replaced by input rebuilt from the players' values. The
 * transport's callbacks mark a game as running or over; the first NetworkFrame after a start runs
 * the start exchange, and later ones play frames. State lives in one object behind a recursive
 * lock, which the frame step holds for the whole exchange. StartNetworkPlay sets the options, and
 * ShutdownNetworkPlay drops the lock before it closes the transport.
 */
#include "netplay.h"

#include "log.h"
#include "state.h"
#include "stringids.h"

#include <cstdio>
#include <mutex>

namespace {

// The lock is recursive because a holder can re-enter: NetworkFrame calls EndNetworkGame, and the
// transport can run its ended callback on that same thread.
struct NetPlayState {
    std::recursive_mutex lock;
    NetPlayHooks hooks;
    NetTransport transport;
    NetPlayOptions options;
    bool active = false;
    bool running = false;
    // Set by gameStarts and consumed by the next NetworkFrame, which then runs the start exchange
    // instead of a normal frame.
    bool firstFramePending = false;
    bool syncing = false;
    int localIndex = 0;       // player number - 1
    int players = 0;
    uint32_t values[NETPLAY_MAX_PLAYERS] = {};
    uint32_t frame = 0;       // frames since the start exchange
    // The last agreed input, replayed on frames that skip the exchange and handed back when an
    // exchange fails.
    NetPlayInput lastApplied;
    std::string endReason;
};

int gameStarts(const std::string &game, int player, int players);
void playerDropped(const std::string &nick, int player);
void transportEnded(const std::string &reason);

NetPlayState &S() {
    // The callbacks are in place before any connection, so that a game
    // started the moment a player joins is not missed.
    static NetPlayState *s = [] {
        // Allocated and not deleted, so a late callback on the transport's thread still finds it
        // while the program exits.
        auto *state = new NetPlayState;
        NetCallbacks c;
        c.game = gameStarts;
        c.playerDropped = playerDropped;
        c.ended = transportEnded;
        c.chat = [](const std::string &line) {
            if (S().hooks.chat) S().hooks.chat(line);
        };
        state->transport.setCallbacks(std::move(c));
        return state;
    }();
    return *s;
}

void post(int message) {
    if (S().hooks.post) S().hooks.post(message);
}

void showError(int stringId, int number) {
    if (S().hooks.error) S().hooks.error(stringId, number);
}

// The transport's game callback: runs on its thread.
int gameStarts(const std::string &game, int player, int players) {
    NetPlayState &s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // A nonzero return refuses the game, and the transport then ends it for the other players too.
    if (s.running) return 1;
    if (player < 1 || player > NETPLAY_MAX_PLAYERS) {
        showError(IDS_NETWORK_GAME_GAVE_PLAYER, player);
        return 1;
    }
    if (players > NETPLAY_MAX_PLAYERS) return 1;
    // Without a chosen port the player number decides: player 3 gets (3 - 1) & 3 = port 2.
    if (s.options.localPort < 0 || s.options.localPort > 3) s.options.localPort = (player - 1) & 3;
    s.endReason.clear();
    Log_Print("Starting network game: %s", game.c_str());
    Log_Print("Number of players: %d", players);
    Log_Print("Player no: %d (port: %d)", player, s.options.localPort + 1);
    s.localIndex = player - 1;
    s.players = players;
    // The exchange itself is left to NetworkFrame. Run here on the transport's service thread, it
    // would block the very thread that has to receive the answers.
    s.firstFramePending = true;
    s.running = true;
    post(NETPLAY_MSG_STARTED);
    return 0;
}

// For games the transport has already ended, so it is not told again. The running check keeps
// NETPLAY_MSG_ENDED to one post when EndNetworkGame got there first.
void gameOver() {
    NetPlayState &s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.running) return;
    s.running = false;
    s.firstFramePending = false;
    post(NETPLAY_MSG_ENDED);
}

// Ignored once the game is over, so the transport's general text cannot replace a more exact
// reason stored before EndNetworkGame.
void setReason(const std::string &reason) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    if (S().running) S().endReason = reason;
}

void playerDropped(const std::string &, int player) {
    char text[80];
    std::snprintf(text, sizeof text, "Network game has been stopped (player %d dropped)", player);
    Log_Print("%s", text);
    // The reason has to come before gameOver, which clears running and would make setReason ignore
    // it.
    setReason(text);
    gameOver();
}

void transportEnded(const std::string &reason) {
    Log_Print("Network game ended: %s", reason.c_str());
    setReason(reason);
    gameOver();
}

// One exchange of slot 0 (this player's value); false when it failed.
bool exchange(uint32_t &slot0) {
    NetPlayState &s = S();
    uint32_t buf[NETPLAY_MAX_PLAYERS] = {slot0};
    int n = s.transport.modifyPlayValues(buf, sizeof(uint32_t));
    if (n <= 0) return false;
    // The result is a byte count: two players give n = 8, so slots 0 and 1 are copied and slots 2
    // and 3 become 0.
    for (int i = 0; i < NETPLAY_MAX_PLAYERS; ++i) s.values[i] = i < n / 4 ? buf[i] : 0;
    // The caller gets player 1's value back, whoever the local player is; the start exchange
    // relies on this.
    slot0 = s.values[0];
    return true;
}

// The start exchange: everybody restarts, then adopts player 1's random
// generator position. The transport answers each exchange with that same
// exchange's values, so both loops end after their first round and every
// side makes the same number of exchanges.
bool startExchange() {
    NetPlayState &s = S();
    bool playerOne = s.localIndex == 0;
    // Set before the restart message, so that code handling the message can tell this restart from
    // one that should end the game.
    s.syncing = true;
    s.firstFramePending = false;
    post(NETPLAY_MSG_RESTART);
    for (uint32_t &v : s.values) v = 0;
    bool ok = false;
    for (int i = 0; i < NETPLAY_HANDSHAKE_TRIES; ++i) {
        uint32_t v = playerOne ? NETPLAY_START_MARKER : 0;
        if (!exchange(v)) break;
        // Player 1 needs just a completed exchange; the others also check that the marker came
        // back in slot 0.
        if (playerOne || v == NETPLAY_START_MARKER) { ok = true; break; }
    }
    if (ok) {
        uint32_t position = s.hooks.randomPosition ? s.hooks.randomPosition() : 0;
        uint32_t v = playerOne ? position : 0;
        ok = exchange(v);
        if (ok && !playerOne && s.hooks.setRandomPosition) s.hooks.setRandomPosition(v);
        if (ok && !playerOne) {
            // Reuse the adopted value from here on.
        } else if (ok && v != position) {
            ok = false;
            for (int i = 0; i < NETPLAY_HANDSHAKE_TRIES && !ok; ++i) {
                uint32_t zero = 0;
                if (!exchange(zero)) break;
                ok = zero == position;
            }
        }
    }
    s.syncing = false;
    // Counting from 0 on each side makes the skipped frames and the hashed frame numbers agree
    // between the players.
    s.frame = 0;
    s.lastApplied = NetPlayInput{};
    return ok;
}

} // namespace

// Packs one player's input. Player 2 on port 1 with stick 14 and the trigger pressed gives 0x81
// for the port, 0xE004 for the stick and 0x40 for the trigger: 0xE0C5. Just player 1 adds console
// keys and keyboard.
uint32_t NetPlay_EncodeValue(const NetPlayInput &local, int port, bool playerOne) {
    uint32_t v = NETVAL_HAS_PORT | (static_cast<uint32_t>(port & 3) << NETVAL_PORT_SHIFT);
    if (playerOne) {
        if ((local.console & NETPLAY_CONSOLE_NONE) != NETPLAY_CONSOLE_NONE)
            v |= NETVAL_HAS_CONSOLE | (static_cast<uint32_t>(local.console & 7) << NETVAL_CONSOLE_SHIFT);
        // The flag separates key code 0, a real key, from no key at all.
        if (local.keyCode >= 0 && local.keyCode <= 255)
            v |= NETVAL_HAS_KEY | (static_cast<uint32_t>(local.keyCode) << NETVAL_KEY_SHIFT);
        v |= NETVAL_HAS_SHIFT | (local.shift ? NETVAL_SHIFT_KEY : 0);
    }
    int stick = local.stick[port & 3] & 15;
    // A centred stick is left out; NetPlay_Apply puts the centre back when the flag is missing.
    if (stick != NETPLAY_STICK_CENTRE) v |= NETVAL_HAS_STICK | (static_cast<uint32_t>(stick) << NETVAL_STICK_SHIFT);
    if (local.trigger[port & 3]) v |= NETVAL_HAS_TRIGGER;  // bit 26 stays 0: pressed
    return v;
}

// Starts from released keys and centred sticks, takes console and keyboard from player 1's value
// alone, then fills the ports that the players name. With several clashes the lowest player number
// is reported.
NetPlayInput NetPlay_Apply(const uint32_t *values, int players, int localPlayer, int localPort, int &clash) {
    NetPlayInput in;
    clash = 0;
    uint32_t one = values[0];
    if (one & NETVAL_HAS_CONSOLE) in.console = static_cast<int>((one >> NETVAL_CONSOLE_SHIFT) & 7);
    if (one & NETVAL_HAS_KEY) in.keyCode = static_cast<int>((one >> NETVAL_KEY_SHIFT) & 0xFF);
    if (one & NETVAL_HAS_SHIFT) in.shift = (one & NETVAL_SHIFT_KEY) != 0;
    for (int p = 0; p < players && p < NETPLAY_MAX_PLAYERS; ++p) {
        uint32_t v = values[p];
        // A value of 0, as in an empty slot, names no port and changes nothing.
        if (!(v & NETVAL_HAS_PORT)) continue;
        int port = static_cast<int>((v >> NETVAL_PORT_SHIFT) & 3);
        if (p + 1 != localPlayer && port == localPort && !clash) clash = p + 1;
        in.stick[port] = (v & NETVAL_HAS_STICK) ? static_cast<int>((v >> NETVAL_STICK_SHIFT) & 15) : NETPLAY_STICK_CENTRE;
        in.trigger[port] = (v & NETVAL_HAS_TRIGGER) && !(v & NETVAL_TRIGGER_RELEASED);
    }
    return in;
}

void NetPlay_SetHooks(NetPlayHooks hooks) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().hooks = std::move(hooks);
}

NetTransport &NetPlay_Transport() { return S().transport; }
bool NetPlay_Active() { return S().active; }
bool NetPlay_GameRunning() { return S().running; }
bool NetPlay_Syncing() { return S().syncing; }
int NetPlay_LocalPlayer() { return S().localIndex + 1; }
int NetPlay_Players() { return S().players; }

bool StartNetworkPlay(const NetPlayOptions &options) {
    NetPlayState &s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.options = options;
    // Turned into "not chosen", so gameStarts derives the port from the player number.
    if (s.options.localPort > 3) s.options.localPort = -1;
    if (s.options.frameSkip < 1) s.options.frameSkip = 1;
    if (s.options.frameSkip > 3) s.options.frameSkip = 3;
    s.active = true;
    return true;
}

// `input` goes in as the local devices' state and comes out as the state to emulate. The call
// blocks until the exchange completes or fails.
NetFrameResult NetworkFrame(NetPlayInput &input) {
    NetPlayState &s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.running) return NETFRAME_OFF;
    if (s.firstFramePending) {
        if (!startExchange()) {
            Log_Print("Network play: the start exchange failed");
            s.endReason = "the start exchange failed";
            EndNetworkGame();
            input = NetPlayInput{};
            return NETFRAME_ENDED;
        }
        input = NetPlayInput{};
        return NETFRAME_SYNC;
    }
    uint32_t frame = s.frame++;
    // With skipFrames and frameSkip 2 the exchange falls on frames 0, 3, 6; frames 1, 2, 4 and 5
    // replay the last agreed input.
    bool exchangeNow = !s.options.skipFrames || frame % static_cast<uint32_t>(s.options.frameSkip + 1) == 0;
    if (!exchangeNow) {
        input = s.lastApplied;
        return NETFRAME_PLAYED;
    }
    uint32_t v = NetPlay_EncodeValue(input, s.options.localPort, s.localIndex == 0);
    if (!exchange(v)) {
        // The transport may have run its ended callback on this thread already, which stored a
        // reason and cleared running; that reason is kept.
        if (s.running) {
            std::string why = s.transport.endReason();
            s.endReason = why.empty() ? "a frame exchange failed" : why;
        }
        EndNetworkGame();
        input = s.lastApplied;
        return NETFRAME_ENDED;
    }
    int clash = 0;
    NetPlayInput applied = NetPlay_Apply(s.values, s.players, s.localIndex + 1, s.options.localPort, clash);
    if (clash) {
        s.endReason = "player " + std::to_string(clash) + " uses this player's joystick port";
        showError(IDS_PLAYER_USES_SAME_JOYSTICK, clash);
        EndNetworkGame();
        input = applied;
        return NETFRAME_ENDED;
    }
    // Frames 0, 60, 120 and so on. The skip steps of 2, 3 and 4 frames all divide 60, so these
    // frames are exchange frames in each skip setting.
    if (frame % NETPLAY_HASH_INTERVAL == 0 && s.hooks.stateHash)
        s.transport.reportStateHash(frame, s.hooks.stateHash());
    s.lastApplied = applied;
    input = applied;
    return NETFRAME_PLAYED;
}

bool NetPlay_FinishTogether() {
    NetPlayState &s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // While the start exchange is pending, an extra exchange here would be matched with the other
    // players' marker round.
    if (!s.running || s.firstFramePending) return false;
    uint32_t v = 0;
    return exchange(v);
}

void EndNetworkGame() {
    NetPlayState &s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.running) return;
    // Cleared before endGame, whose callback can re-enter gameOver on this thread; that call then
    // returns early and one NETPLAY_MSG_ENDED is posted.
    s.running = false;
    s.firstFramePending = false;
    s.transport.endGame();
    post(NETPLAY_MSG_ENDED);
}

void ShutdownNetworkPlay() {
    NetPlayState &s = S();
    bool wasActive;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        // The game ends while the transport is still open, so the other players get the reason.
        EndNetworkGame();
        wasActive = s.active;
        s.active = false;
    }
    // Without the lock: the transport's thread may be in a callback that
    // takes it, and shutting down waits for that thread.
    s.transport.shutdown();
    if (wasActive) post(NETPLAY_MSG_RESTORE);
}

std::string NetPlay_EndReason() {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    return S().endReason;
}

std::string NetPlay_StatusText() {
    NetPlayState &s = S();
    char text[80];
    if (s.running)
        std::snprintf(text, sizeof text, s.localIndex == 0 ? "Playing using joystick %d and keyboard"
                                                          : "Playing using joystick %d",
                      s.options.localPort + 1);
    else
        std::snprintf(text, sizeof text, "%s", s.active ? "Preparing..." : "Inactive");
    return text;
}

NetPlayInput NetPlay_FromFrameInput(const FrameInput &input) {
    NetPlayInput in;
    in.console = input.console & NETPLAY_CONSOLE_NONE;
    int code = CONTROLLER_InputKeyCode(input);
    in.keyCode = code >= 0 ? code : -1;
    in.shift = (input.flags & FRAMEINPUT_SHIFT) != 0;
    for (int p = 0; p < 4; ++p) {
        in.stick[p] = input.stick[p] & 15;
        // FrameInput holds 0 for a pressed trigger, NetPlayInput true; NetPlay_ToFrameInput turns
        // it back.
        in.trigger[p] = input.trigger[p] == 0;
    }
    return in;
}

FrameInput NetPlay_ToFrameInput(const NetPlayInput &in) {
    FrameInput out;
    out.console = static_cast<uint8_t>(in.console & NETPLAY_CONSOLE_NONE);
    CONTROLLER_SetInputKey(out, in.keyCode, in.shift);
    for (int p = 0; p < 4; ++p) {
        out.stick[p] = static_cast<uint8_t>(in.stick[p] & 15);
        out.trigger[p] = in.trigger[p] ? 0 : 1;
    }
    return out;
}

NetFrameResult NetworkFrame(FrameInput &input) {
    // Tested before converting, because the round trip builds a fresh FrameInput and would lose
    // whatever NetPlayInput does not carry.
    if (!S().running) return NETFRAME_OFF;
    NetPlayInput in = NetPlay_FromFrameInput(input);
    NetFrameResult result = NetworkFrame(in);
    input = NetPlay_ToFrameInput(in);
    return result;
}

// Hashes the saved state held in memory. Players can compare results just because equal machines
// save equal bytes in the same order.
uint64_t NetPlay_MachineHash() {
    StateIo io(StateIo::Dir::Save);
    STATE_SaveTo(io, false);
    // FNV-1a over the snapshot's bytes.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : io.data()) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}
