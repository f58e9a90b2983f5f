// The cassette recorder: CAS images (chunks with recorded gaps) and raw
// images (any file, read as standard 128-byte tape records).
#pragma once
#include <cstdint>
#include <span>
#include <string>

class StateIo;

// "fileTape": the remembered tape image, "None" for none. A successful
// attach stores its path here; detaching keeps it, so that the tape comes
// back at the next start (an eject by the user sets "None").
extern char CASSETTE_fileTape[260];

constexpr int CASSETTE_BAUD = 600;
// Data chunks whose offsets are kept; further chunks of a CAS cannot be reached.
constexpr int CASSETTE_MAX_BLOCKS = 2048;
constexpr int CASSETTE_DESCRIPTION_MAX = 255;
// A raw record: $55 $55, control byte, 128 data bytes, checksum.
constexpr int CASSETTE_RAW_RECORD = 132;

// Whole tape records for the SIO patch: the record lands in / is taken from
// CASSETTE_buffer; both return the length or -1.
constexpr int CASSETTE_BUFFER_SIZE = 65536;
extern uint8_t CASSETTE_buffer[CASSETTE_BUFFER_SIZE];
int CASSETTE_ReadRecord();
int CASSETTE_WriteRecord(int length);
// Tape time (ms) that passes before the next patched read, or the gap
// recorded before the next patched write.
void CASSETTE_AddTime(int ms);
// The serial path while the motor runs with the patch off.
void CASSETTE_Motor(bool on);
int CASSETTE_TimeToNextByte();
uint8_t CASSETTE_CurrentByte();

// "-tape FILE", "-boottape FILE"; the rest stays in argv, in order.
int CASSETTE_ParseOptions(int argc, char **argv);
// The lines "-help" adds to the log.
extern const std::span<const char *const> CASSETTE_usage;
// False (and no tape) when the file cannot be opened.
bool CASSETTE_Attach(const char *path);
// Power-on of the recorder: motor off, no byte on its way, no tape time
// owed. The tape and where it stands stay.
void CASSETTE_ColdReset();
// Where the tape stands, the block under the head and the byte timing.
void CASSETTE_StateExtension(StateIo &io);
void CASSETTE_Detach();
// A new CAS holding only its description and baud chunks.
bool CASSETTE_CreateImage(const char *path, const char *description);
// Escape handlers of the patched cassette open routines ($A8, $A9).
void CASSETTE_OpenReadPatch();
void CASSETTE_OpenWritePatch();
// For POKEY: SKSTAT bit 4 (1 = mark, also with no tape) and the
// once-per-scanline tape clock.
int CASSETTE_InputBit();
void CASSETTE_LineStep();

// For the tape recorder dialog. Positions run from 1 to block count + 1
// (the end of the tape).
const char *CASSETTE_Name();          // "None" when no tape
const char *CASSETTE_Description();   // empty for raw images
bool CASSETTE_IsCas();
int CASSETTE_BlockCount();
int CASSETTE_Position();
void CASSETTE_Seek(int position);     // clamped; 1 rewinds
// "Block %d of %d", "End of tape", "Empty tape" or "No tape attached".
std::string CASSETTE_PositionText();
