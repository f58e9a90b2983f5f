// Links every object of the front end with nothing but the core under it and
// runs a little of it: a call into host or window code fails this link.
#include <cstdio>

#include "settings.h"
#include "stringtable.h"

int main()
{
    Settings_SetReadOnly(true);   // defaults in memory, no file written
    InitialiseSettings(true);
    if (!STRINGS_Get(MSG_SETTINGS_VERSION)) {
        std::fprintf(stderr, "front end without its string table\n");
        return 1;
    }
    std::printf("1 passed, 0 failed\n");
    return 0;
}
