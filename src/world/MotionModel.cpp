// Motion models: reading and checking the ".dmd" members, and the post-load
// preparation that turns them into bones, meshes, joints and welds in the
// engine's axes, posed once at rest for the model's box.
#include "MotionModel.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Animation.h"
#include "CObject.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "Effector.h"
#include "LevelFile.h"
#include "MotionMesh.h"
#include "Render3D.h"
#include "ResFile.h"
#include "HostCalls.h"


// Stops at the first zero byte, after inSize bytes or when only the terminator still fits, so the
// input need not be terminated. A 64-byte field without a zero gives 63 characters in a 64-byte
// buffer. The size must be at least 1, because the terminator is written in any case.
void gfMotCopyName(char *out, size_t size, const char *in, size_t inSize)
{
  size_t n = 0;
  while (n + 1 < size && n < inSize && in[n])
    n++;
  memcpy(out, in, n);
  out[n] = 0;
}

// Gives null when there is no renderer, so the effector lists of bones can hold null entries;
// mfFindEffector skips them.
SEffector *gfMotEfForName(const char *name, int kind)
{
  return gRenderer ? gRenderer->mfEfForName(name, -1, kind, 0) : nullptr;
}

// ---- reading the members

namespace {

// Field offsets of the three bone layouts.
struct SBoneLayout
{
  // Byte offsets from the start of a bone record, with mSize as the step from one record to the
  // next. An offset of -1 marks a field the layout does not have; sBoneRec reads it as 0.
  int mSize, mFaceCount, mFirstFace, mParentCount, mFirstParent, mChildCount, mFirstChild, mFirstVert,
      mVertCount, mCmdCount, mFirstCmd, mPoseWord, mMatrix, mEfCount, mFirstEf;
};
const SBoneLayout kLayout284 = {284, 192, 194, 196, 198, 200, 202, 204, 206, 208, 212, 216, 220, -1, -1};
// The same as the 284-byte layout up to the matrix, with two 32-bit effector fields appended after
// it. The 324-byte layout differs from offset 192 on.
const SBoneLayout kLayout292 = {292, 192, 194, 196, 198, 200, 202, 204, 206, 208, 212, 216, 220, 284, 288};
const SBoneLayout kLayout324 = {324, 196, 204, 212, 214, 216, 218, 220, 222, 224, 232, 248, 252, 316, 320};

// These offsets lie below 192, where the three layouts still agree, so they need no entry in
// SBoneLayout.
enum { BONE_PIVOT = 64, BONE_BOX = 112, BONE_FLAGS = 188, MAX_BONE_DEPTH = 1024 };

// What the reader keeps of the members for the post-load step: pointers
// into the pack cache and the header's counts.
struct SDmdMembers
{
  const uint8_t *mpHeader;
  int mHeaderSize;
  const uint8_t *mpVerts, *mpTCs, *mpBones, *mpFaces, *mpChilds, *mpParents, *mpWeights, *mpJoints, *mpCmds,
      *mpDepends;
  const uint8_t *mpBoneEfs, *mpNameEfs;
  int mBoneEfsSize;
  const SBoneLayout *mpLayout;
  int mNumVerts, mNumTCs, mNumBones, mNumFaces, mNumChilds, mNumParents, mNumWeights, mNumJoints,
      mNumDepends, mNumEfBytes, mNumEfNames;
  // Wider than the other counts because the header's 32-bit value is taken as unsigned.
  int64_t mNumCmds;
  int mRoot;
};
// Shared by the reader, the checks and the post-load step. sReadMembers clears and refills it, so
// only one model can be loading at a time, and the load functions below depend on the values of
// the model read last.
SDmdMembers sDmd;

// One bone record's fields.
struct SBoneRec
{
  int mFaceCount, mFirstFace, mParentCount, mFirstParent, mChildCount, mFirstChild, mFirstVert, mVertCount,
      mCmdCount;
  // The 32-bit fields are kept in 64 bits so that first plus count cannot overflow in the range
  // checks.
  int64_t mFirstCmd;
  int64_t mEfCount, mFirstEf;
};

// Decodes the record anew on each call, through the layout sReadMembers chose. The index is not
// checked here: callers must pass one from 0 to mNumBones - 1.
SBoneRec sBoneRec(int i)
{
  const SBoneLayout &l = *sDmd.mpLayout;
  const uint8_t *p = sDmd.mpBones + (size_t)i * l.mSize;
  SBoneRec r;
  r.mFaceCount = gfMotRd16(p + l.mFaceCount);
  r.mFirstFace = gfMotRd16(p + l.mFirstFace);
  r.mParentCount = gfMotRd16(p + l.mParentCount);
  r.mFirstParent = gfMotRd16(p + l.mFirstParent);
  r.mChildCount = gfMotRd16(p + l.mChildCount);
  r.mFirstChild = gfMotRd16(p + l.mFirstChild);
  r.mFirstVert = gfMotRd16(p + l.mFirstVert);
  r.mVertCount = gfMotRd16(p + l.mVertCount);
  r.mCmdCount = gfMotRd16(p + l.mCmdCount);
  r.mFirstCmd = gfMotRd32(p + l.mFirstCmd);
  r.mEfCount = l.mEfCount < 0 ? 0 : gfMotRd32(p + l.mEfCount);
  r.mFirstEf = l.mFirstEf < 0 ? 0 : gfMotRd32(p + l.mFirstEf);
  return r;
}

// A member's bytes; a missing member is empty, and one the pack has but
// cannot give is named (the model is then not loaded).
const uint8_t *sMember(const char *name, int *size)
{
  SLevelLump l = gfReadLump(name);
  *size = l.mSize;
  return l.mpData;
}

// What is wrong with the file last refused, for its error line.
char sWhy[256];

void sSetWhy(const char *format, ...) KOR_PRINTF(1, 2);
// Keeps the reason for sReportRefused, which prints it after the read or the checks have failed.
// Text longer than the buffer is cut short and still terminated.
void sSetWhy(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintf(sWhy, sizeof(sWhy), format, args);
  va_end(args);
}

// A member whose size gives count records (rounded down).
bool sCountedMember(const char *name, int record, int64_t count, const uint8_t **out)
{
  int size;
  *out = sMember(name, &size);
  // Leftover bytes are accepted: 410 bytes of 40-byte records pass for a count of 10. An empty
  // member passes for a count of 0, so the pointer must not be followed without looking at the
  // count. A negative count from the header matches no size and is refused.
  if ((int64_t)(size / record) == count)
    return true;
  sSetWhy("its member %s holds %d bytes, where the header's %lld records of %d bytes are %lld", name, size,
          (long long)count, record, (long long)count * record);
  return false;
}

// The range is half open: with first 10 and count 4, the indices 10 to 13 are inside and 14 is
// not. A count of 0 contains nothing.
bool sInside(int64_t index, int64_t first, int64_t count) { return index >= first && index < first + count; }

} // namespace

