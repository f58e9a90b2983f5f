// Interim controllers: no options, no interface.
#include "controller.h"

int CONTROLLER_ParseOptions(int argc, char **) { return argc; }
void CONTROLLER_SelectMultiJoyStick(int) {}
