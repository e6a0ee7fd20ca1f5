// Procedural textures: the shared base of the family, the registry of every
// procedure the effector scripts declared, the per-frame time stepping and
// the upload of the procedure's image into its texture.
#pragma once

#include <cstdint>

#include "HostMemory.h"
#include "TArray.h"

struct STexPic;
struct STexLayer;

enum ETexProcType
{
  ETP_Unknown = 1,
  ETP_WaterBase = 2,
  ETP_Water = 3,
  ETP_WaterPhong = 4,
  ETP_Sparks = 5,
  ETP_Glass = 6,
};

enum : uint32_t
{
  // The procedure produces an image that is uploaded after a new frame time.
  TPF_UPLOADS = 0x1,
  // A new frame time came since the last bind.
  TPF_UPDATED = 0x4,
  // The image holds palette indices of the source texture.
  TPF_PALETTED = 0x8,
};

enum
{
  // Past this many procedures a warning is logged; it is no hard limit.
  MAX_PROCEDURES = 1024,
  TEXPROC_NAME_ROOM = 63,
  // Room mfPrintName needs: the longest type keyword, "::", the name, NUL.
  TEXPROC_PRINT_NAME_SIZE = 80,
  // Texels of the shared upload scratch (256 x 256).
  TEXPROC_UPLOAD_TEXELS = 65536,
  // Widest and tallest image: the kinds' column arithmetic is 8-bit and
  // their cell coordinates are bytes.
  TEXPROC_MAX_SIZE = 256,
  // Smallest image the kinds simulate.
  TEXPROC_MIN_SIZE = 8,
};

// The module the procedures' assertions name.
#define KOR_MOD_TEXPROCS "RENDERDLL/Common/ProcTextures/TexProcs"

class CTexProcedure;
extern TArray<CTexProcedure *> gTexProcedures;

// The shared scratch of TEXPROC_UPLOAD_TEXELS texels every expanded upload
// writes into.
uint32_t *gfProcUploadBuffer();

// The type keyword of a kind ("Unknown" for any value outside the kinds).
const char *gfTexProcTypeName(int type);

class CTexProcedure : public CHostAllocated
{
public:
  int mIndex = 0;
  int mType = 0;
  char mName[64] = {};
  uint32_t mFlags = TPF_PALETTED;
  int mbBindOnly = 0;
  float mFrameRate = 0;
  float mTimeAccum = 0;
  float mLastTime = 0;
  uint8_t mWidthShift = 0;
  uint8_t mHeightShift = 0;
  int mWidth = 0;
  int mHeight = 0;
  STexPic *mSource = nullptr;
  uint8_t *mpBuffer = nullptr;

  CTexProcedure() = default;
  CTexProcedure(const CTexProcedure &) = delete;
  CTexProcedure &operator=(const CTexProcedure &) = delete;

  // The family's operations in their fixed order. The last two belong to
  // the buffered and the water kinds; here they do nothing.
  virtual void mfTimeStep(float dt);
  virtual void mfLoad(const char *text);
  virtual void mfRelease();
  // out holds TEXPROC_PRINT_NAME_SIZE bytes.
  virtual void mfPrintName(char *out);
  virtual ~CTexProcedure();
  virtual void mfReset(int flags);
  virtual void mfReserved6(int a, int b);
  virtual void mfFrame(int applyOnly);
  virtual void mfPaint(int flags, float x, float y);
  virtual void mfPaintPoint(int flags, float x, float y);
  virtual void mfUpdate(double time, int force);
  virtual void mfPostLoad();
  virtual void mfUploadTexture(int unit);
  virtual void mfSetValue(int x, int y, float value);
  virtual void mfEditDrops(int flags, float x, float y);

  // The backends' per-frame entry (unit -1: the current texture unit).
  void mfSetTexture(double time, STexLayer *layer, int unit);

  // True when both sizes are powers of two from 8 to 256: only then do the
  // kinds simulate.
  bool mfSizesUsable() const;
  // True when both are powers of two up to 256 (images of such sizes may be
  // allocated even when too small to simulate).
  bool mfSizesBounded() const;

  static CTexProcedure *mfAlloc(int type);
  static CTexProcedure *mfForName(const char *name, int type);
  static CTexProcedure *mfCreate(const char *typeKeyword, const char *name);
  static void mfClearProcs(TArray<CTexProcedure *> &registry);
  static void mfClearAll();
  static void mfClearSources();
};

// Puts the registry's operations into the effector compiler's table.
void gfInstallTexProcOps();
