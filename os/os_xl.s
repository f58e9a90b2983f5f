; Built-in OS, XL/XE image ($C000-$FFFF).
XL = 1
.include "os.inc"
