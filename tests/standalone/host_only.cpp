// Links every object of the host layer with only the front end and the core
// under it: a call into the window code fails this link.
#include <cstdio>

#include "pacing.h"

int main()
{
    Timer_SetupPacing(100, true);
    if (Timer_pacing.period != TIMER_FREQUENCY / 50) {
        std::fprintf(stderr, "host pacing did not set up a PAL frame\n");
        return 1;
    }
    std::printf("1 passed, 0 failed\n");
    return 0;
}
