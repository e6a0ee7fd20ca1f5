// The default-pack hook of the resource-pack layer.
#pragma once

// Offers "<dataDir>/Druvo.dpk" as the default pack; this package opens none.
void gfOfferDefaultPack(const char *dataDir);
extern char gDefaultPackPath[260];
