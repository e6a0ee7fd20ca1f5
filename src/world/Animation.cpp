// Animation sets: the registry, the model's animation list file, compiled
// animations (".dma" packs) and the animation script compiler (".dms").
// Both sources give the same records: actions with parameters and per-bone
// key tracks in the engine's axes, and the model's aliases and damage groups.
#include "Animation.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "FileNames.h"
#include "LevelFile.h"
#include "MotionModel.h"
#include "PathUtils.h"
#include "ResFile.h"
#include "Script.h"

// Builds animation sets out of a model's list file and keeps the shared ones in a registry that
// owns them. CRModelMotion::mfLoadScript walks the list, gets or makes a set by file name, and
// sReadAnimFile picks the pack reader or the script compiler for it. The set's model and scale
// have to be in place before reading, because bone names become bone indices and translations are
// scaled on the way in. Both readers make a track with mfTrackFor, insert its keys with
// gfAnimInsertKey and close it with gfAnimFinishTrack, in that order. Aliases and damage groups go
// to the model, not to the set, so they outlive it.
TArray<CMAnimation *> gAnimations;

namespace {

// A null pointer counts as empty, and so does text made of blanks, tabs and line ends alone.
bool sEmpty(const char *text) { return !text || !text[strspn(text, " \t\r\n")]; }

const char *sModelName(const CRModelMotion *m) { return m ? m->mName : ""; }

// A regular file opened as found on disk (names resolve without regard to
// case); null for a folder, a device, a pipe or a missing file, with why in
// *why when given ("not found", or why it would not open).
FILE *sOpen(const char *path, const char *mode, char (*why)[256] = nullptr)
{
  char real[KOR_MAX_PATH];
  // A name that does not resolve is tried as given, so the failure text still has a path to name.
  if (!gfResolveFileName(path, real, sizeof(real)))
    snprintf(real, sizeof(real), "%s", path);
  int error = 0;
  FILE *f = gfOpenRegularFile(real, mode, &error);
  if (!f && why)
    gfOpenFailureText(real, error, *why, sizeof(*why));
  return f;
}

bool sExists(const char *path, const char *mode, char (*why)[256] = nullptr)
{
  // Existence is tested by really opening the file, so one that is there but will not open counts
  // as absent here; the reason is left in why.
  FILE *f = sOpen(path, mode, why);
  if (f)
    fclose(f);
  return f != nullptr;
}

// The whole file in a terminated host block; null when it cannot be read
// (reported with the given path).
char *sReadText(const char *path, FILE *f)
{
  int len = gfFileLength(f);
  // One byte more than the file for the terminator. A negative length skips the allocation and
  // ends in the same report as a failed one.
  char *text = len >= 0 ? (char *)gfHostAlloc((size_t)len + 1, "malloc") : nullptr;
  if (!text) {
    gfHostLog(3, "Can't allocate buffer for animation script file '%s'\n", path);
    return nullptr;
  }
  size_t got = fread(text, 1, (size_t)len, f);
  // A short read is a failure, not a shorter script. The file stays open either way; closing it is
  // the caller's part.
  if (got < (size_t)len) {
    gfHostLog(3, "Can't load animation script file '%s'\n", path);
    gfHostFree(text);
    return nullptr;
  }
  text[len] = 0;
  return text;
}

} // namespace

// ---- records

SAnimAction::~SAnimAction()
{
  // Slots of bones without a track are null, which delete accepts.
  for (int i = 0; i < mTracks.Num(); i++)
    delete mTracks[i];
  // Text values are the parameters' own.
  for (int i = 0; i < mParams.Num(); i++)
    if (mParams[i].mbOwnText)
      gfHostFree(mParams[i].mDefault.mpText);
}

// Returns a fresh, empty track for the bone. A track that was there is destroyed, so pointers to
// it or its keys must not be kept across this call.
SBoneTrack *SAnimAction::mfTrackFor(int bone)
{
  if (bone < 0)
    return nullptr;
  // The list is indexed by bone, so it is padded with nulls up to the wanted slot: bone 5 in an
  // empty list adds six entries, of which 0 to 4 stay null.
  while (mTracks.Num() <= bone) {
    int before = mTracks.Num();
    mTracks.Add(nullptr);
    // A count that did not move is how a failed Add is noticed; the same test guards the other Add
    // calls that hand over ownership.
    if (mTracks.Num() == before)
      return nullptr;
  }
  // A second block for the same bone starts its track anew.
  delete mTracks[bone];
  mTracks[bone] = new SBoneTrack;
  if (mTracks[bone])
    mTracks[bone]->mBone = bone;
  return mTracks[bone];
}

// The actions are owned and take their tracks and parameter texts with them. The model is merely
// pointed at and is left alone.
CMAnimation::~CMAnimation()
{
  for (int i = 0; i < mActions.Num(); i++)
    delete mActions[i];
}

// Gives back spare array room from the action list down to the keys; bones without a track are
// skipped.
void CMAnimation::mfShrink()
{
  mActions.Shrink();
  for (int a = 0; a < mActions.Num(); a++) {
    SAnimAction *act = mActions[a];
    act->mParams.Shrink();
    act->mTracks.Shrink();
    for (int t = 0; t < act->mTracks.Num(); t++)
      if (act->mTracks[t])
        act->mTracks[t]->mKeys.Shrink();
  }
}

// ---- the registry

CMAnimation *gfAnimForName(const char *name)
{
  // The name is the file path built by mfLoadScript, so two models that list the same file get the
  // same set.
  for (int i = 0; i < gAnimations.Num(); i++)
    if (gAnimations[i] && !strcasecmp(gAnimations[i]->mName, name))
      return gAnimations[i];
  // A new set starts with mbLoaded 0, which tells mfLoadScript that its file still has to be read.
  CMAnimation *a = new CMAnimation;
  if (!a)
    return nullptr;
  int index = gAnimations.Num();
  gAnimations.Add(a);
  // Without a slot in the registry nobody would own the set, so it is destroyed at once.
  if (gAnimations.Num() != index + 1) {
    delete a;
    return nullptr;
  }
  a->mRegIndex = index;
  snprintf(a->mName, sizeof(a->mName), "%s", name);
  return a;
}

