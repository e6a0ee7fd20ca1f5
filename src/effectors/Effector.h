// The effector system's singleton: the script files and their index, the
// effector table with its lookup, the system-wide sky, lightning and orient
// state, and the default effectors.
#pragma once

#include <cstdint>

#include "EfRecords.h"
#include "Names.h"

struct SLightMaterialSide;

// One indexed effector block of a script file.
struct SEfScriptEntry
{
  CName mName;
  int32_t mFile;
  int32_t mOffset;
  int32_t mLength;
  SEfScriptEntry *mpNext;
};

// The singleton. Its state is kept as static members, so every member has one
// address the host can be given, and callers name it CEffector::...
// Where an effector's body stands: its pass, file, and its bytes in the
// file's text.
struct SEfScriptPlace
{
  int mPass = -1, mFile = -1;
  long mOffset = 0, mLength = 0;
};

class CEffector
{
public:
  // ---- the pass tables (0 common, 1 hardware) ----
  static TMap *mScriptIndex[2];
  static int mbInitialized;
  static char *mFileNames[2][MAX_EF_FILES];
  static char *mFileTexts[2][MAX_EF_FILES];
  static int mNumFiles[2];
  // ---- system-wide state set by the sections of the last compiled effector ----
  static SLightning mLightning;
  static STexPic *mSkyBox[6];
  static SVector3 mSkyTessPoint;
  static SColorF mSkyPointColors[MAX_SKY_LAYERS];
  static SColorF mSkyCornerColors[MAX_SKY_LAYERS];
  static SColorF mSkySmoothCornerColors0[MAX_SKY_LAYERS];
  static SColorF mSkySmoothCornerColors1[MAX_SKY_LAYERS];
  static SColorF mSkyBorderColor;
  static float mSkySmoothZone0;
  static float mSkySmoothZone1;
  static int mSkySmoothLayersMask;
  static CREBase *mpSkyZone;
  static int mbSkyBoxPending;
  static int mCurPass;
  static int mNumOrients;
  static SOrient mOrients[MAX_ORIENTS];
  // The level code's sky tint (1, 1, 1, 1 after a level is prepared).
  static SColorF mSkyTint;
  // The lightning effector under the level code's name.
  static SEffector *&mpLightningEf;

  // ---- the table ----
  // Every effector by slot; the host reads it through the written-back
  // addresses. Its count word is never raised: normal effectors are counted
  // by mNumNormalEfs.
  static TArray<SEffector *> mEffectorTable;
  static int mNumNormalEfs;
  static int mMaxNormalEfs;
  static int mFirstCopyEf;
  static SEffector *mpStencilShadowEf;
  static SEffector *mpModelDefaultEf;
  static SEffector *mpSkyEf;
  static SEffector *mpDefaultEf;
  static SEffectorDesc *mpDescs;
  static uint8_t mbDefaultsBuilt;

  // ---- script files and index ----
  static void mfLoadAll(int pass);
  static int mfScanDir(const char *folder, int count);
  static void mfScanScript(char *text, int file);
  // A new[] copy of the named effector's body in pass mCurPass, or null;
  // where it stands, when asked for.
  static char *mfGetScript(const char *name, SEfScriptPlace *place = nullptr);
  // The first fault the tokenizer met in a file of a pass, offset bytes into
  // the file's text: one error line a file, naming it and the fault's line.
  static void mfReportScriptFault(int pass, int file, long offset);
  // The effector names declared in one text (tokenized in place).
  static char **mfListInScript(char *text);

  // ---- the table ----
  static void mfInit();
  static void mfInitDefaults();
  static SEffector *mfAlloc(int kind, int slot);
  static SEffector *mfForName(const char *name, int lightmap, int kind, int flags);
  static SEffector *mfCompileFromScript(const char *name, SEffector *effector);
  static SEffector *mfCreateCopy(SEffector *source);
  static void mfDelete(SEffector *effector);
  static void mfClearAll();
  // Gives back everything the system holds (package unload): every effector,
  // the file tables and index, the table storage and the map-tool records.
  static void mfShutdown();

  // ---- compilation (the compiler's own steps) ----
  static SEffector *mfCompile(SEffector *effector, char *body);
  static uint32_t mfPostCompile(SEffector *effector);

