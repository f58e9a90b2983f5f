// The play value exchanged per player and frame, and how a frame's input is
// built from every player's value.
#include "lossyrelay.h"
#include "netplay.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// port is the zero-based index into the arrays, one less than the joystick number used in the
// scripts below. The other ports keep the defaults of NetPlayInput, so a test can tell whether a
// value was taken from the right port.
NetPlayInput stickOn(int port, int stick, bool trigger) {
    NetPlayInput in;
    in.stick[port] = stick;
    in.trigger[port] = trigger;
    return in;
}

// Bit 0 is set in all the expected values and the port index starts at bit 7. A flag announces
// each optional field: 0x4 goes with the stick at bit 12, 0x2 with the console keys at bit 9, 0x8
// with the key code at bit 16. Port 2 with stick 14 and trigger gives 0x1 + 0x100 + 0x4 + 0xE000 +
// 0x40 = 0xE145.
TEST(NetPlayValue, FieldsAreSentOnlyWhenTheyCarrySomething) {
    struct Case { const char *name; NetPlayInput in; int port; bool one; uint32_t value; };
    NetPlayInput keys;
    // The same input is encoded twice below. With `one` true the console keys, key code and Shift
    // all go out, giving 0x013F0C1B; with `one` false the value shrinks to 0x1. Player 1 sends the
    // Shift flag 0x10 even when Shift is up, with bit 24 left at 0, so a release reaches the
    // others too.
    keys.console = 6;      // START pressed
    keys.keyCode = 0x3F;   // A
    keys.shift = true;
    const Case cases[] = {
        {"idle player 2 on port 1", NetPlayInput{}, 1, false, 0x1 | (1u << 7)},
        {"idle player 1 sends Shift released", NetPlayInput{}, 0, true, 0x1 | 0x10},
        {"stick and trigger", stickOn(2, 14, true), 2, false, 0x1 | (2u << 7) | 0x4 | (14u << 12) | 0x40},
        {"other port's stick is not ours", stickOn(3, 14, true), 2, false, 0x1 | (2u << 7)},
        {"player 1's keys", keys, 0, true, 0x1 | 0x2 | (6u << 9) | 0x8 | (0x3Fu << 16) | 0x10 | (1u << 24)},
        {"keys of another player are not sent", keys, 0, false, 0x1},
    };
    for (const Case &c : cases) EXPECT_EQ(NetPlay_EncodeValue(c.in, c.port, c.one), c.value) << c.name;
}

TEST(NetPlayValue, ApplyTakesPlayerOnesKeysAndEachPlayersPort) {
    NetPlayInput one;
    one.console = 3;  // OPTION pressed
    one.keyCode = 12;
    one.stick[0] = 11;
    NetPlayInput two = stickOn(1, 7, true);
    NetPlayInput three = stickOn(2, 13, false);
    three.keyCode = 5;  // not player 1's: ignored
    uint32_t values[4] = {NetPlay_EncodeValue(one, 0, true), NetPlay_EncodeValue(two, 1, false),
                          NetPlay_EncodeValue(three, 2, false), 0};
    // Starting at -1 makes the 0 expected below prove that NetPlay_Apply wrote the result. Its
    // arguments are the values in player order, the number of players, our own player number from
    // 1 and our own port from 0.
    int clash = -1;
    NetPlayInput in = NetPlay_Apply(values, 3, 2, 1, clash);
    EXPECT_EQ(clash, 0);
    EXPECT_EQ(in.console, 3);
    EXPECT_EQ(in.keyCode, 12);
    EXPECT_FALSE(in.shift);
    EXPECT_EQ(in.stick[0], 11);
    EXPECT_EQ(in.stick[1], 7);
    EXPECT_TRUE(in.trigger[1]);
    EXPECT_EQ(in.stick[2], 13);
    EXPECT_FALSE(in.trigger[2]);
    EXPECT_EQ(in.stick[3], NETPLAY_STICK_CENTRE);
    EXPECT_FALSE(in.trigger[3]);
}