void gfAnimRemove(int index)
{
  if (index < 0 || index >= gAnimations.Num())
    return;
  // The pointer is saved first, since after the removal this slot holds the next set.
  CMAnimation *a = gAnimations[index];
  gAnimations.Remove(index);
  // The sets after it moved down: their positions follow.
  for (int i = index; i < gAnimations.Num(); i++)
    if (gAnimations[i])
      gAnimations[i]->mRegIndex = i;
  delete a;
}

// Models hold plain pointers to these sets in mpAnimation and they are not cleared here, so they
// must not be followed afterwards.
void gfAnimClearAll()
{
  for (int i = 0; i < gAnimations.Num(); i++)
    delete gAnimations[i];
  gAnimations.Free();
}

// ---- keys

bool gfAnimInsertKey(SBoneTrack *track, const SAnimKey &key, const char *boneName, int level)
{
  int f = key.mFrame;
  // The frame number becomes an array index, so this check bounds both the access and the growth
  // below.
  if (f < 0 || f > ANIM_MAX_FRAME) {
    gfHostLog(3, "Incorrect KeyFrame %i for bone '%s'\n", f, boneName);
    return false;
  }
  int n = track->mKeys.Num();
  SAnimKey k = key;
  // This flag tells a real key from a gap, whatever flags the source gave; duplicate detection and
  // gap filling both rely on it.
  k.mFlags |= AKF_PRESENT;
  // Keys may come in any order. With one key at frame 0, a key for frame 10 grows the track to 11
  // slots and leaves 1 to 9 as gaps; a later key for frame 5 then lands here and fills its slot.
  if (f < n) {
    if (track->mKeys[f].mFlags & AKF_PRESENT) {
      gfHostLog(level, "Duplicate KeyFrame %i for bone '%s'", f, boneName);
      // The first key of a frame wins; the later one is dropped.
      return false;
    }
    track->mKeys[f] = k;
    return true;
  }
  if (!track->mKeys.Grow(f + 1 - n))
    return false;
  // Zeroed flags mark the slots between as gaps, which gfAnimFinishTrack recognises.
  for (int i = n; i < f; i++)
    memset(&track->mKeys[i], 0, sizeof(SAnimKey));
  track->mKeys[f] = k;
  return true;
}

// Must come once and last: the end marker carries AKF_PRESENT, so a later key for that slot would
// be refused as a duplicate, and a second call would add a second marker.
void gfAnimFinishTrack(SBoneTrack *track)
{
  SAnimKey last;
  // Gaps before the first real key take this zero key, and an empty track gets it as its end
  // marker.
  memset(&last, 0, sizeof(last));
  for (int i = 0; i < track->mKeys.Num(); i++) {
    // A gap becomes a full copy of the key before it, mFrame included. With keys at frames 0 and
    // 3, slots 1 and 2 repeat key 0, slot 4 repeats key 3 as the marker, and the track holds five
    // entries.
    if (track->mKeys[i].mFlags & AKF_PRESENT)
      last = track->mKeys[i];
    else
      track->mKeys[i] = last;
  }
  // The end marker that interpolation runs into.
  last.mFlags |= AKF_PRESENT;
  track->mKeys.Add(last);
}

// Leg, Hand and Head match as prefixes, so "LegLeft" is a leg, while Body has to be the whole
// word. Case is ignored, and null or other text gives EDG_None.
int gfDamageGroupType(const char *text)
{
  if (!text)
    return EDG_None;
  if (!strncasecmp(text, "Leg", 3))
    return EDG_Leg;
  if (!strncasecmp(text, "Hand", 4))
    return EDG_Hand;
  if (!strncasecmp(text, "Head", 4))
    return EDG_Head;
  if (!strcasecmp(text, "Body"))
    return EDG_Body;
  return EDG_None;
}

// Appends the group to the model, or frees it when there is no room.
static void sAddGroup(CRModelMotion *model, SDamageGroup *group)
{
  int before = model->mGroups.Num();
  model->mGroups.Add(group);
  if (model->mGroups.Num() == before)
    delete group;
}

// ---- compiled animations

struct SDmaMembers
{
  // Views into the buffers of the open pack, not owned. An absent or empty member is a null
  // pointer with a count of 0, so the loops over it do not run.
  const uint8_t *mpActions, *mpBones, *mpKeys, *mpNames, *mpParams, *mpData, *mpAliases, *mpGroups;
  int mNumActions, mNumBones, mNumKeys, mNumNames, mNumParams, mDataSize, mNumAliases, mNumGroups;
};

// The group record's bone-name indices: up to 32, ending at the first
// negative one.
static int sGroupBoneCount(const uint8_t *g)
{
  // The 32 two-byte indices fill bytes 64 to 127 of the record; the damage value follows at 128,
  // so the limit keeps the scan out of it.
  int n = 0;
  while (n < 32 && gfMotRd16(g + 64 + 2 * n) >= 0)
    n++;
  return n;
}

