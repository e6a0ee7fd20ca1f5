// The renderer's console variables: one static record per variable, handed
// to the host at construction and taken back at destruction. Code reads a
// variable straight from its record (CV_r_NoCull.mVarInt); only the host
// writes the values.
#pragma once

#include "ConsoleVar.h"

#define KOR_CVAR(name, def, flags) extern SConsoleVar CV_##name;
#include "RenderVars.def"

// The number of r_ records.
extern const int gNumRenderVars;
// The r_ records in registration order.
extern SConsoleVar *const gRenderVars[];

// Set once the r_ records have been handed to the host.
extern int gbVariablesRegistered;

typedef void (*TVariableService)(SConsoleVar *var);

// Sets CVF_Modified of the record.
void gfMarkVariableModified(SConsoleVar *var);

// Calls service on each record in order; a null service does nothing.
void gfWalkVariables(SConsoleVar *const *vars, int count, TVariableService service);

// A package's records, handed to the host once and taken back once, so that
// a second destruction path reaches the host with nothing; *mpRegistered
// says whether they are with the host.
struct SVariableSet
{
  SConsoleVar *const *mpVars;
  int mNum;
  int *mpRegistered;
};
void gfRegisterVariableSet(const SVariableSet &set);
void gfUnRegisterVariableSet(const SVariableSet &set);
// Marks every record modified, while the set is with the host.
void gfChangeVariableSet(const SVariableSet &set);

// Tests and clears CVF_Modified: true when the host changed the value.
bool gfTakeVariableModified(SConsoleVar &var);
