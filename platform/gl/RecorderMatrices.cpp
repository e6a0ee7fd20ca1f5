// The recorder's own copy of the matrix stacks: the model-view and projection
// matrices go on to Mesa as well, the vendor's tracking matrices (MATRIX0 to
// MATRIX7) live here only. Vertex-program parameters tracked with
// glTrackMatrixNV are worked out from these stacks when they are read, as a
// driver would have loaded them at the last matrix change. Texture and colour
// matrices are Mesa's alone: tracking them is not kept.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "RecorderInternal.h"

using namespace kordrv;

namespace {
enum : GLenum
{
  GL_MODELVIEW_ = 0x1700,
  GL_PROJECTION_ = 0x1701,
  GL_MODELVIEW_PROJECTION_NV = 0x8629,
  GL_IDENTITY_NV = 0x862A,
  GL_INVERSE_NV = 0x862B,
  GL_TRANSPOSE_NV = 0x862C,
  GL_INVERSE_TRANSPOSE_NV = 0x862D,
  GL_MATRIX0_NV = 0x8630,
  GL_MATRIX7_NV = 0x8637,
};

// Column-major, as the device takes it.
struct SMat
{
  double m[16];
};

const SMat kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// As deep as Mesa's model-view stack; deeper pushes are refused.
const size_t kMaxDepth = 32;

struct SMatrices
{
  GLenum mMode = GL_MODELVIEW_;
  std::map<GLenum, std::vector<SMat>> mStacks;
};
SMatrices sMatrices;

bool sVendorMatrix(GLenum mode) { return mode >= GL_MATRIX0_NV && mode <= GL_MATRIX7_NV; }
bool sKept(GLenum mode) { return mode == GL_MODELVIEW_ || mode == GL_PROJECTION_ || sVendorMatrix(mode); }

std::vector<SMat> &sStack(GLenum mode)
{
  std::vector<SMat> &s = sMatrices.mStacks[mode];
  if (s.empty())
    s.push_back(kIdentity);
  return s;
}

SMat sMul(const SMat &a, const SMat &b)
{
  SMat out;
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) {
      double sum = 0;
      for (int k = 0; k < 4; k++)
        sum += a.m[4 * k + r] * b.m[4 * c + k];
      out.m[4 * c + r] = sum;
    }
  return out;
}

SMat sTranspose(const SMat &a)
{
  SMat out;
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      out.m[4 * c + r] = a.m[4 * r + c];
  return out;
}

// Gauss-Jordan with partial pivoting; a singular matrix has no inverse.
bool sInverse(const SMat &a, SMat *out)
{
  double w[4][8];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      w[r][c] = a.m[4 * c + r];
      w[r][4 + c] = r == c ? 1 : 0;
    }
  for (int col = 0; col < 4; col++) {
    int pivot = col;
    for (int r = col + 1; r < 4; r++)
      if (fabs(w[r][col]) > fabs(w[pivot][col]))
        pivot = r;
    if (w[pivot][col] == 0)
      return false;
    for (int c = 0; c < 8; c++) {
      double t = w[col][c];
      w[col][c] = w[pivot][c];
      w[pivot][c] = t;
    }
    double d = w[col][col];
    for (int c = 0; c < 8; c++)
      w[col][c] /= d;
    for (int r = 0; r < 4; r++)
      if (r != col && w[r][col] != 0) {
        double f = w[r][col];
        for (int c = 0; c < 8; c++)
          w[r][c] -= f * w[col][c];
      }
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      out->m[4 * c + r] = w[r][4 + c];
  return true;
}

template <class F> F sMesa(const char *name) { return reinterpret_cast<F>(gfMesaProc(name)); }

// Mesa has no vendor matrices: what is done to one stays here.
template <class F, class... A> void sForward(const char *name, A... args)
{
  if (sVendorMatrix(sMatrices.mMode))
    return;
  if (auto f = sMesa<F>(name))
    f(args...);
}

void sLoad(const SMat &m)
{
  if (sKept(sMatrices.mMode))
    sStack(sMatrices.mMode).back() = m;
}
void sMult(const SMat &m)
{
  if (sKept(sMatrices.mMode)) {
    SMat &top = sStack(sMatrices.mMode).back();
    top = sMul(top, m);
  }
}
template <class T> SMat sFrom(const T *v)
{
  SMat m;
  for (int i = 0; i < 16; i++)
    m.m[i] = v[i];
  return m;
}

void rMatrixMode(GLenum mode)
{
  // An unknown mode is an error on the device and changes nothing.
  if (sKept(mode) || mode == GL_TEXTURE || mode == 0x1800 /* COLOR */)
    sMatrices.mMode = mode;
  if (!sVendorMatrix(mode))
    if (auto f = sMesa<void (*)(GLenum)>("glMatrixMode"))
      f(mode);
}
void rLoadIdentity()
{
  sLoad(kIdentity);
  sForward<void (*)()>("glLoadIdentity");
}
void rPushMatrix()
{
  if (sKept(sMatrices.mMode)) {
    std::vector<SMat> &s = sStack(sMatrices.mMode);
    if (s.size() < kMaxDepth)
      s.push_back(s.back());
  }
  sForward<void (*)()>("glPushMatrix");
}
void rPopMatrix()
{
  if (sKept(sMatrices.mMode)) {
    std::vector<SMat> &s = sStack(sMatrices.mMode);
    if (s.size() > 1)
      s.pop_back();
  }
  sForward<void (*)()>("glPopMatrix");
}

