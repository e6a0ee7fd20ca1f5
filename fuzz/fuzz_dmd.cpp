// Fuzz target: a motion model whose members are the input's, loaded and
// prepared through the model registry, then freed.
#include <cstdio>
#include <string>

#include "FuzzHost.h"
#include "FuzzMembers.h"
#include "FuzzTemp.h"
#include "Model.h"
#include "MotionModel.h"
#include "ResFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string &dir = gfFuzzDataHost();
  if (size > (1u << 20))
    return 0;
  std::vector<uint8_t> pack = gfBuildPack(gfFuzzMembers(data, size, kFuzzDmdNames, 13));
  if (!gfWriteFileBytes(dir + "/m.dmd", pack))
    return 0;
  CRModelMotion *m = dynamic_cast<CRModelMotion *>(CModel::mfForName("m.dmd", 0));
  if (m && m->mbLoaded) {
    // Everything the preparation built must hold together.
    float sum = m->mMins.x + m->mMaxs.z;
    for (int i = 0; i < m->mBones.Num(); i++)
      for (int k = 0; k < m->mBones[i]->mIndices.Num(); k++)
        sum += (float)m->mBones[i]->mIndices[k];
    (void)sum;
  }
  CModel::mfClearAll();
  CResFile::mfCloseAll();
  gfResCacheReset();
  return 0;
}
