// Blended polygons: a quad per orient (or a beam between two points) at an
// object's position, coloured by the object's light style or fading with
// time: glows, sprite coronas, beams. The animated kind also gives each quad
// its own frame of the effector's animated textures and keeps, per texture,
// the chain of quads that show it.
#pragma once

#include <cstdint>

#include "Maths.h"
#include "RendElement.h"

struct SOrient;
struct STexPic;

enum { MAX_BLEND_ORIENTS = 16 };
enum EBlendRGBStyle { EBS_LightStyle = 0, EBS_Decay = 1 };
enum EBlendType { EBT_Quad = 0, EBT_Beam = 1 };

// CREBase::mFlags bits the script sets.
enum { REF_BLEND_TRACE = 0x10000, REF_BLEND_ORIENT0 = 0x20000 };

// The colour of a blend past its decay, a shade below white.
constexpr float BLEND_FULL = 0.988235f;

// The texture-slot table of the animated kind: per layer, the textures whose
// chains were started in this batch.
enum { BLEND_SLOT_LAYERS = 4, BLEND_SLOT_TEXTURES = 32 };

class CREPolyBlend_Base : public CREBase
{
public:
  float mScaleX, mScaleY; // half sizes: > 0 units, 0 ten units, < 0 by eye distance
  int mNumOrients;
  SOrient *mOrients[MAX_BLEND_ORIENTS];
  int mRGBStyle;   // EBlendRGBStyle
  int mAlphaStyle; // 0 none, 1 Decay
  int mBlendType;  // EBlendType
  float mRGBDecayTime;
  float mAlphaDecayTime;
  float mRGBFrom, mRGBTo;
  float mAlphaFrom, mAlphaTo;

  int mfCompile(SEffector *ef, char *text) override;
  // Up to 16 orient numbers into orient pointers; the count kept is the
  // number accepted.
  static void mfCompileOrients(SEffector *ef, int *count, SOrient **orients, const char *text);
  // 0 when the object is not to be drawn.
  int mfObjectColor(CCObject *object, float pos[3], SColorF *color);
  // One quad's four vertices and six indices after the buffer's, without
  // advancing its counts.
  void mfMakeQuad(CCObject *object, const float pos[3], uint32_t packedColor, const SOrient *orient);
  static void mfPrintStatus();

protected:
  void mfCopyTo(CREPolyBlend_Base *e) const;
  // Prepares the object's quads; the animated kind adds its frames and ranges.
  void mfPrepareQuads(bool animated);
};

class CREPolyBlend : public CREPolyBlend_Base
{
public:
  CREPolyBlend();
  void mfPrepare() override;
  int mfOccludeObject(CCObject *object) override;
  CREBase *mfCopy() override;
  int mfIsAlive(SEffector *ef, CCObject *object, float time) override;
};

class CREAnimPolyBlend : public CREPolyBlend_Base
{
public:
  int mUnused;
  CREAnimPolyBlend();
  void mfPrepare() override;
  int mfOccludeObject(CCObject *object) override;
  CREBase *mfCopy() override;
  int mfIsAlive(SEffector *ef, CCObject *object, float time) override;
};

// Six counters, cleared with the frame's statistics.
struct SPolyBlendStats
{
  int mAdded, mPrepared, mAnimAdded, mAnimPrepared, mVerts, mIndices;
};
extern SPolyBlendStats gPolyBlendStats;

// The animated kind's slot table of this batch.
extern STexPic *gBlendSlots[BLEND_SLOT_LAYERS][BLEND_SLOT_TEXTURES];

// A flare object's colour from its corona test, which needs the device: the
// package sets it. 0 when it is not to be drawn; without it flare objects
// are not drawn.
extern int (*gpfnFlareObjectColor)(CCObject *object, SColorF *color);

// The draw ranges of a texture's chain in this batch as runs of indices:
// quads whose vertices follow one another make one run. Each run goes to
// send (first index, index count); a chain that leaves the batch or turns
// back ends there. Returns the number of runs.
int gfBlendChainRuns(const STexPic *tex, void (*send)(int firstIndex, int numIndices));
// The same runs with the vertices each covers: (first vertex, vertex count,
// first index, index count).
int gfBlendChainRanges(const STexPic *tex, void (*send)(int firstVertex, int numVerts, int firstIndex, int numIndices));

// Blends made zero-filled as the sections make them, or as the factory does
// (one quad on orient 0, half size 8).
CREBase *gfNewPolyBlend(int kind, bool factory);
