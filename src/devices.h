// The H: (host folders) and P: (printer) devices.
#pragma once
#include <cstdint>
#include <span>

constexpr int HDEV_PATH_MAX = 260;

// Host folders of H1:-H4: ("pathHardDisk1".."4", "-H1".."-H4"); relative
// folders are taken from the program directory.
extern char HDEV_pathHardDisk[4][HDEV_PATH_MAX];
// Executable search path: up to 20 entries separated by ';' ("pathHardDiskExe", "-Hpath").
extern char HDEV_pathHardDiskExe[HDEV_PATH_MAX];
// Nonzero: every writing operation on H: is refused ("sysHDReadOnly", "-hdreadonly").
extern int HDEV_readOnly;
// Every handler call is logged ("-devbug").
extern bool HDEV_debug;
// Host command for P: output, "%s" standing for the file ("sysPrintCommand").
extern char PDEV_printCommand[HDEV_PATH_MAX];

// The H: handler table in the free area at $D140, its routines' escapes at $D150..$D15F.
constexpr uint16_t HDEV_TABLE = 0xD140;
constexpr uint16_t HDEV_TABLE_END = 0xD15F;
constexpr uint8_t HDEV_ESC_OPEN = 0xC0;     // OPEN .. SPECIAL: $C0-$C5
constexpr uint8_t PDEV_ESC_OPEN = 0xB0;     // OPEN $B0, CLOSE $B1, PUT $B3, STATUS $B4
constexpr uint8_t PDEV_ESC_INIT = 0xB6;

// Status codes in Y.
constexpr uint8_t HDEV_OK = 1;
constexpr uint8_t HDEV_READ_ONLY = 135;
constexpr uint8_t HDEV_END_OF_FILE = 136;
constexpr uint8_t HDEV_NOT_IMPLEMENTED = 146;
constexpr uint8_t HDEV_NO_DIRECTORY = 150;
constexpr uint8_t HDEV_BAD_DEVICE = 160;
constexpr uint8_t HDEV_NOT_OPEN = 163;
constexpr uint8_t HDEV_LOCKED = 167;
constexpr uint8_t HDEV_NOT_FOUND = 170;
constexpr uint8_t HDEV_NOT_EXECUTABLE = 180;
constexpr uint8_t PDEV_CANNOT_CREATE = 130;
constexpr uint8_t PDEV_WRITE_FAILED = 144;

// "-H1".."-H4", "-Hpath", "-hdreadonly", "-devbug", "-help"; returns the
// count of arguments left, the rest moved to the front. Ends with HDEV_Initialise.
int HDEV_ParseOptions(int argc, char **argv);
// The lines "-help" adds to the log.
extern const std::span<const char *const> HDEV_usage;
// Parses the search path, closes open files and clears every current directory.
void HDEV_Initialise();
// Builds (or removes) the handler table at $D140 with its escapes.
void HDEV_InstallTable(bool enabled);
// HDEV_InstallTable with the "sysEnableHPatch" switch.
void HDEV_InstallEscapes();
// Keeps H: in the OS handler table HATABS ($031A); once per frame.
void HDEV_FrameCheck();
// Installs (or removes) the P: escapes in the OS's printer handler; true when
// anything was patched.
bool Device_PatchOS();

// Handler entry points: read the zero-page IOCB, answer in Y (N on error) and A.
void HDEV_Open();
void HDEV_Close();
void HDEV_Get();
void HDEV_Put();
void HDEV_Status();
void HDEV_Special();
void PDEV_Open();
void PDEV_Close();
void PDEV_Put();
void PDEV_Status();
void PDEV_Init();
