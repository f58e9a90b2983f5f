// The OS variables and vectors the core and its tests reach by address, under
// the OS's own names. The monitor's symbol table names the same addresses;
// a test holds the two lists to each other.
#pragma once
#include <cstdint>

// name, address: one row per variable, in address order.
#define OSVARS_LIST(X) \
    X(WARMST, 0x0008)  /* non-zero after a warm start */ \
    X(BOOT, 0x0009)    /* what booted: bit 0 disk, bit 1 cassette */ \
    X(DOSVEC, 0x000A)  /* where the OS goes for DOS (the ready screen without one) */ \
    X(DOSINI, 0x000C)  /* the booted program's reset routine */ \
    X(POKMSK, 0x0010)  /* the IRQEN shadow */ \
    X(BRKKEY, 0x0011)  /* zero while BREAK is pressed */ \
    X(RTCLOK, 0x0012)  /* the frame counter, three bytes, high first */ \
    X(ICHIDZ, 0x0020)  /* the zero-page IOCB the CIO fills before calling a handler */ \
    X(ICDNOZ, 0x0021) \
    X(ICCOMZ, 0x0022) \
    X(ICSTAZ, 0x0023) \
    X(ICBALZ, 0x0024) \
    X(ICBAHZ, 0x0025) \
    X(ICBLLZ, 0x0028) \
    X(ICBLHZ, 0x0029) \
    X(ICAX1Z, 0x002A) \
    X(ICAX2Z, 0x002B) \
    X(CRITIC, 0x0042)  /* non-zero while the SIO's timing matters */ \
    X(RAMTOP, 0x006A)  /* the pages of RAM the screen ends below */ \
    X(VKEYBD, 0x0208) \
    X(VVBLKI, 0x0222)  /* the immediate and deferred vertical-blank vectors */ \
    X(VVBLKD, 0x0224) \
    X(CDTMF3, 0x022A)  /* cleared when system timer 3 runs out */ \
    X(SDMCTL, 0x022F)  /* the DMACTL shadow */ \
    X(SDLSTL, 0x0230)  /* the display list's address shadow */ \
    X(COLDST, 0x0244)  /* non-zero: RESET makes a cold start */ \
    X(COLOR0, 0x02C4)  /* the playfield colour shadows COLOR0-COLOR4 */ \
    X(RUNAD, 0x02E0)   /* an executable's run address */ \
    X(INITAD, 0x02E2)  /* an executable's init address, called after each segment */ \
    X(RAMSIZ, 0x02E4) \
    X(MEMTOP, 0x02E5) \
    X(MEMLO, 0x02E7) \
    X(DVSTAT, 0x02EA)  /* four bytes of device status */ \
    X(CHBAS, 0x02F4)   /* the CHBASE shadow */ \
    X(CH, 0x02FC)      /* the last key code, $FF when none */ \
    X(DDEVIC, 0x0300)  /* the device control block the SIO call reads: bus id */ \
    X(DUNIT, 0x0301) \
    X(DCOMND, 0x0302) \
    X(DSTATS, 0x0303) \
    X(DBUFLO, 0x0304) \
    X(DBUFHI, 0x0305) \
    X(DTIMLO, 0x0306) \
    X(DBYTLO, 0x0308) \
    X(DBYTHI, 0x0309) \
    X(DAUX1, 0x030A) \
    X(DAUX2, 0x030B) \
    X(HATABS, 0x031A)  /* the handler table: letter and handler address, three bytes each */ \
    X(SIOV, 0xE459)    /* the OS's SIO entry */ \
    X(SYSVBV, 0xE45F)  /* the OS's own vertical-blank routines, immediate and deferred part */ \
    X(XITVBV, 0xE462)

namespace osvars {

#define OSVARS_CONSTANT(name, address) constexpr uint16_t name = address;
OSVARS_LIST(OSVARS_CONSTANT)
#undef OSVARS_CONSTANT

// The eight IOCBs of 16 bytes, the first at $0340; field offsets inside one.
constexpr uint16_t IOCB = 0x0340;
constexpr int IOCB_SIZE = 16;
constexpr int ICAX1 = 10, ICAX2 = 11, ICAX3 = 12, ICAX4 = 13, ICAX5 = 14;

struct OsVar {
    const char *name;
    uint16_t address;
};
#define OSVARS_ROW(name, address) {#name, address},
constexpr OsVar ALL[] = {OSVARS_LIST(OSVARS_ROW)};
#undef OSVARS_ROW

} // namespace osvars
