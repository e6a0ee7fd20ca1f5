// The effector record: its animation test, deep copies and their release.
#include "EfTestSupport.h"

#include <cstdlib>

using Records = EffectorTest;

namespace {
// A stand-in object and client element, reached through the element seam.
struct SFakeObject
{
  // A non-looping effector tested at a time before this value overwrites it with that time, so the
  // tests read it back.
  float mStartTime;
};
// Handed to the effector as a CREBase * by cast alone. Only the four functions of sInstallOps know
// its real layout, so they must be installed before an effector holding one is copied, tested or
// released.
struct SFakeElement
{
  int mValue;
  int mAlive;
};
// Raised by sCopy and sRichEffector, lowered by sDeleteRecord. It runs on across tests, so a test
// that makes elements has to bring it back to 0.
int sLiveElements;

float *sStartTime(CCObject *o) { return &((SFakeObject *)o)->mStartTime; }
int sIsAlive(CREBase *e, SEffector *, CCObject *, float) { return ((SFakeElement *)e)->mAlive; }
CREBase *sCopy(CREBase *e)
{
  sLiveElements++;
  return (CREBase *)new SFakeElement(*(SFakeElement *)e);
}
void sDeleteRecord(CREBase *e)
{
  sLiveElements--;
  delete (SFakeElement *)e;
}
void sInstallOps()
{
  gEfElementOps.mpfnStartTime = sStartTime;
  gEfElementOps.mpfnIsAlive = sIsAlive;
  gEfElementOps.mpfnCopy = sCopy;
  gEfElementOps.mpfnDelete = sDeleteRecord;
}

SEffector *sNewEffector()
{
  void *p = gfAllocZero(sizeof(SEffector), "new SEffector");
  if (!p)
    abort();
  // The constructor runs in place on the zeroed host block, which keeps the effector inside the
  // host's count of live blocks.
  return new (p) SEffector();
}
// Counterpart of sNewEffector: the destructor gives back what the effector owns, then the block
// itself goes to the host. A plain delete would not match the allocation.
void sDeleteEffector(SEffector *ef)
{
  ef->~SEffector();
  gfHostFree(ef);
}

STexSequence *sNewSequence()
{
  void *p = gfAllocZero(sizeof(STexSequence), "new");
  return new (p) STexSequence();
}

// No constructor runs; the modifier is zeroed bytes plus its kind. T and kind must agree, since
// readers choose the type to cast to from the kind.
template <class T> T *sNewMod(int kind)
{
  T *m = (T *)gfAllocZero(sizeof(T), "new");
  m->mTexEval = kind;
  return m;
}

SWaveForm *sWave(float level)
{
  SWaveForm *w = (SWaveForm *)gfAllocZero(sizeof(SWaveForm), "new");
  w->mWaveType = EWF_Sin;
  w->mLevel = level;
  return w;
}

void sAddLayer(TArray<SEfLayer> &layers)
{
  layers.Grow(1);
  // Clears the new last layer, so its pointers and arrays start out empty whatever Grow leaves in
  // the slot.
  memset((void *)&layers[layers.Num() - 1], 0, sizeof(SEfLayer));
}
} // namespace

// One layer whose unit plays a chain of frames.
struct SChain
{
  // The frames belong to this struct, not to the effector, which only points at the first. The
  // destructor body deletes the effector while they still exist.
  STexPic mFrames[4] = {};
  SEffector *mpEf = nullptr;

  // Takes at most 4 frames, the size of mFrames, and is meant to be called once per object,
  // because mpEf is overwritten.
  void mfBuild(int frames, float timePerFrame, bool loop, bool ring = false)
  {
    // With 3 frames the links are 0 to 1 to 2, then null, or back to 0 when ring is set.
    for (int i = 0; i < frames; i++)
      mFrames[i].mpNextFrame = i + 1 < frames ? &mFrames[i + 1] : ring ? &mFrames[0] : nullptr;
    mpEf = sNewEffector();
    sAddLayer(mpEf->mLayers);
    mpEf->mLayers[0].mfAddTexLayers(1);
    STexSequence *seq = sNewSequence();
    seq->mpFirstFrame = &mFrames[0];
    seq->mNumFrames = frames;
    seq->mTimePerFrame = timePerFrame;
    // Independent of the ring links, so a closed chain can be paired with a sequence that does not
    // loop.
    seq->mbLoop = loop ? 1 : 0;
    mpEf->mLayers[0].mTexLayers[0]->mpSequence = seq;
  }
  ~SChain()
  {
    if (mpEf)
      sDeleteEffector(mpEf);
  }
};