// Reads the members in the file's order, each checked against the header;
// the first mismatch ends the read with its message.
static bool sReadMembers(const char *modelName)
{
  // Fields that only the longer header fills stay zero for the shorter one, which is how the later
  // steps know that there are no effectors.
  memset(&sDmd, 0, sizeof(sDmd));
  int size;
  const uint8_t *h = sMember("MModelInfo", &size);
  // The size is tested first, so the format word at offset 64 is read only from a header long
  // enough to hold it.
  if ((size != 164 && size != 168) || gfMotRd32(h + 64) != 1) {
    if (size != 164 && size != 168)
      sSetWhy("its header MModelInfo holds %d bytes (must be 164 or 168)", size);
    else
      sSetWhy("its header MModelInfo gives format %d (must be 1)", (int)gfMotRd32(h + 64));
    gfHostLog(3, "Incorrect DMD file <%s>", modelName);
    return false;
  }
  sDmd.mpHeader = h;
  sDmd.mHeaderSize = size;
  sDmd.mNumVerts = gfMotRd16(h + 68);
  sDmd.mNumTCs = gfMotRd16(h + 70);
  sDmd.mNumBones = gfMotRd16(h + 72);
  sDmd.mNumFaces = gfMotRd16(h + 74);
  sDmd.mNumChilds = gfMotRd16(h + 76);
  sDmd.mNumParents = gfMotRd16(h + 78);
  sDmd.mNumWeights = gfMotRd16(h + 80);
  sDmd.mNumJoints = gfMotRd16(h + 84);
  sDmd.mNumDepends = gfMotRd16(h + 86);
  sDmd.mNumCmds = (uint32_t)gfMotRd32(h + 88);
  sDmd.mRoot = gfMotRd16(h + 156);
  // The longer header adds two 16-bit counts at its end. It also decides which bone layouts are
  // possible and whether the effector members are read at all.
  bool wide = size == 168;
  if (wide) {
    sDmd.mNumEfBytes = gfMotRd16(h + 164);
    sDmd.mNumEfNames = gfMotRd16(h + 166);
  }
  sDmd.mpLayout = wide ? &kLayout292 : &kLayout284;

  const char *fail = nullptr;
  if (!sCountedMember("MVertexes", 40, sDmd.mNumVerts, &sDmd.mpVerts))
    fail = "Incorrect size of Vertexes in file <%s>\n";
  else if (!sCountedMember("MTexCoords", 8, sDmd.mNumTCs, &sDmd.mpTCs))
    fail = "Incorrect size of TexCoords in file <%s>\n";
  if (fail) {
    gfHostLog(3, fail, modelName);
    return false;
  }
  sDmd.mpBones = sMember("MBones", &size);
  int n = sDmd.mNumBones;
  bool bonesOk;
  // With the longer header the member's size is the only sign of which layout it uses, so it must
  // be an exact multiple. For 10 bones, 2920 bytes select the 292-byte layout and 3240 the
  // 324-byte one. The shorter header has a single layout, and leftover bytes are let through
  // there.
  if (!wide)
    bonesOk = size / 284 == n;
  else if (size / 292 == n && size % 292 == 0)
    bonesOk = true;
  else if (size / 324 == n && size % 324 == 0) {
    sDmd.mpLayout = &kLayout324;
    bonesOk = true;
  } else
    bonesOk = false;
  if (!bonesOk) {
    sSetWhy("its member MBones holds %d bytes, which are not the header's %d bones", size, n);
    gfHostLog(3, "Incorrect size of Bones in file <%s>\n", modelName);
    return false;
  }
  if (wide) {
    sDmd.mpBoneEfs = sMember("MBoneEffectors", &sDmd.mBoneEfsSize);
    if (sDmd.mBoneEfsSize != sDmd.mNumEfBytes) {
      sSetWhy("its member MBoneEffectors holds %d bytes, where the header says %d", sDmd.mBoneEfsSize,
              sDmd.mNumEfBytes);
      fail = "Incorrect size of Bone Effectors in file <%s>\n";
    } else if (!sCountedMember("MNameEffectors", 64, sDmd.mNumEfNames, &sDmd.mpNameEfs))
      fail = "Incorrect size of Bone Effector Names in file <%s>\n";
  }
  // Each test from here on runs only while nothing has failed, so both the log line and sWhy
  // describe the first member that does not fit.
  if (!fail && !sCountedMember("MFaces", 16, sDmd.mNumFaces, &sDmd.mpFaces))
    fail = "Incorrect size of Faces in file <%s>\n";
  if (!fail && !sCountedMember("MChilds", 2, sDmd.mNumChilds, &sDmd.mpChilds))
    fail = "Incorrect size of Childs in file <%s>\n";
  if (!fail && !sCountedMember("MParents", 2, sDmd.mNumParents, &sDmd.mpParents))
    fail = "Incorrect size of Parents in file <%s>\n";
  if (!fail && !sCountedMember("MWeights", 8, sDmd.mNumWeights, &sDmd.mpWeights))
    fail = "Incorrect size of Weights in file <%s>\n";
  if (!fail && !sCountedMember("MJoints", 32, sDmd.mNumJoints, &sDmd.mpJoints))
    fail = "Incorrect size of Joints in file <%s>\n";
  if (!fail && !sCountedMember("MRendCmds", 2, sDmd.mNumCmds, &sDmd.mpCmds))
    fail = "Incorrect size of RendCmds in file <%s>\n";
  if (!fail && !sCountedMember("MDepends", 14, sDmd.mNumDepends, &sDmd.mpDepends))
    fail = "Incorrect size of Depends in file <%s>\n";
  if (fail) {
    gfHostLog(3, fail, modelName);
    return false;
  }
  return true;
}

// ---- checking the records: every index the preparation follows

static bool sBoneIndexOk(int b) { return b >= 0 && b < sDmd.mNumBones; }

// The bone's render commands: counts and pairs inside the bone's range, its
// own vertices and known texture coordinates.
static bool sCheckCommands(const SBoneRec &r)
{
  // The stream is a run of 16-bit words: a count, then that many pairs of texture coordinate and
  // vertex, repeated until a zero count or the end of the range. With 8 words, a count of 3 uses
  // words 0 to 6 and leaves word 7 for the zero, while a count of 4 would need 9 words and is
  // refused.
  int64_t pos = r.mFirstCmd, end = r.mFirstCmd + r.mCmdCount;
  while (pos < end) {
    int c = gfMotRd16(sDmd.mpCmds + 2 * pos);
    if (c == 0)
      break;
    pos++;
    // The sign does not change how many pairs follow, so only the magnitude counts here;
    // mfBuildBoneSlots copies the signed value on.
    int64_t pairs = c < 0 ? -(int64_t)c : c;
    if (pos + 2 * pairs > end)
      return false;
    for (int64_t k = 0; k < pairs; k++, pos += 2) {
      int t = gfMotRd16(sDmd.mpCmds + 2 * pos), v = gfMotRd16(sDmd.mpCmds + 2 * pos + 2);
      if (t < 0 || t >= sDmd.mNumTCs || !sInside(v, r.mFirstVert, r.mVertCount))
        return false;
    }
  }
  return true;
}

