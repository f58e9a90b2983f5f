#include "options.h"

void (*HOST_optionToggled)(HostOption) = [](HostOption) {};
