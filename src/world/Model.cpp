// Model registry. Only the placeholder kind exists so far: every name with an
// unknown extension is a null model.
#include "Model.h"

#include <cstring>
#include <strings.h>

#include "Render3D.h"

TArray<CModel *> gModels;

CModel::CModel(int type)
    : mName(), mIndex(0), mbNeedLoad(1), mbLoaded(0), mType(type), mMins(), mMaxs(), mRadius(0)
{
}

CModel::~CModel() {}

int CModel::mfLoadModel() { return 0; }

void CModel::mfOcclude() {}

static CModel *sAddModel(const char *name, int type)
{
  CModel *m = new ("new CModel") CModel(type);
  if (!m)
    return nullptr;
  strncpy(m->mName, name, sizeof(m->mName) - 1);
  m->mIndex = gModels.Num();
  gModels.Add(m);
  if (gModels.Num() <= m->mIndex) {
    delete m;
    return nullptr;
  }
  return m;
}

CModel *CModel::mfForName(const char *name, int report)
{
  if (!name)
    return nullptr;
  if (gModels.Num() == 0 && !sAddModel("NULL model", EMT_Null))
    return nullptr;
  for (int i = 0; i < gModels.Num(); i++)
    if (gModels[i] && !strcasecmp(gModels[i]->mName, name))
      return gModels[i];
  CModel *m = sAddModel(name, EMT_Null);
  if (m) {
    m->mbNeedLoad = 0;
    m->mbLoaded = 1;
  }
  return m;
}

void CModel::mfClearAll()
{
  if (gModels.Num() == 0)
    return;
  for (int i = 0; i < gModels.Num(); i++)
    delete gModels[i];
  gModels.Free();
}

int gfHostLoadModel(const char *name)
{
  if (!gRenderer)
    return 0;
  CModel *m = gRenderer->mfLoadModel(name, 1);
  return m ? m->mIndex : 0;
}
