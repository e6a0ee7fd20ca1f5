// The render state word: only the bits that differ from the current word
// reach the device.
#include "Render3DD3D.h"

#include "HostCalls.h"

namespace {

// Source codes 1-9 and destination codes 1-8 as device blend values.
const D3DBLEND kSrcBlend[10] = {D3DBLEND_ZERO,        D3DBLEND_ZERO,      D3DBLEND_ONE,
                                D3DBLEND_DESTCOLOR,   D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA,
                                D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA,
                                D3DBLEND_SRCALPHASAT};
// The code is the index, so entry 0 only fills the place: mfState looks up codes 1 to 8 here.
const D3DBLEND kDstBlend[9] = {D3DBLEND_ZERO,     D3DBLEND_ZERO,        D3DBLEND_ONE,
                               D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
                               D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA};

void sLogError(const char *fmt, int value)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfError(fmt, value);
}

} // namespace

void CRender3DD3D::mfState(uint32_t state)
{
  // Without a device the word is not stored either, so the same state is still seen as a change
  // once there is one.
  if (state == mState || !mpDevice)
    return;
  uint32_t changed = state ^ mState;
  IDirect3DDevice8 *dev = mpDevice;
  if (changed & RS_CLAMP) {
    DWORD mode = (state & RS_CLAMP) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
    // Addressing belongs to a texture stage, and only the current one is set.
    dev->SetTextureStageState(mCurStage, D3DTSS_ADDRESSU, mode);
    dev->SetTextureStageState(mCurStage, D3DTSS_ADDRESSV, mode);
  }
  if (changed & RS_DEPTHEQUAL)
    dev->SetRenderState(D3DRS_ZFUNC, (state & RS_DEPTHEQUAL) ? D3DCMP_EQUAL : D3DCMP_LESSEQUAL);
  if (changed & RS_BLEND_MASK) {
    uint32_t blend = state & RS_BLEND_MASK;
    // 0xFF means "keep the blend": the current bits are copied into the new word, so that mState
    // goes on describing what the device has. With 0x65 current, a request of 0xFF stores 0x65.
    if (blend == 0xFF) {
      state = (state & ~RS_BLEND_MASK) | (mState & RS_BLEND_MASK);
    } else if (blend == 0) {
      // The factors stay on the device. Going back to a blend counts as a change and sets both
      // again.
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    } else {
      // Blend bits 0x65 give source code 5 and destination code 6: SRCALPHA and INVSRCALPHA.
      uint32_t src = state & RS_SRCBLEND_MASK, dst = (state & RS_DSTBLEND_MASK) >> 4;
      // A code outside the tables is reported and leaves the blend as it
      // was on the device: nothing is read past the tables.
      bool ok = true;
      if (src < 1 || src > 9) {
        sLogError("CRender3DD3D::mfState: invalid src blend state bits '%d'", (int)src);
        ok = false;
      }
      // Both codes are needed: a word with only a source code has dst 0 and is refused.
      if (dst < 1 || dst > 8) {
        // The bits are printed before the shift, so destination code 9 shows as 144.
        sLogError("CRender3DD3D::mfState: invalid dst blend state bits '%d'", (int)(state & RS_DSTBLEND_MASK));
        ok = false;
      }
      if (ok) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, kSrcBlend[src]);
        dev->SetRenderState(D3DRS_DESTBLEND, kDstBlend[dst]);
      }
    }
  }
  if (changed & RS_DEPTHWRITE)
    dev->SetRenderState(D3DRS_ZWRITEENABLE, (state & RS_DEPTHWRITE) ? 1 : 0);
  if (changed & RS_WIREFRAME)
    dev->SetRenderState(D3DRS_FILLMODE, (state & RS_WIREFRAME) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  // The bit has the opposite sense of the device state: set, it turns the depth test off.
  if (changed & RS_NODEPTHTEST)
    dev->SetRenderState(D3DRS_ZENABLE, (state & RS_NODEPTHTEST) ? 0 : 1);
  if (changed & RS_ALPHATEST_MASK) {
    // The field is handled as a whole, and each test sets enable, reference and function together,
    // so it does not depend on which test was active before.
    switch (state & RS_ALPHATEST_MASK) {
    case 0:
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
      break;
    case RS_ALPHATEST_GT0:
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
      dev->SetRenderState(D3DRS_ALPHAREF, 0);
      dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
      break;
    case RS_ALPHATEST_LT128:
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
      // Alpha 127 passes and 128 fails; the GE128 case below is the exact complement.
      dev->SetRenderState(D3DRS_ALPHAREF, 128);
      dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
      break;
    case RS_ALPHATEST_GE128:
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
      dev->SetRenderState(D3DRS_ALPHAREF, 128);
      dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
      break;
    default: // other combinations change nothing on the device
      break;
    }
  }
  mState = state;
}
