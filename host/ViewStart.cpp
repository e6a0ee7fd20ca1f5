#include "ViewStart.h"

#include "ViewObjects.h"
#include "World.h"

bool gfViewStartCamera(const CModel *level, SViewCamera *camera, std::string *from)
{
  if (!level || level->mType != EMT_Bsp)
    return false;
  const CModelBsp *bsp = static_cast<const CModelBsp *>(level);
  // "info_player_start X Y Z": the first one counts.
  bool found = false;
  gfForEachObjectLine((const char *)bsp->mpObjects, bsp->mObjectsSize, "info_player_start",
                      [&](std::istringstream &words) {
                        float p[3];
                        if (found || !(words >> p[0] >> p[1] >> p[2]))
                          return;
                        for (int k = 0; k < 3; k++)
                          camera->mPos[k] = p[k];
                        for (float &a : camera->mAngles)
                          a = 0;
                        found = true;
                      });
  if (found) {
    *from = "where the level's info_player_start stands";
    return true;
  }
  // The first leaf of open space: its middle at eye height, facing along
  // its longer side.
  for (int i = 0; i < bsp->mLeafs.Num(); i++) {
    const SLevelLeaf &leaf = bsp->mLeafs[i];
    if (leaf.mCluster < 0)
      continue;
    const SVector3 &lo = leaf.mMins, &hi = leaf.mMaxs;
    float height = hi.z - lo.z;
    camera->mPos[0] = (lo.x + hi.x) * 0.5f;
    camera->mPos[1] = (lo.y + hi.y) * 0.5f;
    camera->mPos[2] = lo.z + (height > 128 ? 64 : height * 0.5f);
    camera->mAngles[0] = camera->mAngles[2] = 0;
    camera->mAngles[1] = hi.x - lo.x >= hi.y - lo.y ? 0.0f : 90.0f;
    *from = "inside the level's first room (it names no info_player_start)";
    return true;
  }
  return false;
}