// Every index the build follows, checked before anything is built.
static bool sCheckDma(const SDmaMembers &m)
{
  for (int a = 0; a < m.mNumActions; a++) {
    // An action record is a 32-byte name, then bone count, first bone, parameter count and first
    // parameter. A count of 3 starting at 10 needs bone records 10 to 12 to exist.
    const uint8_t *p = m.mpActions + 40 * a;
    if (!gfMotRange(gfMotRd16(p + 34), gfMotRd16(p + 32), m.mNumBones) || !gfMotRange(gfMotRd16(p + 38), gfMotRd16(p + 36), m.mNumParams))
      return false;
  }
  for (int b = 0; b < m.mNumBones; b++) {
    // A bone record holds its name index, key count and first key, two bytes apiece.
    const uint8_t *p = m.mpBones + 6 * b;
    if (!gfMotRange(gfMotRd16(p), 1, m.mNumNames) || !gfMotRange(gfMotRd16(p + 4), gfMotRd16(p + 2), m.mNumKeys))
      return false;
  }
  for (int k = 0; k < m.mNumKeys; k++) {
    int f = gfMotRd16(m.mpKeys + 32 * k);
    if (f < 0 || f > ANIM_MAX_FRAME)
      return false;
  }
  for (int i = 0; i < m.mNumParams; i++) {
    const uint8_t *p = m.mpParams + 72 * i;
    int type = p[32];
    // Held in 64 bits so that adding 4 below cannot overflow for an offset near the 32-bit limit.
    int64_t off = gfMotRd32(p + 36);
    if (type > APT_Text || off < 0 || off >= m.mDataSize)
      return false;
    // A number needs four bytes inside the data: with 10 bytes, offset 6 passes and 7 does not. A
    // text needs its terminator inside the data, which is what lets sBuildDmaParam use strlen on
    // it.
    if (type != APT_Text ? off + 4 > m.mDataSize : !memchr(m.mpData + off, 0, (size_t)(m.mDataSize - off)))
      return false;
  }
  for (int i = 0; i < m.mNumAliases; i++)
    if (!gfMotRange(gfMotRd16(m.mpAliases + 34 * i), 1, m.mNumNames))
      return false;
  for (int g = 0; g < m.mNumGroups; g++) {
    const uint8_t *p = m.mpGroups + 196 * g;
    // The count stops at the first negative index, so the upper limit is the one left to test.
    for (int k = 0, n = sGroupBoneCount(p); k < n; k++)
      if (gfMotRd16(p + 64 + 2 * k) >= m.mNumNames)
        return false;
  }
  return true;
}

// A stored name may fill its 32 bytes with no terminator, hence the 33-byte buffer. The result is
// that buffer, good until the caller uses it again.
static const char *sDmaName(const SDmaMembers &m, int index, char (&out)[33])
{
  gfMotCopyName(out, sizeof(out), (const char *)m.mpNames + 32 * index, 32);
  return out;
}

static void sBuildDmaParam(SAnimAction *act, const SDmaMembers &m, const uint8_t *p)
{
  SAnimParam prm;
  memset(&prm, 0, sizeof(prm));
  gfMotCopyName(prm.mName, sizeof(prm.mName), (const char *)p, 32);
  gfMotCopyName(prm.mWord2, sizeof(prm.mWord2), (const char *)p + 40, 32);
  // sCheckDma has made sure that the value, or the text with its terminator, lies within the data.
  const uint8_t *v = m.mpData + gfMotRd32(p + 36);
  switch (p[32]) {
  case APT_Float:
    prm.mDefault.mFloat = gfMotRdF(v);
    break;
  case APT_Int:
    prm.mDefault.mInt = gfMotRd32(v);
    break;
  default: {
    size_t len = strlen((const char *)v);
    // The text is copied because the pack's buffers belong to a file object that is gone once
    // mfReadCompiled returns.
    prm.mDefault.mpText = (char *)gfHostAlloc(len + 1, "new");
    if (prm.mDefault.mpText)
      memcpy(prm.mDefault.mpText, v, len + 1);
    // The parameter keeps type 0, as a compiled file leaves it.
    prm.mbOwnText = prm.mDefault.mpText != nullptr;
    break;
  }
  }
  // For a text both values now share one buffer. The action's destructor frees it through mDefault
  // alone.
  prm.mValue = prm.mDefault;
  int before = act->mParams.Num();
  act->mParams.Add(prm);
  // The parameter was not stored, so no action will free its text later.
  if (act->mParams.Num() == before && prm.mbOwnText)
    gfHostFree(prm.mDefault.mpText);
}

static void sBuildDmaTrack(SAnimAction *act, CRModelMotion *model, float scale, const SDmaMembers &m,
                           const uint8_t *p)
{
  char boneName[33];
  sDmaName(m, gfMotRd16(p), boneName);
  int bone = model ? model->mfFindBoneIndex(boneName) : -1;
  if (bone < 0) {
    // A bone the model lacks costs just this track; the action and its other tracks are still
    // built.
    gfHostLog(5, "Bone <%s> not found (Model: %s, Action: %s)\n", boneName, sModelName(model), act->mName);
    return;
  }
  SBoneTrack *track = act->mfTrackFor(bone);
  if (!track)
    return;
  for (int k = gfMotRd16(p + 4), end = gfMotRd16(p + 4) + gfMotRd16(p + 2); k < end; k++) {
    const uint8_t *kp = m.mpKeys + 32 * k;
    SAnimKey key;
    key.mFrame = gfMotRd16(kp);
    key.mFlags = (uint32_t)gfMotRd32(kp + 4);
    // Changes the file's axes to the engine's, as sApplyKey does for scripts, so the two have to
    // change together. Translation (10, 20, 30) at scale 0.5 is stored as (-15, -5, 10): minus Z,
    // minus X, Y.
    key.mAngles[0] = -gfMotRdF(kp + 8);
    key.mAngles[1] = gfMotRdF(kp + 12);
    key.mAngles[2] = -gfMotRdF(kp + 16);
    key.mTrans[0] = -gfMotRdF(kp + 28) * scale;
    key.mTrans[1] = -gfMotRdF(kp + 20) * scale;
    key.mTrans[2] = gfMotRdF(kp + 24) * scale;
    // A duplicate frame is reported and left out; the keys after it are still taken.
    gfAnimInsertKey(track, key, boneName, 3);
  }
  gfAnimFinishTrack(track);
}