// The float and double forms of each operation are one template: the name
// of the form to forward is the operation's, by the argument type.
template <class T> const char *sForm(const char *f, const char *d) { return sizeof(T) == sizeof(GLfloat) ? f : d; }

template <class T> void rLoadMatrix(const T *m)
{
  if (m)
    sLoad(sFrom(m));
  sForward<void (*)(const T *)>(sForm<T>("glLoadMatrixf", "glLoadMatrixd"), m);
}
template <class T> void rMultMatrix(const T *m)
{
  if (m)
    sMult(sFrom(m));
  sForward<void (*)(const T *)>(sForm<T>("glMultMatrixf", "glMultMatrixd"), m);
}

// Moves (x, y, z into elements 12 to 14) and scalings (into the diagonal).
template <int X, int Y, int Z, class T> void rThree(T x, T y, T z)
{
  SMat m = kIdentity;
  m.m[X] = x;
  m.m[Y] = y;
  m.m[Z] = z;
  sMult(m);
  const char *name = X == 12 ? sForm<T>("glTranslatef", "glTranslated") : sForm<T>("glScalef", "glScaled");
  sForward<void (*)(T, T, T)>(name, x, y, z);
}

// A turn of degrees about the axis (x, y, z), which is made unit length; a
// zero axis turns nothing.
template <class T> void rRotate(T degrees, T x, T y, T z)
{
  double len = sqrt((double)x * x + (double)y * y + (double)z * z);
  if (len != 0) {
    double ux = x / len, uy = y / len, uz = z / len;
    double a = degrees * 3.14159265358979323846 / 180.0, c = cos(a), s = sin(a), k = 1 - c;
    SMat r = {{ux * ux * k + c, uy * ux * k + uz * s, ux * uz * k - uy * s, 0, ux * uy * k - uz * s,
               uy * uy * k + c, uy * uz * k + ux * s, 0, ux * uz * k + uy * s, uy * uz * k - ux * s,
               uz * uz * k + c, 0, 0, 0, 0, 1}};
    sMult(r);
  }
  sForward<void (*)(T, T, T, T)>(sForm<T>("glRotatef", "glRotated"), degrees, x, y, z);
}

// Volumes without depth, width or height are refused, as the device does.
void rFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
  if (n > 0 && f > 0 && l != r && b != t && n != f) {
    SMat m = {{2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0, (r + l) / (r - l), (t + b) / (t - b),
               -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0}};
    sMult(m);
  }
  sForward<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glFrustum", l, r, b, t, n, f);
}
void rOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
  if (l != r && b != t && n != f) {
    SMat m = {{2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0, -(r + l) / (r - l),
               -(t + b) / (t - b), -(f + n) / (f - n), 1}};
    sMult(m);
  }
  sForward<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho", l, r, b, t, n, f);
}

template <class F> TGLProc sProc(F fn) { return reinterpret_cast<TGLProc>(fn); }
} // namespace

namespace korrec {
const SOwnProc gMatrixProcs[] = {
    {"glMatrixMode", sProc(rMatrixMode)},
    {"glLoadIdentity", sProc(rLoadIdentity)},
    {"glLoadMatrixf", sProc(rLoadMatrix<GLfloat>)},
    {"glLoadMatrixd", sProc(rLoadMatrix<GLdouble>)},
    {"glMultMatrixf", sProc(rMultMatrix<GLfloat>)},
    {"glMultMatrixd", sProc(rMultMatrix<GLdouble>)},
    {"glPushMatrix", sProc(rPushMatrix)},
    {"glPopMatrix", sProc(rPopMatrix)},
    {"glTranslatef", sProc(rThree<12, 13, 14, GLfloat>)},
    {"glTranslated", sProc(rThree<12, 13, 14, GLdouble>)},
    {"glScalef", sProc(rThree<0, 5, 10, GLfloat>)},
    {"glScaled", sProc(rThree<0, 5, 10, GLdouble>)},
    {"glRotatef", sProc(rRotate<GLfloat>)},
    {"glRotated", sProc(rRotate<GLdouble>)},
    {"glFrustum", sProc(rFrustum)},
    {"glOrtho", sProc(rOrtho)},
    {nullptr, nullptr},
};

bool gfIsMatrixProc(const char *name)
{
  for (const SOwnProc *p = gMatrixProcs; name && p->mName; p++)
    if (!strcmp(p->mName, name))
      return true;
  return false;
}

bool gfTrackedRow(GLenum matrix, GLenum transform, int row, double out[4])
{
  SMat m;
  if (matrix == GL_MODELVIEW_PROJECTION_NV)
    m = sMul(sStack(GL_PROJECTION_).back(), sStack(GL_MODELVIEW_).back());
  else if (sKept(matrix))
    m = sStack(matrix).back();
  else
    return false;
  if (row < 0 || row > 3)
    return false;
  switch (transform) {
  case GL_IDENTITY_NV: break;
  case GL_TRANSPOSE_NV: m = sTranspose(m); break;
  case GL_INVERSE_NV:
  case GL_INVERSE_TRANSPOSE_NV:
    // A singular matrix has no inverse: its rows read as zero.
    if (!sInverse(m, &m))
      memset(m.m, 0, sizeof(m.m));
    if (transform == GL_INVERSE_TRANSPOSE_NV)
      m = sTranspose(m);
    break;
  default: return false;
  }
  for (int c = 0; c < 4; c++)
    out[c] = m.m[4 * c + row];
  return true;
}

void gfResetMatrices() { sMatrices = SMatrices(); }
} // namespace korrec
