// Stand-ins for the section readers that are built in their own steps (sun
// flares and orients; client effects and
// map-tool parameters). Each reads nothing;
// the step that builds a reader deletes its stand-in here.
#include "Effector.h"

void CEffector::mfCompileSunFlares(SEffector *, const char *, char *) {}
void CEffector::mfCompileCurFlare(SEffector *, const char *) {}
void CEffector::mfCompileOrient(SEffector *, int, char *) {}
void CEffector::mfClEfCompile(SEffector *, char *, const char *) {}
void CEffector::mfCompileDruvoMap(SEffector *, char *) {}
