// The programs that effectors' HW sections declare and name: each backend's
// vertex programs and pixel shaders behind one small interface, the
// registries the section compiler reaches through, and the parameter
// records (constants and wave forms) the programs load into registers.
#pragma once

#include <cstring>
#include <strings.h>

#include "EfRecords.h"
#include "HostCalls.h"
#include "HostMemory.h"

struct SEffector;

// The operations of a declared program, in the backends' slot order.
class CHWProgram : public CHostAllocated
{
public:
  virtual ~CHWProgram() {}
  // Reads a declaration body; 0 when the declaration is unusable.
  virtual int mfCompile(char *, SEffector *) { return 0; }
  // Builds the program on the device once.
  virtual int mfCreate() { return 0; }
  // Binds (1) or unbinds (0); 0 when the program was never created.
  virtual int mfSet(int) { return 0; }
};

// Vertex programs and pixel shaders are registered apart.
class CVProgram : public CHWProgram
{
};
class CPShader : public CHWProgram
{
};

// The backend's registries of declared programs; a null entry means the
// backend has none (every lookup then finds nothing).
struct SEfHWProgramOps
{
  // The program of that name (case-blind); with mustExist a missing one is
  // reported and null, without it a new one is made and registered.
  CVProgram *(*mpfnVProgramForName)(const char *name, int mustExist);
  // Destroys the program; its registry slot stays, empty.
  void (*mpfnVProgramRemove)(CVProgram *program);
  CPShader *(*mpfnPShaderForName)(const char *name, int mustExist);
  void (*mpfnPShaderRemove)(CPShader *shader);
};

// One component of a program parameter: a constant or a wave form.
struct SParamComp : CHostAllocated
{
  virtual ~SParamComp() {}
  virtual float mfGet() = 0;
  // A new component of the same kind and value.
  virtual SParamComp *mfClone() const = 0;
};

struct SParamConst : SParamComp
{
  float mConstValue = 0;
  float mfGet() override { return mConstValue; }
  SParamComp *mfClone() const override;
};

// Follows the effector time base.
struct SParamWave : SParamComp
{
  SWaveForm mWaveForm{};
  float mfGet() override;
  SParamComp *mfClone() const override;
};

// A parameter record: four components loaded into register mReg (a null
// component reads as 0). Each component object belongs to its record alone.
struct SVPParam
{
  int mReg;
  SParamComp *mComps[4];
};

// Reads a "StatParam" / "DynParam" body into the record ("Reg", "Comp",
// "All"); false, with its message, when it names no register.
bool gfEfCompileParam(SVPParam *param, char *text, SEffector *effector);
// The record's four values.
void gfEfEvalParam(const SVPParam &param, float out[4]);
// Frees the record's components.
void gfEfFreeParam(SVPParam *param);
// Frees every record of the array and the array.
void gfEfFreeParams(TArray<SVPParam> *params);

// A host-allocated copy of the text (tagged), or null.
char *gfEfCopyText(const char *text, const char *tag);
// Copies at most room characters and terminates (EfCompiler.h).
bool gfEfCopyBounded(char *out, int room, const char *text);

// A backend's registry of declared programs: pointers to objects with a
// 64-byte mName and an mIndex; empty slots are skipped. The registry owns
// the objects.
template <class T> struct THWRegistry
{
  // The first program whose name equals the kept part of name (case-blind);
  // with mustExist a missing one logs missingFmt and is null, without it a
  // new one is made and appended.
  static T *mfForName(TArray<T *> &list, const char *name, int mustExist, const char *missingFmt)
  {
    if (!name || !*name)
      return nullptr;
    // Names are kept to 63 characters, and found by what was kept.
    char kept[sizeof(T::mName)];
    gfEfCopyBounded(kept, (int)sizeof(kept) - 1, name);
    for (int i = 0; i < list.Num(); i++)
      if (list[i] && !strcasecmp(list[i]->mName, kept))
        return list[i];
    if (mustExist) {
      gfHostLog(3, missingFmt, name);
      return nullptr;
    }
    T *p = new T;
    if (!p)
      return nullptr;
    p->mIndex = list.Num();
    memcpy(p->mName, kept, sizeof(kept));
    list.Add(p);
    if (list.Num() == p->mIndex) {
      delete p;
      return nullptr;
    }
    return p;
  }
  // Destroys the program and leaves its slot empty.
  static void mfRemove(TArray<T *> &list, T *program)
  {
    for (int i = 0; program && i < list.Num(); i++)
      if (list[i] == program) {
        delete program;
        list[i] = nullptr;
        return;
      }
  }
  static void mfClearAll(TArray<T *> &list)
  {
    for (int i = 0; i < list.Num(); i++)
      delete list[i];
    list.Free();
  }
};