// Says which of the bone's records does not hold up.
static bool sCheckBone(int bone, const SBoneRec &r)
{
  // These ranges come first because the loops below, and later sLoadBoneRecord, step through them
  // without further tests.
  if (!gfMotRange(r.mFirstFace, r.mFaceCount, sDmd.mNumFaces) ||
      !gfMotRange(r.mFirstParent, r.mParentCount, sDmd.mNumParents) ||
      !gfMotRange(r.mFirstChild, r.mChildCount, sDmd.mNumChilds) ||
      !gfMotRange(r.mFirstVert, r.mVertCount, sDmd.mNumVerts) ||
      !gfMotRange(r.mFirstCmd, r.mCmdCount, sDmd.mNumCmds)) {
    sSetWhy("bone %d's faces, parents, children, vertices or commands run past the file's", bone);
    return false;
  }
  for (int f = r.mFirstFace; f < r.mFirstFace + r.mFaceCount; f++) {
    const uint8_t *p = sDmd.mpFaces + 16 * f;
    for (int k = 0; k < 3; k++) {
      int v = gfMotRd16(p + 2 * k), t = gfMotRd16(p + 6 + 2 * k);
      // Vertex numbers in faces count from the start of the file's vertices. They must lie in the
      // bone's own range because mfBuildBoneSlots subtracts the bone's first vertex and uses the
      // result as a slot number.
      if (!sInside(v, r.mFirstVert, r.mVertCount) || t < 0 || t >= sDmd.mNumTCs) {
        sSetWhy(
            "face %d names vertex %d and texture coordinate %d, outside bone %d's vertices %d to %d or the "
            "file's %d coordinates",
            f, v, t, bone, r.mFirstVert, r.mFirstVert + r.mVertCount - 1, sDmd.mNumTCs);
        return false;
      }
    }
  }
  // Without effector bytes the bone's effector fields are not looked at; sLoadBoneRecord makes the
  // same test before it uses them. Each effector byte is an index into the table of 64-byte names.
  if (sDmd.mBoneEfsSize > 0) {
    bool ok = gfMotRange(r.mFirstEf, r.mEfCount, sDmd.mBoneEfsSize);
    for (int64_t e = r.mFirstEf; ok && e < r.mFirstEf + r.mEfCount; e++)
      ok = sDmd.mpBoneEfs[e] < sDmd.mNumEfNames;
    if (!ok) {
      sSetWhy("bone %d's effectors lie outside the file's", bone);
      return false;
    }
  }
  if (!sCheckCommands(r)) {
    sSetWhy("bone %d's render commands run past its own or name what it does not have", bone);
    return false;
  }
  return true;
}

// Weights name their vertex relative to the owner bone, unlike faces and commands, so the range
// here starts at 0. The owner must be a valid bone index already, since its record is read for the
// vertex count.
static bool sCheckWeights(int first, int count, int owner)
{
  if (!gfMotRange(first, count, sDmd.mNumWeights))
    return false;
  int verts = sBoneRec(owner).mVertCount;
  for (int w = first; w < first + count; w++) {
    const uint8_t *p = sDmd.mpWeights + 8 * w;
    float weight = gfMotRdF(p + 4);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!sInside(gfMotRd16(p), 0, verts) || !(weight >= 0.0f && weight <= 1.0f))
      return false;
  }
  return true;
}

static bool sCheckJointsAndDepends()
{
  // mfBuildMeshes keeps one warning byte per joint in a fixed array of this size.
  if (sDmd.mNumJoints > MOT_MAX_JOINTS)
    return false;
  for (int j = 0; j < sDmd.mNumJoints; j++) {
    const uint8_t *p = sDmd.mpJoints + 32 * j;
    int a = p[12], b = p[13];
    // The bone indices are tested before the weights, because sCheckWeights reads the owner's
    // record. List A starts at the word at 14 with its count at 18, list B at 16 with its count at
    // 20.
    if (!sBoneIndexOk(a) || !sBoneIndexOk(b) || !sCheckWeights(gfMotRd16(p + 14), gfMotRd16(p + 18), a) ||
        !sCheckWeights(gfMotRd16(p + 16), gfMotRd16(p + 20), b))
      return false;
  }
  for (int d = 0; d < sDmd.mNumDepends; d++) {
    const uint8_t *p = sDmd.mpDepends + 14 * d;
    int n = gfMotRd16(p);
    // The 14-byte record has room for four vertices, at offsets 2 to 9, and four bone bytes, at 10
    // to 13. The upper limit also keeps a weld's other points within the three that
    // mfBuildBoneJoints fills.
    if (n < 1 || n > 4)
      return false;
    for (int k = 0; k < n; k++)
      if (!sBoneIndexOk(p[10 + k]) || !sInside(gfMotRd16(p + 2 + 2 * k), 0, sBoneRec(p[10 + k]).mVertCount))
        return false;
  }
  return true;
}

// The child links from the root must form a tree of bounded depth: posing
// follows them recursively, and a cycle or a shared child would never end
// or multiply.
static bool sCheckHierarchy()
{
  // The header's root is a position in the child list, not a bone number; the entry there names
  // the root bone.
  if (!sInside(sDmd.mRoot, 0, sDmd.mNumChilds))
    return false;
  int root = gfMotRd16(sDmd.mpChilds + 2 * sDmd.mRoot);
  if (!sBoneIndexOk(root))
    return false;
  int n = sDmd.mNumBones;
  TArray<int> depth, stack;
  if (!depth.Grow(n) || !stack.Grow(n))
    return false;
  // A depth of -1 means not reached yet, so the one array serves both as the visited mark and as
  // the depth count.
  for (int i = 0; i < n; i++)
    depth[i] = -1;
  depth[root] = 0;
  int top = 0;
  stack[top++] = root;
  while (top > 0) {
    int b = stack[--top];
    SBoneRec r = sBoneRec(b);
    for (int c = r.mFirstChild; c < r.mFirstChild + r.mChildCount; c++) {
      int child = gfMotRd16(sDmd.mpChilds + 2 * c);
      // A depth already set means the bone was reached before, through a loop, a second parent or
      // a repeated link. Child numbers index the array untested, so sCheckRecords must have
      // checked the whole child list first. Bones that no link from the root reaches are not
      // refused.
      if (depth[child] >= 0 || depth[b] + 1 > MAX_BONE_DEPTH)
        return false;
      depth[child] = depth[b] + 1;
      stack[top++] = child; // each bone is pushed once, so n entries do
    }
  }
  return true;
}

// The order matters: the child and parent lists are checked before anything follows them, and the
// bone ranges before the joints and the hierarchy, which read vertex counts and child ranges from
// the bone records.
static bool sCheckRecords()
{
  if (sDmd.mNumBones < 1) {
    sSetWhy("it has no bones");
    return false;
  }
  for (int i = 0; i < sDmd.mNumChilds; i++)
    if (!sBoneIndexOk(gfMotRd16(sDmd.mpChilds + 2 * i))) {
      sSetWhy("child %d names bone %d of its %d", i, gfMotRd16(sDmd.mpChilds + 2 * i), sDmd.mNumBones);
      return false;
    }
  for (int i = 0; i < sDmd.mNumParents; i++)
    if (!sBoneIndexOk(gfMotRd16(sDmd.mpParents + 2 * i))) {
      sSetWhy("parent %d names bone %d of its %d", i, gfMotRd16(sDmd.mpParents + 2 * i), sDmd.mNumBones);
      return false;
    }
  for (int i = 0; i < sDmd.mNumBones; i++)
    if (!sCheckBone(i, sBoneRec(i)))
      return false;
  if (!sCheckJointsAndDepends()) {
    sSetWhy("a joint or a dependency names a bone, a vertex or a weight it does not have");
    return false;
  }
  if (!sCheckHierarchy()) {
    sSetWhy("its bones do not form a tree from its root (a loop, a bone shared, or deeper than %d)",
            (int)MAX_BONE_DEPTH);
    return false;
  }
  return true;
}

// ---- the model

SMotionBone::SMotionBone() { gfMatIdentity44(&mRestMatrix); }

// The bone owns its link objects but not the bones they point to, which belong to the model's
// lists. Joint weights came from gfHostAlloc and go back through gfHostFree, not delete.
SMotionBone::~SMotionBone()
{
  for (int i = 0; i < mParents.Num(); i++)
    delete mParents[i];
  for (int i = 0; i < mChildren.Num(); i++)
    delete mChildren[i];
  for (int i = 0; i < mJointBlends.Num(); i++)
    gfHostFree(mJointBlends[i].mpWeights);
  delete mpElement;
  delete mpCmdElement;
}

