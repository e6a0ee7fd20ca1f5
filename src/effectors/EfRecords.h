// The compiled effector and its records: layers, texture units, sequences,
// wave forms, deforms, texture-coordinate modifiers, techniques, lightning,
// orients, flares and the map-tool records. The host reads several of these
// in place, so the field order is fixed; on a 32-bit build the sizes and
// offsets are the host's (checked by the layout check).
#pragma once

#include <cstdint>

#include "Maths.h"
#include "TArray.h"
#include "TexPic.h"

class CTexProcedure;
class CREBase;
class CCObject;
class CVProgram;
class CPShader;
struct SLightMaterial;
struct SMaterial;

typedef void (*TDrawFunc)();

// Effector kinds (mType), given by the caller of the lookup.
enum EEfType
{
  EEF_System = 0,
  EEF_World = 1,
  EEF_Flare = 2,
  EEF_Kind3 = 3,
  EEF_Mesh = 4,
  EEF_Model = 5,
  EEF_2D = 6,
  EEF_Copy = 7,
  EEF_TreeLeaves = 8,
  EEF_TreeBark = 9,
};

// Sort classes (eSort); four bits of the sort key. 0 is undecided.
enum ESort
{
  ES_Portal = 1,
  ES_Sky = 2,
  ES_Opaque = 3,
  ES_Decal = 4,
  ES_SeeThrough = 5,
  ES_Banner = 6,
  ES_UnderWater = 7,
  ES_Water = 8,
  ES_Additive = 9,
  ES_FogOnly = 12,
  ES_Nearest = 15,
};

// Bits of SEffector::mFlags.
enum : uint32_t
{
  EF_BUMP = 0x1,
  EF_AUTOPROC = 0x2,
  EF_AUTOPIC = 0x4,
  EF_DETAIL = 0x8,
  EF_CULL = 0x10,
  EF_NOBREAKABLE = 0x20,
  EF_ORIENT = 0x80,
  EF_MATERIALS = 0x100,
  EF_LIGHTMAPUNIT = 0x200,
  EF_LIGHTMAPPED = 0x400,
  EF_LIGHTSTYLE = 0x800,
  EF_TEXPROCEDURE = 0x1000 | 0x20000000,
  EF_SUNFLARES = 0x2000,
  EF_NEEDNORMALS = 0x4000,
  EF_NODEFORMEDGES = 0x8000,
  EF_NOSCRIPT = 0x10000,
  // Tested by some element code beside EF_NOSCRIPT; this system never sets it.
  EF_DEFAULTCOPY = 0x20000,
  EF_SKY = 0x40000,
  EF_NODETAIL = 0x80000,
  EF_LIGHTNING = 0x100000,
  EF_FOGONLY = 0x200000,
  EF_POLYGONOFFSET = 0x800000,
  EF_NOMIPMAPS = 0x1000000,
  EF_SCRIPTLAYERS = 0x2000000,
  EF_MULTITEXTURE = 0x4000000,
  EF_LIGHTING = 0x8000000,
  EF_DYNLIGHTING = 0x40000000,
  EF_NOSPOTS = 0x80000000u,
};

// Bits of SEffector::mFlags2.
enum : uint32_t
{
  EF2_SINGLEPASS = 0x1,
  EF2_OPAQUESORT = 0x8,
  EF2_FOGONLY = 0x10,
  EF2_TESSSIZE = 0x20,
  EF2_FORCEOPAQUE = 0x40,
  EF2_ANIMPOLYBLEND = 0x80,
  EF2_SEQUENCES = 0x100,
  EF2_CURFLARE = 0x200,
};

// Bits of SEffector::mVertexType.
enum
{
  EVT_BASESHARED = 0x1,
  EVT_COLORS = 0x2,
  EVT_LMSHARED = 0x4,
  EVT_BASE = 0x8,
  EVT_LIGHTMAP = 0x10,
  EVT_NORMALS = 0x20,
};

