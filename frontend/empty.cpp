// Keeps the library non-empty while the front end grows.
