// A host file that reaches into the window code: the include check must name it.
#include "window.h"
#include "core.h"
