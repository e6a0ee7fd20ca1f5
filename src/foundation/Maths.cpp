// Vector, matrix, plane and quaternion maths. The formulas are the package's
// own (the renderer, the level loader and the bone code depend on their exact
// rounding), so they are written out rather than taken from a library.
#include "Maths.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// The 162 unit normals: the icosahedron's vertices and its 20 faces each cut
// into 16 triangles, projected onto the sphere. Built once; the first six and
// last two entries sit where the level tools expect them.

static SVector3 sUnitNormals[NUM_UNIT_NORMALS];
// Static storage makes this false before any constructor runs, so whichever asks first,
// sUnitNormalsInit or a call to gfDirToNormalIndex, finds the table unbuilt and builds it.
static bool sUnitNormalsBuilt;
const SVector3 *const gUnitNormals = sUnitNormals;

namespace {

// The points are worked out in double so that the tight tolerances used to find edges and
// duplicates hold; they are narrowed to float only when the table is stored.
struct SDVec
{
  double x, y, z;
};

// Entries whose place in the table is fixed.
struct SAnchor
{
  int mIndex;
  double x, y, z;
};
// The six-digit values serve only to find the nearest generated point. The table then takes that
// point at full precision, not the rounded numbers here.
const SAnchor kAnchors[] = {
  {0, -0.525731, 0, 0.850651},         {1, -0.442863, 0.238856, 0.864188},
  {2, -0.295242, 0, 0.955423},         {3, -0.309017, 0.5, 0.809017},
  {4, -0.16246, 0.262866, 0.951056},   {5, 0, 0, 1},
  {160, -0.587785, -0.425325, -0.688191}, {161, -0.688191, -0.587785, -0.425325},
};

double gfDist2(const SDVec &a, const SDVec &b)
{
  double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Every distinct point of the subdivided icosahedron, in generation order.
int gfGenerateSpherePoints(SDVec *out, int maxOut)
{
  // With the golden ratio, the 12 points whose coordinates are 0, ±1 and ±phi in cyclic order are
  // the vertices of an icosahedron with edges of length 2.
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  SDVec v[12];
  int nv = 0;
  for (int s1 = -1; s1 <= 1; s1 += 2)
    for (int s2 = -1; s2 <= 1; s2 += 2) {
      v[nv++] = {0, s1 * phi, s2 * 1.0};
      v[nv++] = {s1 * phi, s2 * 1.0, 0};
      v[nv++] = {s1 * 1.0, 0, s2 * phi};
    }
  int n = 0;
  // Points on an edge shared by two faces arrive twice, and vertices five times, so each point is
  // compared with those kept. The 20 faces give 15 points apiece, 300 in all, of which 162 differ:
  // 12 vertices, 3 inside each of 30 edges and 3 inside each of 20 faces.
  auto add = [&](SDVec p) {
    double len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    p = {p.x / len, p.y / len, p.z / len};
    for (int i = 0; i < n; i++)
      if (gfDist2(out[i], p) < 1e-12)
        return;
    if (n < maxOut)
      out[n++] = p;
  };
  // Neighbours on the icosahedron are exactly 2 apart (squared 4).
  auto edge = [&](int a, int b) { return std::fabs(gfDist2(v[a], v[b]) - 4.0) < 1e-9; };
  // Three vertices that are all neighbours of one another form a face, and a < b < c visits each
  // face once. The nesting of these loops sets the generation order, and with it the index most
  // normals get in the final table.
  for (int a = 0; a < 12; a++)
    for (int b = a + 1; b < 12; b++)
      for (int c = b + 1; c < 12; c++) {
        if (!edge(a, b) || !edge(b, c) || !edge(a, c))
          continue;
        for (int i = 0; i <= 4; i++)
          for (int j = 0; i + j <= 4; j++) {
            // i, j and k are weights that sum to 4: (4, 0, 0) is corner a, (2, 2, 0) the middle of
            // edge ab, (2, 1, 1) a point inside the face.
            int k = 4 - i - j;
            add({(i * v[a].x + j * v[b].x + k * v[c].x) / 4, (i * v[a].y + j * v[b].y + k * v[c].y) / 4,
                 (i * v[a].z + j * v[b].z + k * v[c].z) / 4});
          }
      }
  return n;
}

// Fills the table in two passes: the anchored entries first, each with its nearest generated
// point, then the remaining points in generation order into the slots still free. The anchors must
// go first, or the second pass would take their slots.
void gfBuildUnitNormals()
{
  SDVec pts[NUM_UNIT_NORMALS + 8];
  int n = gfGenerateSpherePoints(pts, NUM_UNIT_NORMALS + 8);
  bool used[NUM_UNIT_NORMALS + 8] = {};
  bool slotTaken[NUM_UNIT_NORMALS] = {};
  SDVec table[NUM_UNIT_NORMALS] = {};
  for (const SAnchor &an : kAnchors) {
    SDVec q = {an.x, an.y, an.z};
    int best = 0;
    for (int i = 1; i < n; i++)
      if (gfDist2(pts[i], q) < gfDist2(pts[best], q))
        best = i;
    // Marked so that the second pass does not place the same point again at another index.
    used[best] = true;
    table[an.mIndex] = pts[best];
    slotTaken[an.mIndex] = true;
  }
  int slot = 0;
  for (int i = 0; i < n; i++) {
    if (used[i])
      continue;
    // Slots 0 to 5 are taken by anchors, so the first free one is 6; the 154 points left over run
    // from there up to 159.
    while (slot < NUM_UNIT_NORMALS && slotTaken[slot])
      slot++;
    if (slot >= NUM_UNIT_NORMALS)
      break;
    table[slot] = pts[i];
    slotTaken[slot] = true;
  }
  for (int i = 0; i < NUM_UNIT_NORMALS; i++)
    sUnitNormals[i] = SVector3((float)table[i].x, (float)table[i].y, (float)table[i].z);
  sUnitNormalsBuilt = true;
}

// Its constructor runs during static initialisation, so the table is ready before main and later
// lookups only read it.
struct SUnitNormalsInit
{
  SUnitNormalsInit()
  {
    if (!sUnitNormalsBuilt)
      gfBuildUnitNormals();
  }
} sUnitNormalsInit;

inline float gfDot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace

// ---------------------------------------------------------------------------
// Directions

void gfAnglesToAxes(const float *angles, float *forward, float *right, float *up)
{
  // Angles are in degrees: [0] tilts, [1] turns about z, [2] rolls. All zero gives forward (1, 0,
  // 0), right (0, -1, 0) and up (0, 0, 1); 90 in angles[0] turns forward to (0, 0, -1), straight
  // down. Every angle is read before an output is written, and a null output is skipped.
  const double kDegToRad = 0.017453292519943295;
  float sy = (float)std::sin(angles[1] * kDegToRad), cy = (float)std::cos(angles[1] * kDegToRad);
  float sp = (float)std::sin(angles[0] * kDegToRad), cp = (float)std::cos(angles[0] * kDegToRad);
  float sr = (float)std::sin(angles[2] * kDegToRad), cr = (float)std::cos(angles[2] * kDegToRad);
  if (forward) {
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
  }
  if (right) {
    right[0] = sy * cr - cy * sp * sr;
    right[1] = -(sy * sp * sr + cy * cr);
    right[2] = -cp * sr;
  }
  if (up) {
    up[0] = cy * sp * cr + sy * sr;
    up[1] = sy * sp * cr - cy * sr;
    up[2] = cp * cr;
  }
}

void gfAnglesToAxes(const SVector3 *angles, SVector3 *forward, SVector3 *right, SVector3 *up)
{
  gfAnglesToAxes(angles->mfData(), forward ? forward->mfData() : nullptr, right ? right->mfData() : nullptr,
                 up ? up->mfData() : nullptr);
}

void gfProjectOnPlane(float *dst, const float *point, const float *normal)
{
  float nn = gfDot3(normal, normal);
  if (nn == 0.0f) {
    // No plane to project onto: the point stays (instead of NaNs).
    float p0 = point[0], p1 = point[1], p2 = point[2];
    dst[0] = p0;
    dst[1] = p1;
    dst[2] = p2;
    return;
  }
  float inv = 1.0f / nn;
  float d = gfDot3(point, normal) * inv;
  float n[3] = {normal[0] * inv, normal[1] * inv, normal[2] * inv};
  // The point is copied, and d and n are already computed, so dst may be the same array as point
  // or normal.
  float p[3] = {point[0], point[1], point[2]};
  for (int i = 0; i < 3; i++)
    dst[i] = p[i] - d * n[i];
}

void gfProjectOnPlane(SVector3 *dst, const SVector3 *point, const SVector3 *normal)
{
  gfProjectOnPlane(dst->mfData(), point->mfData(), normal->mfData());
}

// src of (nearly) unit length is used as it is; any other non-zero length is
// normalised first so that the result is really perpendicular.
static void gfUnitForProjection(const float *src, float *out)
{
  // The squared length is compared, so 1e-5 here allows about 5e-6 on the length itself. A
  // direction within that keeps its exact bits, and a zero vector comes out as zero for the caller
  // to deal with.
  float len2 = gfDot3(src, src);
  out[0] = src[0];
  out[1] = src[1];
  out[2] = src[2];
  if (len2 != 0.0f && std::fabs(len2 - 1.0f) > 1e-5f) {
    float inv = 1.0f / std::sqrt(len2);
    out[0] *= inv;
    out[1] *= inv;
    out[2] *= inv;
  }
}

// Takes the coordinate axis along which src is smallest, removes its part along src and normalises
// the rest. The smallest component is chosen because an axis close to src would leave almost
// nothing to normalise. For (0, 0, 1) the x and y components tie, the first wins, and the result
// is (1, 0, 0).
void gfPerpendicular(float *dst, const float *src)
{
  int pos = 0;
  float minElem = 1.0f;
  for (int i = 0; i < 3; i++)
    if (std::fabs(src[i]) < minElem) {
      pos = i;
      minElem = std::fabs(src[i]);
    }
  float axis[3] = {0, 0, 0};
  axis[pos] = 1.0f;
  float n[3];
  gfUnitForProjection(src, n);
  // n is of unit length or zero here. A zero src leaves the axis as it is, so the result is then
  // (1, 0, 0) and still of unit length.
  gfProjectOnPlane(dst, axis, n);
  float len = std::sqrt(gfDot3(dst, dst));
  if (len != 0.0f) {
    float inv = 1.0f / len;
    dst[0] *= inv;
    dst[1] *= inv;
    dst[2] *= inv;
  }
}

void gfPerpendicular(SVector3 *dst, const SVector3 *src) { gfPerpendicular(dst->mfData(), src->mfData()); }

// Changes to a frame whose third axis is dir, turns about that axis and changes back. The turn
// follows the right-hand rule: with dir (0, 0, 1) and 90 degrees, the point (1, 0, 0) goes to (0,
// 1, 0).
void gfRotateAroundDir(float *dst, const float *dir, const float *point, float degrees)
{
  float vf[3];
  gfUnitForProjection(dir, vf);
  if (vf[0] == 0.0f && vf[1] == 0.0f && vf[2] == 0.0f) {
    // No axis: nothing to turn about.
    float p0 = point[0], p1 = point[1], p2 = point[2];
    dst[0] = p0;
    dst[1] = p1;
    dst[2] = p2;
    return;
  }
  float vr[3], vup[3];
  gfPerpendicular(vr, vf);
  // vup is vr x vf, which makes the frame left-handed; the signs in zrot below are chosen to
  // match. Swapping the factors here alone would reverse the direction of every rotation.
  vup[0] = vr[1] * vf[2] - vr[2] * vf[1];
  vup[1] = vr[2] * vf[0] - vr[0] * vf[2];
  vup[2] = vr[0] * vf[1] - vr[1] * vf[0];

  float m[9], im[9];
  for (int r = 0; r < 3; r++) {
    m[3 * r + 0] = vr[r];
    m[3 * r + 1] = vup[r];
    m[3 * r + 2] = vf[r];
  }
  // The columns of m are perpendicular unit vectors, so its transpose is its inverse.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      im[3 * r + c] = m[3 * c + r];

  float rad = degrees * 3.14159265358979323846f / 180.0f;
  float s = std::sin(rad), c = std::cos(rad);
  float zrot[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  float tmp[9], rot[9];
  gfMatMul33(m, zrot, tmp);
  gfMatMul33(tmp, im, rot);
  // A copy, because dst may be the same array as point and is written while the later rows still
  // need all three values.
  float p[3] = {point[0], point[1], point[2]};
  for (int r = 0; r < 3; r++)
    dst[r] = rot[3 * r + 0] * p[0] + rot[3 * r + 1] * p[1] + rot[3 * r + 2] * p[2];
}

void gfRotateAroundDir(SVector3 *dst, const SVector3 *dir, const SVector3 *point, float degrees)
{
  gfRotateAroundDir(dst->mfData(), dir->mfData(), point->mfData(), degrees);
}

// ---------------------------------------------------------------------------
// Matrix products and inverse

void gfMatMul33(const float *a, const float *b, float *out)
{
  // The ordinary row-by-column product a times b, gathered in t so that out may be a or b.
  float t[9];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      t[3 * r + c] = a[3 * r + 0] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
  memcpy(out, t, sizeof(t));
}

void gfMatMul33(const SMatrix33 *a, const SMatrix33 *b, SMatrix33 *out) { gfMatMul33(a->m, b->m, out->m); }

void gfMatMul44(const float *a, const float *b, float *out)
{
  // The operands are the other way round from gfMatMul33: read by rows, this is b times a.
  // Translation sits in m[12] to m[14], so for row vectors b is applied first and then a.
  float t[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      t[4 * r + c] = b[4 * r + 0] * a[c] + b[4 * r + 1] * a[4 + c] + b[4 * r + 2] * a[8 + c] +
                     b[4 * r + 3] * a[12 + c];
  memcpy(out, t, sizeof(t));
}

void gfMatMul44(const SMatrix44 *a, const SMatrix44 *b, SMatrix44 *out) { gfMatMul44(a->m, b->m, out->m); }

static void gfIdentity44(float *m)
{
  for (int i = 0; i < 16; i++)
    m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Inverse of an affine matrix through the cofactors of its 3x3 part.
static void gfInverseAffine(const float *m, float *out)
{
  // Needs a fourth column of 0, 0, 0, 1, which gfMatInverse44 checks before calling. A determinant
  // of exactly 0 gives the identity.
  float det = m[0] * (m[5] * m[10] - m[9] * m[6]) + m[4] * (m[9] * m[2] - m[1] * m[10]) +
              m[8] * (m[1] * m[6] - m[2] * m[5]);
  if (det == 0.0f) {
    gfIdentity44(out);
    return;
  }
  float inv = 1.0f / det;
  float a[9];
  a[0] = (m[5] * m[10] - m[9] * m[6]) * inv;
  a[1] = (m[9] * m[2] - m[1] * m[10]) * inv;
  a[2] = (m[1] * m[6] - m[2] * m[5]) * inv;
  a[3] = (m[8] * m[6] - m[4] * m[10]) * inv;
  a[4] = (m[0] * m[10] - m[8] * m[2]) * inv;
  a[5] = (m[4] * m[2] - m[0] * m[6]) * inv;
  a[6] = (m[4] * m[9] - m[8] * m[5]) * inv;
  a[7] = (m[8] * m[1] - m[0] * m[9]) * inv;
  a[8] = (m[0] * m[5] - m[4] * m[1]) * inv;
  float t[3] = {m[12], m[13], m[14]};
  float r[16];
  for (int row = 0; row < 3; row++) {
    r[4 * row + 0] = a[3 * row + 0];
    r[4 * row + 1] = a[3 * row + 1];
    r[4 * row + 2] = a[3 * row + 2];
    r[4 * row + 3] = 0.0f;
  }
  // The inverse must undo the translation after the inverse 3x3 part is applied, hence -t times
  // that part. Scale 2 with translation 4 along x gives scale 0.5 and translation -2.
  for (int c = 0; c < 3; c++)
    r[12 + c] = -(t[0] * a[c] + t[1] * a[3 + c] + t[2] * a[6 + c]);
  r[15] = 1.0f;
  memcpy(out, r, sizeof(r));
}

// 2x2 helpers over {a, b, c, d} = [[a, b], [c, d]].
static void gfMul22(const float *x, const float *y, float *out)
{
  float t[4] = {x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
                x[2] * y[1] + x[3] * y[3]};
  memcpy(out, t, sizeof(t));
}

static bool gfInv22(const float *x, float *out)
{
  // On false, out is left untouched.
  float det = x[0] * x[3] - x[1] * x[2];
  if (det == 0.0f)
    return false;
  float inv = 1.0f / det;
  float t[4] = {x[3] * inv, -x[1] * inv, -x[2] * inv, x[0] * inv};
  memcpy(out, t, sizeof(t));
  return true;
}

// Full inversion with partial pivoting; false when the matrix is singular.
static bool gfInverseGauss(const float *m, float *out)
{
  // Gauss-Jordan elimination on the matrix with the identity beside it: the steps that turn the
  // left half into the identity turn the right half into the inverse. It works in double to limit
  // the rounding that builds up over four columns.
  double a[4][8];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      a[r][c] = m[4 * r + c];
      a[r][4 + c] = (r == c) ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; col++) {
    int piv = col;
    for (int r = col + 1; r < 4; r++)
      if (std::fabs(a[r][col]) > std::fabs(a[piv][col]))
        piv = r;
    // Written as a negated comparison so that a NaN pivot also counts as singular.
    if (!(std::fabs(a[piv][col]) > 0.0))
      return false;
    if (piv != col)
      for (int c = 0; c < 8; c++) {
        double t = a[col][c];
        a[col][c] = a[piv][c];
        a[piv][c] = t;
      }
    double inv = 1.0 / a[col][col];
    for (int c = 0; c < 8; c++)
      a[col][c] *= inv;
    for (int r = 0; r < 4; r++) {
      if (r == col || a[r][col] == 0.0)
        continue;
      // The factor is copied first because the loop sets a[r][col] itself to zero while later
      // columns still need it.
      double f = a[r][col];
      for (int c = 0; c < 8; c++)
        a[r][c] -= f * a[col][c];
    }
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      out[4 * r + c] = (float)a[r][4 + c];
  return true;
}

// Inversion by 2x2 blocks; false when a block to invert is singular.
static bool gfInverseBlocks(const float *m, float *out)
{
  // The matrix is split as [[P, Q], [R, S]]. P is inverted first, then what remains of S once P is
  // eliminated, S - R P^-1 Q; these two inverses and some products give all four blocks of the
  // result. Nothing is written to out before both succeed, so gfMatInverse44 can still read src
  // after a failure even when dst is the same matrix.
  float P[4] = {m[0], m[1], m[4], m[5]};
  float Q[4] = {m[2], m[3], m[6], m[7]};
  float R[4] = {m[8], m[9], m[12], m[13]};
  float S[4] = {m[10], m[11], m[14], m[15]};
  float Pi[4], RP[4], PQ[4], RPQ[4], Sc[4], Si[4];
  if (!gfInv22(P, Pi))
    return false;
  gfMul22(R, Pi, RP);
  gfMul22(Pi, Q, PQ);
  gfMul22(RP, Q, RPQ);
  for (int i = 0; i < 4; i++)
    Sc[i] = S[i] - RPQ[i];
  if (!gfInv22(Sc, Si))
    return false;
  float TR[4], BL[4], TL[4], t[4];
  gfMul22(PQ, Si, TR);
  for (float &v : TR)
    v = -v;
  gfMul22(Si, RP, BL);
  for (float &v : BL)
    v = -v;
  gfMul22(PQ, BL, t); // P^-1 Q S'^-1 R P^-1, negated
  for (int i = 0; i < 4; i++)
    TL[i] = Pi[i] - t[i];
  float r[16] = {TL[0], TL[1], TR[0], TR[1], TL[2], TL[3], TR[2], TR[3],
                 BL[0], BL[1], Si[0], Si[1], BL[2], BL[3], Si[2], Si[3]};
  memcpy(out, r, sizeof(r));
  return true;
}

void gfMatInverse44(const float *src, float *dst)
{
  // From the cheapest method to the most general: affine, then blocks, then pivoting, and the
  // identity when the matrix has no inverse. The comparisons are exact, so a fourth column that is
  // off by rounding takes the general path.
  if (src[3] == 0.0f && src[7] == 0.0f && src[11] == 0.0f && src[15] == 1.0f) {
    gfInverseAffine(src, dst);
    return;
  }
  if (gfInverseBlocks(src, dst))
    return;
  // A singular corner block does not make the matrix singular: pivot instead.
  float r[16];
  if (gfInverseGauss(src, r))
    memcpy(dst, r, sizeof(r));
  else
    gfIdentity44(dst);
}

void gfMatInverse44(const SMatrix44 *src, SMatrix44 *dst) { gfMatInverse44(src->m, dst->m); }

// ---------------------------------------------------------------------------
// Decomposition

// v / len, or zeros for a zero axis (a degenerate bone keeps finite parts).
static void gfScaleRow(const float *v, float len, float *out)
{
  float inv = (len != 0.0f) ? 1.0f / len : 0.0f;
  out[0] = v[0] * inv;
  out[1] = v[1] * inv;
  out[2] = v[2] * inv;
}

void gfMatrixDecompose(const SMatrix44 *matrix, SMatrixParts *parts, const char *order)
{
  // Only the order "xyz" is used by the package; every order reads as it.
  (void)order;
  // The first three rows are the axes and the fourth the translation. Each axis is split into a
  // length and a direction, a mirroring is moved into the scale, and the angles and the quaternion
  // are then both read from the same cleaned rotation r.
  const float *m = matrix->m;
  parts->mTranslation[0] = m[12];
  parts->mTranslation[1] = m[13];
  parts->mTranslation[2] = m[14];

  // Y and Z lose their part along the raw first row only: that is the bone
  // format's rule, not a full Gram-Schmidt.
  float X[3] = {m[0], m[1], m[2]};
  float Y[3] = {m[4], m[5], m[6]};
  float Z[3] = {m[8], m[9], m[10]};
  float r[3][3];
  float sx = std::sqrt(gfDot3(X, X));
  gfScaleRow(X, sx, r[0]);
  float xy = gfDot3(X, Y);
  for (int i = 0; i < 3; i++)
    Y[i] -= xy * X[i];
  float sy = std::sqrt(gfDot3(Y, Y));
  gfScaleRow(Y, sy, r[1]);
  float xz = gfDot3(X, Z);
  for (int i = 0; i < 3; i++)
    Z[i] -= xz * X[i];
  float sz = std::sqrt(gfDot3(Z, Z));
  gfScaleRow(Z, sz, r[2]);

  float det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
              r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  // A negative determinant means the axes mirror, which no rotation can express. Negating all
  // three rows makes it positive, and negating the scales keeps each product: axes of diag(-1, 1,
  // 1) become diag(1, -1, -1) with scales of -1, which multiply back to the same matrix.
  if (det < 0.0f) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        r[i][j] = -r[i][j];
    sx = -sx;
    sy = -sy;
    sz = -sz;
  }
  parts->mScale[0] = sx;
  parts->mScale[1] = sy;
  parts->mScale[2] = sz;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      parts->mRotation.m[3 * i + j] = r[i][j];

  // c is the cosine of the second angle. If rounding leaves r[0][2] slightly beyond 1, the root is
  // NaN, the test below fails, and the gimbal branch handles it.
  float c = std::sqrt(1.0f - r[0][2] * r[0][2]);
  if (c >= 0.00001f) {
    // These angles are in radians, unlike the degrees gfAnglesToAxes takes.
    parts->mAngles[0] = std::atan2(r[1][2], r[2][2]);
    parts->mAngles[1] = std::atan2(-r[0][2], c);
    parts->mAngles[2] = std::atan2(r[0][1], r[0][0]);
  } else {
    // Gimbal lock; the constant is the format's own, a little short of pi/2.
    parts->mAngles[0] = std::atan2(-r[2][1], r[1][1]);
    parts->mAngles[1] = (-r[0][2] > 0.0f) ? 1.570795f : -1.570795f;
    // Here the first and third angles turn about the same line, so only their combination is
    // defined; the first carries all of it.
    parts->mAngles[2] = 0.0f;
  }

  SQuaternion &q = parts->mQuat;
  float trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0.0f) {
    // For a rotation, trace + 1 equals 4w², so s is 2w. The identity has trace 3, giving s = 2 and
    // w = 1.
    float s = std::sqrt(trace + 1.0f);
    q.w = s / 2.0f;
    float k = 0.5f / s;
    q.x = (r[1][2] - r[2][1]) * k;
    q.y = (r[2][0] - r[0][2]) * k;
    q.z = (r[0][1] - r[1][0]) * k;
  } else {
    // With a trace of 0 or less w may be near zero and useless as a divisor, so the largest
    // diagonal entry picks the component to solve for first. A half turn about x, diag(1, -1, -1),
    // gives i = 0, arg = 4, s = 2, and so x = 1 with the rest 0.
    int i = 0;
    if (r[1][1] > r[0][0])
      i = 1;
    if (r[2][2] > r[i][i])
      i = 2;
    int j = (i + 1) % 3, k = (j + 1) % 3;
    float arg = r[i][i] - (r[j][j] + r[k][k]) + 1.0f;
    float s = arg > 0.0f ? std::sqrt(arg) : 0.0f;
    float v[3];
    v[i] = s / 2.0f;
    float h = (s != 0.0f) ? 0.5f / s : 0.0f;
    q.w = (r[j][k] - r[k][j]) * h;
    v[j] = (r[i][j] + r[j][i]) * h;
    v[k] = (r[i][k] + r[k][i]) * h;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
  }
}

int gfMatrixGetParts(const SMatrix44 *matrix, float *translation, float *scale, float *quaternion,
                     float *angles)
{
  // A null matrix is the only case that returns 0, and no output is then written. Each output
  // pointer may be null.
  if (!matrix)
    return 0;
  SMatrixParts parts;
  gfMatrixDecompose(matrix, &parts, "xyz");
  if (translation)
    memcpy(translation, parts.mTranslation, sizeof(parts.mTranslation));
  if (scale)
    memcpy(scale, parts.mScale, sizeof(parts.mScale));
  if (quaternion) {
    // The array form puts w first.
    quaternion[0] = parts.mQuat.w;
    quaternion[1] = parts.mQuat.x;
    quaternion[2] = parts.mQuat.y;
    quaternion[3] = parts.mQuat.z;
  }
  if (angles)
    memcpy(angles, parts.mAngles, sizeof(parts.mAngles));
  return 1;
}

// ---------------------------------------------------------------------------
// Planes and normals

int gfBoxPlaneSide(const float *mins, const float *maxs, const SPlane *plane)
{
  // For an axial plane the distance is compared with one coordinate of the box, which needs a
  // normal of +1 along that axis. The result is 1 for in front, 2 for behind, 3 for both; a box
  // that just touches the plane counts as in front at its low side and behind at its high side.
  if (plane->mType < 3) {
    if (plane->mDist <= mins[plane->mType])
      return 1;
    if (plane->mDist >= maxs[plane->mType])
      return 2;
    return 3;
  }
  float c1[3], c2[3];
  float d1 = 0.0f, d2 = 0.0f;
  // c1 is the corner farthest along the normal and c2 the nearest, picked by sign bits that must
  // match mNormal. For normal (0.6, -0.8, 0) and a box from 0 to 10 on each axis, d1 is 6 and d2
  // is -8, so a plane at distance 0 gives 3.
  if (plane->mSignBits <= 7) {
    for (int i = 0; i < 3; i++) {
      bool neg = (plane->mSignBits >> i) & 1;
      c1[i] = neg ? mins[i] : maxs[i];
      c2[i] = neg ? maxs[i] : mins[i];
    }
    d1 = gfDot3(plane->mNormal.mfData(), c1);
    d2 = gfDot3(plane->mNormal.mfData(), c2);
  }
  int sides = 0;
  if (d1 >= plane->mDist)
    sides = 1;
  if (d2 < plane->mDist)
    sides |= 2;
  return sides;
}

int gfBoxPlaneSide(const SVector3 *mins, const SVector3 *maxs, const SPlane *plane)
{
  return gfBoxPlaneSide(mins->mfData(), maxs->mfData(), plane);
}

int gfPlaneType(const float *normal)
{
  // Exact and for +1 only: (-1, 0, 0) is EPT_NonAxial, since the single-coordinate comparison in
  // gfBoxPlaneSide would not hold for it.
  if (normal[0] == 1.0f)
    return EPT_AxisX;
  if (normal[1] == 1.0f)
    return EPT_AxisY;
  if (normal[2] == 1.0f)
    return EPT_AxisZ;
  return EPT_NonAxial;
}

int gfPlaneType(const SVector3 *normal) { return gfPlaneType(normal->mfData()); }

void gfPlaneSignBits(SPlane *plane)
{
  // Bit i stands for axis i, so (0.6, -0.8, 0) gives 2. Zero and negative zero set no bit.
  int bits = 0;
  for (int i = 0; i < 3; i++)
    if (plane->mNormal[i] < 0.0f)
      bits |= 1 << i;
  plane->mSignBits = (uint8_t)bits;
}

int gfDirToNormalIndex(const float *dir)
{
  if (!dir)
    return 0;
  if (!sUnitNormalsBuilt)
    gfBuildUnitNormals();
  // The direction by value and the table six normals a turn, the choice
  // without a branch: instrumented builds check every load, branch and turn
  // of a loop, and the level asks this of every plane it loads.
  static_assert(NUM_UNIT_NORMALS % 6 == 0, "the table goes six at a time");
  const float x = dir[0], y = dir[1], z = dir[2];
  int best = 0;
  // Starting at 0 means a zero direction finds nothing closer and gives index 0. The strict
  // comparison keeps the lowest index on a tie, and dir need not be of unit length, as its length
  // scales every product alike.
  float bestDot = 0.0f;
  for (int i = 0; i < NUM_UNIT_NORMALS; i += 6)
    for (int k = 0; k < 6; k++) {
      const SVector3 &n = sUnitNormals[i + k];
      const float d = x * n.x + y * n.y + z * n.z;
      const bool closer = d > bestDot;
      bestDot = closer ? d : bestDot;
      best = closer ? i + k : best;
    }
  return best;
}

int gfDirToNormalIndex(const SVector3 *dir) { return gfDirToNormalIndex(dir ? dir->mfData() : nullptr); }

int gfNextPowerOf2(int n)
{
  // 1 << 30 is the largest power of two a 32-bit int holds.
  if (n <= 0 || n > (1 << 30))
    return 0; // no answer that fits an int
  int result = 1, setBits = 0;
  for (int bit = 0; bit < 31; bit++) {
    if (!(n >> bit))
      break;
    if ((n >> bit) & 1)
      setBits++;
    // Up to the first set bit the answer is the bit just looked at; a second set bit means n is no
    // power of two, so it moves one higher. 4 (binary 100) stays 4, while 5 (binary 101) gives 8.
    result = (setBits > 1) ? (1 << (bit + 1)) : (1 << bit);
  }
  return result;
}
