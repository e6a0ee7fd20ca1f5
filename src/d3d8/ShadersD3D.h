// Vertex and pixel shaders of the Direct3D package: named declarations from
// effectors' HW sections, assembled and created on the device at their first
// reference, selected around the techniques that name them with their
// parameter records loaded into constant registers. The registries own the
// objects; techniques and shade layers only point at them.
#pragma once

#include <cstdint>

#include "D3D8.h"
#include "HWPrograms.h"
#include "Script.h"

// What both kinds hold and how they reach the device; kVertex picks the
// device calls.
template <class TBase, bool kVertex> class TShaderD3D : public TBase
{
public:
  ~TShaderD3D() override;
  // Assembles and creates the device shader once, loading the static
  // parameters; 1 when it was made (or already tried).
  int mfCreate() override;
  // Selects (loading the dynamic parameters) or deselects; 0 when never
  // created.
  int mfSet(int on) override;

  int mIndex = 0;
  char mName[64] = {};
  int mbCreated = 0;
  char *mpScript = nullptr;
  unsigned mHandle = 0;
  TArray<SVPParam> mStatParams;
  TArray<SVPParam> mDynParams;
  // The device that made mHandle was released: the shader is made again on
  // the current device at its next select.
  int mbHandleLost = 0;

  // Drops the handle of a device being released (deleting it there first).
  void mfReleaseHandle();

protected:
  // Script, StatParam and DynParam; other ids go to the caller. Returns -2
  // when a script lacks its version word, -1 at the end of the text, else
  // the id of the keyword read (0 unlisted; its value in *value).
  int mfCompileEntry(char **cursor, const SKeywordDesc *table, SEffector *effector, char **value);

private:
  // The assembled program created on the device and the static parameters
  // loaded; false (no handle) when the assembler or the device refused.
  bool mfMakeHandle(IDirect3DDevice8 *device);
  void mfSelect(IDirect3DDevice8 *device, unsigned handle);
  void mfLoad(IDirect3DDevice8 *device, const TArray<SVPParam> &params);
};

class CPShader_D3D : public TShaderD3D<CPShader, false>
{
public:
  int mfCompile(char *text, SEffector *effector) override;

  // The registry.
  static CPShader_D3D *mfForName(const char *name, int findOnly);
  static void mfRemove(CPShader_D3D *shader);
  static void mfClearAll();
};

class CVProgram_D3D : public TShaderD3D<CVProgram, true>
{
public:
  ~CVProgram_D3D() override;
  int mfCompile(char *text, SEffector *effector) override;
  // Appends the declaration tokens of a Declarations body; 0 when the body
  // gave none.
  int mfCompileDeclarations(char *text, SEffector *effector);

  TArray<uint32_t> mDeclaration;

  static CVProgram_D3D *mfForName(const char *name, int findOnly);
  static void mfRemove(CVProgram_D3D *program);
  static void mfClearAll();
};

// Every declared shader by slot; empty slots are skipped.
extern TArray<CPShader_D3D *> gPShaders;
extern TArray<CVProgram_D3D *> gVPrograms;
// The registries the effector compiler reaches.
extern const SEfHWProgramOps gD3DHWProgramOps;

// The device is going: every shader forgets its handle (deleted on that
// device first) and is made again at its next select.
void gfReleaseShaderHandles();
