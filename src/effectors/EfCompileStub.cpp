// Stand-in for the post-compile pass, which is built in its own step and
// replaces this file. It settles only what the table relies on: a sort
// class, the vertex format and the sort key.
#include "Effector.h"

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
