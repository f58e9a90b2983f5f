// Network play: the rules that keep every player's machine identical, over
// the transport. Window-less, so that the headless runner takes part too;
// the window reaches it through the hooks below and the frame messages.
#pragma once
#include "nettransport.h"

#include "controller.h"

#include <cstdint>
#include <functional>
#include <string>

// Frame messages to the main window.
constexpr int NETPLAY_MSG_RESTART = 32770;
constexpr int NETPLAY_MSG_PREPARE = 32771;
constexpr int NETPLAY_MSG_RESTORE = 32772;
constexpr int NETPLAY_MSG_STARTED = 32773;
constexpr int NETPLAY_MSG_ENDED = 32774;

constexpr uint32_t NETPLAY_START_MARKER = 0x5F05F05F;
constexpr int NETPLAY_HANDSHAKE_TRIES = 200;
// Each player sends a hash of its machine this often, counted from the start.
constexpr int NETPLAY_HASH_INTERVAL = 60;

// The play value of one player for one frame.
constexpr uint32_t NETVAL_HAS_PORT = 1u << 0;
constexpr uint32_t NETVAL_HAS_CONSOLE = 1u << 1;
constexpr uint32_t NETVAL_HAS_STICK = 1u << 2;
constexpr uint32_t NETVAL_HAS_KEY = 1u << 3;
constexpr uint32_t NETVAL_HAS_SHIFT = 1u << 4;
constexpr uint32_t NETVAL_HAS_TRIGGER = 1u << 6;
constexpr int NETVAL_PORT_SHIFT = 7;
constexpr int NETVAL_CONSOLE_SHIFT = 9;
constexpr int NETVAL_STICK_SHIFT = 12;
constexpr int NETVAL_KEY_SHIFT = 16;
constexpr uint32_t NETVAL_SHIFT_KEY = 1u << 24;
constexpr uint32_t NETVAL_TRIGGER_RELEASED = 1u << 26;

constexpr int NETPLAY_CONSOLE_NONE = 7;   // START, SELECT, OPTION released
constexpr int NETPLAY_STICK_CENTRE = 15;

// What a frame of network play reads and decides: the console keys as in
// the console register (1 = not pressed), the key held (-1 none) with Shift,
// and each port's stick nibble (15 centred) and trigger.
struct NetPlayInput {
    int console = NETPLAY_CONSOLE_NONE;
    int keyCode = -1;
    bool shift = false;
    int stick[4] = {NETPLAY_STICK_CENTRE, NETPLAY_STICK_CENTRE, NETPLAY_STICK_CENTRE, NETPLAY_STICK_CENTRE};
    bool trigger[4] = {false, false, false, false};   // pressed
    bool operator==(const NetPlayInput &) const = default;
};

uint32_t NetPlay_EncodeValue(const NetPlayInput &local, int port, bool playerOne);
// Builds the frame's input from every player's value. A player other than
// `localPlayer` naming `localPort` is a clash: its number goes to `clash`.
NetPlayInput NetPlay_Apply(const uint32_t *values, int players, int localPlayer, int localPort, int &clash);

// What network play needs from the program around it.
struct NetPlayHooks {
    std::function<void(int message)> post;                 // a frame message above
    std::function<void(int stringId, int number)> error;   // a message, title IDS_TANDIVO_NETWORK_GAME
    std::function<uint32_t()> randomPosition;              // POKEY's random generator
    std::function<void(uint32_t)> setRandomPosition;
    std::function<uint64_t()> stateHash;                   // the machine's snapshot
    std::function<void(const std::string &)> chat;         // a line from a player
};

struct NetPlayOptions {
    int localPort = 0;        // 0-3; -1: the player number's port
    bool skipFrames = false;
    int frameSkip = 1;        // 1-3
};

void NetPlay_SetHooks(NetPlayHooks hooks);
NetTransport &NetPlay_Transport();

// Network play active: the lock under which commands that would change the
// machine are disabled.
bool NetPlay_Active();
bool NetPlay_GameRunning();
// Set while the start exchange runs, so that its restart does not end the game.
bool NetPlay_Syncing();
int NetPlay_LocalPlayer();
int NetPlay_Players();

// Begins network play with the transport already hosting or joined; the
// game starts when the transport says so.
bool StartNetworkPlay(const NetPlayOptions &options);
// Called by the frame step before the frame is emulated: exchanges the
// local input and replaces it with the frame's input of every player.
enum NetFrameResult {
    NETFRAME_OFF,      // no game runs: the input is left as it was
    NETFRAME_SYNC,     // the start exchange: no input this frame
    NETFRAME_PLAYED,   // every player's input for this frame
    NETFRAME_ENDED,    // the game ended on this frame's exchange
};
NetFrameResult NetworkFrame(NetPlayInput &input);
// The same on the machine's frame input: the local devices' value in, the
// value of every player's devices out.
NetFrameResult NetworkFrame(FrameInput &input);
NetPlayInput NetPlay_FromFrameInput(const FrameInput &input);
FrameInput NetPlay_ToFrameInput(const NetPlayInput &input);
// A 64-bit hash of the machine's whole state, for the players to compare.
uint64_t NetPlay_MachineHash();
// One more exchange, with nothing in it: every player has finished the
// same frames when it returns, so that leaving ends nobody's run early.
// Every player must call it after the same frame.
bool NetPlay_FinishTogether();
// Ends a running game (a reset of the machine, a failed exchange, a clash).
void EndNetworkGame();
// Leaves network play and closes the transport.
void ShutdownNetworkPlay();
// Why the last game ended (empty while it runs or when it was ended here).
std::string NetPlay_EndReason();
// The status bar's text for the network pane.
std::string NetPlay_StatusText();
