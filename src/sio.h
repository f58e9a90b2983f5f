// The SIO bus and eight disk drives.
#pragma once
#include <cstdint>

constexpr int SIO_MAX_DRIVES = 8;
constexpr int SIO_FILENAME_MAX = 260;

extern char SIO_filename[SIO_MAX_DRIVES][SIO_FILENAME_MAX];

void SIO_Initialise();
// Mounts an image into drive 1-8; false when it cannot be attached.
bool SIO_AttachImage(int drive, const char *path, bool readOnly);
void SIO_DetachImage(int drive);
void SIO_DetachAll();
// The serial path: bytes written to SEROUT, the next byte for SERIN, the
// command line (PBCTL bit 3; asserted = 0) and the cassette motor (PACTL bit 3).
void SIO_SerialOut(uint8_t byte);
uint8_t SIO_SerialIn();
void SIO_CommandLine(bool asserted);
void SIO_CassetteMotor(bool on);

// The escape handler of the SIO patch at SIOV.
void SIO_PatchEntry();
