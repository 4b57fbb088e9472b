#pragma once
// The panel board's pins on qemu's board (board_pins.cpp, with the panels'
// LCD controllers and the converters).
// Holds an input pin at level (0 or 1) until BoardPins_Drive(.., -1) lets it go.
void BoardPins_Drive(int port, int pin, int level);
