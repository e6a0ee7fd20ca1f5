// Fuzz target: a level pack of arbitrary bytes loaded as the current world,
// then asked for leaves and cluster rows, drawn into a render buffer and
// freed. Every lump, count and index between lumps is outside input here,
// and so are the control grids of curved surfaces.
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/frontend/EfTableRender.h"
#include "CurvePatch.h"
#include "CurvWorld.h"
#include "FuzzHost.h"
#include "FuzzTemp.h"
#include "EfRecords.h"
#include "RenderBuffer.h"
#include "ResFile.h"
#include "WorldElements.h"
#include "World.h"

namespace
{
// Flags by the name's first character, so inputs reach every geometry choice.
class CFuzzRender : public CEfTableRender
{
public:
  void mfSetup(SEffector *ef) override
  {
    ef->mFlags = ef->mName[0] & 1 ? EF_FOGONLY : EF_LIGHTMAPPED;
    ef->mFlags2 = ef->mName[0] & 2 ? EF2_TESSSIZE : 0;
  }
};

CFuzzRender *sRender = nullptr;

// A damaged control grid refines to the largest sides: 16,384 collision
// quads at 129 and 4,225 vertices at 65, a tenth of a second an input. At
// 17 the collision runs the same steps over 256 quads, a larger source is
// still taken, and tables of a quarter and an eighth of its triangles fill
// as the full tables do at 129; at 33 a drawn patch still spans two
// batches of the render buffer.
enum { FUZZ_PATCH_GRID = 17, FUZZ_PATCH_PLANES = 128, FUZZ_PATCH_FACETS = 64, FUZZ_TESS_SIZE = 33 };
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  gfFuzzInstallHost();
  // Curved surfaces go through the tessellator and the facet builder.
  gfInstallCurvePatchOps();
  gCurvWorld.mGridLimit = FUZZ_PATCH_GRID;
  gCurvWorld.mPlaneLimit = FUZZ_PATCH_PLANES;
  gCurvWorld.mFacetLimit = FUZZ_PATCH_FACETS;
  gTess.mSizeLimit = FUZZ_TESS_SIZE;
  sRender = new CFuzzRender;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  gRenderer = sRender;
  const char *path = gfFuzzInputFile("dlv", data, size);
  if (!path)
    return 0;
  static std::vector<uint8_t> verts(1024 * 32), tc(2048 * 4), normals(4096 * 4);
  static std::vector<uint32_t> indices(3 * 2048);
  {
    CModelBsp *level = new CModelBsp;
    CResFile pack(path);
    if (pack.Open(RA_Read)) {
      gCurResFile = &pack;
      level->mfLoadModel();
      gCurResFile = nullptr;
      pack.mfClose();
    }
    if (level->mbLoaded) {
      for (int i = 0; i < level->mNumLeafs && i < 64; i++) {
        const SLevelLeaf &leaf = level->mLeafs[i];
        SVector3 mid = (leaf.mMins + leaf.mMaxs) * 0.5f;
        level->mfPointInLeaf(&mid);
        level->mfClusterPVS(leaf.mCluster);
        level->mfClusterPHS(leaf.mCluster);
      }
      for (int type : {3, 63}) {
        gfRB_Reset();
        gRB.mpVertBase = gRB.mpVerts = verts.data();
        gRB.mpIndices = indices.data();
        gRB.mpTexCoords0 = gRB.mpTexCoords1 = (float *)tc.data();
        gRB.mpNormals = (float *)normals.data();
        gRB.mVertStride = 32;
        gRB.mVertexType = type;
        for (int i = 0; i < level->mNumSurfaces && i < 256; i++) {
          gRB.mNumVerts = gRB.mNumIndices = 0;
          gRB.mpVerts = gRB.mpVertBase;
          if (level->mSurfaces[i].mpElement)
            level->mSurfaces[i].mpElement->mfPrepare();
        }
      }
      gfRB_Reset();
    }
    delete level;
  }
  CResFile::mfCloseAll();
  // A log that grew from input to input would make every input look like a
  // leak to the fuzzer, which then runs it again under the leak check.
  CHost::gCurrent->mLog.mEntries.clear();
  return 0;
}
