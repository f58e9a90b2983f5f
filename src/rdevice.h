// The R: device: the serial port of an 850-style interface carried over
// TCP/IP. Dial-out connects to a host named in the OPEN; answer mode listens
// and greets the Atari program like a modem.
#pragma once
#include <cstdint>

// Answer mode's TCP port ("sysRPatchPort", 23 by default) and whether it
// takes calls from other machines ("sysRPatchAnyAddress"); otherwise it
// listens on the loopback address only. Port 0 lets the system choose.
extern int RDEV_listenPort;
extern bool RDEV_listenAnyAddress;

// Resolves a host name to an IPv4 address in network byte order; false when
// it cannot. Replaceable (tests); the default asks the system's resolver.
extern bool (*RDEV_resolveHost)(const char *name, uint32_t *address);

// The socket interface is always present: 0 (loaded).
int RDEV_LoadWinsock();
void RDEV_UnloadWinsock();
// 1 when loaded, else -1.
int RDEV_IsAvailable();

// Installs or removes the handler table at $D180 and its escapes $D0-$D5,
// following Morvante_rPatch.
void RDEV_Patch();
// Keeps 'R' in the OS handler table HATABS; once per frame.
void RDEV_FrameCheck();
// Closes every socket and returns the device to its initial state.
void RDEV_Shutdown();

// The handler entry points, run by the escapes.
void RDEV_Open();
void RDEV_Close();
void RDEV_Get();
void RDEV_Put();
void RDEV_Status();
void RDEV_Special();

// The port answer mode is listening on, or -1 when it is not.
int RDEV_ListeningPort();
