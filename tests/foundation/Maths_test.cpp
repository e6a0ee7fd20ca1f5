// Vector, matrix, plane and normal-table maths on ordinary and degenerate input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "Maths.h"

namespace {

// Tolerance for results that go through trigonometry, roots or division. Tests that compare with
// EXPECT_EQ instead rely on values that come out exact in float.
const float kEps = 1e-5f;

void ExpectVec(const float *got, float x, float y, float z, float eps = kEps, const char *what = "")
{
  EXPECT_NEAR(got[0], x, eps) << what;
  EXPECT_NEAR(got[1], y, eps) << what;
  EXPECT_NEAR(got[2], z, eps) << what;
}

// Worked out here on raw arrays, so the checks that use it do not depend on gfDot from the code
// under test.
float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

SMatrix44 Identity()
{
  SMatrix44 m = {};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

// Row-vector rotation about Z by deg, scaled per axis, then translated.
SMatrix44 Bone(float deg, float sx, float sy, float sz, float tx, float ty, float tz)
{
  float a = deg * 3.14159265f / 180.0f;
  SMatrix44 m = Identity();
  // Row 0 is where the X axis goes: at 90 degrees it becomes (0, sx, 0), so a positive angle turns
  // X towards Y. Each scale multiplies a whole row, which is why decomposing finds it as that
  // row's length.
  m[0] = std::cos(a) * sx;
  m[1] = std::sin(a) * sx;
  m[4] = -std::sin(a) * sy;
  m[5] = std::cos(a) * sy;
  m[10] = sz;
  m[12] = tx;
  m[13] = ty;
  m[14] = tz;
  return m;
}

// gfMatMul44 multiplies b by a, but a matrix and its inverse give the identity in either order, so
// the argument order does not matter here. Indices divisible by 5 are the diagonal: 0, 5, 10 and
// 15.
void ExpectProductIsIdentity(const SMatrix44 &a, const SMatrix44 &b, float eps, const char *what)
{
  SMatrix44 p;
  gfMatMul44(&a, &b, &p);
  for (int i = 0; i < 16; i++)
    EXPECT_NEAR(p[i], (i % 5 == 0) ? 1.0f : 0.0f, eps) << what << " element " << i;
}

} // namespace

TEST(Maths, AnglesToAxes)
{
  // Angles are in degrees. The first tips forward downwards (90 gives 0,0,-1), the second turns it
  // about Z towards +Y, and the third rolls right and up around it. At zero angles right is -Y,
  // not +Y.
  struct
  {
    float angles[3];
    float f[3], r[3], u[3];
  } table[] = {
    {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
    {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    {{0, 180, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (auto &row : table) {
    float f[3], r[3], u[3];
    gfAnglesToAxes(row.angles, f, r, u);
    ExpectVec(f, row.f[0], row.f[1], row.f[2], kEps, "forward");
    ExpectVec(r, row.r[0], row.r[1], row.r[2], kEps, "right");
    ExpectVec(u, row.u[0], row.u[1], row.u[2], kEps, "up");
  }
  // Any angles give an orthonormal frame; null outputs are skipped.
  SVector3 ang(33, -71, 12), f, u;
  gfAnglesToAxes(&ang, &f, nullptr, &u);
  EXPECT_NEAR(gfDot(f, f), 1, kEps);
  EXPECT_NEAR(gfDot(u, u), 1, kEps);
  EXPECT_NEAR(gfDot(f, u), 0, kEps);
  // With all three outputs null there is nothing to compare; the call only has to return.
  gfAnglesToAxes(ang.mfData(), nullptr, nullptr, nullptr);
}

// Only a unit normal gives the true projection. For a normal of length L the part of the point
// along it shrinks by 1/L² instead of vanishing, so callers must normalise first if they need the
// point on the plane.
TEST(Maths, ProjectOnPlaneScalesTheNormalTwice)
{
  struct
  {
    float p[3], n[3], out[3];
  } table[] = {
    {{1, 2, 3}, {0, 0, 1}, {1, 2, 0}},
    {{1, 1, 0}, {0.70710678f, 0.70710678f, 0}, {0, 0, 0}},
    // A normal of length 2 enters scaled by 1/4 twice: 1 - (2/4)(2/4) = 0.75.
    {{1, 0, 0}, {2, 0, 0}, {0.75f, 0, 0}},
    // No normal: the point stays instead of turning into NaNs.
    {{1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
  };
  for (auto &row : table) {
    float out[3];
    gfProjectOnPlane(out, row.p, row.n);
    ExpectVec(out, row.out[0], row.out[1], row.out[2]);
  }
}

// The expected values follow from taking the axis where the source is smallest, removing its part
// along the source and normalising. For the diagonal that is (1,0,0) less a third on each axis,
// (2/3, -1/3, -1/3), which normalises to (0.816, -0.408, -0.408).
TEST(Maths, PerpendicularIsUnitAndPerpendicular)
{
  struct
  {
    float src[3], expect[3];
  } table[] = {
    {{0, 0, 1}, {1, 0, 0}},  // smallest component: axis 0 wins the tie
    {{1, 0, 0}, {0, 1, 0}},
    {{0, 1, 0}, {1, 0, 0}},
    {{0.57735027f, 0.57735027f, 0.57735027f}, {0.81649658f, -0.40824829f, -0.40824829f}},
  };
  for (auto &row : table) {
    float out[3];
    gfPerpendicular(out, row.src);
    ExpectVec(out, row.expect[0], row.expect[1], row.expect[2]);
  }
  // Non-unit sources are still answered with a true perpendicular.
  float sources[][3] = {{0.5f, 2, 2}, {2, 2, 2}, {0, 0, 7}, {-3, 0.25f, 1}};
  for (auto &src : sources) {
    float out[3];
    gfPerpendicular(out, src);
    EXPECT_NEAR(Dot(out, out), 1, kEps);
    // The rounding error of this dot product grows with the source's length, so the tolerance does
    // too: for (0,0,7) it is 7e-5.
    EXPECT_NEAR(Dot(out, src), 0, 1e-5f * std::sqrt(Dot(src, src)));
  }
  float zero[3] = {0, 0, 0}, out[3];
  // A zero source has no perpendicular of its own; the answer is the X axis, so the result still
  // has unit length.
  gfPerpendicular(out, zero);
  ExpectVec(out, 1, 0, 0);
}

TEST(Maths, RotateAroundDir)
{
  // Degrees turn counter-clockwise when the axis points at the viewer: about +Z, 90 takes X to Y
  // and -90 takes it to -Y.
  struct
  {
    float dir[3], point[3], degrees, out[3];
  } table[] = {
    {{0, 0, 1}, {1, 0, 0}, 90, {0, 1, 0}},
    {{0, 0, 1}, {1, 0, 0}, 180, {-1, 0, 0}},
    {{0, 0, 1}, {1, 0, 0}, -90, {0, -1, 0}},
    {{1, 0, 0}, {0, 1, 0}, 90, {0, 0, 1}},
    {{0, 1, 0}, {0, 0, 1}, 90, {1, 0, 0}},
    {{0, 0, 1}, {0, 0, 5}, 37, {0, 0, 5}},  // on the axis
    {{0, 0, 2}, {1, 0, 0}, 90, {0, 1, 0}},  // a longer axis does not scale the point
    {{0, 0, 0}, {1, 2, 3}, 90, {1, 2, 3}},  // no axis: unchanged
  };
  for (auto &row : table) {
    float out[3];
    gfRotateAroundDir(out, row.dir, row.point, row.degrees);
    ExpectVec(out, row.out[0], row.out[1], row.out[2]);
  }
  // Against Rodrigues' formula for an oblique axis.
  float k[3] = {0.26726124f, 0.53452248f, 0.80178373f}, v[3] = {3, -1, 2};
  float a = 50 * 3.14159265f / 180;
  float kv = Dot(k, v);
  float kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
  float expect[3], out[3];
  for (int i = 0; i < 3; i++)
    expect[i] = v[i] * std::cos(a) + kxv[i] * std::sin(a) + k[i] * kv * (1 - std::cos(a));
  gfRotateAroundDir(out, k, v, 50);
  ExpectVec(out, expect[0], expect[1], expect[2], 1e-4f);
}

TEST(Maths, MatMul33AndAliasing)
{
  SMatrix33 a = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  SMatrix33 b = {{9, 8, 7, 6, 5, 4, 3, 2, 1}};
  // The product is a times b by rows: the first element is 1*9 + 2*6 + 3*3 = 30, where b times a
  // would give 90. This order is the opposite of gfMatMul44's.
  const float expect[9] = {30, 24, 18, 84, 69, 54, 138, 114, 90};
  SMatrix33 out;
  gfMatMul33(&a, &b, &out);
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(out[i], expect[i]);
  // Writing over an input only works if the product is finished before it is stored, since a[0] is
  // still needed for the rest of the first row.
  gfMatMul33(&a, &b, &a);
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(a[i], expect[i]);
}

TEST(Maths, MatMul44IsBTimesA)
{
  SMatrix44 a, b;
  // Small whole numbers keep every product and sum exact in float, so the results can be compared
  // with EXPECT_EQ.
  for (int i = 0; i < 16; i++) {
    a[i] = (float)(i + 1);
    b[i] = (float)((i * 7) % 11 - 5);
  }
  SMatrix44 out;
  gfMatMul44(&a, &b, &out);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      float s = 0;
      for (int k = 0; k < 4; k++)
        s += b[4 * r + k] * a[4 * k + c];
      EXPECT_EQ(out[4 * r + c], s);
    }
  // A point goes through B first: a translation as A, a scale as B.
  SMatrix44 t = Identity(), s = Identity();
  t[12] = 10;
  s[0] = 2;
  // The scale acts first and the translation after it, so the offset stays 10. In the other order
  // it would be scaled as well and come out as 20.
  gfMatMul44(&t, &s, &out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[12], 10);
  // out may be either input.
  SMatrix44 alias = a;
  gfMatMul44(&alias, &b, &alias);
  SMatrix44 expect;
  gfMatMul44(&a, &b, &expect);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(alias[i], expect[i]);
  alias = b;
  gfMatMul44(&a, &alias, &alias);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(alias[i], expect[i]);
}

TEST(Maths, MatInverse44)
{
  // A translation inverts to the opposite translation.
  SMatrix44 t = Identity(), inv;
  t[12] = 1;
  t[13] = 2;
  t[14] = 3;
  gfMatInverse44(&t, &inv);
  EXPECT_EQ(inv[12], -1);
  EXPECT_EQ(inv[13], -2);
  EXPECT_EQ(inv[14], -3);
  for (int i = 0; i < 12; i++)
    EXPECT_EQ(inv[i], (i % 5 == 0) ? 1.0f : 0.0f);

  // An affine matrix with a zero scale gives the identity.
  SMatrix44 flat = Bone(30, 1, 0, 1, 4, 5, 6);
  // The zero Y scale clears the whole second row, so no inverse exists. The translation is dropped
  // too: the result is the plain identity.
  gfMatInverse44(&flat, &inv);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(inv[i], (i % 5 == 0) ? 1.0f : 0.0f);

  // The last column of these matrices is not (0,0,0,1), so they are not affine and need a full 4x4
  // inverse, unlike the bone matrix below.
  struct
  {
    const char *what;
    float m[16];
  } table[] = {
    {"projection", {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.002f, -1, 0, 0, -8.008f, 0}},
    {"general", {2, 1, 0, 0.5f, 0, 3, 1, 0, 1, 0, 4, 0.25f, 0.5f, 2, 1, 3}},
    // The upper-left block is singular although the matrix is not.
    {"permutation", {0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0}},
  };
  SMatrix44 bone = Bone(40, 2, 3, 0.5f, 7, -8, 9);
  gfMatInverse44(&bone, &inv);
  ExpectProductIsIdentity(bone, inv, 1e-5f, "affine");
  for (auto &row : table) {
    SMatrix44 m;
    memcpy(m.m, row.m, sizeof(m.m));
    gfMatInverse44(&m, &inv);
    ExpectProductIsIdentity(m, inv, 1e-5f, row.what);
    // dst may be src.
    SMatrix44 same = m;
    // Inverting in place must give exactly the same floats as a separate destination, so there is
    // no tolerance here.
    gfMatInverse44(&same, &same);
    for (int i = 0; i < 16; i++)
      EXPECT_EQ(same[i], inv[i]) << row.what;
  }

  // A singular general matrix gives the identity rather than NaNs.
  SMatrix44 sing = {};
  // Only the last column has values, so the rows are multiples of one another and the determinant
  // is 0. That column is not (0,0,0,1), so this is not the affine case above.
  sing[15] = 2;
  sing[3] = 1;
  gfMatInverse44(&sing, &inv);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(inv[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

TEST(Maths, MatrixDecompose)
{
  SMatrixParts p;
  SMatrix44 m = Bone(30, 2, 3, 4, 1, 2, 3);
  gfMatrixDecompose(&m, &p, "xyz");
  ExpectVec(p.mTranslation, 1, 2, 3);
  ExpectVec(p.mScale, 2, 3, 4);
  // Angles come back in radians, although Bone takes degrees.
  ExpectVec(p.mAngles, 0, 0, 30 * 3.14159265f / 180);
  // A quaternion holds half the turn: for 30 degrees about Z, w = cos 15° = 0.966 and z = sin 15°
  // = 0.259. The rotation row below has the scale of 2 removed and uses the full angle again.
  float half = 15 * 3.14159265f / 180;
  EXPECT_NEAR(p.mQuat.w, std::cos(half), kEps);
  EXPECT_NEAR(p.mQuat.x, 0, kEps);
  EXPECT_NEAR(p.mQuat.y, 0, kEps);
  EXPECT_NEAR(p.mQuat.z, std::sin(half), kEps);
  ExpectVec(&p.mRotation[0], std::cos(2 * half), std::sin(2 * half), 0);

  // A mirrored axis: all three scales negative, the rotation proper.
  SMatrix44 mirror = Identity();
  // This matrix has determinant -1, which no rotation can have. Negating all three scales moves
  // the mirroring into them and leaves the rotation diag(1, -1, -1), with determinant +1.
  mirror[0] = -1;
  gfMatrixDecompose(&mirror, &p, "xyz");
  ExpectVec(p.mScale, -1, -1, -1);
  const float *r = p.mRotation.m;
  float det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
              r[2] * (r[3] * r[7] - r[4] * r[6]);
  EXPECT_NEAR(det, 1, kEps);

  // About Y by 90 degrees: the gimbal branch with its own constant.
  SMatrix44 gimbal = Identity();
  gimbal[0] = 0;
  gimbal[2] = -1;
  gimbal[8] = 1;
  gimbal[10] = 0;
  gfMatrixDecompose(&gimbal, &p, "xyz");
  // The comparison is exact against 1.570795, which is slightly less than half pi (1.5707963), so
  // computing this angle with an arcsine or a more precise constant would fail. The Z angle is set
  // to 0 here.
  EXPECT_EQ(p.mAngles[1], 1.570795f);
  EXPECT_EQ(p.mAngles[2], 0.0f);
  gimbal[2] = 1;
  gimbal[8] = -1;
  gfMatrixDecompose(&gimbal, &p, "xyz");
  EXPECT_EQ(p.mAngles[1], -1.570795f);

  // Half turn about X: the quaternion's non-trace branch.
  SMatrix44 half_x = Identity();
  // The diagonal 1, -1, -1 sums to -1, which makes w = 0. The other components cannot then be
  // found by dividing by w and have to start from the largest diagonal element, x.
  half_x[5] = half_x[10] = -1;
  gfMatrixDecompose(&half_x, &p, "xyz");
  EXPECT_NEAR(p.mQuat.w, 0, kEps);
  EXPECT_NEAR(p.mQuat.x, 1, kEps);
  EXPECT_NEAR(p.mQuat.y, 0, kEps);
  EXPECT_NEAR(p.mQuat.z, 0, kEps);

  // A collapsed bone still gives finite parts.
  SMatrix44 zero = {};
  gfMatrixDecompose(&zero, &p, "xyz");
  const float *all = p.mTranslation;
  // Walks the parts as one run of floats: translation 3, scale 3, angles 3, quaternion 4 and
  // rotation 9 make 22. The count relies on the members lying next to each other and must change
  // with the struct.
  for (int i = 0; i < 22; i++)
    EXPECT_TRUE(std::isfinite(all[i])) << i;
}

TEST(Maths, MatrixGetParts)
{
  EXPECT_EQ(gfMatrixGetParts(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  SMatrix44 m = Bone(90, 1, 1, 1, 5, 6, 7);
  // The 9s make a component that was never written stand out. For 90 degrees about Z, w and z are
  // both cos 45° = 0.707, at the two ends of the array.
  float t[3], q[4] = {9, 9, 9, 9};
  EXPECT_EQ(gfMatrixGetParts(&m, t, nullptr, q, nullptr), 1);
  ExpectVec(t, 5, 6, 7);
  EXPECT_NEAR(q[0], 0.70710678f, kEps); // w first
  EXPECT_NEAR(q[3], 0.70710678f, kEps);
}

TEST(Maths, BoxPlaneSide)
{
  float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
  const float s = 0.70710678f;
  struct
  {
    SVector3 normal;
    float dist;
    // 1 means the box is wholly in front, 2 wholly behind, 3 cut by the plane. Touching counts as
    // one side: with normal X and the box ending at 1, distance 1 gives 2. On the diagonal the far
    // corner reaches only 1.414, so distance 1.5 also gives 2.
    int side;
  } table[] = {
    {{1, 0, 0}, 1, 2}, {{1, 0, 0}, 2, 2}, {{1, 0, 0}, 0, 3}, {{1, 0, 0}, -1, 1},
    {{0, 0, 1}, -3, 1}, {{0, 1, 0}, 0.5f, 3},
    {{s, s, 0}, 1.5f, 2}, {{s, s, 0}, -1.5f, 1}, {{s, s, 0}, 0, 3},
    {{-s, s, 0}, 1.5f, 2}, {{-s, -s, 0}, -1.5f, 1}, {{-s, 0, -s}, 0.1f, 3},
    {{-1, 0, 0}, 0.5f, 3}, {{-1, 0, 0}, 1.5f, 2},
  };
  for (auto &row : table) {
    SPlane p = {};
    p.mNormal = row.normal;
    p.mDist = row.dist;
    // The side test reads the type and sign bits as well as the normal, so both must be filled in
    // after the normal is set and again whenever it changes.
    p.mType = (uint8_t)gfPlaneType(&p.mNormal);
    gfPlaneSignBits(&p);
    EXPECT_EQ(gfBoxPlaneSide(mins, maxs, &p), row.side)
        << row.normal.x << " " << row.normal.y << " " << row.normal.z << " d " << row.dist;
  }
  // Sign bits out of range count both corners as 0.
  SPlane bad = {{s, s, 0}, 0.5f, EPT_NonAxial, 9, 0, 0};
  EXPECT_EQ(gfBoxPlaneSide(mins, maxs, &bad), 2);
  // With both corner distances 0, the plane at 0.5 leaves the box behind it and the plane at -0.5
  // leaves it in front.
  bad.mDist = -0.5f;
  EXPECT_EQ(gfBoxPlaneSide(mins, maxs, &bad), 1);
}

TEST(Maths, PlaneTypeAndSignBits)
{
  struct
  {
    SVector3 n;
    // Bit 0 is set for a negative x, bit 1 for y and bit 2 for z, so three negative components
    // give 1 + 2 + 4 = 7. Only an exact positive axis gets an axis type: -X and 0.9999999 are both
    // non-axial.
    int type, bits;
  } table[] = {
    {{1, 0, 0}, EPT_AxisX, 0},    {{0, 1, 0}, EPT_AxisY, 0},     {{0, 0, 1}, EPT_AxisZ, 0},
    {{-1, 0, 0}, EPT_NonAxial, 1}, {{0, -1, 0}, EPT_NonAxial, 2}, {{0, 0, -1}, EPT_NonAxial, 4},
    {{0.9999999f, 0.0001f, 0}, EPT_NonAxial, 0}, {{-0.5f, -0.5f, -0.7f}, EPT_NonAxial, 7},
  };
  for (auto &row : table) {
    EXPECT_EQ(gfPlaneType(&row.n), row.type);
    SPlane p = {};
    p.mNormal = row.n;
    gfPlaneSignBits(&p);
    EXPECT_EQ(p.mSignBits, row.bits);
  }
}

TEST(Maths, UnitNormalsTable)
{
  struct
  {
    int index;
    float v[3];
  } fixed[] = {
    {0, {-0.525731f, 0, 0.850651f}},          {1, {-0.442863f, 0.238856f, 0.864188f}},
    {2, {-0.295242f, 0, 0.955423f}},          {3, {-0.309017f, 0.5f, 0.809017f}},
    {4, {-0.16246f, 0.262866f, 0.951056f}},   {5, {0, 0, 1}},
    {160, {-0.587785f, -0.425325f, -0.688191f}}, {161, {-0.688191f, -0.587785f, -0.425325f}},
  };
  for (auto &row : fixed)
    ExpectVec(gUnitNormals[row.index].mfData(), row.v[0], row.v[1], row.v[2], 1e-6f);
  // Starts above 4, the largest squared distance two unit vectors can have, so the first pair
  // replaces it. The final bound of 0.02 means that no two normals are closer than about 0.14.
  float minDist2 = 10;
  for (int i = 0; i < NUM_UNIT_NORMALS; i++) {
    EXPECT_NEAR(gfDot(gUnitNormals[i], gUnitNormals[i]), 1, 1e-6f) << i;
    for (int j = 0; j < i; j++) {
      SVector3 d = gUnitNormals[i] - gUnitNormals[j];
      minDist2 = std::min(minDist2, gfDot(d, d));
    }
  }
  EXPECT_GT(minDist2, 0.02f); // all distinct, evenly spread
}

TEST(Maths, DirToNormalIndex)
{
  SVector3 up(0, 0, 1), zero(0, 0, 0);
  EXPECT_EQ(gfDirToNormalIndex(&up), 5);
  EXPECT_EQ(gfDirToNormalIndex(&zero), 0);
  EXPECT_EQ(gfDirToNormalIndex((const float *)nullptr), 0);
  for (int i = 0; i < NUM_UNIT_NORMALS; i++) {
    // The length of a direction does not change which normal is nearest, so every entry scaled by
    // 3 must still find itself.
    SVector3 d = gUnitNormals[i] * 3.0f;
    EXPECT_EQ(gfDirToNormalIndex(&d), i);
  }
  // Against the plain scan (the first of the largest positive dot products)
  // on directions of every kind: halfway between normals, the axes' ties,
  // tiny, huge, not finite.
  auto scan = [](const SVector3 &d) {
    int best = 0;
    // Starting at 0 with a strict comparison settles the edge cases: ties go to the lowest index,
    // and a zero vector or NaN products never win, leaving index 0.
    float bestDot = 0.0f;
    for (int i = 0; i < NUM_UNIT_NORMALS; i++) {
      float dot = d.x * gUnitNormals[i].x + d.y * gUnitNormals[i].y + d.z * gUnitNormals[i].z;
      if (dot > bestDot) {
        bestDot = dot;
        best = i;
      }
    }
    return best;
  };
  std::vector<SVector3> dirs = {{1, 1, 0},  {-1, -1, -1}, {0, -1, 0},   {1e-30f, 0, 0},  {3e38f, -3e38f, 1},
                                {NAN, 1, 0}, {INFINITY, 0, 0}, {-INFINITY, 1, 1}, {0, 0, -0.0f}};
  // The fixed seed gives the same directions on every run, so a mismatch can be reproduced. The
  // multiplication wraps on purpose, which is well defined for unsigned numbers.
  uint32_t seed = 99;
  for (int i = 0; i < 2000; i++) {
    float v[3];
    for (float &c : v) {
      seed = seed * 1664525u + 1013904223u;
      // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2^23 and
      // subtracting 1 spreads them over -1 up to just below 1.
      c = (float)(int)(seed >> 8) / (float)(1 << 23) - 1.0f;
    }
    dirs.push_back({v[0], v[1], v[2]});
  }
  // The sum of two unit vectors points midway between them, where both are equally near and a fast
  // search is most likely to differ from the scan. The step of 7 tests only a sample of the pairs.
  for (int i = 0; i < NUM_UNIT_NORMALS; i++)
    for (int j = i + 1; j < NUM_UNIT_NORMALS; j += 7)
      dirs.push_back(gUnitNormals[i] + gUnitNormals[j]);
  int differ = 0;
  for (const SVector3 &d : dirs)
    differ += gfDirToNormalIndex(&d) != scan(d);
  EXPECT_EQ(differ, 0);
}

TEST(Maths, NextPowerOf2)
{
  // A power of two is returned as it is and other values are rounded up. Zero and negative input
  // gives 0, and so does anything above 1 << 30, because the next power, 2^31, does not fit in an
  // int.
  struct
  {
    int n, out;
  } table[] = {
    {0, 0},   {-4, 0},   {INT_MIN, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {6, 8}, {64, 64}, {65, 128},
    {1000, 1024}, {1 << 30, 1 << 30}, {(1 << 30) + 1, 0}, {INT_MAX, 0},
  };
  for (auto &row : table)
    EXPECT_EQ(gfNextPowerOf2(row.n), row.out) << row.n;
}
