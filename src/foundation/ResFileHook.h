// The default-pack hook of the resource-pack layer (kept in ResFile.cpp).
#pragma once

// Offers "<dataDir>/Druvo.dpk" as the default pack; this package opens none.
void gfOfferDefaultPack(const char *dataDir);
extern char gDefaultPackPath[260];
