// A front-end header that takes a window header by its path.
#pragma once
#include "../shell/window.h"