TEST_F(Records, IsAliveFollowsTheSequence)
{
  sInstallOps();
  // Every case plays 4 frames of 0.25 s, one second in all: a run started at 10 is alive at 10.5
  // and over at 11.25. The end is exclusive, so 0.999 is alive and 1.0 is not. A looping sequence
  // keeps its start even when the time lies before it.
  struct { bool loop; float start, time; int alive; float startAfter; } cases[] = {
      {false, 0.0f, 0.0f, 1, 0.0f},    {false, 0.0f, 0.999f, 1, 0.0f}, {false, 0.0f, 1.0f, 0, 0.0f},
      {false, 10.0f, 10.5f, 1, 10.0f}, {false, 10.0f, 11.25f, 0, 10.0f},
      // Before the start: the start moves to the time and it counts as frame 0.
      {false, 5.0f, 3.0f, 1, 3.0f},
      {true, 0.0f, 1.0f, 1, 0.0f},     {true, 0.0f, 1234.5f, 1, 0.0f}, {true, 5.0f, 3.0f, 1, 5.0f},
      {true, 0.0f, 1e30f, 1, 0.0f},    {false, 0.0f, 1e30f, 0, 0.0f},
  };
  for (auto &c : cases) {
    SChain chain;
    chain.mfBuild(4, 0.25f, c.loop);
    SFakeObject obj = {c.start};
    EXPECT_EQ(chain.mpEf->mfIsAlive((CCObject *)&obj, c.time), c.alive) << c.loop << " " << c.time;
    EXPECT_EQ(obj.mStartTime, c.startAfter) << c.loop << " " << c.time;
  }
}

TEST_F(Records, IsAliveOnARingOrWithoutTimeEnds)
{
  sInstallOps();
  SChain ring;
  // A ring shared with a looping sequence: the walk ends and the chain never runs out.
  ring.mfBuild(3, 0.001f, false, true);
  SFakeObject obj = {0};
  // 1.0e6 s at 0.001 s per frame is about 1e9 frame steps, and the answer is still alive although
  // mbLoop is 0.
  EXPECT_EQ(ring.mpEf->mfIsAlive((CCObject *)&obj, 1.0e6f), 1);
  SChain still;
  still.mfBuild(2, 0.0f, false);
  // With no time per frame the sequence cannot run out, however late it is.
  EXPECT_EQ(still.mpEf->mfIsAlive((CCObject *)&obj, 100.0f), 1);
  // A client effect answers for the effector.
  SFakeElement dead = {0, 0};
  still.mpEf->mpClientEffect = (CREBase *)&dead;
  // The chain alone would answer 1 here, so the 0 comes from the element's mAlive.
  EXPECT_EQ(still.mpEf->mfIsAlive((CCObject *)&obj, 0.0f), 0);
  // The element lives on the stack. It must be detached before SChain's destructor releases the
  // effector, which would delete it.
  still.mpEf->mpClientEffect = nullptr;
}