// Colour generation (SEfLayer::mRGBGen).
enum ERGBGen
{
  ERGB_Identity = 0,
  ERGB_Shared = 1,
  ERGB_Object = 2,
  ERGB_OneMinusObject = 3,
  ERGB_FromClient = 4,
  ERGB_OneMinusFromClient = 5,
  ERGB_Wave = 6,
  ERGB_LightingDiffuse = 7,
  ERGB_FogAlpha = 8,
  ERGB_OneMinusFog = 9,
  ERGB_FogColor = 10,
  ERGB_Fixed = 11,
  ERGB_LightingDiffuseSpecular = 12,
  ERGB_DynLightingDiffuse = 13,
};

// Alpha generation (SEfLayer::mAlphaGen).
enum EAlphaGen
{
  EALPHA_Identity = 0,
  EALPHA_Shared = 1,
  EALPHA_Object = 2,
  EALPHA_OneMinusObject = 3,
  EALPHA_FromClient = 4,
  EALPHA_OneMinusFromClient = 5,
  EALPHA_LightingSpecular = 6,
  EALPHA_Wave = 7,
  EALPHA_Portal = 8,
  EALPHA_Fixed = 12,
  EALPHA_DynLightingSpecular = 13,
  EALPHA_VertDecay = 14,
  EALPHA_TimeDecay = 15,
};

// Texture-coordinate sources (STexLayer::eGenTC).
enum EGenTC
{
  EGTC_None = 0,
  EGTC_Lightmap = 1,
  EGTC_Base = 2,
  EGTC_Environment = 3,
  EGTC_SphereMap = 4,
  EGTC_SphereMapEnvironment = 5,
  EGTC_Shared = 6,
};

// Texture types (STexLayer::mTexType, STexPic::mPicType).
enum ETexType
{
  ETT_Base = 0,
  ETT_Bump = 1,
  ETT_Env = 2,
  ETT_Normal = 3,
  ETT_Cube = 4,
};

// Texture colour operations (STexLayer::mColorOp).
enum EColorOp
{
  ECO_Modulate = 1,
  ECO_Modulate2X = 2,
  ECO_Modulate4X = 3,
  ECO_BlendDiffuseAlpha = 4,
  ECO_Add = 6,
  ECO_AddSigned = 7,
  ECO_AddSigned2X = 8,
  ECO_BumpEnvMap = 9,
  ECO_SelectArg1 = 10,
};

// Render-state word bits of SEfLayer::mState and mPortalState.
enum : uint32_t
{
  GS_BLSRC_ZERO = 0x1,
  GS_BLSRC_ONE = 0x2,
  GS_BLSRC_DSTCOL = 0x3,
  GS_BLSRC_ONEMINUSDSTCOL = 0x4,
  GS_BLSRC_SRCALPHA = 0x5,
  GS_BLSRC_ONEMINUSSRCALPHA = 0x6,
  GS_BLSRC_DSTALPHA = 0x7,
  GS_BLSRC_ONEMINUSDSTALPHA = 0x8,
  GS_BLSRC_ALPHASATURATE = 0x9,
  GS_BLSRC_MASK = 0xF,
  GS_BLDST_ZERO = 0x10,
  GS_BLDST_ONE = 0x20,
  GS_BLDST_SRCCOL = 0x30,
  GS_BLDST_ONEMINUSSRCCOL = 0x40,
  GS_BLDST_SRCALPHA = 0x50,
  GS_BLDST_ONEMINUSSRCALPHA = 0x60,
  GS_BLDST_DSTALPHA = 0x70,
  GS_BLDST_ONEMINUSDSTALPHA = 0x80,
  GS_BLDST_MASK = 0xF0,
  GS_BLEND_MASK = 0xFF,
  GS_DEPTHWRITE = 0x100,
  GS_WIREFRAME = 0x1000,
  GS_CLAMP = 0x2000,
  GS_NODEPTHTEST = 0x10000,
  GS_DEPTHFUNC_EQUAL = 0x100000,
  GS_ANIMSEQUENCE = 0x800000,
  GS_ALPHATEST_GT0 = 0x10000000,
  GS_ALPHATEST_LT128 = 0x20000000,
  GS_ALPHATEST_GE128 = 0x40000000,
  GS_ALPHATEST_MASK = 0x70000000,
  // Alpha blending without the depth test: pictures, the 2D mode and the
  // screen blends.
  GS_BLEND_2D = GS_NODEPTHTEST | GS_BLSRC_SRCALPHA | GS_BLDST_ONEMINUSSRCALPHA,
};