// Compares without regard to case and gives the first match. A null name finds nothing.
int SMotionBone::mfFindEffector(const char *name) const
{
  for (int i = 0; i < mEffectors.Num(); i++)
    if (mEffectors[i] && name && !strcasecmp(mEffectors[i]->mName, name))
      return i;
  return -1;
}

CRModelMotion::CRModelMotion()
    : CModelLod(EMT_Motion), mpRoot(nullptr), mScale(1.0f), mbRigid(1), mbNoGeometry(1), mpAnimation(nullptr),
      mpDefaultEf(nullptr), mpSkinEf(nullptr)
{
}

CRModelMotion::~CRModelMotion() { mfFreeData(); }

// Runs before each load, after a failed post-load step and from the destructor, so it has to cope
// with a model that is only partly built. Lists and the root pointer are left empty, so a second
// call finds nothing to delete.
void CRModelMotion::mfFreeData()
{
  for (int i = 0; i < mBones.Num(); i++)
    delete mBones[i];
  mBones.Free();
  for (int i = 0; i < mExtraBones.Num(); i++)
    delete mExtraBones[i];
  mExtraBones.Free();
  for (int i = 0; i < mJoints.Num(); i++)
    delete mJoints[i];
  mJoints.Free();
  for (int i = 0; i < mGroups.Num(); i++)
    delete mGroups[i];
  mGroups.Free();
  delete mpRoot;
  mpRoot = nullptr;
  mVerts.Free();
  mTexCoords.Free();
  mDepends.Free();
  mAliases.Free();
  mpAnimation = nullptr; // the registry's
}

// A motion model refused: the file and what is wrong with it, unless its
// pack reader named a member that did not read already.
static void sReportRefused(const char *name, int refusedBefore)
{
  if (gLumpsRefused != refusedBefore || !gSystemInfo.mLog)
    return;
  const char *path = gCurResFile ? gCurResFile->mfGetPath() : name;
  gSystemInfo.mLog->mfError("Motion model '%s' damaged: %s", path && *path ? path : name,
                            sWhy[0] ? sWhy : "it does not hold up");
}

void CRModelMotion::mfLoadModel()
{
  KOR_GUARD
  mfFreeData();
  mbLoaded = 0;
  // Cleared so that a refusal without a reason of its own does not report the reason of an earlier
  // model.
  sWhy[0] = 0;
  // The count before the read lets sReportRefused see whether a member was refused during this
  // load. The result of the load shows only in mbLoaded, which stays 0 on each early return.
  const int refused = gLumpsRefused;
  if (!sReadMembers(mName)) {
    sReportRefused(mName, refused);
    return;
  }
  // Indices are checked once here, so that the preparation can follow
  // them; a file that does not hold up is refused whole.
  if (!sCheckRecords()) {
    gfHostLog(3, "Incorrect DMD file <%s>", mName);
    sReportRefused(mName, refused);
    return;
  }
  // Past the checks only memory can fail: no damage to name.
  if (!mfPostLoad()) {
    mfFreeData();
    gfHostLog(3, "Incorrect DMD file <%s>", mName);
    return;
  }
  mbLoaded = 1;
  KOR_UNGUARD("CRModelMotion::mfLoadModel")
}

void CRModelMotion::mfLoadDefaultEffector()
{
  KOR_GUARD
  char name[64];
  // The header's effector name takes 64 bytes from offset 92. An empty name, a failed lookup or a
  // lookup that yields the general default all end at the model default effector.
  gfMotCopyName(name, sizeof(name), (const char *)sDmd.mpHeader + 92, 64);
  mpDefaultEf = name[0] ? gfMotEfForName(name, EEF_Model) : gpModelDefaultEf;
  if (!mpDefaultEf || mpDefaultEf == gpDefaultEf)
    mpDefaultEf = gpModelDefaultEf;
  KOR_UNGUARD("CRModelMotion::mfLoadDefaultEffector")
}

