// The elements that effectors own as their client effects, made by kind for
// the effector compiler's ClientEffect and Flare sections.
#pragma once

class CREBase;

// A new element of that kind (ERE_ number) as the ClientEffect section makes
// it; null for a kind this package does not make, or when the host has no room.
CREBase *gfNewClientEffect(int type);
// Hands the effector compiler the maker above.
void gfInstallClientEffectOps();
