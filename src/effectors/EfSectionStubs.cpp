// Stand-ins for the section readers that are built in their own steps (light
// styles, materials and lightning; sun flares and orients; client effects and
// map-tool parameters; the folder listing of sequences). Each reads nothing;
// the step that builds a reader deletes its stand-in here.
#include "Effector.h"

void CEffector::mfCompileLightning(SEffector *, char *) {}
void CEffector::mfCompileLightStyle(SEffector *, int, char *) {}
void CEffector::mfCompileMaterial(SEffector *, const char *, char *) {}
void CEffector::mfCompileDeclareLightMaterial(SEffector *, const char *, char *) {}
void CEffector::mfCompileSunFlares(SEffector *, const char *, char *) {}
void CEffector::mfCompileCurFlare(SEffector *, const char *) {}
void CEffector::mfCompileOrient(SEffector *, int, char *) {}
void CEffector::mfClEfCompile(SEffector *, char *, const char *) {}
void CEffector::mfCompileDruvoMap(SEffector *, char *) {}
int CEffector::mfReadAllImgFiles(SEffector *, STexLayer *, STexSequence *, const char *) { return 0; }
