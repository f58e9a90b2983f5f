// Interim controllers: no options, no interface.
#include "controller.h"

#include "pokey.h"

int CONTROLLER_ParseOptions(int argc, char **) { return argc; }
void CONTROLLER_SelectMultiJoyStick(int) {}
// Until the input layer lands, only the keyboard reaches POKEY.
void CONTROLLER_UpdateFrame() { POKEY_KeyboardStep(); }
void CONTROLLER_UpdateLine() {}
