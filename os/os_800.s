; Built-in OS, Atari 800 image ($D800-$FFFF).
XL = 0
.include "os.inc"
