// Cartridges: image types, insertion, power-on mapping and bank switching.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class StateIo;

constexpr int CART_NONE = 0;
constexpr int CART_LAST_TYPE = 42;
// Results of CART_Insert below zero.
constexpr int CART_CANT_OPEN = -1;
constexpr int CART_BAD_FORMAT = -2;
constexpr int CART_BAD_CHECKSUM = -3;
// The CART file header: "CART", type, checksum (big-endian), four zero bytes.
constexpr std::size_t CART_HEADER_SIZE = 16;

// How a type lays its image out and switches banks. The cartridge code acts
// on the scheme, never on a type number, so a new type is one row below.
enum class CartScheme : uint8_t {
    None,
    Standard8,        // 8 KB at $A000
    Standard16,       // 16 KB at $8000-$BFFF
    Oss034M,          // 4 KB banks at $A000 by $D5xx reads, the last 4 KB fixed at $B000
    OssM091,          // the same with another select pattern, the first 4 KB fixed
    Db,               // 8 KB bank at $8000 by $D5xx access, the last bank fixed at $A000
    Xegs,             // 8 KB bank at $8000 by the value written, the last bank fixed at $A000
    MegaCart,         // 16 KB bank at $8000 by the value written
    Williams,         // 8 KB bank at $A000 by the $D5xx address, bit 3 off
    Express,          // as Williams, answering one $D5xx page only, the bank inverted
    Atrax,            // 8 KB bank at $A000 by the value written, bit 7 off
    Atarimax1,        // 8 KB bank at $A000 by the address written, bit 4 off
    Atarimax8,        // the same with 128 banks, bit 7 off, starting on the last bank
    BountyBob,        // two 4 KB windows of four banks and 8 KB fixed
    RightSlot,        // 8 KB at $8000, only on the Atari 800
    Phoenix,          // 8 KB at $A000 until any $D5xx access
    Blizzard,         // 16 KB at $8000 until any $D5xx access
    Linear5200,       // the image ends at $BFFF, repeated down to $8000 when smaller than 16 KB
    TwoChip5200,      // two 8 KB chips, each seen twice
    BountyBob5200,    // the Bounty Bob windows at $4000 and $5000
};

struct CartTypeInfo {
    const char *name;
    int sizeKb;
    int descriptionId;   // string-table text shown by the type dialog
    bool is5200;
    CartScheme scheme;
    // The bits of the select value or address that choose the bank, and bit 7
    // where a written value switches the cartridge off (the XEGS and MegaCart
    // families); 0 for types without banks.
    uint8_t bankMask;
    // Express, Diamond, SpartaDOS X: the $D5xx page (high nibble) they answer.
    uint8_t selectPage;
};
// Indexed by type; entry 0 stands for "no cartridge".
extern const CartTypeInfo CART_types[CART_LAST_TYPE + 1];

// The inserted image (empty when none), its type and the switching state: a
// bank number, or a negative value or one with bit 7 set while switched off.
extern std::vector<uint8_t> CART_image;
extern int CART_type;
extern int CART_bank;
extern std::string CART_path;
// "fileRomCurrent": the image inserted now; "fileRomCartridge": the one last chosen.
extern char CART_fileRomCurrent[260];
extern char CART_fileRomCartridge[260];

// 0 inserted; -1 cannot open; -2 bad format; -3 bad checksum (inserted all
// the same); >0 raw image of ambiguous type (size in KB): the caller sets
// CART_type and calls CART_Start.
int CART_Insert(const char *path);
void CART_Remove();
void CART_Start();
// The switching state (the image is media and stays); a state of another
// cartridge type keeps the power-on bank.
void CART_StateExtension(StateIo &io);
uint8_t CART_Access(uint16_t address);
void CART_Write(uint16_t address, uint8_t value);
void CART_BountyBob1(uint16_t address);
void CART_BountyBob2(uint16_t address);
uint32_t CART_Checksum(const uint8_t *buffer, std::size_t length);

// Types of a size in KB that the type dialog offers for the machine (5200
// types on the 5200, the others elsewhere), in type order.
std::vector<int> CART_TypesForSize(int sizeKb, bool machine5200);

// ROM to CART conversion, the core of the menu command "&ROM to CART".
// Reads at most CART_ROM_READ_LIMIT bytes; false when the file is unreadable.
constexpr std::size_t CART_ROM_READ_LIMIT = 1048577;
bool CART_ReadRom(const char *path, std::vector<uint8_t> &image);
// The suggested target name: the extension replaced by ".car", or appended.
std::string CART_CartFileName(const std::string &romPath);
// Writes header and image; false when the file cannot be created or written.
bool CART_WriteCartFile(const char *path, int type, const std::vector<uint8_t> &image);
// The whole conversion with a chosen type: 0 done; -1 the ROM is unreadable
// ("Error reading the ROM image file!"); -2 its size does not fit the type;
// -3 the CART file cannot be written ("Error saving the CART image file!").
int CART_ConvertRomToCart(const char *romPath, int type, const char *cartPath);
