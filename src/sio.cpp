// Interim SIO: no drives.
#include "sio.h"

#include <cstring>

char SIO_filename[SIO_MAX_DRIVES][SIO_FILENAME_MAX];

void SIO_Initialise()
{
    for (auto &name : SIO_filename)
        std::strcpy(name, "Empty");
}
bool SIO_AttachImage(int, const char *, bool) { return false; }
void SIO_DetachImage(int) {}
void SIO_DetachAll() {}
void SIO_PatchEntry() {}
void SIO_SerialOut(uint8_t) {}
uint8_t SIO_SerialIn() { return 0; }
void SIO_CommandLine(bool) {}
void SIO_CassetteMotor(bool) {}
