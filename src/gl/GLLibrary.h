// The driver library's entry points as the package holds them: one typed
// global pointer per entry point, named as the entry point, its saved twin
// for the call log, the support flag of each group, and the tables that walk
// them in lookup order. All of it is generated from GLEntryPoints.def.
#pragma once

#include <cstdint>

#include "GLEntryTypes.h"

#define KOR_GL_ENTRY(group, kind, ret, name, params, args) extern PFN_##name name;
#include "GLEntryPoints.def"

enum EGLGroup
{
#define KOR_GL_GROUP(id, test) GLG_##id,
#include "GLEntryPoints.def"
  GLG_Count
};

enum EGLEntry
{
#define KOR_GL_ENTRY(group, kind, ret, name, params, args) GLE_##name,
#include "GLEntryPoints.def"
  GLE_Count
};

// Where the system keeps an entry point.
enum EGLKind { GLK_GL, GLK_WGL, GLK_GDI };

// One byte per group, named after the group's extension; 1 when the driver
// names the extension and every entry point of the group was found.
struct SGLSupport
{
#define KOR_GL_GROUP(id, test) uint8_t id;
#include "GLEntryPoints.def"
};
extern SGLSupport gGLSupport;

inline uint8_t &gfGLSupportFlag(int group) { return ((uint8_t *)&gGLSupport)[group]; }

struct SGLEntry
{
  const char *mName;
  TGLAnyProc *mpPointer;
  uint8_t mGroup;
  uint8_t mKind;
};

struct SGLGroup
{
  const char *mTest;  // searched for in the extension text
  const char *mLabel; // names the group in the missing-function line
  int mFirst;         // first entry of the group in gGLEntries
  int mCount;
};

extern const SGLEntry gGLEntries[GLE_Count];
extern const SGLGroup gGLGroups[GLG_Count];
// The saved twins: the driver's entry points while the call log's wrappers
// stand in the pointers.
extern TGLAnyProc gGLTwins[GLE_Count];

// Sets every entry-point pointer of a group to null.
void gfClearGLGroup(int group);
