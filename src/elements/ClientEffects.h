// The elements that effectors own as their client effects, made by kind for
// the effector compiler's ClientEffect and Flare sections.
#pragma once

#include "REFactory.h"

// Hands the effector compiler the factory's client-effect maker.
void gfInstallClientEffectOps();
