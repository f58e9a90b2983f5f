// A host file that reaches into the window code and the settings store: the
// include check must name both.
#include "window.h"
#include "core.h"
#include "settings.h"
