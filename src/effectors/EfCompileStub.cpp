// Stand-ins for the compiler and the post-compile pass, which are built in
// their own step and replace this file. The compiler takes the body as read
// (no sections yet); the pass settles only what the table relies on: a sort
// class, the vertex format and the sort key.
#include "Effector.h"

SEffector *CEffector::mfCompile(SEffector *ef, char *)
{
  if (!ef)
    return nullptr;
  if (mbSkyBoxPending) {
    mbSkyBoxPending = 0;
    ef->mFlags |= EF_SKY;
  }
  if (ef->mLayers.Num() > 0 || (ef->mFlags & (EF_SKY | EF_FOGONLY)))
    ef->mFlags |= EF_SCRIPTLAYERS;
  mfPostCompile(ef);
  return ef;
}

uint32_t CEffector::mfPostCompile(SEffector *ef)
{
  if (!ef)
    return 0;
  if (ef->eSort == 0)
    ef->eSort = ES_Opaque;
  ef->mVertFormat = ef->mType == EEF_Model ? 0 : 1;
  ef->mSortKey = ((uint32_t)ef->eSort & 0xF) << 28 | ((uint32_t)ef->mIndex & 0x7FF) << 7;
  return ef->mSortKey;
}