// Radius of the box: the length of the corner made of each axis's larger
// magnitude (the maximum on a tie).
static float sBoxRadius(const float *box)
{
  float c[3];
  // For a box from (-10, -2, 0) to (4, 6, 8) this picks -10, 6 and 8, whose length is about 14.1.
  // The sign is lost in the squares, so it does no harm.
  for (int k = 0; k < 3; k++)
    c[k] = fabsf(box[k]) > fabsf(box[3 + k]) ? box[k] : box[3 + k];
  return sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

static SBoneLink *sNewLink(int bone)
{
  SBoneLink *link = new SBoneLink;
  if (link) {
    link->mpBone = nullptr;
    // The index is parked here because the bone it names may not have been created yet;
    // mfLinkBones turns it into a pointer.
    link->mUnused = bone; // the bone index until the links are resolved
  }
  return link;
}

static bool sAddLinks(TArray<SBoneLink *> &links, const uint8_t *entries, int first, int count)
{
  for (int k = first; k < first + count; k++) {
    SBoneLink *link = sNewLink(gfMotRd16(entries + 2 * k));
    int before = links.Num();
    if (link)
      links.Add(link);
    // An unchanged count is how a failed Add shows. The link is then in no list and must be
    // deleted here; those added earlier belong to the bone and go with it.
    if (links.Num() == before) {
      delete link;
      return false;
    }
  }
  return true;
}

static bool sLoadBoneRecord(SMotionBone *b, const uint8_t *p, const SBoneRec &r)
{
  gfMotCopyName(b->mName, sizeof(b->mName), (const char *)p, 64);
  for (int k = 0; k < 6; k++)
    b->mBox[k] = gfMotRdF(p + BONE_BOX + 4 * k);
  // Only a first form of the matrix: its translation and angles are taken out below, and
  // mfOptimize rebuilds it from them once they are in engine axes.
  for (int k = 0; k < 16; k++)
    b->mRestMatrix[k] = gfMotRdF(p + sDmd.mpLayout->mMatrix + 4 * k);
  float t[3] = {0, 0, 0}, a[3] = {0, 0, 0};
  gfMatrixGetParts(&b->mRestMatrix, t, nullptr, nullptr, a);
  for (int k = 0; k < 3; k++) {
    b->mTrans[k] = t[k] + gfMotRdF(p + BONE_PIVOT + 4 * k);
    // The factor is 1/pi, so this turns radians into degrees: 1.5708 becomes 90.
    b->mAngles[k] = a[k] * 180.0f * 0.31830987f;
    b->mCenter[k] = (b->mBox[k] + b->mBox[3 + k]) / 2;
  }
  b->mRadius = sBoxRadius(b->mBox);
  // A box this large is replaced by an empty one with radius 0. The centre was worked out above
  // and keeps its value.
  if (b->mRadius > 8192.0f) {
    memset(b->mBox, 0, sizeof(b->mBox));
    b->mRadius = 0;
  }
  b->mFlags = (uint32_t)gfMotRd32(p + BONE_FLAGS) & ~2u;
  b->mPoseWord = (uint32_t)gfMotRd32(p + sDmd.mpLayout->mPoseWord);
  b->mFirstVertex = r.mFirstVert;
  b->mNumVertices = r.mVertCount;
  if (r.mFaceCount && !b->mFaces.Grow(r.mFaceCount))
    return false;
  // Vertex numbers stay relative to the whole file here; mfBuildBoneSlots makes them relative to
  // the bone.
  for (int f = 0; f < r.mFaceCount; f++) {
    const uint8_t *fp = sDmd.mpFaces + 16 * (r.mFirstFace + f);
    for (int k = 0; k < 3; k++) {
      b->mFaces[f].mVerts[k] = gfMotRd16(fp + 2 * k);
      b->mFaces[f].mTCs[k] = gfMotRd16(fp + 6 + 2 * k);
    }
  }
  if (!sAddLinks(b->mParents, sDmd.mpParents, r.mFirstParent, r.mParentCount) ||
      !sAddLinks(b->mChildren, sDmd.mpChilds, r.mFirstChild, r.mChildCount))
    return false;
  if (sDmd.mBoneEfsSize > 0 && r.mEfCount > 0) {
    if (!b->mEffectors.Grow((int)r.mEfCount))
      return false;
    for (int e = 0; e < (int)r.mEfCount; e++) {
      char name[64];
      // Two steps lead to the effector: the bone's byte picks an entry in the name table, and the
      // 64-byte name there is looked up. A bone with vertices asks for a model effector, one
      // without for a mesh effector.
      gfMotCopyName(name, sizeof(name), (const char *)sDmd.mpNameEfs + 64 * sDmd.mpBoneEfs[r.mFirstEf + e], 64);
      b->mEffectors[e] = gfMotEfForName(name, r.mVertCount ? EEF_Model : EEF_Mesh);
    }
  }
  if (r.mCmdCount) {
    if (!b->mCommands.Grow(r.mCmdCount))
      return false;
    // Copied rather than pointed to, since mfBuildBoneSlots overwrites the vertex words with slot
    // numbers.
    for (int c = 0; c < r.mCmdCount; c++)
      b->mCommands[c] = gfMotRd16(sDmd.mpCmds + 2 * (r.mFirstCmd + c));
  }
  return true;
}

bool CRModelMotion::mfLoadBones()
{
  for (int i = 0; i < sDmd.mNumBones; i++) {
    SMotionBone *b = new SMotionBone;
    if (!b)
      return false;
    // The bone joins the list before its record is read, so when the record fails mfFreeData finds
    // it and frees it with whatever it holds.
    mBones.Add(b);
    if (mBones.Num() != i + 1) {
      delete b;
      return false;
    }
    if (!sLoadBoneRecord(b, sDmd.mpBones + (size_t)i * sDmd.mpLayout->mSize, sBoneRec(i)))
      return false;
  }
  return true;
}

// A separate pass, because a link may name a bone that comes later in the file. It must run once,
// while mBones still holds the whole file's bones: afterwards mUnused is -1 and no longer an
// index. The indices set here are what sAddJointSide stores in its blends.
void CRModelMotion::mfLinkBones()
{
  for (int i = 0; i < mBones.Num(); i++) {
    SMotionBone *b = mBones[i];
    b->mIndex = i;
    TArray<SBoneLink *> *lists[2] = {&b->mChildren, &b->mParents};
    for (TArray<SBoneLink *> *links : lists)
      for (int k = 0; k < links->Num(); k++) {
        SBoneLink *link = (*links)[k];
        link->mpBone = mBones[link->mUnused];
        link->mUnused = -1;
      }
  }
}

static bool sLoadWeights(TArray<SJointWeight> &list, int first, int count)
{
  // A count of 0 leaves the list empty and succeeds; sAddJointSide later logs such a side and
  // gives it no blend.
  if (count && !list.Grow(count))
    return false;
  for (int k = 0; k < count; k++) {
    const uint8_t *p = sDmd.mpWeights + 8 * (first + k);
    list[k].mWeight = gfMotRdF(p + 4);
    list[k].mVertex = gfMotRd16(p);
  }
  return true;
}

bool CRModelMotion::mfLoadJoints()
{
  for (int j = 0; j < sDmd.mNumJoints; j++) {
    const uint8_t *p = sDmd.mpJoints + 32 * j;
    SMotionJoint *joint = new SMotionJoint;
    if (!joint)
      return false;
    mJoints.Add(joint);
    if (mJoints.Num() != j + 1) {
      delete joint;
      return false;
    }
    for (int k = 0; k < 3; k++)
      joint->mUnused[k] = gfMotRd32(p + 4 * k);
    joint->mBoneA = p[12];
    joint->mBoneB = p[13];
    joint->mFlagsA = (uint32_t)gfMotRd32(p + 24);
    joint->mFlagsB = (uint32_t)gfMotRd32(p + 28);
    if (!sLoadWeights(joint->mListA, gfMotRd16(p + 14), gfMotRd16(p + 18)) ||
        !sLoadWeights(joint->mListB, gfMotRd16(p + 16), gfMotRd16(p + 20)))
      return false;
  }
  return true;
}

// Builds the model from the members in sDmd, which must have passed sCheckRecords since nothing is
// range-checked here. Any false return leaves a partly built model for mfLoadModel to free.
bool CRModelMotion::mfPostLoad()
{
  KOR_GUARD
  float scale = gfMotRdF(sDmd.mpHeader + 160);
  // A zero scale would collapse the model to a point, so it is read as no scaling.
  mScale = scale == 0.0f ? 1.0f : scale;
  mfLoadDefaultEffector();
  if (sDmd.mNumVerts && !mVerts.Grow(sDmd.mNumVerts))
    return false;
  for (int i = 0; i < sDmd.mNumVerts; i++) {
    const uint8_t *p = sDmd.mpVerts + 40 * i;
    SMotionVertex &v = mVerts[i];
    for (int k = 0; k < 3; k++) {
      v.mPos[k] = gfMotRdF(p + 4 * k);
      v.mNormal[k] = gfMotRdF(p + 12 + 4 * k);
    }
    // Bit 5 of the vertex's last word, brought down to 0 or 1. The render-buffer fill copies it
    // next to the normal when the effector asks for edge marks.
    v.mbEdge = (gfMotRd32(p + 36) >> 5) & 1;
    v.mUnused = 0;
  }
  if (sDmd.mNumTCs && !mTexCoords.Grow(2 * sDmd.mNumTCs))
    return false;
  for (int i = 0; i < 2 * sDmd.mNumTCs; i++)
    mTexCoords[i] = gfMotRdF(sDmd.mpTCs + 4 * i);
  if (!mfLoadBones())
    return false;
  mpRoot = sNewLink(-1);
  if (!mpRoot)
    return false;
  // The root link points straight at its bone, so mfLinkBones has no index to resolve for it.
  mpRoot->mpBone = mBones[gfMotRd16(sDmd.mpChilds + 2 * sDmd.mRoot)];
  mpRoot->mUnused = -1;
  mfLinkBones();
  if (!mfLoadJoints())
    return false;
  if (sDmd.mNumDepends && !mDepends.Grow(sDmd.mNumDepends))
    return false;
  for (int d = 0; d < sDmd.mNumDepends; d++) {
    const uint8_t *p = sDmd.mpDepends + 14 * d;
    SMotionDepend &dep = mDepends[d];
    memset(&dep, 0, sizeof(dep));
    dep.mNum = gfMotRd16(p);
    for (int k = 0; k < dep.mNum; k++) {
      dep.mVertex[k] = gfMotRd16(p + 2 + 2 * k);
      dep.mBone[k] = p[10 + k];
    }
  }
  mfLoadScript();
  // Needs the joints, the dependencies and the bone indices from the steps above, and frees the
  // first two when it is done.
  if (!mfBuildMeshes())
    return false;
  // Must follow the mesh build, which clears the rigid flag of blended bones in its last pass and
  // would undo the cap.
  mfCapBlendedBones();
  // Comes before the cut, because aliases and groups number bones over the whole file, and before
  // the scale, which multiplies the rest matrices rebuilt here.
  mfOptimize();
  mfCutBones();
  static const CCObject sZeroObject = {};
  mfSetSkins(nullptr, &sZeroObject);
  mfApplyScale();
  mfRestPose();
  return true;
  KOR_UNGUARD("CRModelMotion::mfPostLoad")
}

// ---- the mesh build

namespace {
struct SSlot
{
  // Tells a slot in use from one for a vertex that no face or command named, since vertex 0 with
  // coordinate 0 is a valid pair.
  int mbUsed;
  int16_t mVertex, mTC;
};
} // namespace

// Slots of one bone's output vertices: slot v is vertex v with the first
// texture coordinate it was used with; a vertex used with another one gets
// a slot at or above the bone's vertex count, found again by its pair.
struct SSlotScratch
{
  struct SHashEntry
  {
    uint32_t mStamp;
    int mSlot;
  };
  SSlot *mpSlots;      // MOT_MAX_SLOTS, zero where the last bone used none
  SHashEntry *mpHash;  // open addressing over the pairs of extra slots
  uint32_t mStamp;     // entries of earlier bones carry older stamps
  int mNumSlots;
  int mHashBits;       // the table holds 1 << mHashBits entries

  enum { HASH_BITS = 18 };

  // Clears only what the last bone used, so that many small bones stay cheap.
  void mfReset(int vertices)
  {
    memset(mpSlots, 0, sizeof(SSlot) * mNumSlots);
    // A new stamp makes all hash entries of the last bone count as empty without touching the
    // table.
    mStamp++;
    mNumSlots = vertices;
  }
  // The slot of the pair; -1 when the bone has no room for another.
  int mfSlotFor(int v, int t)
  {
    // For a bone with 4 vertices, the pair (2, 7) takes slot 2, then (2, 9) finds slot 2 holding
    // another coordinate and gets slot 4, and a further (2, 9) finds slot 4 through the hash.
    // Vertex 3 still has slot 3 for its own first use.
    SSlot &own = mpSlots[v];
    if (!own.mbUsed) {
      own = {1, (int16_t)v, (int16_t)t};
      return v;
    }
    if (own.mTC == t)
      return v;
    uint32_t key = (uint32_t)v << 16 | (uint16_t)t;
    uint32_t h = (key * 2654435761u) >> (32 - mHashBits);
    // Steps on from the hashed entry until it meets the pair or an entry with an older stamp. The
    // latter means the pair is new, and the new slot is stored at that very place, so later
    // searches find it on the same path.
    for (;; h = (h + 1) & ((1u << mHashBits) - 1)) {
      const SHashEntry &e = mpHash[h];
      if (e.mStamp != mStamp)
        break;
      if (mpSlots[e.mSlot].mVertex == v && mpSlots[e.mSlot].mTC == t)
        return e.mSlot;
    }
    if (mNumSlots >= MOT_MAX_SLOTS)
      return -1;
    int s = mNumSlots++;
    mpSlots[s] = {1, (int16_t)v, (int16_t)t};
    mpHash[h] = {mStamp, s};
    return s;
  }
  bool mfFillTable(TArray<int> &table) const
  {
    if (mNumSlots && !table.Grow(mNumSlots))
      return false;
    // Vertex in the low 16 bits and texture coordinate in the high ones, as
    // CREMotionMesh::mfPrepare unpacks them: vertex 5 with coordinate 3 gives 0x00030005. Unused
    // slots are written as 0 rather than left out, because the indices already refer to slot
    // positions.
    for (int s = 0; s < mNumSlots; s++)
      table[s] = mpSlots[s].mbUsed ? (uint16_t)mpSlots[s].mVertex | (int)mpSlots[s].mTC << 16 : 0;
    return true;
  }
};

// Turns the bone's faces, or for render type 0 its commands, into slot numbers in mIndices and
// records each slot's pair in mSlots. It fails when the slots run out or memory does, and that
// fails the whole load.
bool CRModelMotion::mfBuildBoneSlots(SMotionBone *b, int renderType, SSlotScratch *scratch)
{
  scratch->mfReset(b->mNumVertices);
  if (renderType != 0) {
    if (!b->mIndices.Grow(3 * b->mFaces.Num()))
      return false;
    for (int f = 0; f < b->mFaces.Num(); f++)
      for (int k = 0; k < 3; k++) {
        int s = scratch->mfSlotFor(b->mFaces[f].mVerts[k] - b->mFirstVertex, b->mFaces[f].mTCs[k]);
        if (s < 0)
          return false;
        b->mIndices[3 * f + k] = s;
      }
  } else {
    int pos = 0, n = b->mCommands.Num();
    // Follows counts without a bounds test for the pairs, relying on sCheckCommands. A command of
    // -3 with three pairs adds -3 and three slot numbers to mIndices and 3 to mNumCmdVerts; the
    // closing 0 ends the list even when the file's stream had none.
    while (pos < n && b->mCommands[pos] != 0) {
      int c = b->mCommands[pos++];
      b->mIndices.Add(c);
      int pairs = c < 0 ? -c : c;
      for (int k = 0; k < pairs; k++, pos += 2) {
        int s = scratch->mfSlotFor(b->mCommands[pos + 1] - b->mFirstVertex, b->mCommands[pos]);
        if (s < 0)
          return false;
        b->mCommands[pos + 1] = (int16_t)s;
        b->mIndices.Add(s);
      }
      b->mNumCmdVerts += pairs;
    }
    b->mIndices.Add(0);
  }
  if (!scratch->mfFillTable(b->mSlots))
    return false;
  b->mCommands.Free();
  return true;
}

bool CRModelMotion::mfBuildMeshes()
{
  KOR_GUARD
  if (mBones.Num() == 0)
    return true;
  // The pair table at most half full with every pair of the largest bone,
  // so that a small model does not clear a table made for the largest.
  int pairs = 0;
  for (int i = 0; i < mBones.Num(); i++) {
    // Each face corner can bring one pair, and each pair in the commands takes two words, so the
    // larger of the two bounds the pairs of this bone in either render type.
    const int n = 3 * mBones[i]->mFaces.Num() > mBones[i]->mCommands.Num() / 2 ? 3 * mBones[i]->mFaces.Num()
                                                                                : mBones[i]->mCommands.Num() / 2;
    pairs = n > pairs ? n : pairs;
  }
  SSlotScratch scratch;
  scratch.mHashBits = 6;
  // With 300 pairs the table must hold at least 600 entries, so the bits grow from 6 to 10, which
  // gives 1024.
  while (scratch.mHashBits < SSlotScratch::HASH_BITS && (1 << scratch.mHashBits) < 2 * pairs)
    scratch.mHashBits++;
  const size_t hashBytes = sizeof(SSlotScratch::SHashEntry) << scratch.mHashBits;
  scratch.mpSlots = (SSlot *)gfHostAlloc(sizeof(SSlot) * MOT_MAX_SLOTS, "new");
  scratch.mpHash = (SSlotScratch::SHashEntry *)gfHostAlloc(hashBytes, "new");
  scratch.mStamp = 0;
  // Makes the first mfReset clear the whole slot block, which nothing has cleared since it was
  // allocated.
  scratch.mNumSlots = MOT_MAX_SLOTS;
  uint8_t warnings[MOT_MAX_JOINTS];
  memset(warnings, 0, sizeof(warnings));
  bool ok = scratch.mpSlots && scratch.mpHash;
  if (ok) {
    memset(scratch.mpHash, 0, hashBytes);
    // The table was just filled with stamp 0, so the current stamp has to differ from 0 for its
    // entries to read as empty.
    scratch.mStamp = 1;
  }
  // Has to be settled here, as both lists are emptied at the end of this function.
  mbRigid = mJoints.Num() == 0 && mDepends.Num() == 0;
  mbNoGeometry = 1;
  for (int i = 0; i < mBones.Num(); i++)
    if (mBones[i]->mNumVertices || mBones[i]->mEffectors.Num())
      mbNoGeometry = 0;
  int renderType = CV_r_MotModelRenderType.mVarInt;
  for (int i = 0; ok && i < mBones.Num(); i++) {
    SMotionBone *b = mBones[i];
    // A bone with neither vertices nor effectors gets no render element; it stays in the model for
    // its links and its transform.
    if (!b->mNumVertices && !b->mEffectors.Num())
      continue;
    b->mFlags |= MBF_RIGID;
    b->mNumCmdVerts = 0;
    mfBuildBoneJoints(i, b, warnings);
    if (renderType == 0)
      b->mpCmdElement = new CREMotionMeshCmd(i);
    else
      b->mpElement = new CREMotionMesh(i);
    if (!b->mpCmdElement && !b->mpElement)
      ok = false;
    else if (renderType != 2)
      ok = mfBuildBoneSlots(b, renderType, &scratch);
  }
  // Every bone named by a joint or a shared point blends (cleared once
  // here, with the same result as after each bone).
  if (!mbNoGeometry) {
    for (int j = 0; j < mJoints.Num(); j++) {
      mBones[mJoints[j]->mBoneA]->mFlags &= ~MBF_RIGID;
      mBones[mJoints[j]->mBoneB]->mFlags &= ~MBF_RIGID;
    }
    for (int d = 0; d < mDepends.Num(); d++)
      for (int k = 0; k < mDepends[d].mNum; k++)
        mBones[mDepends[d].mBone[k]]->mFlags &= ~MBF_RIGID;
  }
  gfHostFree(scratch.mpSlots);
  gfHostFree(scratch.mpHash);
  // What the bones need from the dependencies and joints has been copied into their welds and
  // blends by mfBuildBoneJoints.
  mDepends.Free();
  for (int j = 0; j < mJoints.Num(); j++)
    delete mJoints[j];
  mJoints.Free();
  return ok;
  KOR_UNGUARD("CRModelMotion::mfBuildMeshes")
}

// One side of a joint for the bone: its blend, or the reason it has none.
static void sAddJointSide(SMotionBone *self, SMotionBone *other, int isChild, const TArray<SJointWeight> &list,
                          const char *model)
{
  if (list.Num() == 0) {
    gfHostLog(8,
             isChild ? "Child '%s' hasn't weighted vertexes with parent '%s' (model: %s)\n"
                     : "Parent '%s' hasn't weighted vertexes with child '%s' (model: %s)\n",
             self->mName, other->mName, model);
    return;
  }
  // The other bone is stored by index, not by pointer, so that gfMotionSkin can find that bone's
  // matrix among the records of the instance being drawn.
  SJointBlend blend = {isChild, other->mIndex, list.Num(), nullptr};
  blend.mpWeights = (SJointWeight *)gfHostAlloc(sizeof(SJointWeight) * list.Num(), "new");
  if (!blend.mpWeights)
    return;
  memcpy(blend.mpWeights, list.mpData, sizeof(SJointWeight) * list.Num());
  int before = self->mJointBlends.Num();
  self->mJointBlends.Add(blend);
  // The list did not take the blend, so no bone will free these weights.
  if (self->mJointBlends.Num() == before)
    gfHostFree(blend.mpWeights);
}

void CRModelMotion::mfBuildBoneJoints(int index, SMotionBone *bone, uint8_t *warnings)
{
  KOR_GUARD
  for (int j = 0; j < mJoints.Num(); j++) {
    SMotionJoint *joint = mJoints[j];
    // Bit 0 of each side's flags marks the child, and just one side may have it. Two children or
    // none leave the joint without a blend.
    int cA = joint->mFlagsA & 1, cB = joint->mFlagsB & 1;
    SMotionBone *a = mBones[joint->mBoneA], *b = mBones[joint->mBoneB];
    if (cA == cB) {
      // The warning bytes are shared by all bones of the model, and each kind of complaint has its
      // own bit, so a joint is logged once per kind although this function visits it for each
      // bone.
      uint8_t bit = cA ? 0x1 : 0x2;
      if (!(warnings[j] & bit))
        gfHostLog(8, cA ? "Joint %d ('%s'<->'%s') has two childs (model: %s)\n" : "Joint %d ('%s'<->'%s') is empty (model: %s)\n",
                 j, a->mName, b->mName, mName);
      warnings[j] |= bit;
      continue;
    }
    if (index == joint->mBoneA) {
      if (index == joint->mBoneB) {
        if (!(warnings[j] & 0x4))
          gfHostLog(8, "Joint %d has two the same bones '%s' (model: %s)\n", j, bone->mName, mName);
        warnings[j] |= 0x4;
      } else
        sAddJointSide(bone, b, cA, joint->mListA, mName);
    } else if (index == joint->mBoneB)
      sAddJointSide(bone, a, cB, joint->mListB, mName);
  }
  for (int d = 0; d < mDepends.Num(); d++) {
    const SMotionDepend &dep = mDepends[d];
    for (int k = 0; k < dep.mNum; k++) {
      if (dep.mBone[k] != index)
        continue;
      // The bone's own point goes into mVertex and the rest are packed in order. For a dependency
      // of bones 4, 7 and 9 seen from bone 7, the weld has two others, bones 4 and 9 with their
      // vertices, and the third place stays 0.
      SDependWeld weld = {dep.mNum - 1, dep.mVertex[k], {0, 0, 0}, {0, 0, 0}};
      for (int o = 0, n = 0; o < dep.mNum; o++)
        if (o != k) {
          weld.mBones[n] = dep.mBone[o];
          weld.mVertices[n++] = dep.mVertex[o];
        }
      bone->mWelds.Add(weld);
      // One weld per dependency is enough: if the record names this bone again, that mention is
      // already among the others.
      break;
    }
  }
  KOR_UNGUARD("CRModelMotion::mfBuildBoneJoints")
}

// Skinning blends at most 1024 vertices of a bone (its scratch array); a
// larger bone is drawn unblended.
void CRModelMotion::mfCapBlendedBones()
{
  for (int i = 0; i < mBones.Num(); i++) {
    SMotionBone *b = mBones[i];
    if ((b->mFlags & MBF_RIGID) || b->mNumVertices <= MOT_MAX_SKIN_VERTS)
      continue;
    gfHostLog(3, "Bone '%s' of model '%s' has %d vertices to blend (max %d): drawn unblended\n", b->mName, mName,
              b->mNumVertices, MOT_MAX_SKIN_VERTS);
    // The rigid flag is what makes the element's prepare step use the model's own vertices instead
    // of calling gfMotionSkin.
    b->mFlags |= MBF_RIGID;
  }
}

// ---- engine axes, the bone cut, scale and the rest pose

void CRModelMotion::mfOptimize()
{
  KOR_GUARD
  mVerts.Shrink();
  mTexCoords.Shrink();
  mBones.Shrink();
  mJoints.Shrink();
  mDepends.Shrink();
  mAliases.Shrink();
  mGroups.Shrink();
  if (mpAnimation)
    mpAnimation->mfShrink();
  // Texture coordinates are stored in pairs, and the odd entries are the second of each. They are
  // turned over, so 0.25 becomes 0.75; a second run would turn them back.
  for (int i = 1; i < mTexCoords.Num(); i += 2)
    mTexCoords[i] = 1.0f - mTexCoords[i];
  for (int i = 0; i < mVerts.Num(); i++) {
    gfMotionSwapAxes(&mVerts[i].mPos);
    gfMotionSwapAxes(&mVerts[i].mNormal);
  }
  for (int i = 0; i < mBones.Num(); i++) {
    SMotionBone *b = mBones[i];
    b->mFaces.Shrink();
    b->mIndices.Shrink();
    b->mSlots.Shrink();
    b->mChildren.Shrink();
    b->mParents.Shrink();
    b->mEffectors.Shrink();
    b->mJointBlends.Shrink();
    b->mWelds.Shrink();
    SVector3 mins(b->mBox[0], b->mBox[1], b->mBox[2]), maxs(b->mBox[3], b->mBox[4], b->mBox[5]);
    gfMotionSwapAxes(&mins);
    gfMotionSwapAxes(&maxs);
    for (int k = 0; k < 3; k++) {
      b->mBox[k] = mins[k];
      b->mBox[3 + k] = maxs[k];
    }
    // The two corners were converted separately, so a minimum may now be above its maximum on some
    // axis; sorting restores the order.
    gfMotionSortBox(b->mBox);
    gfMotionSwapAxes(&b->mTrans);
    gfMotionSwapAxes(&b->mCenter);
    gfMotionSwapAngles(&b->mAngles);
    // The matrix is built afresh from the converted translation and angles, and the one from the
    // file is dropped. The translation includes the pivot added at load. Rotations do not commute,
    // so the order X, Z, Y is part of the result; leaving out zero angles does not change it.
    gfMatIdentity44(&b->mRestMatrix);
    gfMatTranslate44(&b->mRestMatrix, b->mTrans);
    if (b->mAngles[2] != 0)
      gfMatRotateX44(&b->mRestMatrix, b->mAngles[2]);
    if (b->mAngles[1] != 0)
      gfMatRotateZ44(&b->mRestMatrix, b->mAngles[1]);
    if (b->mAngles[0] != 0)
      gfMatRotateY44(&b->mRestMatrix, b->mAngles[0]);
    // The compact copy is what gfMotionSkin composes with the matrices of neighbouring bones, so
    // it must be remade whenever the rest matrix changes.
    gfMat44To34(&b->mRestMatrix, b->mRest34);
  }
  // When several aliases name one bone, the last one wins, and the same holds for groups.
  for (int a = 0; a < mAliases.Num(); a++)
    mBones[mAliases[a].mBone]->mAliasIndex = (int16_t)a;
  for (int g = 0; g < mGroups.Num(); g++)
    for (int k = 0; k < mGroups[g]->mBones.Num(); k++)
      mBones[mGroups[g]->mBones[k]]->mGroupIndex = (int16_t)g;
  KOR_UNGUARD("CRModelMotion::mfOptimize")
}

// Only the first 64 bones are culled and drawn; the rest stay with the
// model (posed through the links) and go with it.
void CRModelMotion::mfCutBones()
{
  if (mBones.Num() <= MOT_MAX_BONES)
    return;
  gfHostLog(3, "Model '%s' has to many bones\n", mName);
  for (int i = MOT_MAX_BONES; i < mBones.Num(); i++)
    mExtraBones.Add(mBones[i]);
  if (mExtraBones.Num() != mBones.Num() - MOT_MAX_BONES)
    return; // no room to move them: they stay counted
  // Shortens the list without deleting anything; the bones removed now belong to mExtraBones. From
  // here on mBones.Num() leaves them out, so name searches do not find them and gfMotionSkin skips
  // blends and welds with them. With 70 bones and a limit of 64, six move.
  mBones.mnUse = MOT_MAX_BONES;
}

static void sScaleBone(SMotionBone *b, float s)
{
  b->mCenter = b->mCenter * s;
  b->mTrans = b->mTrans * s;
  b->mAnimTrans = b->mAnimTrans * s;
  for (int k = 0; k < 6; k++)
    b->mBox[k] *= s;
  // Only lengths are scaled: elements 12 to 14 of the 4x4 matrix and 0 to 2 of the 3x4 one are
  // their translations. The rotation parts stay as they are.
  for (int k = 12; k < 15; k++)
    b->mRestMatrix[k] *= s;
  for (int k = 0; k < 3; k++)
    b->mRest34[k] *= s;
}

void CRModelMotion::mfApplyScale()
{
  if (mScale == 1.0f)
    return;
  for (int i = 0; i < mVerts.Num(); i++)
    mVerts[i].mPos = mVerts[i].mPos * mScale;
  for (int i = 0; i < mBones.Num(); i++)
    sScaleBone(mBones[i], mScale);
  // Bones past the cut are still posed through the links, so they need the same scale as the ones
  // drawn.
  for (int i = 0; i < mExtraBones.Num(); i++)
    sScaleBone(mExtraBones[i], mScale);
}

void CRModelMotion::mfRestPose()
{
  // Starts inside out so that the first vertex sets both ends. If no vertex is counted, the box
  // keeps these values.
  mMins = SVector3(100000, 100000, 100000);
  mMaxs = SVector3(-100000, -100000, -100000);
  gbMotPosing = 0;
  gbMotWorldMatrices = 0;
  static SAnimState sZeroState;
  // The state is static and keeps its contents between loads, so it is cleared before each use.
  memset(&sZeroState, 0, sizeof(sZeroState));
  mfApplyPose(&sZeroState, 1);
  SMatrix44 identity;
  gfMatIdentity44(&identity);
  // Starts at the root link with an identity parent, so the bone matrices used below are in model
  // space. mfApplyPose has to come first, as it sets the pose this call works from.
  mfPoseBone(mpRoot, &identity);
  for (int i = 0; i < mBones.Num(); i++) {
    const SMotionBone *b = mBones[i];
    if (b->mFlags & MBF_NOBOX)
      continue;
    const float *m = b->mModelMatrix.m;
    for (int v = b->mFirstVertex; v < b->mFirstVertex + b->mNumVertices; v++) {
      const SVector3 &p = mVerts[v].mPos;
      for (int k = 0; k < 3; k++) {
        // Row-vector form: the rows of the matrix are the bone's axes and elements 12 to 14 the
        // translation. Only bones still in mBones count, so the vertices of bones past the cut do
        // not widen the box.
        float x = p.x * m[k] + p.y * m[4 + k] + p.z * m[8 + k] + m[12 + k];
        if (x < mMins[k])
          mMins[k] = x;
        if (x > mMaxs[k])
          mMaxs[k] = x;
      }
    }
  }
}

SMotionBone *CRModelMotion::mfFindBone(const char *name) const
{
  int i = mfFindBoneIndex(name);
  return i < 0 ? nullptr : mBones[i];
}

// Compares only the part of the bone's name before its first plus or minus sign, without regard to
// case. A bone called Arm+2 is found as arm, but not by its full name, whose length of 5 differs
// from the cut at 3. The first match wins, and -1 stands for none or a null name.
int CRModelMotion::mfFindBoneIndex(const char *name) const
{
  if (!name)
    return -1;
  size_t len = strlen(name);
  for (int i = 0; i < mBones.Num(); i++) {
    const char *bn = mBones[i]->mName;
    size_t cut = strcspn(bn, "+-");
    if (cut == len && !strncasecmp(bn, name, len))
      return i;
  }
  return -1;
}
