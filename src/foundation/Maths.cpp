// Vector, matrix and plane maths (bodies being filled in).
#include "Maths.h"

#include <cstring>

static SVector3 sUnitNormals[NUM_UNIT_NORMALS];
const SVector3 *const gUnitNormals = sUnitNormals;

void gfAnglesToAxes(const float *, float *, float *, float *) {}
void gfAnglesToAxes(const SVector3 *, SVector3 *, SVector3 *, SVector3 *) {}
void gfRotateAroundDir(float *, const float *, const float *, float) {}
void gfRotateAroundDir(SVector3 *, const SVector3 *, const SVector3 *, float) {}
void gfProjectOnPlane(float *, const float *, const float *) {}
void gfProjectOnPlane(SVector3 *, const SVector3 *, const SVector3 *) {}
void gfPerpendicular(float *, const float *) {}
void gfPerpendicular(SVector3 *, const SVector3 *) {}
void gfMatMul33(const float *, const float *, float *) {}
void gfMatMul33(const SMatrix33 *, const SMatrix33 *, SMatrix33 *) {}
void gfMatMul44(const float *, const float *, float *) {}
void gfMatMul44(const SMatrix44 *, const SMatrix44 *, SMatrix44 *) {}
void gfMatInverse44(const SMatrix44 *, SMatrix44 *) {}
void gfMatInverse44(const float *, float *) {}
void gfMatrixDecompose(const SMatrix44 *, SMatrixParts *parts, const char *) { memset(parts, 0, sizeof(*parts)); }
int gfMatrixGetParts(const SMatrix44 *, float *, float *, float *, float *) { return 0; }
int gfBoxPlaneSide(const float *, const float *, const SPlane *) { return 3; }
int gfBoxPlaneSide(const SVector3 *, const SVector3 *, const SPlane *) { return 3; }
int gfPlaneType(const SVector3 *) { return EPT_NonAxial; }
int gfPlaneType(const float *) { return EPT_NonAxial; }
void gfPlaneSignBits(SPlane *) {}
int gfDirToNormalIndex(const float *) { return 0; }
int gfDirToNormalIndex(const SVector3 *) { return 0; }
int gfNextPowerOf2(int) { return 0; }
