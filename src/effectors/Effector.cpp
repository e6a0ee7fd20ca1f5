// The effector system's state: one place for every global of the subsystem.
#include "Effector.h"

// Defines the static storage that script loading, the effector table and the section compilers
// share; the plain pointers start null, so the table code can test them before the first start.
TMap *CEffector::mScriptIndex[2];
int CEffector::mbInitialized;
char *CEffector::mFileNames[2][MAX_EF_FILES];
char *CEffector::mFileTexts[2][MAX_EF_FILES];
int CEffector::mNumFiles[2];
SLightning CEffector::mLightning;
STexPic *CEffector::mSkyBox[6];
SVector3 CEffector::mSkyTessPoint;
SColorF CEffector::mSkyPointColors[MAX_SKY_LAYERS];
SColorF CEffector::mSkyCornerColors[MAX_SKY_LAYERS];
SColorF CEffector::mSkySmoothCornerColors0[MAX_SKY_LAYERS];
SColorF CEffector::mSkySmoothCornerColors1[MAX_SKY_LAYERS];
SColorF CEffector::mSkyBorderColor;
float CEffector::mSkySmoothZone0;
float CEffector::mSkySmoothZone1;
int CEffector::mSkySmoothLayersMask;
CREBase *CEffector::mpSkyZone;
int CEffector::mbSkyBoxPending;
int CEffector::mCurPass;
int CEffector::mNumOrients;
SOrient CEffector::mOrients[MAX_ORIENTS];
SColorF CEffector::mSkyTint;
// A reference, not a second pointer: clearing mLightning.mpMapEf clears this name too.
SEffector *&CEffector::mpLightningEf = CEffector::mLightning.mpMapEf;

TArray<SEffector *> CEffector::mEffectorTable;
int CEffector::mNumNormalEfs;
// Set here as well as in mfInit, since with a limit of 0 mfAlloc would refuse every normal
// effector requested before a start.
int CEffector::mMaxNormalEfs = MAX_EFFECTORS;
int CEffector::mFirstCopyEf = FIRST_COPY_EF;
SEffector *CEffector::mpStencilShadowEf;
SEffector *CEffector::mpModelDefaultEf;
SEffector *CEffector::mpSkyEf;
SEffector *CEffector::mpDefaultEf;
SEffectorDesc *CEffector::mpDescs;
// Survives mfClearAll, so a restart doesn't log the start-up steps again; mfShutdown resets it.
uint8_t CEffector::mbDefaultsBuilt;

TArray<int> *gEfProcLists;
TArray<SFlareList *> gFlareLists;
SFlareList *gCurFlareList;
char *gEfNameList[MAX_EF_FILES + 1];

STexPic *gLightmaps[MAX_LIGHTMAPS];
// mfForName turns a lightmap number at or above this into -1 before it indexes gLightmaps.
int gNumLightmaps;
