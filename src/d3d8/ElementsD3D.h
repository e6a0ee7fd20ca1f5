// What the Direct3D package draws of the common effect elements itself: the
// tree's bark and leaves from their own buffers, the corona test over the
// lockable depth buffer, and terrain sectors from pooled buffers.
#pragma once

#include <cstdint>

#include "D3D8.h"
#include "TArray.h"

class CREBranches;
class CRELeaves;
class CRETerrain;
struct SEffector;
struct SEfLayer;
struct STerrainSector;

// Hands the tree elements, the terrain and the blended polygons this
// package's operations.
void gfInstallElementOpsD3D();
// Before the device goes: every tree and terrain buffer is released. Trees
// are made again at their next draw on a new device, terrain buffers at the
// next terrain draw (their patches uploaded anew).
void gfReleaseElementDeviceObjects();

// ---- trees
void gfReleaseTreeBuffers();
void gfBuildBranchesD3D(CREBranches *e);
void gfBuildLeavesD3D(CRELeaves *e);
void gfDrawBranchesD3D(CREBranches *e, SEffector *ef, SEfLayer *layer);
void gfDrawLeavesD3D(CRELeaves *e, SEffector *ef, SEfLayer *layer);
// Releases the element's two buffers and forgets it.
void gfReleaseBranchesD3D(CREBranches *e);
void gfReleaseLeavesD3D(CRELeaves *e);
// The buffers' formats.
enum : DWORD { FVF_BRANCH = 0x112, FVF_LEAF = 0x152, FVF_TERRAIN = 0x242 };
enum : UINT { BRANCH_STRIDE = 32, LEAF_STRIDE = 36, TERRAIN_STRIDE = 32 };

// ---- terrain
void gfInstallTerrainOpsD3D();
// The five patch pools with their index buffers, once per process (again
// after a pool release); called at the end of every terrain compile.
void gfBuildTerrainIndexBuffers();
// Releases the pools' buffers but keeps their slots (the sectors keep their
// handles); the slots' patches upload again at their next draw.
void gfReleaseTerrainDeviceObjects();
// The renderer's resource release: the pools whole.
void gfReleaseTerrainPools();
// Forgets the cover tiles' textures (the textures were freed).
void gfForgetTerrainTiles();
// Vertex buffers a pool holds (tests, the status page).
int gfTerrainPoolBuffers(int pool);

// ---- corona
// A depth sample of a locked depth surface in 0..1; false for a format the
// test cannot read.
bool gfDecodeDepthSample(D3DFORMAT format, const uint8_t *row, int x, float *out);
