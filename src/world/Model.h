// The model registry and the model base class.
#pragma once

#include "HostMemory.h"
#include "TArray.h"

enum EModelType { EMT_Null = 0, EMT_Mesh = 3, EMT_Motion = 4, EMT_Bsp = 5, EMT_BspInline = 6 };

struct SModelVector
{
  float x, y, z;
};

class CModel : public CHostAllocated
{
public:
  char mName[256];
  int mIndex;
  int mbNeedLoad;
  int mbLoaded;
  int mType;
  SModelVector mMins, mMaxs;
  float mRadius;

  explicit CModel(int type = EMT_Null);
  virtual ~CModel();
  virtual int mfLoadModel();
  virtual void mfOcclude();

  // The model of that name, created and loaded the first time; null when a
  // mesh or motion model cannot be loaded.
  static CModel *mfForName(const char *name, int report);
  static void mfClearAll();
};

// Entry 0 is the "NULL model" placeholder.
extern TArray<CModel *> gModels;

// The host's model-load callback: the model's index, 0 when none.
int gfHostLoadModel(const char *name);
