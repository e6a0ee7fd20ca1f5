// The overdraw measurement: while r_MeasureOverdraw is on every pixel drawn
// counts up its stencil value, and the frame's end reads the counts back.
// A depth-stencil surface with stencil cannot be locked, so the counts are
// drawn into a lockable render target of the screen's size, one full-screen
// quad per stencil bit adding that bit's value into a colour channel where
// the stencil has it, and summed from there.
#include <cstring>

#include "ConsoleVars.h"
#include "HostCalls.h"
#include "Render3DD3D.h"

namespace {

// Kept across frames; made again when the screen's size or format changes.
IDirect3DSurface8 *gpOverdrawTarget;

// Where each stencil bit lands in a pixel of the target's format: the bits
// fill red, then green, then blue, from each channel's lowest bit.
struct SCountLayout
{
  int mBytes;
  uint32_t mMasks[3];
  int mShift[3], mWidth[3];
};

bool sLayout(D3DFORMAT format, SCountLayout *l)
{
  switch (format) {
  case D3DFMT_A8R8G8B8:
  case D3DFMT_X8R8G8B8:
    *l = {4, {0xFF0000, 0xFF00, 0xFF}, {}, {}};
    break;
  case D3DFMT_R5G6B5:
    *l = {2, {0xF800, 0x07E0, 0x001F}, {}, {}};
    break;
  case D3DFMT_X1R5G5B5:
  case D3DFMT_A1R5G5B5:
    *l = {2, {0x7C00, 0x03E0, 0x001F}, {}, {}};
    break;
  default:
    return false;
  }
  for (int c = 0; c < 3; c++) {
    l->mShift[c] = __builtin_ctz(l->mMasks[c]);
    l->mWidth[c] = __builtin_popcount(l->mMasks[c]);
  }
  return true;
}

// The colour whose channel stores exactly the value 1 << (bit's place in
// that channel): the channel's bits repeated into its byte, as a device
// widens them, so that the device's conversion gives the bit back and the
// additive blend of distinct bits carries nothing into the next one.
D3DCOLOR sBitColour(const SCountLayout &l, int bit)
{
  static const int kByteShift[3] = {16, 8, 0};
  for (int c = 0; c < 3; c++) {
    const int w = l.mWidth[c];
    if (bit >= w) {
      bit -= w;
      continue;
    }
    const uint32_t k = 1u << bit;
    const uint32_t byte = (k << (8 - w)) | (w < 8 ? k >> (2 * w - 8) : 0);
    return 0xFF000000u | (byte & 0xFF) << kByteShift[c];
  }
  return 0;
}

// The count a pixel's channels hold.
uint32_t sCount(const SCountLayout &l, uint32_t pixel)
{
  uint32_t count = 0;
  int base = 0;
  for (int c = 0; c < 3; c++) {
    count |= ((pixel & l.mMasks[c]) >> l.mShift[c]) << base;
    base += l.mWidth[c];
  }
  return count;
}

struct SCountVert
{
  float x, y, z, rhw;
  D3DCOLOR mColour;
};
const DWORD kCountFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// What the read passes draw with; each is given back afterwards.
struct SStateValue
{
  D3DRENDERSTATETYPE mState;
  DWORD mValue;
};
const SStateValue kReadStates[] = {
  {D3DRS_ZENABLE, D3DZB_FALSE},
  {D3DRS_ZWRITEENABLE, 0},
  {D3DRS_ALPHATESTENABLE, 0},
  {D3DRS_ALPHABLENDENABLE, 1},
  {D3DRS_SRCBLEND, D3DBLEND_ONE},
  {D3DRS_DESTBLEND, D3DBLEND_ONE},
  {D3DRS_FOGENABLE, 0},
  {D3DRS_CULLMODE, D3DCULL_NONE},
  {D3DRS_FILLMODE, D3DFILL_SOLID},
  {D3DRS_STENCILENABLE, 1},
  {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
  {D3DRS_STENCILWRITEMASK, 0},
  {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
  {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
  {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
  {D3DRS_STENCILREF, 0},
  {D3DRS_STENCILMASK, 0},
};
const int kNumReadStates = (int)(sizeof kReadStates / sizeof kReadStates[0]);

// Stage 0 passes the vertex colour, no texture; stage 1 off.
struct SStageValue
{
  DWORD mStage;
  D3DTEXTURESTAGESTATETYPE mType;
  DWORD mValue;
};
const SStageValue kReadStages[] = {
  {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
  {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
  {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};
const int kNumReadStages = (int)(sizeof kReadStages / sizeof kReadStages[0]);

// The device as the frame left it, to be given back after the read.
struct SSavedDevice
{
  DWORD mStates[kNumReadStates];
  DWORD mStages[kNumReadStages];
  D3DVIEWPORT8 mViewport;
  DWORD mVertexShader, mPixelShader;
  IDirect3DBaseTexture8 *mpTexture;
};

void sSave(IDirect3DDevice8 *dev, SSavedDevice *s)
{
  memset(s, 0, sizeof *s);
  for (int i = 0; i < kNumReadStates; i++)
    dev->GetRenderState(kReadStates[i].mState, &s->mStates[i]);
  for (int i = 0; i < kNumReadStages; i++)
    dev->GetTextureStageState(kReadStages[i].mStage, kReadStages[i].mType, &s->mStages[i]);
  dev->GetViewport(&s->mViewport);
  dev->GetVertexShader(&s->mVertexShader);
  dev->GetPixelShader(&s->mPixelShader);
  dev->GetTexture(0, &s->mpTexture);
}

void sRestore(IDirect3DDevice8 *dev, SSavedDevice *s)
{
  for (int i = 0; i < kNumReadStates; i++)
    dev->SetRenderState(kReadStates[i].mState, s->mStates[i]);
  for (int i = 0; i < kNumReadStages; i++)
    dev->SetTextureStageState(kReadStages[i].mStage, kReadStages[i].mType, s->mStages[i]);
  dev->SetViewport(&s->mViewport);
  dev->SetVertexShader(s->mVertexShader);
  dev->SetPixelShader(s->mPixelShader);
  dev->SetTexture(0, s->mpTexture);
  if (s->mpTexture)
    s->mpTexture->Release();
}

// Draws each stencil bit's value into the target, where the stencil has it.
void sDrawBits(IDirect3DDevice8 *dev, const SCountLayout &l, int bits, int width, int height)
{
  for (const SStateValue &v : kReadStates)
    dev->SetRenderState(v.mState, v.mValue);
  for (const SStageValue &v : kReadStages)
    dev->SetTextureStageState(v.mStage, v.mType, v.mValue);
  dev->SetTexture(0, nullptr);
  dev->SetPixelShader(0);
  dev->SetVertexShader(kCountFVF);
  // Pixel centres lie on whole coordinates: the quad's edges between them.
  const float x0 = -0.5f, y0 = -0.5f, x1 = (float)width - 0.5f, y1 = (float)height - 0.5f;
  for (int b = 0; b < bits; b++) {
    const D3DCOLOR c = sBitColour(l, b);
    SCountVert quad[4] = {{x0, y0, 0, 1, c}, {x1, y0, 0, 1, c}, {x0, y1, 0, 1, c}, {x1, y1, 0, 1, c}};
    dev->SetRenderState(D3DRS_STENCILREF, 1u << b);
    dev->SetRenderState(D3DRS_STENCILMASK, 1u << b);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SCountVert));
  }
}

// The sum of the counts over width x height pixels of the target.
bool sSumCounts(IDirect3DSurface8 *target, const SCountLayout &l, int width, int height, double *sum)
{
  D3DLOCKED_RECT lr;
  if (FAILED(target->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
    return false;
  double total = 0;
  for (int y = 0; y < height; y++) {
    const uint8_t *row = (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch;
    for (int x = 0; x < width; x++) {
      const uint8_t *p = row + (size_t)x * l.mBytes;
      uint32_t pixel = l.mBytes == 4 ? (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24)
                                     : (uint32_t)(p[0] | p[1] << 8);
      total += sCount(l, pixel);
    }
  }
  target->UnlockRect();
  *sum = total;
  return true;
}

} // namespace

void gfReleaseOverdrawTarget()
{
  if (gpOverdrawTarget)
    gpOverdrawTarget->Release();
  gpOverdrawTarget = nullptr;
}

bool CRender3DD3D::mfStartOverdraw()
{
  if (!mfOverdrawAllowed())
    return false;
  // Hidden pixels count too: the depth failure increments as the pass does.
  static const SStateValue kCounting[] = {
    {D3DRS_STENCILENABLE, 1},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_INCRSAT},
    {D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT},
  };
  for (const SStateValue &v : kCounting)
    mpDevice->SetRenderState(v.mState, v.mValue);
  return true;
}

void CRender3DD3D::mfReadOverdraw()
{
  if (!mpDevice || !mpBackBuffer || !mpDepthSurface || mScreenWidth <= 0 || mScreenHeight <= 0)
    return;
  D3DSURFACE_DESC back;
  SCountLayout layout;
  if (FAILED(mpBackBuffer->GetDesc(&back)) || !sLayout(back.Format, &layout))
    return;
  const UINT w = (UINT)mScreenWidth, h = (UINT)mScreenHeight;
  if (gpOverdrawTarget) {
    D3DSURFACE_DESC d;
    gpOverdrawTarget->GetDesc(&d);
    if (d.Width != w || d.Height != h || d.Format != back.Format)
      gfReleaseOverdrawTarget();
  }
  if (!gpOverdrawTarget &&
      FAILED(mpDevice->CreateRenderTarget(w, h, back.Format, D3DMULTISAMPLE_NONE, TRUE, &gpOverdrawTarget))) {
    gpOverdrawTarget = nullptr;
    return;
  }
  SSavedDevice saved;
  sSave(mpDevice, &saved);
  // The same depth-stencil surface: its stencil holds the frame's counts.
  bool drawn = SUCCEEDED(mpDevice->SetRenderTarget(gpOverdrawTarget, mpDepthSurface));
  if (drawn) {
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    int bits = mStencilBits < 8 ? mStencilBits : 8;
    const int room = layout.mWidth[0] + layout.mWidth[1] + layout.mWidth[2];
    sDrawBits(mpDevice, layout, bits < room ? bits : room, (int)w, (int)h);
    mpDevice->SetRenderTarget(mpBackBuffer, mpDepthSurface);
  }
  sRestore(mpDevice, &saved);
  double sum;
  if (drawn && sSumCounts(gpOverdrawTarget, layout, (int)w, (int)h, &sum))
    mfSetOverdrawSum(mfGetOverdrawSum() + (float)sum);
}
