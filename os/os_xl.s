; Built-in OS, XL/XE image.
XL = 1
.include "os.inc"
