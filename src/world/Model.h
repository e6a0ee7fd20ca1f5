// The model registry and the model base class: every model the renderer
// knows is a CModel in gModels, known to the host by its index there.
#pragma once

#include "HostMemory.h"
#include "Maths.h"
#include "TArray.h"

enum EModelType { EMT_Null = 0, EMT_Mesh = 3, EMT_Motion = 4, EMT_Bsp = 5, EMT_BspInline = 6 };

class CResFile;
class CCObject;
struct SAnimState;
struct SAnimEvent;
struct STraceResult;

enum { MODEL_NAME_SIZE = 256 };

// The 26 virtual operations are the host's interface to every model; their
// order is fixed. The defaults below are what every class that does not
// override a slot answers (the skeletal class overrides slots 4 to 25).
class CModel : public CHostAllocated
{
public:
  char mName[MODEL_NAME_SIZE]; // as it was asked for, at most 255 characters
  int mIndex;                  // position in gModels; 0 for the placeholder
  int mbNeedLoad;              // 1 until the first load attempt
  int mbLoaded;                // 1 once a load succeeded
  int mType;                   // EModelType
  SVector3 mMins, mMaxs;
  float mRadius;

  explicit CModel(int type = EMT_Null);
  // slot 0
  virtual ~CModel();
  // slot 1: reads the model from gCurResFile; the base reads nothing.
  virtual void mfLoadModel();
  // slot 2: pushes the model's render items for the current object.
  virtual void mfOcclude();
  // slot 3
  virtual void mfReserved3(int value);
  // slots 4-13: actions, poses and the bone trace.
  virtual int mfStartAction(SAnimState *state, const char *action, int startFlags, int startFrame,
                            int endFrame, int loopStart, int loopEnd, SAnimEvent *events,
                            void *endCallback, float time, int layer);
  virtual int mfAnimate(SAnimState *state, void *callback, float time);
  virtual int mfAnimateTimed(SAnimState *state, void *callback, float time);
  virtual int mfStopAction(SAnimState *state, int layerMask);
  virtual int mfSetActionParam(SAnimState *state, int layerMask, const char *param, void *value);
  virtual int mfGetAliasMatrix(SAnimState *state, const char *alias, float *matrix);
  virtual int mfApplyPose(SAnimState *state, int flag);
  virtual int mfApplyFullPose(SAnimState *state, int flag, float time);
  virtual int mfRefreshLayers(SAnimState *state, float time);
  virtual int mfGetBoneTransform(SAnimState *state, STraceResult *out, void *request, void *entity);
  // slot 14
  virtual int mfReserved14(void *a, void *b, void *c, void *d);
  // slots 15-19: damage.
  virtual float mfGetDamageScale(int bone);
  virtual int mfAddDamageAll(void *damage, float amount, float minimum, float maximum);
  virtual int mfAddBoneDamage(void *damage, float amount, int bone, float minimum, float maximum);
  virtual int mfGetBoneGroup(int bone);
  virtual int mfGetGroupValue(int bone);
  // slots 20-25: bones and aliases.
  virtual void mfGetAliasPos(float *out, const char *alias, CCObject *object);
  virtual int mfGetNumBones();
  virtual int mfGetNumDamageGroups();
  virtual int mfGetBoneByAlias(const char *alias);
  virtual void mfGetBoneVectors(int bone, float *mins, float *maxs);
  virtual int mfGetBoneFlag(int bone);

  // Loads the model once: the model, or null when a mesh or motion model's
  // file cannot be opened (a level is returned even then). Not a slot.
  CModel *mfLoadModel(int bErrorIfMissing);

  // The registered model of that name (case ignored), or a new registered
  // model of the class the name selects; never loads. Null for an empty name.
  static CModel *mfFindName(const char *name);
  // mfFindName, then the load; null when either gives nothing.
  static CModel *mfForName(const char *name, int bErrorIfMissing);
  // Deletes every model and empties the registry.
  static void mfClearAll();
};

// An inline submodel of the level ("*n"); the host fills its box and
// surface range through the model table.
class CModelBspInline : public CModel
{
public:
  int mFirstSurface;
  int mNumSurfaces;

  CModelBspInline();
  void mfOcclude() override;
};

// Meshes and motion models follow their level-of-detail chain through this
// link.
class CModelLod : public CModel
{
public:
  CModel *mpNextLod;

  explicit CModelLod(int type) : CModel(type), mpNextLod(nullptr) {}
};

// The registry; entry 0 is the "NULL model" placeholder once anything has
// been looked up.
extern TArray<CModel *> gModels;
// The resource pack a class's load operation reads from.
extern CResFile *gCurResFile;

// The host's model-load callback: the model's index, 0 when none.
int gfHostLoadModel(const char *name);