// An effector that owns one of everything the copy must duplicate.
static SEffector *sRichEffector(STexPic *tex)
{
  SEffector *ef = sNewEffector();
  snprintf(ef->mName, sizeof(ef->mName), "Rich");
  ef->mIndex = 7;
  ef->mSortKey = 0x30000380;
  ef->mFlags = EF_LIGHTING;
  ef->mFogGen.mLevel = 0.5f;
  for (int l = 0; l < 2; l++) {
    sAddLayer(ef->mLayers);
    SEfLayer &layer = ef->mLayers[l];
    // States 0x100 and 0x101, and wave levels 1 and 2 below, tell the two layers apart after a
    // copy.
    layer.mState = 0x100 + (uint32_t)l;
    layer.mpRGBWave = sWave(1.0f + (float)l);
    layer.mpAlphaWave = sWave(2.0f);
    layer.mfAddTexLayers(2);
    STexLayer *unit = layer.mTexLayers[0];
    // Borrowed, not owned: the caller's texture must outlive the effector, and copies point at the
    // same one.
    unit->mpTexPic = tex;
    unit->mColorOp = ECO_Add;
    auto *scroll = sNewMod<STCModScroll>(ETE_Scroll);
    scroll->mUScroll = 0.25f;
    auto *stretch = sNewMod<STCModStretch>(ETE_Stretch);
    stretch->mWave.mFreq = 3.0f;
    unit->mTCMods.Add((STCMod *)scroll);
    unit->mTCMods.Add((STCMod *)stretch);
    unit->mpSequence = sNewSequence();
    unit->mpSequence->mNumFrames = 5;
    const char maps[] = "anim/fire#.tga";
    // sizeof counts the terminator, 15 bytes for 14 characters, so the copied text can be compared
    // as a C string.
    unit->mpSequence->mMaps.Grow((int)sizeof(maps));
    memcpy(unit->mpSequence->mMaps.mpData, maps, sizeof(maps));
  }
  SDeform d = {};
  d.mDeformType = EDT_Bulge;
  d.mInvDiv = 0.125f;
  ef->mDeforms.Add(d);
  SEfTechnique *t = gfNewTechnique();
  // An invented address, as is the pixel shader's below. They are only compared, never followed.
  t->mpVProgram = (CVProgram *)0x1234;
  t->mfInitShadeLayers(2);
  t->mShadeLayers[1].mpPShader = (CPShader *)0x5678;
  // Only shade layer 1 is filled; layer 0 stays bare, so a copy meets both.
  t->mShadeLayers[1].mpRGBWave = sWave(9.0f);
  t->mShadeLayers[1].mfAddTexLayers(1);
  t->mShadeLayers[1].mTexLayers[0]->mTCMods.Add((STCMod *)sNewMod<STCModRotate>(ETE_Rotate));
  ef->mTechniques.Add(t);
  ef->mpMapParams = (SMapSurfParams *)gfAllocZero(sizeof(SMapSurfParams), "new");
  ef->mpMapParams->mSurfColor = SColorF(0.1f, 0.2f, 0.3f, 0.4f);
  snprintf(ef->mpMapParams->mSunParms, sizeof(ef->mpMapParams->mSunParms), "sun 1 2 3");
  ef->mpClientEffect = (CREBase *)new SFakeElement{42, 1};
  // The element was made with new and not through sCopy, so it is counted by hand to balance
  // sDeleteRecord.
  sLiveElements++;
  return ef;
}

TEST_F(Records, CopyIsDeepAndIndependent)
{
  sInstallOps();
  STexPic tex = {};
  SEffector *src = sRichEffector(&tex);
  SEffector *copy = sNewEffector();
  // A value unlike the source's 7, to show that mfCopy overwrites the index too.
  copy->mIndex = 99;
  copy->mfCopy(src);
  EXPECT_EQ(copy->mIndex, 7) << "the caller restores the slot fields";

  // Nothing owned is shared.
  EXPECT_NE(copy->mLayers.mpData, src->mLayers.mpData);
  EXPECT_NE(copy->mLayers[0].mpRGBWave, src->mLayers[0].mpRGBWave);
  EXPECT_NE(copy->mLayers[0].mTexLayers[0], src->mLayers[0].mTexLayers[0]);
  EXPECT_NE(copy->mLayers[0].mTexLayers[0]->mTCMods[0], src->mLayers[0].mTexLayers[0]->mTCMods[0]);
  EXPECT_NE(copy->mLayers[0].mTexLayers[0]->mpSequence, src->mLayers[0].mTexLayers[0]->mpSequence);
  EXPECT_NE(copy->mTechniques[0], src->mTechniques[0]);
  EXPECT_NE(copy->mpMapParams, src->mpMapParams);
  EXPECT_NE(copy->mpClientEffect, src->mpClientEffect);
  // The copied arrays have room for exactly what they hold, with no spare capacity.
  EXPECT_EQ(copy->mLayers.mnMax, copy->mLayers.mnUse);
  EXPECT_EQ(copy->mDeforms.mnMax, 1);

  // The source dies first; the copy must still hold every value.
  sDeleteEffector(src);
  EXPECT_STREQ(copy->mName, "Rich");
  EXPECT_EQ(copy->mSortKey, 0x30000380u);
  EXPECT_EQ(copy->mFogGen.mLevel, 0.5f);
  ASSERT_EQ(copy->mLayers.Num(), 2);
  EXPECT_EQ(copy->mLayers[1].mState, 0x101u);
  EXPECT_EQ(copy->mLayers[1].mpRGBWave->mLevel, 2.0f);
  ASSERT_EQ(copy->mLayers[1].mTexLayers.Num(), 2);
  STexLayer *unit = copy->mLayers[1].mTexLayers[0];
  EXPECT_EQ(unit->mpTexPic, &tex) << "textures are shared";
  EXPECT_EQ(unit->mColorOp, ECO_Add);
  ASSERT_EQ(unit->mTCMods.Num(), 2);
  EXPECT_EQ(((STCModScroll *)unit->mTCMods[0])->mUScroll, 0.25f);
  EXPECT_EQ(((STCModStretch *)unit->mTCMods[1])->mWave.mFreq, 3.0f);
  EXPECT_EQ(unit->mpSequence->mNumFrames, 5);
  EXPECT_STREQ(unit->mpSequence->mMaps.mpData, "anim/fire#.tga");
  EXPECT_EQ(copy->mDeforms[0].mInvDiv, 0.125f);
  SEfTechnique *t = copy->mTechniques[0];
  EXPECT_EQ(t->mpVProgram, (CVProgram *)0x1234);
  ASSERT_EQ(t->mShadeLayers.Num(), 2);
  EXPECT_EQ(t->mShadeLayers[1].mpPShader, (CPShader *)0x5678);
  EXPECT_EQ(t->mShadeLayers[1].mpRGBWave->mLevel, 9.0f);
  EXPECT_EQ(t->mShadeLayers[1].mTexLayers[0]->mTCMods[0]->mTexEval, ETE_Rotate);
  EXPECT_EQ(copy->mpMapParams->mSurfColor.b, 0.3f);
  EXPECT_STREQ(copy->mpMapParams->mSunParms, "sun 1 2 3");
  EXPECT_EQ(((SFakeElement *)copy->mpClientEffect)->mValue, 42);

  // Copying over an effector that owns things gives those back first.
  SEffector *again = sRichEffector(&tex);
  again->mfCopy(copy);
  sDeleteEffector(copy);
  sDeleteEffector(again);
  // One element for src, a second for copy, back to one when src dies, two again with again.
  // Copying over again swaps its element for a new one, and the last two deletes reach 0.
  EXPECT_EQ(sLiveElements, 0);
  // Elements come from plain new, outside the host's memory, which is why they need the separate
  // count above.
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
}