// Both values name port 1. Seen by player 2 the clash is player 1, and seen by player 1 it is
// player 2: the result is the other player's number, which is why 0 can mean no clash.
TEST(NetPlayValue, AnotherPlayerOnOurPortIsAClash) {
    uint32_t values[4] = {NetPlay_EncodeValue(NetPlayInput{}, 1, true),
                          NetPlay_EncodeValue(NetPlayInput{}, 1, false), 0, 0};
    int clash = 0;
    NetPlay_Apply(values, 2, 2, 1, clash);
    EXPECT_EQ(clash, 1);
    NetPlay_Apply(values, 2, 1, 1, clash);
    EXPECT_EQ(clash, 2);
}

TEST(NetPlayStatus, PaneTextFollowsTheState) {
    EXPECT_EQ(NetPlay_StatusText(), "Inactive");
}

} // namespace

// Whole games between headless runners on the loopback address.
TANDIVO_ASM_FIXTURE(netplay_game)

namespace {

// A UDP port nobody uses now.
uint16_t freePort() {
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address carries port 0, which makes bind choose a free port; getsockname then
    // reads which one it was. The socket is closed before the number is returned so that the
    // hosting process can bind it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(sock);
    return ntohs(a.sin_port);
}

// The strings out, err, memory and frame are paths of files the process writes, not their
// contents. status stays at -1 until finish() has collected the exit code.
struct Runner {
    pid_t pid = -1;
    std::string out, err, memory, frame;
    int status = -1;
};

// A test sets route if it needs one, then calls start() and finish(), and reads status, memory and
// picture after that. err() also works on a running process, which waitForHost() relies on.
class NetGame {
public:
    NetGame() : dir_(testsupport::TempDir()) {
        game_ = testsupport::WriteFile(dir_, "race.xex", testsupport::Executable(asm_netplay_game, asm_netplay_game_size));
    }

    // Starts player 1 hosting for `players` and the others joining, each with
    // its own joystick script and extra options.
    void start(int players, long frames, const std::vector<std::string> &joy,
               const std::vector<std::vector<std::string>> &extra = {}) {
        port_ = freePort();
        this->frames = frames;
        for (int p = 0; p < players; ++p) {
            Runner r;
            std::string base = dir_ + "/p" + std::to_string(p + 1);
            r.out = base + ".out";
            r.err = base + ".err";
            r.memory = base + ".mem";
            r.frame = base + ".frame";
            std::vector<std::string> args = {"-emuos", "-atari", "-run", game_, "--frames", std::to_string(frames),
                                             "--dump-file", r.memory, "--frame-dump", r.frame};
            if (p < static_cast<int>(joy.size()) && !joy[p].empty()) {
                args.push_back("--joy");
                args.push_back(joy[p]);
            }
            if (p == 0) {
                args.insert(args.end(), {"--netplay-host", std::to_string(port_), "--players", std::to_string(players)});
            } else {
                // route is called once for each joiner, so a test can put a separate relay in
                // front of each of them. Without it the joiners connect to the host directly.
                uint16_t to = route ? route(port_) : port_;
                args.insert(args.end(), {"--netplay-join", "127.0.0.1:" + std::to_string(to)});
            }
            // Players join in whatever order they connect: each names its port.
            args.insert(args.end(), {"--netplay-port", std::to_string(p + 1)});
            // Extra options go last, after the default --netplay-port. The port clash test counts
            // on that: its second --netplay-port has to replace the first.
            if (p < static_cast<int>(extra.size())) args.insert(args.end(), extra[p].begin(), extra[p].end());
            r.pid = testsupport::StartHeadless(args, r.out, r.err);
            // The runner is stored before waitForHost(), because that reads the host's messages
            // through runners[0]. Joiners are started once the host has said it is waiting.
            runners.push_back(r);
            if (p == 0) waitForHost();
        }
    }

    void finish() {
        for (Runner &r : runners) r.status = testsupport::WaitHeadless(r.pid);
    }

