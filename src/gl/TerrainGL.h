// The OpenGL drawing of terrain sectors and the release of their display
// lists and cover-tile textures.
#pragma once

class CRETerrain;
struct STerrainSector;

// Draws the terrain's visible sectors (the terrain's draw operation).
void gfTerrainDrawSectorsGL(CRETerrain *terrain);
// The per-sector drawers; detail: send unit-1 coordinates too.
void gfTerrainDrawNear(STerrainSector *s, bool detail);
void gfTerrainDrawFar(STerrainSector *s, bool detail);
void gfTerrainDrawFullList(STerrainSector *s, bool detail);
void gfTerrainDrawFadeGrid(STerrainSector *s, int step, bool detail);
// Deletes the sector's two display lists.
void gfTerrainFreeGeometryGL(STerrainSector *s);
// Deletes the cover-tile textures made so far; the next tile is the first name again.
void gfFreeTerrainTextures();
// Points the terrain's operations at these.
void gfInstallTerrainOpsGL();
