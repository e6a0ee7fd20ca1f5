// The names the world, element and Direct3D code use for the effector
// system resolve to the effector system's own.
#include "EfTestSupport.h"

using Contract = EffectorTest;

TEST_F(Contract, OtherNamesResolveToTheSameThings)
{
  CEffector::mfInit();
  EXPECT_EQ(&gpDefaultEf, &CEffector::mpDefaultEf);
  EXPECT_EQ(&gpModelDefaultEf, &CEffector::mpModelDefaultEf);
  EXPECT_EQ(&gpStencilShadowEf, &CEffector::mpStencilShadowEf);
  EXPECT_EQ(&CEffector::mpLightningEf, &CEffector::mLightning.mpMapEf);
  EXPECT_STREQ(gpStencilShadowEf->mName, "<Stencil Shadow>");

  // Flag values both sides rely on.
  struct { uint32_t value, expect; } flags[] = {
      {EF_BUMP, 0x1},          {EF_AUTOPROC, 0x2},         {EF_NOBREAKABLE, 0x20},  {EF_LIGHTMAPPED, 0x400},
      {EF_NEEDNORMALS, 0x4000}, {EF_NODEFORMEDGES, 0x8000}, {EF_NOSCRIPT, 0x10000},  {EF_DEFAULTCOPY, 0x20000},
      {EF_SKY, 0x40000},        {EF_LIGHTNING, 0x100000},   {EF_FOGONLY, 0x200000},  {EF_POLYGONOFFSET, 0x800000},
      {EF_LIGHTING, 0x8000000}, {EF_DYNLIGHTING, 0x40000000}, {EF2_OPAQUESORT, 0x8}, {EF2_FOGONLY, 0x10},
      {EF2_TESSSIZE, 0x20},     {EF2_FORCEOPAQUE, 0x40},    {EF2_SEQUENCES, 0x100},  {EF2_CURFLARE, 0x200},
      {OF_NOAXISX, 0x1},        {EF_TEXPROCEDURE, 0x20001000},
  };
  for (auto &f : flags)
    EXPECT_EQ(f.value, f.expect);
  EXPECT_EQ(CEffector::mFirstCopyEf, 1536);
  EXPECT_EQ(MAX_ORIENTS, 64);
  // The sky tint and the current pass exist for the level code.
  CEffector::mSkyTint = SColorF(1, 1, 1, 1);
  EXPECT_EQ(CEffector::mSkyTint.a, 1.0f);
  EXPECT_EQ(CEffector::mCurPass, 0);
}
