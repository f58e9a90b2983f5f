// The SIO bus and eight disk drives with their ATR and XFD images.
#pragma once
#include <cstdint>
#include <cstdio>

class StateIo;

constexpr int SIO_MAX_DRIVES = 8;
constexpr int SIO_FILENAME_MAX = 260;

// Drive status values.
enum : int { SIO_OFF = 0, SIO_NO_DISK = 1, SIO_READ_ONLY = 2, SIO_READ_WRITE = 3 };

// Result codes of drive operations (also the bytes a drive sends).
constexpr int SIO_COMPLETE = 'C';
constexpr int SIO_ERROR = 'E';
constexpr int SIO_NAK = 'N';

extern int SIO_status[SIO_MAX_DRIVES];
extern char SIO_filename[SIO_MAX_DRIVES][SIO_FILENAME_MAX];

struct SioGeometry {
    int headerSize;   // 16 ATR, 0 XFD
    int sectorSize;   // 128 or 256
    int sectorCount;
    int bootLayout;   // 0 packed, 1 256-byte slots, 2 packed then 384 reserved
};
// Geometry of a mounted drive (index 0-7).
SioGeometry SIO_Geometry(int drive);

// Sector counter and activity record for the on-screen indicators.
extern int SIO_activityDrive;       // 1-8
extern bool SIO_activityWrite;
extern int SIO_activityCountdown;   // frames left to show
extern char SIO_sectorCounter[16];  // "%d: %d"

void SIO_Initialise();
// Power-on of the bus: no transfer in progress. The drives and their disks stay.
void SIO_ColdReset();
// The transfer in progress and the drives' own state (not the disks).
void SIO_StateExtension(StateIo &io);
void SIO_ResetDrives();
// Mounts an image into drive 1-8; false when no image could be opened.
bool SIO_AttachImage(int drive, const char *path, bool readOnly);
void SIO_DetachImage(int drive);
void SIO_DetachAll();
// Switches a drive (1-8) off ("Off") or on without a disk ("Empty").
void SIO_SwitchOff(int drive);

int SIO_LoadSector(int drive, int sector, uint8_t *buffer);
int SIO_StoreSector(int drive, int sector, const uint8_t *buffer);
int FormatDisk(uint8_t *buffer, int sectorSize, int drive, int count);
int SIO_DriveStatus(uint8_t *buffer, int drive);
int SIO_GetPercom(uint8_t *buffer, int drive);
int SIO_SetPercom(const uint8_t *buffer, int drive);

// The serial path: bytes written to SEROUT, the next byte for SERIN, the
// command line (PBCTL bit 3; asserted = 0) and the cassette motor (PACTL bit 3).
void SIO_SerialOut(uint8_t byte);
uint8_t SIO_SerialIn();
void SIO_CommandLine(bool asserted);
void SIO_CassetteMotor(bool on);

// The escape handler of the SIO patch at SIOV.
void SIO_PatchEntry();

// "Turn disk": drive 1 moves on to the next image of a numbered set.
// Returns true when another image was mounted.
bool SIO_TurnDisk();

// The 8-bit SIO checksum with end-around carry.
uint8_t SIO_Checksum(const uint8_t *data, int length);
