// The table of named colours (being filled in).
#include "Script.h"

const SColorName gColorNames[NUM_COLOR_NAMES + 1] = {};
