// Tape images, CAS or raw: records read as the SIO patch reads them, the
// tape positioned as the recorder dialog does, and the serial bit stream
// played with the motor on; a record written back at the end.
#include <cstdint>

#include "cassette.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t seek = in.byte();
    const std::string path = fuzz::WriteInput(mode & 1 ? "tape.cas" : "tape.raw", in.restBytes());
    fuzz::Machine(fuzz::XL_64);
    if (!CASSETTE_Attach(path.c_str()))
        return 0;
    const int blocks = CASSETTE_BlockCount();
    if (blocks < 0 || blocks > CASSETTE_MAX_BLOCKS)
        fuzz::Fail("the block count is out of range");
    CASSETTE_PositionText();
    for (int i = 0; i < 64; i++) {
        const int length = CASSETTE_ReadRecord();
        if (length < -1 || length > CASSETTE_BUFFER_SIZE)
            fuzz::Fail("a record longer than the buffer");
        if (length < 0)
            break;
        CASSETTE_AddTime(length);
    }
    CASSETTE_Seek(seek % (blocks + 3) - 1);
    const int position = CASSETTE_Position();
    if (position < 1 || position > blocks + 1)
        fuzz::Fail("the tape position is out of range");
    CASSETTE_Motor(true);
    for (int line = 0; line < 20000; line++) {
        CASSETTE_LineStep();
        CASSETTE_InputBit();
        if (line % 512 == 0) {
            CASSETTE_TimeToNextByte();
            CASSETTE_CurrentByte();
        }
    }
    CASSETTE_Motor(false);
    if (mode & 2)
        CASSETTE_WriteRecord(mode >> 2);
    CASSETTE_Detach();
    return 0;
}