    std::string err(int p) const {
        auto d = testsupport::ReadFile(runners[p].err);
        return std::string(d.begin(), d.end());
    }
    std::vector<uint8_t> memory(int p) const { return testsupport::ReadFile(runners[p].memory); }
    std::vector<uint8_t> frame(int p) const { return testsupport::ReadFile(runners[p].frame); }
    uint16_t port() const { return port_; }
    long frames = 0;
    const std::string &dir() const { return dir_; }

    std::vector<Runner> runners;
    // Where a joiner connects, given the host's port (a relay's, say).
    std::function<uint16_t(uint16_t)> route;

private:
    void waitForHost() {
        // 500 tries of 10 ms wait up to about five seconds. Running out of tries is not reported
        // here; the joiners are then started anyway and the exit codes checked later show the
        // result.
        for (int i = 0; i < 500; ++i) {
            if (err(0).find("waiting for") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string dir_, game_;
    uint16_t port_ = 0;
};

// Each name is the first of four bytes, one per port: XPOS covers $0600-$0603, YPOS $0604-$0607
// and FIRE $0608-$060B.
constexpr uint16_t XPOS = 0x0600, YPOS = 0x0604, FIRE = 0x0608;

// Player P's script moves port P only.
const std::vector<std::string> SCRIPTS = {
    "10-200:1:RIGHT,300-400:1:FIRE",
    "10-100:2:LEFT+FIRE",
    "50-150:3:UP",
    "20-80:4:DOWN+RIGHT,2000-2100:4:FIRE",
};

void expectIdenticalGames(const NetGame &g, int players) {
    auto memory = g.memory(0);
    auto frame = g.frame(0);
    ASSERT_EQ(memory.size(), 65536u);
    ASSERT_FALSE(frame.empty());
    for (int p = 1; p < players; ++p) {
        auto other = g.memory(p);
        // The index of the first differing byte goes into the message, since a failed comparison
        // of 64 KB says little by itself.
        std::size_t at = 0;
        while (at < memory.size() && at < other.size() && memory[at] == other[at]) at++;
        EXPECT_TRUE(other == memory) << "memory of player " << p + 1 << " differs from $" << std::hex << at << "\n"
                                     << g.err(p);
        EXPECT_TRUE(g.frame(p) == frame) << "picture of player " << p + 1;
    }
    // Each player's stick moved its own port's object as the same scripts
    // do on one machine without network play.
    std::string solo = g.dir() + "/solo.mem";
    // The scripts name their own ports, so joining them with commas steers all ports of one
    // machine. For two players that is "10-200:1:RIGHT,300-400:1:FIRE,10-100:2:LEFT+FIRE".
    std::string joy;
    for (int p = 0; p < players; ++p) joy += (p ? "," : "") + SCRIPTS[p];
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-atari", "-run", g.dir() + "/race.xex", "--frames",
                                        std::to_string(g.frames), "--joy", joy, "--dump-file", solo}),
              0);
    auto alone = testsupport::ReadFile(solo);
    ASSERT_EQ(alone.size(), 65536u);
    for (int port = 0; port < 4; ++port) {
        // Ports without a player must still hold their starting values, 100 for both positions and
        // 0 for fire. Ports with a player must have changed, otherwise runs in which no input
        // arrived would agree with each other and pass.
        bool playing = port < players;
        for (uint16_t at : {XPOS, YPOS, FIRE}) {
            EXPECT_EQ(memory[at + port], alone[at + port]) << "port " << port + 1 << " at " << at;
            if (!playing) {
                EXPECT_EQ(memory[at + port], at == FIRE ? 0 : 100) << "port " << port + 1;
            }
        }
        if (playing) {
            EXPECT_TRUE(memory[XPOS + port] != 100 || memory[YPOS + port] != 100 || memory[FIRE + port] != 0)
                << "port " << port + 1 << " never moved";
        }
    }
}

TEST(NetPlayGame, TwoToFourRunnersStayIdentical) {
    for (int players : {2, 3, 4}) {
        SCOPED_TRACE(players);
        NetGame g;
        g.start(players, 3000, SCRIPTS);
        g.finish();
        for (int p = 0; p < players; ++p) EXPECT_EQ(g.runners[p].status, 0) << g.err(p);
        expectIdenticalGames(g, players);
    }
}

TEST(NetPlayGame, RunnersStayIdenticalThroughALossyLink) {
    NetGame g;
    std::vector<std::unique_ptr<testsupport::LossyRelay>> relays;
    g.route = [&](uint16_t host) {
        relays.push_back(std::make_unique<testsupport::LossyRelay>(host));
        return relays.back()->port();
    };
    g.start(3, 3000, SCRIPTS);
    g.finish();
    for (int p = 0; p < 3; ++p) EXPECT_EQ(g.runners[p].status, 0) << g.err(p);
    expectIdenticalGames(g, 3);
    // Without this check a relay that lost nothing would let the test pass while showing nothing
    // about lost packets.
    for (auto &r : relays) EXPECT_GT(r->dropped(), 0);
}

} // namespace