// Fog kinds kept in a blended layer's mCloudsDepth slot.
enum { EFB_Color = 1, EFB_ColorAlpha = 2, EFB_Alpha = 3 };

// Wave-form kinds.
enum EWaveForm
{
  EWF_None = 0,
  EWF_Sin = 1,
  EWF_Square = 2,
  EWF_Triangle = 3,
  EWF_SawTooth = 4,
  EWF_InvSawTooth = 5,
  EWF_Hill = 6,
  EWF_InvHill = 7,
};

// Deform kinds.
enum EDeform { EDT_Wave = 1, EDT_Bulge = 2, EDT_Squeeze = 3, EDT_FromCenter = 4 };

// Texture-coordinate modifier kinds (mTexEval).
enum ETexEval
{
  ETE_Transform = 1,
  ETE_Turbulence = 2,
  ETE_Scroll = 3,
  ETE_ConstScroll = 4,
  ETE_Scale = 5,
  ETE_Stretch = 6,
  ETE_Rotate = 7,
};

// SOrient flags. The two descriptions of this bit agree on the value 1.
enum { OF_NOAXISX = 0x1 };

enum
{
  MAX_EF_FILES = 256,
  MAX_ORIENTS = 64,
  MAX_EF_SLOTS = 2048,
  MAX_EFFECTORS = 1535,
  MAX_COPY_EFFECTORS = 2048,
  FIRST_COPY_EF = 1536,
  MAX_EF_DESC_LAYERS = 16,
  MAX_SKY_LAYERS = 8,
};

struct SWaveForm
{
  int32_t mWaveType;
  float mLevel;
  float mAmp;
  float mPhase;
  float mFreq;
  int32_t mbClamp;
};

struct SDeform
{
  int32_t mDeformType;
  SWaveForm mWave;
  float mInvDiv;
};

// Texture-coordinate modifiers: a kind word followed by the kind's values.
// Records are 12 or 28 bytes by kind; gfTCModSize gives the size.
struct STCMod
{
  int32_t mTexEval;
};

struct STCModTransform
{
  int32_t mTexEval;
  float mVecsU[3];
  float mVecsV[3];
};

struct STCModTurbulence
{
  int32_t mTexEval;
  SWaveForm mWave; // Const in mLevel, Scale in mAmp, Start in mPhase, Freq in mFreq
};

struct STCModScroll // also ConstScroll
{
  int32_t mTexEval;
  float mUScroll, mVScroll;
};

struct STCModScale
{
  int32_t mTexEval;
  float mUScale, mVScale;
};

struct STCModStretch
{
  int32_t mTexEval;
  SWaveForm mWave; // Form in mWaveType
};

struct STCModRotate
{
  int32_t mTexEval;
  float mAngle, mTime;
};

// Size of a modifier record of that kind: 28 for Transform, Turbulence and
// Stretch, 12 for the others.
int gfTCModSize(int texEval);

// An animated texture of one texture unit; owned by the unit.
struct STexSequence
{
  STexPic *mpFirstFrame;
  TArray<char> mMaps;
  int32_t mRandom;
  int32_t mNumFrames;
  int32_t mbLoop;
  float mTimePerFrame;

  // Value-initialised (new T()): every field starts zero.
  STexSequence() = default;
  ~STexSequence() {}
  STexSequence(const STexSequence &) = delete;
  STexSequence &operator=(const STexSequence &) = delete;
  void mfCopy(const STexSequence *source);
};

// One texture unit; allocated zero-filled with the tag "new STexLayer".
struct STexLayer
{
  STexPic *mpTexPic;
  CTexProcedure *mpProcedure;
  STexSequence *mpSequence;
  uint8_t mColorOp;
  uint8_t eGenTC;
  uint8_t mbLightmap;
  uint8_t mbForceOpaque;
  TArray<STCMod *> mTCMods;
  int32_t mTexType;

  STexLayer() = default;
  // Frees the modifiers and the sequence; the unit itself is freed by its owner.
  ~STexLayer();

