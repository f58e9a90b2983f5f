// Disk image conversion (gzip, DCM, XFD to ATR) and text conversion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Decompress or expand an image into a temporary file (its path goes to
// `tempPath`, 260 bytes); the file is returned open for reading, or null.
FILE *CONVERT_GzipToTemp(int drive, const char *path, char *tempPath);
FILE *CONVERT_DcmToTemp(int drive, const char *path, char *tempPath);
bool CONVERT_DcmToAtr(FILE *in, FILE *out, const char *inName, const char *outName);

// 0 single density, 1 double density, 2 cannot open, 3 corrupt.
int CONVERT_XfdCheck(const char *xfdPath);
// Converts the XFD last checked into an ATR with boot layout 0-2; 0 on success.
int CONVERT_XfdToAtr(const char *atrPath, int bootLayout);
// Both steps in one call, for tools and tests.
int CONVERT_XfdFileToAtr(const char *xfdPath, const char *atrPath, int bootLayout);

// Direction: 1 Atari to PC, 0 PC to Atari.
constexpr int CONVERT_TO_PC = 1;
constexpr int CONVERT_TO_ATARI = 0;
// Character sets for CONVERT_TextCharset.
constexpr int CONVERT_EOL_ONLY = 0;
constexpr int CONVERT_PANTHER = 1;
constexpr int CONVERT_CAPEK = 2;

// Converts line ends of one block into `out` (at least 2 x length bytes);
// returns the output length. PC to Atari remembers a CR that ended the
// previous block; call CONVERT_TextReset before a new file.
std::size_t CONVERT_TextEol(const uint8_t *in, uint8_t *out, std::size_t length, int direction);
void CONVERT_TextReset();
// Writes what a block left pending (a final CR) at the end of the file; returns its length.
std::size_t CONVERT_TextFinish(uint8_t *out);
void CONVERT_TextCharset(uint8_t *buffer, std::size_t length, int charset, int direction);
