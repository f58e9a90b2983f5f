/*
 * Keeps the settings in force; the change callback starts out empty.
 */
#include "options.h"

HostOptions HOST_options;

void HOST_SetOptions(const HostOptions &options) { HOST_options = options; }

void (*HOST_optionChanged)(HostOption, bool) = [](HostOption, bool) {};
