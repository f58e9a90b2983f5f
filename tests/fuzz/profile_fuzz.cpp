// The profile engine on any text: keys read from the file in and out of
// their section, then one key written and read back, the rest of the file
// kept.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzsupport.h"
#include "profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const std::string path = fuzz::WriteInput("profile.ini", in.restBytes());
    static constexpr const char *SECTIONS[] = {"Software\\Tandivo", "S", ""};
    static constexpr const char *KEYS[] = {"VERSION", "sysTVMode", "fileRomXLXE", "key", "", "a=b"};
    const char *section = SECTIONS[mode % 3];
    for (const char *key : KEYS) {
        for (std::size_t length : {1u, 2u, 8u, 300u}) {
            char buffer[300];
            Profile_GetString(path.c_str(), section, key, buffer, length);
            if (std::strlen(buffer) >= length)
                fuzz::Fail("a value longer than its buffer");
        }
        int value;
        Profile_GetInt(path.c_str(), section, key, value);
    }
    // A plain value, so that it must read back as it was written.
    const char *key = KEYS[(mode >> 2) % 4];
    const std::string text = "value " + std::to_string(mode);
    if (Profile_SetString(path.c_str(), section, key, text.c_str())) {
        char buffer[300];
        if (*section && (!Profile_GetString(path.c_str(), section, key, buffer, sizeof buffer) || text != buffer))
            fuzz::Fail("a written key does not read back");
    }
    return 0;
}
