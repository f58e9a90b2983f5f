; Built-in OS, Atari 800 image.
XL = 0
.include "os.inc"