static void sBuildDmaAliases(CRModelMotion *model, const SDmaMembers &m)
{
  for (int i = 0; i < m.mNumAliases; i++) {
    const uint8_t *p = m.mpAliases + 34 * i;
    char boneName[33];
    SMotionAlias alias;
    gfMotCopyName(alias.mName, sizeof(alias.mName), (const char *)p + 2, 32);
    alias.mBone = model->mfFindBoneIndex(sDmaName(m, gfMotRd16(p), boneName));
    // An alias with an unknown bone is skipped and the next one tried, whereas mfCompileAliases
    // ends its block there.
    if (alias.mBone < 0)
      gfHostLog(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", boneName, alias.mName, model->mName);
    else
      model->mAliases.Add(alias);
  }
  for (int g = 0; g < m.mNumGroups; g++) {
    const uint8_t *p = m.mpGroups + 196 * g;
    SDamageGroup *group = new SDamageGroup;
    if (!group)
      return;
    gfMotCopyName(group->mName, sizeof(group->mName), (const char *)p, 64);
    group->mDamage = gfMotRdF(p + 128);
    char type[64];
    gfMotCopyName(type, sizeof(type), (const char *)p + 132, 64);
    group->mType = gfDamageGroupType(type);
    // One unknown bone drops the whole group, so the model gets no group with part of its bones.
    bool ok = true;
    for (int k = 0, n = sGroupBoneCount(p); ok && k < n; k++) {
      char boneName[33];
      int bone = model->mfFindBoneIndex(sDmaName(m, gfMotRd16(p + 64 + 2 * k), boneName));
      if (bone < 0) {
        gfHostLog(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", boneName, group->mName, model->mName);
        ok = false;
      } else
        group->mBones.Add(bone);
    }
    if (ok)
      sAddGroup(model, group);
    else
      delete group;
  }
}

// Expects members that passed sCheckDma. With no model set, the actions get their parameters but
// no tracks, and aliases and groups are left out.
bool CMAnimation::mfBuildCompiled(const char *, const SDmaMembers &m)
{
  for (int a = 0; a < m.mNumActions; a++) {
    const uint8_t *p = m.mpActions + 40 * a;
    SAnimAction *act = new SAnimAction;
    if (!act)
      return false;
    // An action's index is its position in mActions, so it is taken before the Add.
    act->mIndex = mActions.Num();
    // Added before it is filled: if a later action fails, this one already belongs to the set and
    // is freed with it.
    mActions.Add(act);
    if (mActions.Num() == act->mIndex) {
      delete act;
      return false;
    }
    gfMotCopyName(act->mName, sizeof(act->mName), (const char *)p, 32);
    for (int i = gfMotRd16(p + 38), end = gfMotRd16(p + 38) + gfMotRd16(p + 36); i < end; i++)
      sBuildDmaParam(act, m, m.mpParams + 72 * i);
    for (int b = gfMotRd16(p + 34), end = gfMotRd16(p + 34) + gfMotRd16(p + 32); b < end; b++)
      sBuildDmaTrack(act, mpModel, mScale, m, m.mpBones + 6 * b);
  }
  if (mpModel)
    sBuildDmaAliases(mpModel, m);
  return true;
}

// A compiled animation refused: the Part's line is logged already; one error
// line names the file and why, so the host can tell the user.
static int sDmaRefused(const char *path, const char *why)
{
  // The host log may be absent. The 0 returned is mfReadCompiled's failure value, so callers can
  // return this call directly.
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfError("Animation '%s' damaged: %s", path, why);
  return 0;
}

int CMAnimation::mfReadCompiled(const char *path)
{
  // Has to stay alive until the build is done, as the member pointers lead into its buffers.
  CResFile file(path);
  if (!file.Open(RA_Read)) {
    // The file was there a moment ago: say what is wrong with it.
    const char *why = file.mfGetError() ? file.mfGetError() : "unreadable";
    // A damaged pack is told apart from one that could not be opened, where the system's error
    // text is preferred if there is one.
    if (file.mOpenFailure == RO_Damaged) {
      gfHostLog(3, "Incorrect DMA file <%s>: %s\n", path, why);
      return sDmaRefused(path, why);
    }
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("Animation '%s' cannot be opened: %s", path,
                                file.mSysError ? strerror(file.mSysError) : why);
    return 0;
  }
  struct SMember
  {
    // One row ties a member's name to its record size, its size message and the two fields of
    // SDmaMembers it fills.
    const char *mName;
    int mRecord;
    const char *mMessage;
    const uint8_t **mpOut;
    int *mpCount;
  };
  SDmaMembers m;
  memset(&m, 0, sizeof(m));
  char why[RES_PATH_SIZE + 128];
  int headerSize = file.mfFileRead("MAHeader");
  const uint8_t *header = headerSize > 0 ? (const uint8_t *)file.mfFileGetBuf("MAHeader") : nullptr;
  // The version is the float at byte 16, the last four of the header's 20 bytes.
  if (headerSize != 20 || !header || gfMotRdF(header + 16) != 1.0f) {
    gfHostLog(3, "Incorrect DMA file <%s>", path);
    const char *refused = headerSize <= 0 ? gfMemberRefusal(file, "MAHeader") : nullptr;
    if (refused)
      snprintf(why, sizeof(why), "its member MAHeader does not read: %s", refused);
    else
      snprintf(why, sizeof(why), "no MAHeader of 20 bytes for version 1.0");
    return sDmaRefused(path, why);
  }
  // MAParamData needs no message: its record size is 1, so any size divides evenly. The record
  // sizes have to agree with the strides used in sCheckDma and the build functions.
  const SMember members[] = {
      {"MAActions", 40, "Incorrect size of Actions in file <%s>\n", &m.mpActions, &m.mNumActions},
      {"MABones", 6, "Incorrect size of Bones in file <%s>\n", &m.mpBones, &m.mNumBones},
      {"MAKeyFrames", 32, "Incorrect size of Key Frames in file <%s>\n", &m.mpKeys, &m.mNumKeys},
      {"MABoneNames", 32, "Incorrect size of Bone Names in file <%s>\n", &m.mpNames, &m.mNumNames},
      {"MAParams", 72, "Incorrect size of Params in file <%s>\n", &m.mpParams, &m.mNumParams},
      {"MAParamData", 1, nullptr, &m.mpData, &m.mDataSize},
      {"MAAliases", 34, "Incorrect size of Aliases in file <%s>\n", &m.mpAliases, &m.mNumAliases},
      {"MAAliasGroups", 196, "Incorrect size of AliasGroups in file <%s>\n", &m.mpGroups, &m.mNumGroups},
  };
  for (const SMember &mem : members) {
    int size = file.mfFileRead(mem.mName);
    *mem.mpOut = size > 0 ? (const uint8_t *)file.mfFileGetBuf(mem.mName) : nullptr;
    // A member that is there but does not read is no empty member: the
    // animation is not built from what is left.
    const char *refused = size <= 0 ? gfMemberRefusal(file, mem.mName) : nullptr;
    if (refused) {
      gfHostLog(3, "Incorrect DMA file <%s>", path);
      snprintf(why, sizeof(why), "its member %s does not read: %s", mem.mName, refused);
      return sDmaRefused(path, why);
    }
    // Also turns a negative size, the sign of a member that was not read, into an empty member.
    if (!*mem.mpOut)
      size = 0;
    // 85 bytes of MAActions leave 5 over after two 40-byte records, so the pack is refused instead
    // of losing its tail.
    if (size % mem.mRecord) {
      gfHostLog(3, mem.mMessage, path);
      snprintf(why, sizeof(why), "its member %s of %d bytes is no whole number of %d-byte records", mem.mName, size,
               mem.mRecord);
      return sDmaRefused(path, why);
    }
    *mem.mpCount = size / mem.mRecord;
  }
  // Indices out of their members are an incorrect file, refused whole.
  if (!sCheckDma(m)) {
    gfHostLog(3, "Incorrect DMA file <%s>", path);
    return sDmaRefused(path, "an index in it points outside its members");
  }
  return mfBuildCompiled(path, m) ? 1 : 0;
}

// ---- the animation script

namespace {
// The numbers are the case labels of the switch or tests that read them, so both sides change
// together; the null entry ends a table.
const SKeywordDesc kTopWords[] = {{1, ".StartScript"}, {2, ".EndScript"}, {3, ".Action"}, {4, "Version"},
                                  {5, "Aliases"},      {0, nullptr}};
const SKeywordDesc kActionWords[] = {{1, "Input"}, {2, "Bone"}, {0, nullptr}};
const SKeywordDesc kInputWords[] = {{1, "Var"}, {0, nullptr}};
const SKeywordDesc kBoneWords[] = {{1, "KeyFrame"}, {0, nullptr}};
const SKeywordDesc kKeyWords[] = {{2, "RotX"},         {3, "RotY"},    {4, "RotZ"},    {5, "Rot"},
                                  {6, "TransX"},       {7, "TransY"},  {8, "TransZ"},  {9, "Trans"},
                                  {10, "Spline"},      {11, "Smooth"}, {12, "Disable"}, {13, "Enable"},
                                  {14, "EffectorNum"}, {15, "EffectorName"}, {0, nullptr}};
const SKeywordDesc kAliasWords[] = {{1, "Alias"}, {2, "Group"}, {0, nullptr}};
const SKeywordDesc kGroupWords[] = {{1, "Alias"}, {2, "Bone"}, {3, "TakeDamage"}, {4, "Type"}, {0, nullptr}};

// Values a bone block carries from one key frame to the next.
struct SKeyWork
{
  // Already in the engine's axes and scaled, so mfCompileBone copies these straight into a key.
  float mAngles[3];
  float mTrans[3];
  uint32_t mFlags;
};
} // namespace

int CMAnimation::mfCompileScript(char *text)
{
  KOR_GUARD
  char *cursor = text;
  bool started = false;
  for (;;) {
    char *name = nullptr, *value = nullptr;
    int id = gfGetKeyword(&cursor, kTopWords, &name, &value);
    // Text that ends without ".EndScript" still counts as compiled, and so does text that never
    // had a ".StartScript"; the latter leaves the set as it was.
    if (id == KW_END)
      return 1;
    // What stands before ".StartScript" is passed over, a Version line included.
    if (!started) {
      started = id == 1;
      continue;
    }
    switch (id) {
    case 2:
      return 1;
    case 3:
      if (value)
        mfCompileAction(name, value);
      break;
    case 4: {
      float v = gfGetFloat(value);
      // Stops the compile here. Actions read before the Version line stay in the set.
      if (v != 1.0f) {
        gfHostLog(5, "Anim Script version (%f) must be %f\n", (double)v, 1.0);
        return 0;
      }
      break;
    }
    case 5:
      if (value)
        mfCompileAliases(value);
      break;
    default:
      break;
    }
  }
  KOR_UNGUARD("CMAnimation::mfCompileScript")
}

void CMAnimation::mfCompileAction(char *name, char *body)
{
  SAnimAction *act = new SAnimAction;
  if (!act)
    return;
  // The action joins the set before its body is read, so it is owned even when the body turns out
  // empty.
  act->mIndex = mActions.Num();
  mActions.Add(act);
  if (mActions.Num() == act->mIndex) {
    delete act;
    return;
  }
  snprintf(act->mName, sizeof(act->mName), "%s", name ? name : "");
  for (;;) {
    char *n = nullptr, *v = nullptr;
    int id = gfGetKeyword(&body, kActionWords, &n, &v);
    if (id == KW_END)
      return;
    // Entries without a value and unknown words are passed over, and reading goes on with the
    // next.
    if (id == 1 && v)
      mfCompileInput(act, v);
    else if (id == 2 && v)
      mfCompileBone(act, n, v);
  }
}

// One "Var": the first word of the value decides the type.
static void sCompileVar(SAnimAction *act, const char *name, const char *value)
{
  SAnimParam prm;
  memset(&prm, 0, sizeof(prm));
  snprintf(prm.mName, sizeof(prm.mName), "%s", name ? name : "");
  // The second word defaults to the parameter's own name and is replaced when the value has two
  // words.
  snprintf(prm.mWord2, sizeof(prm.mWord2), "%s", prm.mName);
  char word[256] = "", word2[ANIM_PARAM_NAME_SIZE] = "";
  // The widths 255 and 15 leave room for the terminator in the two buffers and must follow their
  // sizes.
  int words = value ? sscanf(value, "%255s %15s", word, word2) : 0;
  if (words >= 2)
    snprintf(prm.mWord2, sizeof(prm.mWord2), "%s", word2);
  if (words >= 1) {
    // The tests run in this order: a quote makes a text, a dot a float, an 'x' a hexadecimal
    // integer, anything else a decimal one. So "1.5" is the float 1.5, 0x1F the integer 31 and 12
    // the integer 12. No value at all leaves the float 0.
    if (word[0] == '"') {
      size_t len = strlen(word);
      // The two quotes are not part of the text; a lone quote gives an empty text instead of a
      // negative length.
      size_t inner = len >= 2 ? len - 2 : 0;
      prm.mDefault.mpText = (char *)gfHostAlloc(inner + 1, "new");
      if (prm.mDefault.mpText) {
        memcpy(prm.mDefault.mpText, word + 1, inner);
        prm.mDefault.mpText[inner] = 0;
        prm.mType = APT_Text;
        prm.mbOwnText = 1;
      }
    } else if (strchr(word, '.')) {
      // The type needs no setting: the cleared record already says APT_Float, which is 0.
      sscanf(word, "%f", &prm.mDefault.mFloat);
    } else if (strchr(word, 'x')) {
      unsigned u = 0;
      sscanf(word, "%x", &u);
      prm.mType = APT_Int;
      // Hexadecimal covers the full 32 bits, so 0xFFFFFFFF becomes -1.
      prm.mDefault.mInt = (int32_t)u;
    } else {
      prm.mType = APT_Int;
      sscanf(word, "%d", &prm.mDefault.mInt);
    }
  }
  prm.mValue = prm.mDefault;
  int before = act->mParams.Num();
  act->mParams.Add(prm);
  if (act->mParams.Num() == before && prm.mbOwnText)
    gfHostFree(prm.mDefault.mpText);
}

void CMAnimation::mfCompileInput(SAnimAction *act, char *body)
{
  for (;;) {
    char *n = nullptr, *v = nullptr;
    int id = gfGetKeyword(&body, kInputWords, &n, &v);
    if (id == KW_END)
      return;
    if (id == 1)
      sCompileVar(act, n, v);
  }
}

// One key of a key frame applied to the working values.
static void sApplyKey(int id, const char *v, float scale, SKeyWork &w, const SMotionBone *bone)
{
  // Changes just the components the key names; the rest of the working values stay as the key
  // frame before left them. That is why single-axis keys write one slot and Rot or Trans write
  // three.
  SVector3 vec(0, 0, 0);
  switch (id) {
  case 2: w.mAngles[0] = -gfGetFloat(v); break;
  case 3: w.mAngles[1] = gfGetFloat(v); break;
  case 4: w.mAngles[2] = -gfGetFloat(v); break;
  case 5:
    gfGetVector(v, &vec);
    w.mAngles[0] = -vec.x;
    w.mAngles[1] = vec.y;
    w.mAngles[2] = -vec.z;
    break;
  // TransX lands in slot 1, TransY in 2 and TransZ in 0, the order SAnimKey uses: at scale 2, a
  // TransX of 3 sets mTrans[1] to -6.
  case 6: w.mTrans[1] = -gfGetFloat(v) * scale; break;
  case 7: w.mTrans[2] = gfGetFloat(v) * scale; break;
  case 8: w.mTrans[0] = -gfGetFloat(v) * scale; break;
  case 9:
    gfGetVector(v, &vec);
    w.mTrans[1] = -vec.x * scale;
    w.mTrans[2] = vec.y * scale;
    w.mTrans[0] = -vec.z * scale;
    break;
  case 10: w.mFlags = gfGetBool(v) ? w.mFlags | AKF_SPLINE : w.mFlags & ~AKF_SPLINE; break;
  case 11: w.mFlags = gfGetBool(v) ? w.mFlags | AKF_SMOOTH : w.mFlags & ~AKF_SMOOTH; break;
  case 12: w.mFlags |= AKF_HIDDEN; break;
  case 13: w.mFlags &= ~AKF_HIDDEN; break;
  // The skin replaces the one before: or-ing skins of successive key frames
  // would pick a third skin.
  case 14:
    if (sEmpty(v))
      gfHostLog(3, "Missing EffectorNum argument for animation script\n");
    else
      w.mFlags = (w.mFlags & ~AKF_SKIN) | (gfGetInt(v) & AKF_SKIN);
    break;
  case 15:
    if (sEmpty(v))
      gfHostLog(3, "Missing EffectorName argument for bone '%s' in animation script\n", bone->mName);
    else {
      // Effectors are looked up on this bone, so one name may give different numbers on different
      // bones. An unknown name leaves the current skin in place.
      int e = bone->mfFindEffector(v);
      if (e < 0)
        gfHostLog(3, "Can't find Effector '%s' for bone '%s' in animation script\n", v, bone->mName);
      else
        w.mFlags = (w.mFlags & ~AKF_SKIN) | ((uint32_t)e & AKF_SKIN);
    }
    break;
  default: break;
  }
}

void CMAnimation::mfCompileBone(SAnimAction *act, char *name, char *body)
{
  int index = mpModel ? mpModel->mfFindBoneIndex(name ? name : "") : -1;
  if (index < 0) {
    gfHostLog(5, "Bone <%s> not found (Model: %s, Action: %s)\n", name ? name : "", sModelName(mpModel), act->mName);
    return;
  }
  const SMotionBone *bone = mpModel->mBones[index];
  SBoneTrack *track = act->mfTrackFor(index);
  if (!track)
    return;
  SKeyWork w;
  // A bone block starts from zero angles, zero translation and no flags; nothing carries over from
  // another bone.
  memset(&w, 0, sizeof(w));
  for (;;) {
    char *n = nullptr, *v = nullptr;
    int id = gfGetKeyword(&body, kBoneWords, &n, &v);
    if (id == KW_END)
      break;
    if (id != 1)
      continue;
    int frame = -1;
    // "%i" also reads prefixed numbers, so 0x10 is frame 16 and 010 is frame 8. A bad frame is
    // skipped before its keys are applied, so the carried values do not change.
    if (!n || sscanf(n, "%i", &frame) != 1 || frame < 0 || frame > ANIM_MAX_FRAME) {
      gfHostLog(3, "Incorrect KeyFrame '%s' for bone '%s'\n", n ? n : "", bone->mName);
      continue;
    }
    // A key frame with no body adds nothing and repeats the values carried so far.
    for (char *keys = v;;) {
      char *kn = nullptr, *kv = nullptr;
      int kid = keys ? gfGetKeyword(&keys, kKeyWords, &kn, &kv) : KW_END;
      if (kid == KW_END)
        break;
      // Values carry in the order of the text, not of the frame numbers. With RotX 10 in frame 0
      // and just a TransX in frame 5, frame 5 keeps the angle -10.
      sApplyKey(kid, kv, mScale, w, bone);
    }
    SAnimKey key;
    key.mFrame = frame;
    memcpy(key.mAngles, w.mAngles, sizeof(key.mAngles));
    memcpy(key.mTrans, w.mTrans, sizeof(key.mTrans));
    key.mFlags = w.mFlags;
    // A duplicate frame adds no key, yet its values are already in the working set and carry into
    // the next key frame.
    gfAnimInsertKey(track, key, bone->mName, 5);
  }
  gfAnimFinishTrack(track);
}

void CMAnimation::mfCompileAliases(char *body)
{
  // Aliases and groups live in the model and name its bones, so without one there is nowhere to
  // put them.
  if (!mpModel)
    return;
  for (;;) {
    char *n = nullptr, *v = nullptr;
    int id = gfGetKeyword(&body, kAliasWords, &n, &v);
    if (id == KW_END)
      return;
    if (id == 1) {
      if (sEmpty(n) || sEmpty(v)) {
        gfHostLog(3, "Missing alias parameters in script for model <%s>\n", mpModel->mName);
        // A bad alias ends the whole block; the aliases and groups added before it stay.
        return;
      }
      SMotionAlias alias;
      snprintf(alias.mName, sizeof(alias.mName), "%s", n);
      alias.mBone = mpModel->mfFindBoneIndex(v);
      if (alias.mBone < 0) {
        gfHostLog(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", v, n, mpModel->mName);
        return;
      }
      mpModel->mAliases.Add(alias);
    } else if (id == 2) {
      if (sEmpty(v)) {
        gfHostLog(3, "Missing Group parameters in script for model <%s>\n", mpModel->mName);
        return;
      }
      // A group that fails is dropped by itself, and reading goes on with the next entry.
      mfCompileGroup(v);
    }
  }
}

// A group body; any problem drops the whole group.
bool CMAnimation::mfCompileGroup(char *body)
{
  // Indexed by the keyword numbers of kGroupWords, 1 to 4; slot 0 is a filler.
  static const char *const kMissing[] = {nullptr, "Missing 'alias name' parameters in script for model <%s>\n",
                                         "Missing 'bone name' parameters in script for model <%s>\n",
                                         "Missing 'TakeDamage' parameters in script for model <%s>\n",
                                         "Missing 'Type' parameters in script for model <%s>\n"};
  SDamageGroup *group = new SDamageGroup;
  if (!group)
    return false;
  for (;;) {
    char *n = nullptr, *v = nullptr;
    int id = gfGetKeyword(&body, kGroupWords, &n, &v);
    if (id == KW_END)
      break;
    // Keeps unknown words away from kMissing and from the last else below, which would take them
    // for a Type.
    if (id < 1 || id > 4)
      continue;
    if (sEmpty(v)) {
      gfHostLog(3, kMissing[id], mpModel->mName);
      delete group;
      return false;
    }
    if (id == 1)
      snprintf(group->mName, sizeof(group->mName), "%s", v);
    else if (id == 2) {
      int bone = mpModel->mfFindBoneIndex(v);
      if (bone < 0) {
        gfHostLog(3, "Can't find bone '%s'(Model: '%s')\n", v, mpModel->mName);
        delete group;
        return false;
      }
      // Bone lines add up, while a repeated Alias, TakeDamage or Type replaces the earlier one.
      group->mBones.Add(bone);
    } else if (id == 3)
      group->mDamage = gfGetFloat(v);
    else
      group->mType = gfDamageGroupType(v);
  }
  sAddGroup(mpModel, group);
  return true;
}

// ---- the model's animation list

// An entry's value names a file beside the list file; anything that would
// reach outside that folder is refused.
static bool sSafeEntry(const char *value)
{
  // A leading slash of either kind or a colon anywhere would make the entry more than a name
  // relative to the list's folder.
  if (sEmpty(value) || value[0] == '/' || value[0] == '\\' || strchr(value, ':'))
    return false;
  for (const char *p = value; (p = strstr(p, "..")); p += 2) {
    // Two dots are refused just when they form a whole path part: "x/../y" is refused, "a..b"
    // passes. The test for the start of the text comes first so that p[-1] is not read there.
    bool startsPart = p == value || p[-1] == '/' || p[-1] == '\\';
    bool endsPart = !p[2] || p[2] == '/' || p[2] == '\\';
    if (startsPart && endsPart)
      return false;
  }
  return true;
}

static bool sHasExtension(const char *path, const char *ext)
{
  size_t n = strlen(path), e = strlen(ext);
  // The length test comes first; a path shorter than the extension would put the pointer before
  // its start.
  return n >= e && !strcasecmp(path + n - e, ext);
}

// Reads one animation file into the set: the compiled form when it exists,
// else the script. False when neither opens; *why then names the first that
// is there and would not open, with why, or is empty when neither is there.
static bool sReadAnimFile(CMAnimation *set, const char *baseName, bool alias, const char *listPath = "",
                          char (*why)[3 * KOR_MAX_PATH] = nullptr)
{
  char path[KOR_MAX_PATH];
  snprintf(path, sizeof(path), "%s", baseName);
  gfAddExtension(path, ".dma");
  char dmaWhy[256] = "", dmsWhy[256] = "";
  // A name that says it is a script is never handed to the pack reader.
  const bool compiled = !sHasExtension(path, ".dms");
  if (compiled && sExists(path, alias ? "rb" : "r", &dmaWhy)) {
    // The result is not passed on: a damaged pack has been logged by the reader, and the script
    // beside it is not tried in its place.
    set->mfReadCompiled(path);
    return true;
  }
  char dma[KOR_MAX_PATH];
  // The pack's path is kept for the message below, as path is about to become the script's.
  snprintf(dma, sizeof(dma), "%s", path);
  char script[KOR_MAX_PATH];
  gfStripExtension(path, script);
  snprintf(path, sizeof(path), "%s.dms", script);
  const char *mode = alias ? "r" : "rb";
  FILE *f = sOpen(path, mode, &dmsWhy);
  if (!f) {
    // FileAlias entries pass no buffer, so a missing alias file is not reported.
    if (!why)
      return false;
    (*why)[0] = 0;
    // A pack that is there but will not open is named before the script. The compared words are
    // the ones the open failure text uses for a missing file, so the two must stay alike.
    if (compiled && dmaWhy[0] && strcmp(dmaWhy, "not found"))
      snprintf(*why, sizeof(*why), "Animation '%s' named in '%s' %s", dma, listPath, dmaWhy);
    else if (dmsWhy[0] && strcmp(dmsWhy, "not found"))
      snprintf(*why, sizeof(*why), "Animation script '%s' named in '%s' %s", path, listPath, dmsWhy);
    return false;
  }
  char *text = sReadText(path, f);
  fclose(f);
  if (text) {
    KOR_GUARD
    set->mfCompileScript(text);
    KOR_UNGUARD("CRModelMotion::mfCompileScript")
    gfHostFree(text);
  }
  // True means that a file was found and opened; text that could not be read or compiled still
  // gives true.
  return true;
}

void CRModelMotion::mfLoadScript()
{
  KOR_GUARD
  mpAnimation = nullptr;
  char resolved[KOR_MAX_PATH] = "", listPath[KOR_MAX_PATH];
  if (gSystemInfo.mPathResolver)
    gSystemInfo.mPathResolver->mfResolvePath(mName, gSystemInfo.mModelsPath, resolved);
  // Ends the buffer whatever the resolver wrote into it.
  resolved[KOR_MAX_PATH - 1] = 0;
  // With no resolver, or none of its results, the model's own name is used as the path.
  if (!resolved[0])
    snprintf(resolved, sizeof(resolved), "%s", mName);
  char stripped[KOR_MAX_PATH];
  gfStripExtension(resolved, stripped);
  snprintf(listPath, sizeof(listPath), "%s.txt", stripped);
  FILE *f = sOpen(listPath, "rb");
  if (!f)
    return; // no animation
  char *text = sReadText(listPath, f);
  fclose(f);
  if (!text)
    return;
  // The entries' folder: the list file's, with its '/'.
  size_t dirLen = (size_t)(gfFileNamePart(listPath) - listPath);
  static const SKeywordDesc kListWords[] = {{1, "FileAnim"}, {2, "FileAlias"}, {0, nullptr}};
  char *cursor = text;
  for (;;) {
    char *name = nullptr, *value = nullptr;
    int id = gfGetKeyword(&cursor, kListWords, &name, &value);
    if (id == KW_END)
      break;
    if (id != 1 && id != 2)
      continue;
    if (!sSafeEntry(value)) {
      gfHostLog(3, "Refused animation file '%s' in '%s'\n", value ? value : "", listPath);
      continue;
    }
    char file[KOR_MAX_PATH];
    snprintf(file, sizeof(file), "%.*s%s", (int)dirLen, listPath, value);
    if (id == 1) {
      CMAnimation *set = gfAnimForName(file);
      // With several FileAnim entries the last one decides which set the model plays, even if it
      // ends as null.
      mpAnimation = set;
      // A set that is already loaded is shared as it stands: its bone indices and scale come from
      // the model that read it first, and so did any aliases and groups in its file.
      if (!set || set->mbLoaded)
        continue;
      // Has to precede the reading, which looks up bones in this model and scales translations by
      // this factor.
      set->mpModel = this;
      set->mScale = mScale;
      char why[3 * KOR_MAX_PATH];
      if (!sReadAnimFile(set, file, false, listPath, &why)) {
        // The model stands still: said, as nothing else would show it. A
        // file that is there and would not open is named with why.
        char dma[KOR_MAX_PATH];
        snprintf(dma, sizeof(dma), "%s", file);
        gfAddExtension(dma, ".dma");
        if (gSystemInfo.mLog && why[0])
          gSystemInfo.mLog->mfError("%s", why);
        else if (gSystemInfo.mLog)
          gSystemInfo.mLog->mfError("Animation '%s' named in '%s' not found (nor its .dms script)", dma, listPath);
        // An empty set left in the registry would be found by the next model that names this file.
        // The set is destroyed here, so the model's pointer to it is cleared as well.
        gfAnimRemove(set->mRegIndex);
        mpAnimation = nullptr;
        continue;
      }
      set->mbLoaded = 1;
    } else {
      // An alias file is read into a set outside the registry. Its aliases and groups reach the
      // model through mpModel during the reading, and its actions go away with the set.
      CMAnimation *temp = new CMAnimation;
      if (!temp)
        continue;
      temp->mpModel = this;
      temp->mScale = mScale;
      sReadAnimFile(temp, file, true);
      delete temp;
    }
  }
  gfHostFree(text);
  KOR_UNGUARD("CRModelMotion::mfLoadScript")
}
