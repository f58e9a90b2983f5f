/*
 * Runs one side of a network game from settings gathered beforehand, all kept in a single
 * file-wide options object. The setters validate text arguments and fill that object; they must
 * run before the start call, which copies the settings into the netplay layer, installs its hooks
 * and then blocks until the game begins or fails. After that the frame step exchanges input once
 * per call until the game ends, and the finish call shuts the network down.
 */
#include "headless_netplay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "log.h"
#include "netplay.h"
#include "pokey.h"
#include "stringtable.h"

namespace {

struct NetRunnerOptions {
    bool host = false;
    bool join = false;
    uint16_t port = NETPLAY_DEFAULT_PORT;
    std::string hostName;
    int players = 2;
    int localPort = -1;   // the player number's port
    int skip = 0;         // 0: every frame
    std::string name;
    // Set only once the start has fully succeeded; until then the frame step does nothing.
    bool started = false;
    // Latched by the first frame result that reports the end, and never cleared.
    bool ended = false;
    std::function<void()> restart;
};

NetRunnerOptions net;

constexpr auto WAIT_FOR_PLAYERS = std::chrono::seconds(60);

// Accepts only a complete decimal number within lo..hi: "12x" fails because end stops at the x,
// and an empty string fails on its first character. A number too big for long is clamped by strtol
// and so fails the range test. On failure out keeps its old value, which leaves the defaults
// intact.
bool parseInt(const char *text, int lo, int hi, int &out) {
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

void complain(const std::string &text) {
    std::fprintf(stderr, "tandivo-headless: %s\n", text.c_str());
}

} // namespace

// Hosting and joining exclude each other: whichever is accepted first makes the other fail.
bool NetRunner_Host(const char *port) {
    int p;
    if (!parseInt(port, 0, 65535, p) || net.join) return false;
    net.host = true;
    net.port = static_cast<uint16_t>(p);
    return true;
}

bool NetRunner_Join(const char *address) {
    if (net.host || !NetTransport_ParseAddress(address, net.hostName, net.port)) return false;
    net.join = true;
    return true;
}

bool NetRunner_Players(const char *count) { return parseInt(count, 2, NETPLAY_MAX_PLAYERS, net.players); }

bool NetRunner_Port(const char *port) {
    int p;
    if (!parseInt(port, 1, 4, p)) return false;
    // Players count from 1 on the outside and from 0 inside, so "1" becomes 0 and "4" becomes 3;
    // -1 remains the mark for no choice.
    net.localPort = p - 1;
    return true;
}

bool NetRunner_Skip(const char *frames) { return parseInt(frames, 1, 3, net.skip); }

bool NetRunner_Name(const char *name) {
    net.name = name;
    return true;
}

bool NetRunner_Enabled() { return net.host || net.join; }

bool NetRunner_Start(const std::string &gameName, std::function<void()> restart) {
    net.restart = std::move(restart);
    NetPlayHooks hooks;
    // Reads the stored callback when the message arrives, so it must stay in the options object
    // after this function returns. An empty callback is skipped.
    hooks.post = [](int message) {
        if (message == NETPLAY_MSG_RESTART && net.restart) net.restart();
    };
    hooks.error = [](int id, int number) {
        std::string text = STRINGS_Format(id, number);
        Log_Print("%s", text.c_str());
        complain(text);
    };
    hooks.randomPosition = [] { return POKEY_GetRandomCounter(); };
    hooks.setRandomPosition = [](uint32_t v) { POKEY_SetRandomCounter(v); };
    hooks.stateHash = NetPlay_MachineHash;
    NetPlay_SetHooks(std::move(hooks));

    NetPlayOptions options;
    options.localPort = net.localPort;
    options.skipFrames = net.skip > 0;
    // With no skip requested (0) the interval passed on is 1; a request of 3 gives skipFrames true
    // and frameSkip 3.
    options.frameSkip = net.skip > 0 ? net.skip : 1;
    StartNetworkPlay(options);

    NetTransport &t = NetPlay_Transport();
    std::string error;
    // One deadline covers connecting as well as waiting, but it is checked only between polls, so
    // a blocking call can overrun it.
    auto deadline = std::chrono::steady_clock::now() + WAIT_FOR_PLAYERS;
    if (net.host) {
        if (!t.host(net.port, false, net.name.empty() ? "Player 1" : net.name, error)) {
            complain(error);
            return false;
        }
        std::fprintf(stderr, "tandivo-headless: hosting on port %u, waiting for %d players\n",
                     static_cast<unsigned>(t.boundPort()), net.players);
        while (static_cast<int>(t.players().size()) < net.players) {
            if (std::chrono::steady_clock::now() > deadline) {
                complain("not enough players joined within 60 s");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!t.startGame(gameName, error)) {
            complain(error);
            return false;
        }
    } else {
        if (!t.join(net.hostName, net.port, net.name, error)) {
            complain(error);
            return false;
        }
        while (!NetPlay_GameRunning()) {
            // A lost connection ends the wait at once instead of running out the 60 seconds.
            if (std::chrono::steady_clock::now() > deadline || !t.connected()) {
                complain("the host did not start the game");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    net.started = true;
    return true;
}

void NetRunner_Frame(long, FrameInput &input) {
    // Returning here leaves the input untouched, so the run carries on with its local input alone,
    // and the end is reported only once.
    if (!net.started || net.ended) return;
    // A game that ends after this frame's exchange (a player leaving when
    // its run is over) still plays this frame.
    NetFrameResult result = NetworkFrame(input);
    if (result == NETFRAME_ENDED || result == NETFRAME_OFF) {
        net.ended = true;
        std::string why = NetPlay_EndReason();
        complain("the network game has ended: " + (why.empty() ? std::string("ended on this side") : why));
    }
}

bool NetRunner_Ended() { return net.ended; }

void NetRunner_Finish(bool complete) {
    // Depends on the chosen role, not on a successful start, so the shutdown below also follows a
    // failed start.
    if (!NetRunner_Enabled()) return;
    // With frame skip the last frames need no exchange, so players would
    // leave at different frames: meet once more first.
    if (complete && net.started && !net.ended) NetPlay_FinishTogether();
    ShutdownNetworkPlay();
}
