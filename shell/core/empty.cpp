// Keeps the library non-empty while the shell core grows.
