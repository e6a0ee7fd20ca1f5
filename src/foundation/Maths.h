// Vector, matrix, plane and quaternion maths on plain float records, and the
// float colour. Matrices are row-major: rows 0-2 of an SMatrix44 are the X, Y
// and Z axes, elements 12-14 the translation; points are row vectors.
//
// Every function has a float-array form (what callers holding raw arrays use)
// and a typed form; both do the same thing.
#pragma once

#include <cstdint>

// For the small vector helpers of the level and terrain builders' inner
// loops: inlined where the values are known, instrumented builds check their
// loads once there instead of in every call.
#define KOR_HOT_INLINE __attribute__((always_inline)) inline

struct SVector3
{
  float x, y, z;

  SVector3() = default;
  constexpr SVector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

  float &operator[](int i) { return (&x)[i]; }
  const float &operator[](int i) const { return (&x)[i]; }
  float *mfData() { return &x; }
  const float *mfData() const { return &x; }

  SVector3 operator+(const SVector3 &b) const { return SVector3(x + b.x, y + b.y, z + b.z); }
  SVector3 operator-(const SVector3 &b) const { return SVector3(x - b.x, y - b.y, z - b.z); }
  SVector3 operator-() const { return SVector3(-x, -y, -z); }
  SVector3 operator*(float s) const { return SVector3(x * s, y * s, z * s); }
  SVector3 &operator+=(const SVector3 &b)
  {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
  }
  SVector3 &operator-=(const SVector3 &b)
  {
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
  }
  bool operator==(const SVector3 &b) const { return x == b.x && y == b.y && z == b.z; }
  bool operator!=(const SVector3 &b) const { return !(*this == b); }
};