  // Binding on a texture unit; each backend's texture manager defines these
  // and only backend code calls them.
  int mfBind(int unused, int unit);
  int mfResetTexGen(int unit);
  int mfBindBump(TArray<STexLayer *> *layers, int upload);
  STexLayer(const STexLayer &) = delete;
  STexLayer &operator=(const STexLayer &) = delete;
  // Makes destination a copy of this unit that shares nothing it would free.
  void mfCopy(STexLayer *destination) const;
  // The frame of the sequence this unit shows for an object, offset frames
  // on from the object's time; a sequence run out marks the object done.
  void mfAnimFrame(CCObject *object, int offset);
};

// A new zero-filled unit, or null when the host has no room.
STexLayer *gfNewTexLayer();
// Destroys and frees a unit; null is ignored.
void gfDeleteTexLayer(STexLayer *unit);

struct SDecayAlpha
{
  uint8_t mAlpha1;
  uint8_t mAlpha2;
  int16_t mRange;
};

// One drawing layer; an element of SEffector::mLayers, stored by value.
struct SEfLayer
{
  TArray<STexLayer *> mTexLayers;
  SWaveForm *mpRGBWave;
  int32_t mRGBGen;
  SWaveForm *mpAlphaWave;
  int32_t mAlphaGen;
  uint8_t mFixedRGBA[4];
  SDecayAlpha mDecayAlpha;
  uint32_t mState;
  uint32_t mPortalState;
  float mCloudsSize;
  union
  {
    float mCloudsDepth; // a sky layer's clouds depth
    int32_t mFogKind;   // a blended layer's EFB_ fog kind, same four bytes
  };
  float mCloudsSpeed;

  // Appends n new zero-filled units, then fits the array to its use.
  void mfAddTexLayers(int n);
  // Makes the unit array hold n empty slots (use and allocated count n).
  void mfInitTexLayers(int n);
  // Frees the wave forms, the units and the unit array; the layer stays empty.
  void mfRelease();
  // Makes this record a copy of source with its own waves and units; the
  // record is taken as holding nothing of its own.
  void mfCopyFrom(const SEfLayer &source);
};

// A hardware shade layer: a layer and its pixel shader (shared).
struct SShadeLayer : SEfLayer
{
  CPShader *mpPShader;

  void mfCopy(const SShadeLayer *source);
};

// One hardware section of an effector (made by the backend's HW compiler).
struct SEfTechnique
{
  TArray<SShadeLayer> mShadeLayers;
  CVProgram *mpVProgram;

  SEfTechnique() = default;
  ~SEfTechnique();
  SEfTechnique(const SEfTechnique &) = delete;
  SEfTechnique &operator=(const SEfTechnique &) = delete;
  // Makes the shade-layer array hold n zero-filled records.
  void mfInitShadeLayers(int n);
};

SEfTechnique *gfNewTechnique();
void gfDeleteTechnique(SEfTechnique *technique);

struct SLightning
{
  char mMap[64];
  struct SEffector *mpMapEf;
  float mDistance[2];
  float mDelay[2];
  float mSndDelay[2];
  float mSndVolume[2];
  float mNextTime;
  float mCurDistance;
};

struct SOrient
{
  SVector3 mOrigin;
  SVector3 mNormal;
  SVector3 mAxisX;
  SVector3 mAxisY;
  int32_t mFlags;
};

struct SFlare
{
  float mScale;
  float mLocation;
  SColorF mColor;
  STexPic *mpTex;
  float mDrawState[4];
};

struct SFlareList
{
  char mName[32];
  int32_t mNumFlares;
  SFlare *mpFlares;
};

// Map-tool parameters of one effector (DruvoMap section).
struct SMapSurfParams
{
  int32_t mLMRes;
  uint32_t mSurfFlags;
  uint32_t mContents;
  char mMapTexture[64];
  int32_t mbNoSkyLight;
  float mSurfLight;
  SColorF mSurfColor;
  int32_t mSurfLStyle;
  char mSunParms[128];
  int32_t mbLFPerPixel;
  int32_t mbLFNormalizedColor;
  float mLFScale;
  int32_t mLFFunc;
  int32_t mLFType;
  SVector3 mMins;
  SVector3 mMaxs;
};

// A map-tool description of one layer: copies of the layer, its first unit
// and that unit's sequence, each holding its own owned parts.
struct SEfLayerDesc
{
  SEfLayer mLayer;
  STexLayer mTexLayer;
  STexSequence mSequence;