  // ---- the compiler's sections (EfCompiler.cpp, EfLayers.cpp, EfModifiers.cpp,
  // EfSequences.cpp) ----
  static int mfCompileParams(SEffector *effector, char *text);
  // Appends one layer (or compiles into an existing shade layer) and its new
  // texture unit; 0 when the layer is to be dropped.
  static int mfCompileLayer(SEffector *effector, int layer, char *text, SEfLayer *existing);
  static void mfCompileBlend(const char *text, SEffector *effector, uint32_t *src, uint32_t *dst);
  static void mfCompileWaveForm(SWaveForm *wave, char *text);
  static void mfCompileDeform(SEffector *effector, const char *kind, char *text);
  static void mfCompileTexModificate(SEffector *effector, int layer, char *text, STexLayer *unit);
  static int mfCompileTCTurbulence(STCMod *mod, SEffector *effector, char *text);
  static int mfCompileTCScale(STCMod *mod, SEffector *effector, char *text);
  static int mfCompileTCScroll(STCMod *mod, SEffector *effector, char *text, int kind);
  static int mfCompileTCStretch(STCMod *mod, SEffector *effector, char *text);
  static int mfCompileTCTransform(STCMod *mod, SEffector *effector, char *text);
  static int mfCompileTCRotate(STCMod *mod, SEffector *effector, char *text);
  // The sequence of the unit the layer compiler has just appended (a script
  // layer's first unit); layer is the record's number for the messages.
  static int mfCompileSequence(SEffector *effector, SEfLayer *record, int layer, STexLayer *unit, char *text);
  static int mfReadTexSequence(SEffector *effector, SEfLayer *record, int layer, STexLayer *unit,
                               STexSequence *sequence, const char *maps);

  // ---- sections read by their own readers (light styles, materials, flares,
  // orients, client effects, map-tool parameters, image listing, hardware) ----
  static void mfCompileLightning(SEffector *effector, char *text);
  // 1.
  static int mfCompileLightStyle(SEffector *effector, int style, char *text);
  // 1 when a host material with a valid type was filled, else 0.
  static int mfCompileMaterial(SEffector *effector, const char *name, char *text);
  // 0 (the compiler ignores it).
  static int mfCompileDeclareLightMaterial(SEffector *effector, const char *name, char *text);
  static void mfCompileSideMaterial(SEffector *effector, const char *name, SLightMaterialSide *side, char *text);
  // 1 when the named list got at least one flare.
  static int mfCompileSunFlares(SEffector *effector, const char *name, char *text);
  // 1 when the flare was read, 0 when a keyword lacked its value.
  static int mfCompileFlare(SEffector *effector, SFlare *flare, char *text);
  static void mfCompileCurFlare(SEffector *effector, const char *name);
  static void mfCompileOrient(SEffector *effector, int orient, char *text);
  static void mfClEfCompile(SEffector *effector, char *text, const char *kind);
  static void mfCompileDruvoMap(SEffector *effector, char *text);
  // A HW section: a new technique, or null (refused here, or a section of
  // program declarations).
  static SEfTechnique *mfCompileHW(SEffector *effector, char *text);
  // Appends one shade layer to the technique; 1.
  static int mfCompileHWShadeLayer(SEffector *effector, char *text, SEfTechnique *technique);
  static int mfReadAllImgFiles(SEffector *effector, STexLayer *unit, STexSequence *sequence, const char *maps);

  // Frees one pass's file names, texts and index.
  static void mfFreePass(int pass);
};

// The lists the host's map tools read: per table slot the procedure numbers
// of its TexProcedure sections (map-tool mode only, else null).
extern TArray<int> *gEfProcLists;
// The sun-flare lists and the one chosen by the last CurFlare section.
extern TArray<SFlareList *> gFlareLists;
extern SFlareList *gCurFlareList;
// The names found by the last mfListInScript, ended by a null.
extern char *gEfNameList[MAX_EF_FILES + 1];

// The level's lightmaps by number, filled by the lightmap uploader.
enum { MAX_LIGHTMAPS = 512 };
extern STexPic *gLightmaps[MAX_LIGHTMAPS];
extern int gNumLightmaps;

// The default effectors under the names the world and element code use.
inline SEffector *&gpDefaultEf = CEffector::mpDefaultEf;
inline SEffector *&gpModelDefaultEf = CEffector::mpModelDefaultEf;
inline SEffector *&gpStencilShadowEf = CEffector::mpStencilShadowEf;