namespace {

TEST(NetPlayGame, PortClashEndsTheGameOnBothSides) {
    NetGame g;
    // Player 2 takes port 1, which player 1 drives.
    g.start(2, 600, {}, {{}, {"--netplay-port", "1"}});
    g.finish();
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(g.runners[p].status, 1) << g.err(p);
        EXPECT_NE(g.err(p).find("uses the same joystick port as you"), std::string::npos) << g.err(p);
    }
}

TEST(NetPlayGame, KilledPlayerEndsTheGameForTheOthers) {
    NetGame g;
    // A million frames keep the game from ending by itself before the kill one second later. The
    // killed player's own exit code is not looked at.
    g.start(3, 1000000, SCRIPTS);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(g.runners[2].pid, SIGKILL);
    g.finish();
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(g.runners[p].status, 1) << g.err(p);
        EXPECT_NE(g.err(p).find("dropped"), std::string::npos) << "player " << p + 1 << ": " << g.err(p);
    }
}

// The byte changes at frame 100 and the message has to name frame 120, so the difference is
// noticed 20 frames later, and by both sides.
TEST(NetPlayGame, DivergedMachineIsNamedWithinSixtyFrames) {
    NetGame g;
    // One byte of player 2's RAM flipped at frame 100.
    g.start(2, 1000, SCRIPTS, {{}, {"--poke", "100:0611:5A"}});
    g.finish();
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(g.runners[p].status, 1) << g.err(p);
        EXPECT_NE(g.err(p).find("differ at frame 120"), std::string::npos) << g.err(p);
    }
}

TEST(NetPlayGame, SkippedFramesRepeatTheLastExchange) {
    // With frame skip 2 the values go out on frames 0, 3, 6 ... of the game,
    // which starts a frame after the run: run frames 1, 4, 7 ...
    struct Case { const char *press; const char *solo; };
    // Frame 301 is an exchange frame because 301 - 1 = 300 divides by 3; its value is used for
    // 301, 302 and 303. A press on 302-303 falls between the exchanges at 301 and 304, so the
    // matching solo run gets no joystick option at all.
    const Case cases[] = {
        {"301-301:2:RIGHT", "301-303:2:RIGHT"},   // an exchange frame: held for three
        {"302-303:2:RIGHT", ""},                   // between exchanges: never sent
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.press);
        NetGame g;
        g.start(2, 400, {"", c.press}, {{"--netplay-skip", "2"}, {"--netplay-skip", "2"}});
        g.finish();
        ASSERT_EQ(g.runners[0].status, 0) << g.err(0);
        ASSERT_EQ(g.runners[1].status, 0) << g.err(1);
        EXPECT_TRUE(g.memory(0) == g.memory(1));
        std::string solo = g.dir() + "/solo.mem";
        std::vector<std::string> args = {"-emuos", "-atari", "-run", g.dir() + "/race.xex", "--frames", "400",
                                         "--dump-file", solo};
        if (*c.solo) args.insert(args.end(), {"--joy", c.solo});
        ASSERT_EQ(testsupport::RunHeadless(args), 0);
        EXPECT_EQ(g.memory(0)[XPOS + 1], testsupport::ReadFile(solo)[XPOS + 1]);
    }
}

} // namespace
