// The maths and tokenizer calls in the forms the world, element and Direct3D
// code use them: raw float arrays, a reader loop that stops at the first
// result <= 0, and the plane set-up of the level loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Script.h"
#include "TestHost.h"

using MathsScriptContract = HostTest;

TEST_F(MathsScriptContract, ReaderLoopStopsAtFirstUnlistedToken)
{
  static const SKeywordDesc words[] = {{1, "Count"}, {2, "Origin"}, {3, "Enabled"}, {0, nullptr}};
  std::string src = "Count = 0x10\nOrigin ( 1 2 3 )\nEnabled = On\nColour = Red\nCount = 5\n";
  std::vector<char> buf(src.begin(), src.end());
  buf.push_back(0);
  char *cursor = buf.data(), *name, *value;
  int count = 0, enabled = 0, reads = 0;
  float origin[3] = {0, 0, 0};
  int id;
  while ((id = gfGetKeyword(&cursor, words, &name, &value)) > 0) {
    reads++;
    if (id == 1)
      count = gfGetInt(value);
    else if (id == 2)
      EXPECT_EQ(gfGetVector(value, origin), 3);
    else
      enabled = gfGetBool(value);
  }
  EXPECT_EQ(id, KW_UNLISTED);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(origin[2], 3);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log,
                                "Found token 'Colour = Red' which was not one of the list (Skipping).\n"));
}

TEST_F(MathsScriptContract, LevelPlaneSetUp)
{
  // As the level loader fills a plane: type, sign bits, nearest normal.
  SPlane p = {};
  p.mNormal = SVector3(0, 0, -1);
  p.mDist = 4;
  p.mType = (uint8_t)gfPlaneType(&p.mNormal);
  gfPlaneSignBits(&p);
  p.mNormalIndex = (uint8_t)gfDirToNormalIndex(p.mNormal.mfData());
  EXPECT_EQ(p.mType, EPT_NonAxial);
  EXPECT_EQ(p.mSignBits, 4);
  EXPECT_EQ(gUnitNormals[p.mNormalIndex], SVector3(0, 0, -1));
  float mins[3] = {0, 0, -10}, maxs[3] = {1, 1, -5};
  EXPECT_EQ(gfBoxPlaneSide(mins, maxs, &p), 1); // -z . p - 4 >= 0 for z <= -4
}

TEST_F(MathsScriptContract, FloatArrayForms)
{
  float angles[3] = {0, 90, 0}, fwd[3];
  gfAnglesToAxes(angles, fwd, nullptr, nullptr);
  EXPECT_NEAR(fwd[1], 1, 1e-6f);

  float dir[3] = {0, 0, 1}, point[3] = {1, 0, 0}, out[3];
  gfRotateAroundDir(out, dir, point, 90);
  EXPECT_NEAR(out[1], 1, 1e-6f);

  SMatrix44 bone = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}}, inv, prod;
  gfMatInverse44(&bone, &inv);
  gfMatMul44(bone.m, inv.m, prod.m);
  for (int i = 0; i < 16; i++)
    EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6f) << i;

  float t[3], s[3], q[4], a[3];
  EXPECT_EQ(gfMatrixGetParts(&bone, t, s, q, a), 1);
  EXPECT_EQ(t[0], 5);
  EXPECT_NEAR(s[0], 1, 1e-6f);
  EXPECT_NEAR(a[2], 1.5707963f, 1e-6f);

  EXPECT_EQ(gfNextPowerOf2(256), 256);
  EXPECT_EQ(gfNextPowerOf2(257), 512);
}