TEST_F(Records, CopyWithoutRoomStaysConsistent)
{
  // Every allocation point of a copy failing in turn leaves a record that
  // can be destroyed without a double free or a leak.
  sInstallOps();
  STexPic tex = {};
  for (int fail = 0; fail < 40; fail++) {
    SEffector *src = sRichEffector(&tex);
    SEffector *copy = sNewEffector();
    // Armed only around the copy, so building src and the empty target cannot fail, and switched
    // off again before the releases.
    host().mMemory.mFailAfter = fail;
    copy->mfCopy(src);
    host().mMemory.mFailAfter = -1;
    sDeleteEffector(copy);
    sDeleteEffector(src);
    // Checked in every round, so a leak is reported with the failure point that caused it.
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << fail << "\n" << host().mMemory.mfReport();
  }
  EXPECT_EQ(sLiveElements, 0);
}

TEST_F(Records, UnitHelpers)
{
  // Sizes in bytes, typed as numbers and not taken from sizeof.
  struct { int kind, size; } sizes[] = {{ETE_Transform, 28}, {ETE_Turbulence, 28}, {ETE_Scroll, 12},
                                        {ETE_ConstScroll, 12}, {ETE_Scale, 12},    {ETE_Stretch, 28},
                                        {ETE_Rotate, 12}};
  for (auto &s : sizes)
    EXPECT_EQ(gfTCModSize(s.kind), s.size) << s.kind;

  SEfLayer layer = {};
  layer.mfAddTexLayers(3);
  EXPECT_EQ(layer.mTexLayers.Num(), 3);
  EXPECT_EQ(layer.mTexLayers.mnMax, 3);
  // Each unit is a block of its own under this tag, apart from the array that points to them.
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new STexLayer"), 3u);
  EXPECT_EQ(layer.mTexLayers[2]->mpTexPic, nullptr);
  // The layer is still in scope at the final count, so its blocks have to be given back here by
  // hand.
  layer.mfRelease();

  SEfTechnique *t = gfNewTechnique();
  t->mfInitShadeLayers(3);
  EXPECT_EQ(t->mShadeLayers.mnMax, 3);
  EXPECT_EQ(t->mShadeLayers[2].mTexLayers.Num(), 0);
  gfDeleteTechnique(t);

  // A request for zero bytes gives null and not an empty block, so there is nothing to free.
  EXPECT_EQ(gfAllocTagged(0, "x"), nullptr);
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
}
