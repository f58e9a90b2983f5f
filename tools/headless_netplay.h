// The headless runner's part in a network game: host or join, the local
// scripted input exchanged with the other players every frame.
#pragma once
#include <functional>
#include <string>

#include "controller.h"

bool NetRunner_Host(const char *port);
bool NetRunner_Join(const char *address);
bool NetRunner_Players(const char *count);
bool NetRunner_Port(const char *port);
bool NetRunner_Skip(const char *frames);
bool NetRunner_Name(const char *name);

bool NetRunner_Enabled();
// Connects and waits until the game starts; `restart` rebuilds the machine
// as the run began. False (with a line on standard error) when no game
// could be started.
bool NetRunner_Start(const std::string &gameName, std::function<void()> restart);
// The frame's step: the local input in, every player's input out.
void NetRunner_Frame(long frame, FrameInput &input);
// The game ended before the run did; the reason went to standard error.
bool NetRunner_Ended();
// `complete`: the run did all its frames (then the players meet once more).
void NetRunner_Finish(bool complete);