inline float gfDot(const SVector3 &a, const SVector3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SVector3 gfCross(const SVector3 &a, const SVector3 &b)
{
  return SVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Nine floats, element [3r + c].
struct SMatrix33
{
  float m[9];
  float &operator[](int i) { return m[i]; }
  const float &operator[](int i) const { return m[i]; }
};

// Sixteen floats, element [4r + c]; affine when 3, 7 and 11 are 0 and 15 is 1.
struct SMatrix44
{
  float m[16];
  float &operator[](int i) { return m[i]; }
  const float &operator[](int i) const { return m[i]; }
};

// Order w, x, y, z.
struct SQuaternion
{
  float w, x, y, z;
};

enum EPlaneType { EPT_AxisX = 0, EPT_AxisY = 1, EPT_AxisZ = 2, EPT_NonAxial = 3 };

// A plane of a level or surface; a point p is in front when normal . p - dist >= 0.
struct SPlane
{
  SVector3 mNormal;
  float mDist;
  uint8_t mType;        // EPlaneType
  uint8_t mSignBits;    // bit i set when mNormal[i] < 0
  uint8_t mNormalIndex; // nearest gUnitNormals entry, set by the level loader
  uint8_t mSpare;
};

// What gfMatrixDecompose gives: 22 floats.
struct SMatrixParts
{
  float mTranslation[3];
  float mScale[3];
  float mAngles[3]; // radians
  SQuaternion mQuat;
  SMatrix33 mRotation; // rows are the unit axes
};

// An RGBA colour of four floats, nominally 0 to 1.
struct SColorF
{
  float r, g, b, a;

  SColorF() = default;
  constexpr SColorF(float cr, float cg, float cb, float ca) : r(cr), g(cg), b(cb), a(ca) {}

  float &operator[](int i) { return (&r)[i]; }
  const float &operator[](int i) const { return (&r)[i]; }

  SColorF operator+(const SColorF &c) const { return SColorF(r + c.r, g + c.g, b + c.b, a + c.a); }
  SColorF operator-(const SColorF &c) const { return SColorF(r - c.r, g - c.g, b - c.b, a - c.a); }
  // Multiplies by the reciprocal, as the effect code expects.
  SColorF operator/(float d) const
  {
    float inv = 1.0f / d;
    return SColorF(r * inv, g * inv, b * inv, a * inv);
  }
  SColorF &operator+=(const SColorF &c)
  {
    r += c.r;
    g += c.g;
    b += c.b;
    a += c.a;
    return *this;
  }
  bool operator==(const SColorF &c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const SColorF &c) const { return !(*this == c); }
  void mfClamp(float lo, float hi)
  {
    for (int i = 0; i < 4; i++) {
      float &v = (*this)[i];
      if (v < lo)
        v = lo;
      if (v > hi)
        v = hi;
    }
  }
};

static_assert(sizeof(SVector3) == 12, "SVector3 is three floats");
static_assert(sizeof(SMatrix33) == 36, "SMatrix33 is nine floats");
static_assert(sizeof(SMatrix44) == 64, "SMatrix44 is sixteen floats");
static_assert(sizeof(SQuaternion) == 16, "SQuaternion is four floats");
static_assert(sizeof(SPlane) == 20, "SPlane is 20 bytes");
static_assert(sizeof(SMatrixParts) == 22 * 4, "SMatrixParts is 22 floats");
static_assert(sizeof(SColorF) == 16, "SColorF is four floats");

enum { NUM_UNIT_NORMALS = 162 };
// The 162 unit normals of the icosahedron with each face cut into 16.
extern const SVector3 *const gUnitNormals;

// Angles in degrees (pitch, yaw, roll) to the forward, right and up axes;
// a null output is skipped.
void gfAnglesToAxes(const float *angles, float *forward, float *right, float *up);
void gfAnglesToAxes(const SVector3 *angles, SVector3 *forward, SVector3 *right, SVector3 *up);

// The point turned about dir by degrees. dir is expected to be of unit length:
// a longer one scales the result.
void gfRotateAroundDir(float *dst, const float *dir, const float *point, float degrees);
void gfRotateAroundDir(SVector3 *dst, const SVector3 *dir, const SVector3 *point, float degrees);

// The point moved along the normal onto the plane through the origin; exact
// only for a unit normal (the normal is scaled twice by 1 / (n . n)).
void gfProjectOnPlane(float *dst, const float *point, const float *normal);
void gfProjectOnPlane(SVector3 *dst, const SVector3 *point, const SVector3 *normal);

// A unit vector perpendicular to src (exact for a unit src).
void gfPerpendicular(float *dst, const float *src);
void gfPerpendicular(SVector3 *dst, const SVector3 *src);

// out = A x B; out may be A or B.
void gfMatMul33(const float *a, const float *b, float *out);
void gfMatMul33(const SMatrix33 *a, const SMatrix33 *b, SMatrix33 *out);

// out[4r + c] = sum_k B[4r + k] A[4k + c], that is B x A: B applied first.
// out may be A or B.
void gfMatMul44(const float *a, const float *b, float *out);
void gfMatMul44(const SMatrix44 *a, const SMatrix44 *b, SMatrix44 *out);

// The inverse of src; dst may be src. A singular matrix gives the identity.
void gfMatInverse44(const SMatrix44 *src, SMatrix44 *dst);
void gfMatInverse44(const float *src, float *dst);

// Translation, scale, Euler angles (radians), quaternion and rotation of a
// bone matrix. order names the Euler order; only "xyz" is used.
void gfMatrixDecompose(const SMatrix44 *matrix, SMatrixParts *parts, const char *order);
// 0 for a null matrix; else decomposes with "xyz", copies the requested parts
// (null skips one: translation 3 floats, scale 3, quaternion 4 as w, x, y, z,
// angles 3) and returns 1.
int gfMatrixGetParts(const SMatrix44 *matrix, float *translation, float *scale, float *quaternion,
                     float *angles);

// 1 the box is wholly in front of the plane, 2 wholly behind, 3 both.
int gfBoxPlaneSide(const float *mins, const float *maxs, const SPlane *plane);
int gfBoxPlaneSide(const SVector3 *mins, const SVector3 *maxs, const SPlane *plane);

// EPT_AxisX/Y/Z when the normal is exactly that unit axis (positive), else EPT_NonAxial.
int gfPlaneType(const SVector3 *normal);
int gfPlaneType(const float *normal);
void gfPlaneSignBits(SPlane *plane);

// Index of the nearest gUnitNormals entry; 0 for a null direction.
int gfDirToNormalIndex(const float *dir);
int gfDirToNormalIndex(const SVector3 *dir);

// The smallest power of two not below n; 0 for n <= 0 and for n above 2^30
// (whose answer does not fit an int).
int gfNextPowerOf2(int n);
