// Particle sprays: their defaults, the ClientEffect script that fills them,
// the particle pools, the copy and the destructor.
#include "REParticleSpray.h"

#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "Effector.h"
#include "HostCalls.h"
#include "REFactory.h"
#include "Script.h"

// Turns a particle script into spray parameters and manages the two record pools, particles and
// sparks, that are sized from them. gfNewParticleSpray zero-fills an element and sets defaults,
// mfCompile overrides these from the script, and only then does mfAllocParticles bound the counts
// and obtain the pools. mfTakeFree hands out records, drawing on the free list before untouched
// ones. A copy shares the parameters' values but gets pools of its own, and mfFreePools releases
// an element's pools on recompile and destruction.
SParticleStats gParticleStats;
SVector3 gParticleImpact;

namespace {

// A keyword's argument: its quoted name when the script gives one, else its value.
const char *sArg(const char *name, const char *value) { return name ? name : value; }

// Lets the log calls below run without an effector, printing an empty name.
const char *sEfName(const SEffector *ef) { return ef ? ef->mName : ""; }

// Holds a script count within [lo, hi], logging a value outside it.
int sBound(int v, int lo, int hi, const char *what, const SEffector *ef)
{
  if (v >= lo && v <= hi)
    return v;
  int to = v < lo ? lo : hi;
  gfHostLog(3, "%s %d out of range %d..%d in Particle Effector '%s' (use %d)\n", what, v, lo, hi, sEfName(ef), to);
  return to;
}

enum
{
  SPK_Particle = 1,
  SPK_TotalParticles = 2,
  SPK_Emits = 3,
  SPK_VarEmits = 4,
  SPK_StartPos = 5,
  SPK_VarStartPos = 6,
  SPK_Collide = 7,
  SPK_Life = 8,
  SPK_AllowMerge = 9,
};

// Table order is part of the format: keywords match as prefixes.
const SKeywordDesc sSprayKeywords[] = {
    {SPK_TotalParticles, "TotalParticles"}, {SPK_AllowMerge, "AllowMerge"}, {SPK_Emits, "Emits"},
    {SPK_VarEmits, "VarEmits"},             {SPK_Particle, "Particle"},     {SPK_StartPos, "StartPos"},
    {SPK_VarStartPos, "VarStartPos"},       {SPK_Collide, "Collide"},       {SPK_Life, "Life"},
    {0, nullptr},
};

// The numbers are ids, not positions: Yaw is 7 yet heads the table. Both the enum and the table
// expand from this list, so a new keyword needs one line here and a case in mfCompileParticleInfo.
#define INFO_KEYWORDS(X) \
  X(PIK_Yaw, 7, "Yaw") \
  X(PIK_VarYaw, 8, "VarYaw") \
  X(PIK_Pitch, 9, "Pitch") \
  X(PIK_VarPitch, 10, "VarPitch") \
  X(PIK_Speed, 11, "Speed") \
  X(PIK_VarSpeed, 12, "VarSpeed") \
  X(PIK_Life, 13, "Life") \
  X(PIK_VarLife, 14, "VarLife") \
  X(PIK_Size, 20, "Size") \
  X(PIK_StartSize, 21, "StartSize") \
  X(PIK_EndSize, 22, "EndSize") \
  X(PIK_VarStartSize, 23, "VarStartSize") \
  X(PIK_VarEndSize, 24, "VarEndSize") \
  X(PIK_SegmOffs, 25, "SegmOffs") \
  X(PIK_SegmsMax, 26, "SegmsMax") \
  X(PIK_Points, 2, "Points") \
  X(PIK_Lines, 3, "Lines") \
  X(PIK_Polygons, 5, "Polygons") \
  X(PIK_PolySegs, 4, "PolySegs") \
  X(PIK_Beam, 6, "Beam") \
  X(PIK_StartColor, 15, "StartColor") \
  X(PIK_VarStartColor, 16, "VarStartColor") \
  X(PIK_EndColor, 17, "EndColor") \
  X(PIK_VarEndColor, 18, "VarEndColor") \
  X(PIK_Force, 19, "Force") \
  X(PIK_Move, 27, "Move") \
  X(PIK_StackSize, 28, "StackSize") \
  X(PIK_Squeeze, 29, "Squeeze")
enum { INFO_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sInfoKeywords[] = {INFO_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define MOVE_KEYWORDS(X) \
  X(MVK_Type, 1, "Type") \
  X(MVK_Dir, 2, "Dir") \
  X(MVK_VarDir, 3, "VarDir")
enum { MOVE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sMoveKeywords[] = {MOVE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define MOVE_TYPE_KEYWORDS(X) \
  X(MTK_WaveForm, 1, "WaveForm")
enum { MOVE_TYPE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sMoveTypeKeywords[] = {MOVE_TYPE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define COLLIDE_KEYWORDS(X) \
  X(CLK_PlaneAxis, 1, "PlaneAxis") \
  X(CLK_PlaneOffs, 2, "PlaneOffs") \
  X(CLK_Sparks, 3, "Sparks") \
  X(CLK_NumSparks, 4, "NumSparks")
enum { COLLIDE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sCollideKeywords[] = {COLLIDE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// The three move types read one table: the stage's wave form.
int sCompileMoveWave(SParticleMove *stage, char *text)
{
  // A WaveForm without a value is passed over and leaves the stage's wave as it was. Every
  // WaveForm in the text writes to the same mWave.
  char *cursor = text, *name, *value;
  int id;
  while ((id = gfGetKeyword(&cursor, sMoveTypeKeywords, &name, &value)) > 0)
    if (id == MTK_WaveForm && value)
      CEffector::mfCompileWaveForm(&stage->mWave, value);
  return 1;
}

// One pool of count records, all of them still to be handed out (in array
// order, each cleared when it is); null for none or when the host has no
// memory. A spray uses a few hundred of its thousands of records: clearing
// and linking them up front touched every page of a block of megabytes.
SParticle *sNewPool(int count, SParticle **freeList, int *records, int *used)
{
  *freeList = nullptr;
  *records = *used = 0;
  // The outputs are already reset at this point, so an empty pool or a failed allocation leaves
  // zero records and mfTakeFree finds nothing to hand out.
  if (count <= 0)
    return nullptr;
  // The memory is left uncleared, so a record's contents mean nothing until mfTakeFree has cleared
  // it.
  SParticle *block = (SParticle *)gfHostNew(sizeof(SParticle) * (size_t)count, "new");
  if (block)
    *records = count;
  return block;
}

} // namespace

int gSprayParticleLimit = MAX_SPRAY_PARTICLES, gSpraySparkLimit = MAX_SPRAY_SPARKS;

// A setting from 0 up to just below MAX_SPRAY_PARTICLES is obeyed. Anything else, such as -1,
// means the built-in maximum rather than zero.
int gfSprayParticleLimit()
{
  return gSprayParticleLimit >= 0 && gSprayParticleLimit < MAX_SPRAY_PARTICLES ? gSprayParticleLimit
                                                                               : MAX_SPRAY_PARTICLES;
}

int gfSpraySparkLimit()
{
  return gSpraySparkLimit >= 0 && gSpraySparkLimit < MAX_SPRAY_SPARKS ? gSpraySparkLimit : MAX_SPRAY_SPARKS;
}

// The first test is negated so that a NaN comes out as lo instead of passing through.
float gfClampF(float v, float lo, float hi)
{
  if (!(v >= lo))
    return lo;
  if (v >= hi)
    return hi;
  return v;
}

// Sets the base fields only. The spray's tuning comes from mfInitInfo for a new element, or from
// the source's mInfo for a copy.
CREParticleSpray::CREParticleSpray()
{
  mType = ERE_ParticleSpray;
  mFlags = REF_OBJECT_SPACE;
  mbDLight = 0;
}

CREParticleSpray::~CREParticleSpray() { mfFreePools(); }

// The free lists and the live list are dropped together with the blocks, because they would
// otherwise point into released memory. With the record counts at zero, mfTakeFree returns null
// until pools are allocated again.
void CREParticleSpray::mfFreePools()
{
  gfHostDelete(mpParticleBlock);
  gfHostDelete(mpSparkBlock);
  mpParticleBlock = mpSparkBlock = nullptr;
  mpFreeParticles = mpFreeSparks = nullptr;
  mnRecordsParticles = mnRecordsSparks = mnUsedParticles = mnUsedSparks = 0;
  mInfo.mpLive = nullptr;
  mInfo.mNumLive = mInfo.mNumLiveSparks = 0;
}

CREParticleSpray *gfNewParticleSpray()
{
  CREParticleSpray *e = gfNewZeroed<CREParticleSpray>("new CREParticleSpray");
  if (e)
    CREParticleSpray::mfInitInfo(&e->mInfo);
  return e;
}

// Fields not named here, such as mNumSparks and the whole of mSparks, keep what they held, so this
// isn't a full reset of a used record.
int CREParticleSpray::mfInitInfo(SParticleSprayInfo *info)
{
  if (!info)
    return 0;
  SParticleInfo &p = info->mParticle;
  p.mYaw = 0;
  p.mVarYaw = 360;
  p.mPitch = 90;
  p.mVarPitch = 40;
  p.mSpeed = 0.05f;
  p.mVarSpeed = 0.01f;
  p.mLife = 60;
  p.mVarLife = 15;
  p.mStartColor = SColorF(0.6f, 0.6f, 0.8f, 1.0f);
  p.mVarStartColor = SColorF(0.1f, 0.1f, 0.1f, 0.1f);
  p.mEndColor = SColorF(0, 0, 0.8f, 0.1f);
  p.mVarEndColor = SColorF(0.1f, 0.1f, 0.2f, 0.1f);
  p.mForce = SVector3(0, 0, -0.001f);
  p.mDrawType = EPD_Points;
  // This default passes through the same bound as a scripted count: with a particle limit of 2000,
  // a script that never mentions TotalParticles still ends up with 2000 and a log line.
  info->mTotalParticles = 4096;
  info->mEmits = 100;
  info->mVarEmits = 15;
  info->mCollide = EPC_None;
  info->mLife = 0;
  info->mpLive = nullptr;
  return 1;
}

// A null text reads as an empty script, so the defaults stand and pools are still made from them.
// The result is 1 even when the host has no memory for the pools; such a spray gets null from
// mfTakeFree.
int CREParticleSpray::mfCompile(SEffector *ef, char *text)
{
  KOR_GUARD
  char empty[1] = "";
  char *cursor = text ? text : empty;
  char *name, *value;
  int id;
  while ((id = gfGetKeyword(&cursor, sSprayKeywords, &name, &value)) > 0) {
    const char *arg = sArg(name, value);
    switch (id) {
    case SPK_TotalParticles: mInfo.mTotalParticles = gfGetInt(arg); break;
    // AllowMerge works by removing a flag that the constructor set, and no keyword here puts it
    // back.
    case SPK_AllowMerge: mFlags &= ~REF_OBJECT_SPACE; break;
    case SPK_Emits: mInfo.mEmits = gfGetInt(arg); break;
    case SPK_VarEmits: mInfo.mVarEmits = gfGetInt(arg); break;
    // Only the value is used, since the parameters are in the block; a Particle line without one
    // changes nothing.
    case SPK_Particle:
      if (value)
        mfCompileParticleInfo(ef, &mInfo.mParticle, value);
      break;
    case SPK_StartPos: gfGetVector(arg, &mInfo.mStartPos); break;
    case SPK_VarStartPos: gfGetVector(arg, &mInfo.mVarStartPos); break;
    // With a quoted name, the name is the collision type and the value is its block. Without one,
    // the value itself is the type and there is no block to read.
    case SPK_Collide:
      if (!arg || !*arg)
        gfHostLog(3, "Missing Collide arg in Particle Effector '%s'\n", sEfName(ef));
      else
        mfCompileCollision(ef, &mInfo, name ? value : nullptr, arg);
      break;
    case SPK_Life: mInfo.mLife = gfGetFloat(arg); break;
    }
  }
  // Pools are sized after the loop because TotalParticles and the NumSparks inside Collide may
  // come in either order.
  mfAllocParticles(ef);
  return 1;
  KOR_UNGUARD("CREParticleSpray::mfCompile")
}

// Serves both the spray's particles and the sparks of a collision. Parameters the text doesn't
// name keep their earlier values, except the three reset at the start.
void CREParticleSpray::mfCompileParticleInfo(SEffector *ef, SParticleInfo *info, char *text)
{
  if (!info)
    return;
  // Without this reset, a second block for the same particle kind would add its moves to those of
  // the first.
  info->mNumMoves = 0;
  info->mStackSize = 1;
  info->mSqueeze = 0;
  char *cursor = text, *name, *value;
  int id;
  while ((id = gfGetKeyword(&cursor, sInfoKeywords, &name, &value)) > 0) {
    const char *arg = sArg(name, value);
    switch (id) {
    case PIK_Yaw: info->mYaw = gfGetFloat(arg); break;
    case PIK_VarYaw: info->mVarYaw = gfGetFloat(arg); break;
    case PIK_Pitch: info->mPitch = gfGetFloat(arg); break;
    case PIK_VarPitch: info->mVarPitch = gfGetFloat(arg); break;
    case PIK_Speed: info->mSpeed = gfGetFloat(arg); break;
    case PIK_VarSpeed: info->mVarSpeed = gfGetFloat(arg); break;
    case PIK_Life: info->mLife = gfGetInt(arg); break;
    case PIK_VarLife: info->mVarLife = gfGetInt(arg); break;
    // Size fixes both ends and cancels their variation, so order matters: a VarStartSize after
    // Size holds, while one before it is lost.
    case PIK_Size:
      info->mStartSize = info->mEndSize = gfGetFloat(arg);
      info->mVarStartSize = info->mVarEndSize = 0;
      break;
    case PIK_StartSize: info->mStartSize = gfGetFloat(arg); break;
    case PIK_EndSize: info->mEndSize = gfGetFloat(arg); break;
    case PIK_VarStartSize: info->mVarStartSize = gfGetFloat(arg); break;
    case PIK_VarEndSize: info->mVarEndSize = gfGetFloat(arg); break;
    case PIK_SegmOffs: info->mSegmOffs = gfGetFloat(arg); break;
    case PIK_SegmsMax: info->mSegmsMax = sBound(gfGetInt(arg), 0, MAX_PARTICLE_SEGMENTS, "SegmsMax", ef); break;
    // The five draw-type keywords exclude one another, and the last one read wins.
    case PIK_Points: info->mDrawType = EPD_Points; break;
    case PIK_Lines: info->mDrawType = EPD_Lines; break;
    case PIK_Polygons: info->mDrawType = EPD_Polygons; break;
    case PIK_PolySegs: info->mDrawType = EPD_PolySegs; break;
    case PIK_Beam: info->mDrawType = EPD_Beam; break;
    case PIK_StartColor: gfGetColor(arg, &info->mStartColor); break;
    case PIK_VarStartColor: gfGetColor(arg, &info->mVarStartColor); break;
    case PIK_EndColor: gfGetColor(arg, &info->mEndColor); break;
    case PIK_VarEndColor: gfGetColor(arg, &info->mVarEndColor); break;
    case PIK_Force: gfGetVector(arg, &info->mForce); break;
    case PIK_Move:
      // The stage is compiled straight into the first unused slot and counted only on success. A
      // rejected block leaves the count alone, so the next Move writes to the same slot.
      if (info->mNumMoves >= MAX_PART_MOVE_STAGES)
        gfHostLog(3, "MAX_PART_MOVE_STAGES hit in Effector '%s'\n", sEfName(ef));
      else if (value && mfCompileMove(ef, &info->mMoves[info->mNumMoves], info, value))
        info->mNumMoves++;
      break;
    // The particle record keeps eight past positions.
    case PIK_StackSize: info->mStackSize = sBound(gfGetInt(arg), 1, PARTICLE_TRAIL, "StackSize", ef); break;
    case PIK_Squeeze: info->mSqueeze = gfGetFloat(arg); break;
    }
  }
}

// Returns 1 when the stage may be counted. A missing or unknown type ends the block at once and
// leaves its remaining keywords unread, though a Dir or VarDir read before that has already
// changed the particle kind.
int CREParticleSpray::mfCompileMove(SEffector *ef, SParticleMove *stage, SParticleInfo *info, char *text)
{
  if (!stage || !info)
    return 0;
  char *cursor = text, *name, *value;
  int id;
  bool typed = false;
  while ((id = gfGetKeyword(&cursor, sMoveKeywords, &name, &value)) > 0) {
    const char *arg = sArg(name, value);
    switch (id) {
    case MVK_Type: {
      typed = true;
      // A block exists only when the type was given as a name; otherwise the value was the type
      // itself.
      char *block = name ? value : nullptr;
      if (!arg || !*arg) {
        gfHostLog(3, "missing parameters for Move Type in Particle Client Effector '%s' (Skipping)\n", sEfName(ef));
        return 0;
      }
      if (!strcasecmp(arg, "Wave")) {
        mfCompileMoveTypeWave(ef, stage, block);
        stage->mType = EPM_Wave;
      } else if (!strcasecmp(arg, "Whirl")) {
        mfCompileMoveTypeWhirl(ef, stage, block);
        stage->mType = EPM_Whirl;
      } else if (!strcasecmp(arg, "Squeeze")) {
        mfCompileMoveTypeSqueeze(ef, stage, block);
        stage->mType = EPM_Squeeze;
      } else {
        gfHostLog(3, "Unknown move type '%s' in Effector '%s' (skipping)\n", arg, sEfName(ef));
        return 0;
      }
      break;
    }
    // Dir and VarDir belong to the particle kind: the last one read holds for every stage.
    case MVK_Dir: gfGetVector(arg, &info->mDir); break;
    case MVK_VarDir: gfGetVector(arg, &info->mVarDir); break;
    }
  }
  // A block that never names its type is no stage.
  return typed ? 1 : 0;
}

// Reads only the wave form, as do the two methods after it; the caller sets mType, which is what
// tells the stages apart.
int CREParticleSpray::mfCompileMoveTypeWave(SEffector *, SParticleMove *stage, char *text)
{
  return sCompileMoveWave(stage, text);
}
int CREParticleSpray::mfCompileMoveTypeWhirl(SEffector *, SParticleMove *stage, char *text)
{
  return sCompileMoveWave(stage, text);
}
int CREParticleSpray::mfCompileMoveTypeSqueeze(SEffector *, SParticleMove *stage, char *text)
{
  return sCompileMoveWave(stage, text);
}

// The type name decides first, and the block is then read the same way for True and Plane.
void CREParticleSpray::mfCompileCollision(SEffector *ef, SParticleSprayInfo *info, char *block, const char *typeName)
{
  if (!info)
    return;
  if (typeName && !strcasecmp(typeName, "True"))
    info->mCollide = EPC_True;
  else if (typeName && !strcasecmp(typeName, "Plane"))
    info->mCollide = EPC_Plane;
  else {
    gfHostLog(3, "Can't determine collision type '%s' in Effector '%s' (skipping)\n", typeName ? typeName : "",
              sEfName(ef));
    // Leaving here skips the defaults and the block, so an unknown type turns collision off but
    // keeps any spark count set earlier.
    info->mCollide = EPC_None;
    return;
  }
  // Set before the block is read, so that each recognised Collide starts from these values instead
  // of those of a previous one. Four sparks for each of 4096 particles would ask for 16384 spark
  // records.
  info->mNumSparks = 4;
  info->mPlaneAxis = SVector3(0, 0, -1);
  info->mPlaneOffs = SVector3(0, 0, 0);
  char *cursor = block, *name, *value;
  int id;
  while ((id = gfGetKeyword(&cursor, sCollideKeywords, &name, &value)) > 0) {
    const char *arg = sArg(name, value);
    switch (id) {
    case CLK_PlaneAxis:
      if (!arg || !*arg)
        gfHostLog(3, "missing parameters for PlaneAxis in Particle Client Effector '%s' (Use default)\n",
                  sEfName(ef));
      else
        gfGetVector(arg, &info->mPlaneAxis);
      break;
    case CLK_PlaneOffs:
      if (!arg || !*arg)
        gfHostLog(3, "missing parameters for PlaneOffs in Particle Client Effector '%s' (Use default)\n",
                  sEfName(ef));
      else
        gfGetVector(arg, &info->mPlaneOffs);
      break;
    // The sparks accept every keyword of the Particle block, moves included.
    case CLK_Sparks:
      if (value)
        mfCompileParticleInfo(ef, &info->mSparks, value);
      break;
    // The number is stored as written; mfAllocParticles bounds it once the whole script has been
    // read.
    case CLK_NumSparks: info->mNumSparks = gfGetInt(arg); break;
    }
  }
}

// Returns nonzero when each pool that needs records has them; a pool of zero records counts as
// success.
int CREParticleSpray::mfAllocParticles(const SEffector *ef)
{
  // A second compile of the same element gives its old pools back first.
  mfFreePools();
  const int maxParticles = gfSprayParticleLimit(), maxSparks = gfSpraySparkLimit();
  mInfo.mTotalParticles = sBound(mInfo.mTotalParticles, 0, maxParticles, "TotalParticles", ef);
  mInfo.mNumSparks = sBound(mInfo.mNumSparks, 0, maxSparks, "NumSparks", ef);
  // Multiplied in 64 bits, since two counts that are each within bounds may have a product too
  // large for an int.
  int64_t sparks = (int64_t)mInfo.mTotalParticles * mInfo.mNumSparks;
  if (sparks > maxSparks) {
    gfHostLog(3, "%lld sparks are more than %d (pool cut)\n", (long long)sparks, maxSparks);
    // Only the pool shrinks. mNumSparks keeps its value, so the spark pool may run out before
    // every particle has had its full number.
    sparks = maxSparks;
  }
  mInfo.mTotalSparks = (int)sparks;
  mpParticleBlock = sNewPool(mInfo.mTotalParticles, &mpFreeParticles, &mnRecordsParticles, &mnUsedParticles);
  mpSparkBlock = sNewPool(mInfo.mTotalSparks, &mpFreeSparks, &mnRecordsSparks, &mnUsedSparks);
  return (mInfo.mTotalParticles == 0 || mpParticleBlock) && (mInfo.mTotalSparks == 0 || mpSparkBlock);
}

// The copy gets the parameters but no running particles. If a pool can't be allocated the copy is
// still returned, and it then has no records of that kind to hand out.
CREBase *CREParticleSpray::mfCopy()
{
  CREParticleSpray *e = gfNewZeroed<CREParticleSpray>("new CREParticleSpray");
  if (!e)
    return nullptr;
  mfCopyBaseTo(e);
  e->mInfo = mInfo;
  // The assignment above also copied the pointer to the source's live records, which belong to the
  // source's pools and must not be shared.
  e->mInfo.mpLive = nullptr;
  e->mInfo.mNumLive = e->mInfo.mNumLiveSparks = 0;
  // The counts were already bounded when the source was compiled, so they are used here as they
  // stand.
  e->mpParticleBlock = sNewPool(mInfo.mTotalParticles, &e->mpFreeParticles, &e->mnRecordsParticles, &e->mnUsedParticles);
  e->mpSparkBlock = sNewPool(mInfo.mTotalSparks, &e->mpFreeSparks, &e->mnRecordsSparks, &e->mnUsedSparks);
  e->mLastFrame = 0;
  return e;
}

// Returns null when the pool is exhausted or was never made. After 300 records were taken and 20
// given back, the next 20 calls reuse those, and the one after that takes record 300 of the block.
SParticle *CREParticleSpray::mfTakeFree(bool spark)
{
  // Both this and the used counter below are references, so the changes reach the members of the
  // chosen pool.
  SParticle *&freeList = spark ? mpFreeSparks : mpFreeParticles;
  if (SParticle *p = freeList) {
    // A reused record still has its old contents, including an mpNext that points into the free
    // list; the caller has to set both anew.
    freeList = p->mpNext;
    return p;
  }
  SParticle *block = spark ? mpSparkBlock : mpParticleBlock;
  int &used = spark ? mnUsedSparks : mnUsedParticles;
  if (!block || used >= (spark ? mnRecordsSparks : mnRecordsParticles))
    return nullptr;
  SParticle *p = &block[used++];
  // This is the first use of the record, and sNewPool left its memory as the host gave it.
  memset((void *)p, 0, sizeof(SParticle));
  return p;
}
