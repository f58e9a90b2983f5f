// The tandivo program as a user starts it from a terminal: help without a
// display, and a signal closing the window as its close box does.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atari.h"
#include "flags.h"

extern char **environ;

namespace {

// The environment without a display or platform, plus `extra`.
std::vector<std::string> environment(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

pid_t start(std::vector<std::string> args, std::vector<std::string> env, const std::string &outPath)
{
    args.insert(args.begin(), TANDIVO_APP);
    std::vector<char *> argv = pointers(args), envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, TANDIVO_APP, &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 when the program did not end within `seconds`
// (it is then killed).
int finish(pid_t pid, int seconds)
{
    int status = 0;
    for (int i = 0; i < seconds * 100; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

long setting(const std::string &ini, const std::string &key)
{
    std::istringstream in(slurp(ini));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

// Waits until the window's start has set the running mark in its settings.
bool waitUntilRunning(const std::string &ini)
{
    // A minute: a machine busy with other builds starts the window slowly.
    for (int i = 0; i < 6000; i++) {
        const long misc = setting(ini, "miscState");
        if (misc >= 0 && (misc & MISC_EMULATION_RUNNING))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(App, HelpAndVersionNeedNoDisplay)
{
    const std::string out = std::string(TANDIVO_GUI_TEST_DIR) + "/app_help.txt";
    for (const char *option : {"-help", "-?", "--help"}) {
        ASSERT_EQ(finish(start({option}, environment({}), out), 20), 0) << option;
        const std::string text = slurp(out);
        EXPECT_EQ(text, "Usage: tandivo [options] [disk images]\n" + Morvante_Usage()) << option;
    }
    ASSERT_EQ(finish(start({"-v"}, environment({}), out), 20), 0);
    EXPECT_EQ(slurp(out), std::string(Morvante_versionText) + "\n");
}

// The settings show that the close ran: the running mark set at the start
// is cleared again.
TEST(App, SignalsCloseTheWindowAsItsCloseBoxDoes)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string ini = std::string(TANDIVO_GUI_TEST_DIR) + "/app_signal" + std::to_string(signal) + ".ini";
        std::remove(ini.c_str());
        const pid_t pid = start({"-inifile", ini, "-emuos"},
                                environment({"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy", "TANDIVO_NO_WIZARD=1"}),
                                "/dev/null");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntilRunning(ini)) << "the window started";
        kill(pid, signal);
        EXPECT_EQ(finish(pid, 30), 128 + signal);
        EXPECT_FALSE(setting(ini, "miscState") & MISC_EMULATION_RUNNING);
    }
}

// A second start on the same display hands over only its media and says so;
// on another display it gets a window of its own.
TEST(App, SecondStartHandsItsMediaToTheCopyOnItsDisplay)
{
    const std::string dir = std::string(TANDIVO_GUI_TEST_DIR) + "/app_instance";
    std::system(("rm -rf '" + dir + "' && mkdir -p -m 700 '" + dir + "'").c_str());
    auto env = [&](const char *display) {
        return environment({"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy", "TANDIVO_NO_WIZARD=1",
                            "XDG_RUNTIME_DIR=" + dir, std::string("DISPLAY=") + display});
    };
    auto startWindow = [&](const char *display, const std::string &ini) {
        const pid_t pid = start({"-inifile", ini, "-emuos"}, env(display), "/dev/null");
        EXPECT_TRUE(waitUntilRunning(ini)) << "the window on " << display << " started";
        return pid;
    };
    const std::string ini = dir + "/first.ini";
    const pid_t first = startWindow(":71", ini);
    ASSERT_GT(first, 0);

    const std::string out = dir + "/second.txt";
    ASSERT_EQ(finish(start({"-inifile", ini, "-nobasic", dir + "/game.atr"}, env(":71"), out), 20), 0);
    const std::string said = slurp(out);
    EXPECT_NE(said.find("already running on this display; the files were handed to it"), std::string::npos) << said;
    EXPECT_NE(said.find("Options are not handed over"), std::string::npos) << said;

    // Another display: no hand-over, a window of its own.
    const pid_t other = start({"-inifile", dir + "/other.ini", "-emuos"}, env(":72"), out);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "still running";
    EXPECT_EQ(slurp(out).find("already running"), std::string::npos);
    kill(other, SIGTERM);
    finish(other, 30);

    kill(first, SIGTERM);
    EXPECT_EQ(finish(first, 30), 128 + SIGTERM) << "the first copy kept running after the hand-over";
}
