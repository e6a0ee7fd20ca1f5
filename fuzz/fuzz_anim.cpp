// Fuzz target: animation files for the tools' figure. The first byte picks
// the form: even, the rest is an animation script; odd, the members of a
// compiled animation. Each input gets a fresh set, freed afterwards.
#include <cstdio>
#include <cstring>
#include <string>

#include "Animation.h"
#include "FuzzHost.h"
#include "FuzzMembers.h"
#include "FuzzTemp.h"
#include "Model.h"
#include "ModelWriter.h"
#include "MotionModel.h"
#include "ResFile.h"

static CRModelMotion *sFigure(const std::string &dir)
{
  static CRModelMotion *sModel = nullptr;
  if (!sModel) {
    CHost::gCurrent->mfSetDataFolder(dir);
    gfCopySystemInfo(CHost::gCurrent->mInfo);
    gfWriteFileBytes(dir + "/figure.dmd", gfBuildDmd(gfFigureModel()));
    sModel = dynamic_cast<CRModelMotion *>(CModel::mfForName("figure.dmd", 0));
  }
  return sModel;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  gfFuzzInstallHost();
  CHost::gCurrent->mLog.mEntries.clear();
  const std::string &dir = gfFuzzTempDir();
  CRModelMotion *model = sFigure(dir);
  if (!model || !model->mbLoaded || size < 1 || size > (1u << 20))
    return 0;
  CMAnimation *set = new CMAnimation;
  set->mpModel = model;
  set->mScale = 1.5f;
  if (data[0] % 2 == 0) {
    char *text = (char *)gfHostAlloc(size, "malloc");
    memcpy(text, data + 1, size - 1);
    text[size - 1] = 0;
    set->mfCompileScript(text);
    gfHostFree(text);
  } else {
    std::string path = dir + "/anim.dma";
    if (gfWriteFileBytes(path, gfBuildPack(gfFuzzMembers(data + 1, size - 1, kFuzzDmaNames, 9))))
      set->mfReadCompiled(path.c_str());
    CResFile::mfCloseAll();
    gfResCacheReset();
  }
  // What was read must be walkable: every key of every track.
  float sum = 0;
  for (int a = 0; a < set->mActions.Num(); a++)
    for (int t = 0; t < set->mActions[a]->mTracks.Num(); t++)
      if (SBoneTrack *track = set->mActions[a]->mTracks[t])
        for (int k = 0; k < track->mKeys.Num(); k++)
          sum += track->mKeys[k].mTrans[0] + (float)track->mKeys[k].mFrame;
  for (int i = 0; i < model->mAliases.Num(); i++)
    sum += (float)model->mBones[model->mAliases[i].mBone]->mIndex;
  (void)sum;
  delete set;
  for (int g = 0; g < model->mGroups.Num(); g++)
    delete model->mGroups[g];
  model->mGroups.Free();
  model->mAliases.Free();
  return 0;
}
