// The front end's view of its console variables, with their defaults.
#include "FrontVars.h"

static const SFrontVars sDefaults = {0, 0, 1, 0, 0, 200.0f, 0.5f, 1.0f, 0, "Detail/darkgrn", 4.0f, 8192.0f};
static SFrontVars sVars = sDefaults;

const SFrontVars &gfFrontVars() { return sVars; }
SFrontVars &gfFrontVarsForUpdate() { return sVars; }
void gfResetFrontVars() { sVars = sDefaults; }