  SEfLayerDesc() = default;
  ~SEfLayerDesc();
  SEfLayerDesc(const SEfLayerDesc &) = delete;
  SEfLayerDesc &operator=(const SEfLayerDesc &) = delete;
};

// The map-tool description of one table slot.
struct SEffectorDesc
{
  int32_t mbCompiled;
  int32_t mReserved;
  int32_t mNumLayers;
  SEfLayerDesc mLayerDescs[MAX_EF_DESC_LAYERS];
  SFlareList *mpCurFlare;
  char mSkyBoxName[64];
  SColorF mSkyColors[MAX_EF_DESC_LAYERS][4];
  SVector3 mSkyTessPoint;
  SColorF mSkyBorderColor;
  float mSkySmoothZone0;
  float mSkySmoothZone1;
  int32_t mSkySmoothLayersMask;
  SLightning mLightning;
  int32_t mTessSize;
};

// The compiled effector; allocated zero-filled by CEffector::mfAlloc with the
// tag "new SEffector". Its one virtual operation is mfIsAlive.
struct SEffector final
{
  uint32_t mSortKey;
  uint32_t mFlags;
  uint32_t mFlags2;
  int32_t mCull;
  int32_t mVertexType;
  int32_t eSort;
  int32_t mIndex;
  int32_t mType;
  char mName[64];
  STexPic *mpLightmap;
  int32_t mLightmapIndex;
  uint32_t mReserved;
  TDrawFunc mpDrawFunc;
  TArray<SEfLayer> mLayers;
  TArray<SDeform> mDeforms;
  STexPic *mpDetail;
  int32_t mVertFormat;
  int32_t mNormalGen;
  SVector3 mCustomNormal;
  SWaveForm mNormalWave;
  int32_t mBumpEval;
  SWaveForm mBumpWave;
  float mBumpScale;
  float mBumpOffset;
  SColorF mFogColor;
  int32_t mFogAxis;
  float mFogDensity;
  SWaveForm mFogGen;
  CREBase *mpClientEffect;
  int32_t mSndEnvironment;
  SMaterial *mpMaterial;
  SLightMaterial *mpLightMaterial;
  TArray<SEfTechnique *> mTechniques;
  SMapSurfParams *mpMapParams;

  // Value-initialised (new SEffector()): every field starts zero.
  SEffector() = default;
  // Frees what the effector owns.
  ~SEffector();
  SEffector(const SEffector &) = delete;
  SEffector &operator=(const SEffector &) = delete;

  // 0 when the effector's animation for that object has run out, else 1.
  virtual int mfIsAlive(CCObject *object, float time);
  // Makes this effector a deep copy of source and returns it.
  SEffector *mfCopy(const SEffector *source);
  // Reallocates the layer storage to its allocated count.
  void mfReallocLayers();
  // Frees the owned parts and leaves them empty (the destructor's work).
  void mfRelease();
};

// The texture unit that stands for an effector's look: with EF2_FORCEOPAQUE
// its first forced-opaque unit, else its first unit with a texture or with a
// sequence that is no lightmap; null when it has none.
const STexLayer *gfEfFirstTextureUnit(const SEffector *ef);
// The texture a unit shows: its own, else its sequence's first frame.
STexPic *gfUnitTexture(const STexLayer *unit);

// The host allocation with a tag; size 0 gives null without a host call.
void *gfAllocTagged(size_t size, const char *tag);
// A zero-filled host block, or null.
void *gfAllocZero(size_t size, const char *tag);

// What the records need of render elements and objects, installed by the
// render-element code; a null entry means no such element exists yet, and the
// records then behave as though the operation had its base behaviour.
struct SEfElementOps
{
  int (*mpfnIsAlive)(CREBase *element, SEffector *effector, CCObject *object, float time);
  CREBase *(*mpfnCopy)(CREBase *element);
  void (*mpfnDelete)(CREBase *element);
  void (*mpfnBuildGeometry)(CREBase *element);
  // Address of the object's sequence start time.
  float *(*mpfnStartTime)(CCObject *object);
};
extern SEfElementOps gEfElementOps;
