// The imaging component's decoder over the file's bytes in memory. COM is
// started for the frame's lifetime and stopped as often as it was started;
// a thread already in another apartment keeps it and is not stopped.
#include "WicImage.h"

#include <initguid.h>

#include <cstring>

#include <wincodec.h>

namespace
{
// The pointer is cleared through the reference and null is skipped, so the destructor can run over
// a frame whose mfOpen stopped halfway.
template <class T> void sRelease(T *&p)
{
  if (p)
    p->Release();
  p = nullptr;
}

// One row of the table mfReadLayout searches. mChannels counts stored channels, the unused fourth
// byte of WPK_BGRX included, because row length and sample position are computed from it.
struct SLayout
{
  const GUID *mpFormat;
  int mKind;
  int mDepth;
  int mChannels;
  bool mbAlpha;
};

// Premultiplied layouts are read as stored: their colours pass unchanged.
const SLayout sLayouts[] = {
    {&GUID_WICPixelFormatBlackWhite, WPK_Gray, 1, 1, false},
    {&GUID_WICPixelFormat2bppGray, WPK_Gray, 2, 1, false},
    {&GUID_WICPixelFormat4bppGray, WPK_Gray, 4, 1, false},
    {&GUID_WICPixelFormat8bppGray, WPK_Gray, 8, 1, false},
    {&GUID_WICPixelFormat16bppGray, WPK_Gray, 16, 1, false},
    {&GUID_WICPixelFormat1bppIndexed, WPK_Indexed, 1, 1, false},
    {&GUID_WICPixelFormat2bppIndexed, WPK_Indexed, 2, 1, false},
    {&GUID_WICPixelFormat4bppIndexed, WPK_Indexed, 4, 1, false},
    {&GUID_WICPixelFormat8bppIndexed, WPK_Indexed, 8, 1, false},
    {&GUID_WICPixelFormat24bppBGR, WPK_BGR, 8, 3, false},
    {&GUID_WICPixelFormat24bppRGB, WPK_RGB, 8, 3, false},
    {&GUID_WICPixelFormat32bppBGR, WPK_BGRX, 8, 4, false},
    {&GUID_WICPixelFormat32bppBGRA, WPK_BGRA, 8, 4, true},
    {&GUID_WICPixelFormat32bppPBGRA, WPK_BGRA, 8, 4, true},
    {&GUID_WICPixelFormat32bppRGBA, WPK_RGBA, 8, 4, true},
    {&GUID_WICPixelFormat32bppPRGBA, WPK_RGBA, 8, 4, true},
    {&GUID_WICPixelFormat48bppRGB, WPK_RGB, 16, 3, false},
    {&GUID_WICPixelFormat48bppBGR, WPK_BGR, 16, 3, false},
    {&GUID_WICPixelFormat64bppRGBA, WPK_RGBA, 16, 4, true},
    {&GUID_WICPixelFormat64bppPRGBA, WPK_RGBA, 16, 4, true},
    {&GUID_WICPixelFormat64bppBGRA, WPK_BGRA, 16, 4, true},
    {&GUID_WICPixelFormat32bppCMYK, WPK_CMYK, 8, 4, false},
};

// Channel c of pixel x of a row, as 8 bits.
inline int sSample(const uint8_t *row, int x, int c, int channels, int depth, int narrow)
{
  if (depth == 8)
    return row[(size_t)x * channels + c];
  if (depth == 16) {
    // Sixteen-bit samples have their low byte first. The two ways of narrowing differ: 0x00FF
    // gives 0 by its high byte, but (255 + 128) / 257 = 1 when rounded.
    const uint8_t *p = row + ((size_t)x * channels + c) * 2;
    int v = p[0] | p[1] << 8;
    return narrow == WPN_Round ? (v + 128) / 257 : v >> 8;
  }
  // Packed samples, the first pixel in the high bits of the byte.
  size_t bit = (size_t)x * depth;
  // For depth 2 and x = 5, bit is 10: byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3,
  // which takes its second pair of bits from the top.
  int v = (row[bit / 8] >> (8 - depth - (int)(bit % 8))) & ((1 << depth) - 1);
  return v;
}
} // namespace

CWicFrame::CWicFrame()
    : mWidth(0), mHeight(0), mKind(WPK_None), mDepth(0), mChannels(0), mbAlpha(false), mRowBytes(0),
      mPaletteCount(0), mbUninitialize(false), mpFactory(nullptr), mpStream(nullptr), mpDecoder(nullptr),
      mpFrame(nullptr)
{
  memset(mPalette, 0, sizeof(mPalette));
}

// The interfaces must be released before CoUninitialize, while COM is still running on the thread.
CWicFrame::~CWicFrame()
{
  sRelease(mpFrame);
  sRelease(mpDecoder);
  sRelease(mpStream);
  sRelease(mpFactory);
  if (mbUninitialize)
    CoUninitialize();
}

// Each step needs the one before: COM, factory, stream, decoder, frame, size, layout. A failure
// returns at once and leaves what was obtained to the destructor. The stream refers to data
// without copying it, so the bytes must stay valid for as long as rows are copied.
bool CWicFrame::mfOpen(const uint8_t *data, int length, const GUID &container)
{
  if (mpFactory || !data || length <= 0)
    return false;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  mbUninitialize = SUCCEEDED(hr); // S_FALSE too: each success is undone once
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE)
    return false;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              (void **)&mpFactory)))
    return false;
  // The stream only reads the bytes; its interface takes them writable.
  if (FAILED(mpFactory->CreateStream(&mpStream)) ||
      FAILED(mpStream->InitializeFromMemory((BYTE *)data, (DWORD)length)))
    return false;
  if (FAILED(mpFactory->CreateDecoder(container, nullptr, &mpDecoder)) ||
      FAILED(mpDecoder->Initialize(mpStream, WICDecodeMetadataCacheOnDemand)))
    return false;
  UINT frames = 0;
  if (FAILED(mpDecoder->GetFrameCount(&frames)) || frames < 1 || FAILED(mpDecoder->GetFrame(0, &mpFrame)))
    return false;
  UINT w = 0, h = 0;
  if (FAILED(mpFrame->GetSize(&w, &h)) || w < 1 || h < 1 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    return false;
  mWidth = (int)w;
  mHeight = (int)h;
  return mfReadLayout();
}

// A format not in the table still returns true, with mKind at WPK_None and mRowBytes at 0, so
// callers have to check mKind before they use the rows.
bool CWicFrame::mfReadLayout()
{
  WICPixelFormatGUID format;
  if (FAILED(mpFrame->GetPixelFormat(&format)))
    return false;
  for (const SLayout &l : sLayouts)
    if (IsEqualGUID(format, *l.mpFormat)) {
      mKind = l.mKind;
      mDepth = l.mDepth;
      mChannels = l.mChannels;
      mbAlpha = l.mbAlpha;
    }
  // Bits are rounded up to whole bytes with no further padding: 10 pixels of 1 bit give (10 + 7) /
  // 8 = 2. A wide row would overflow 32 bits, hence the 64-bit product.
  uint64_t bytes = ((uint64_t)mWidth * (uint64_t)(mDepth * mChannels) + 7) / 8;
  if (bytes > 0xFFFFFFFFu)
    return false; // no row the decoder copies is that long
  mRowBytes = (size_t)bytes;
  if (mKind != WPK_Indexed)
    return true;
  IWICPalette *palette = nullptr;
  UINT count = 0;
  WICColor colors[256];
  // The count is checked before GetColors because colors has room for 256 entries. The palette is
  // released before ok is tested, so both outcomes free it.
  bool ok = SUCCEEDED(mpFactory->CreatePalette(&palette)) && SUCCEEDED(mpFrame->CopyPalette(palette)) &&
            SUCCEEDED(palette->GetColorCount(&count)) && count <= 256 &&
            SUCCEEDED(palette->GetColors(count, colors, &count)) && count <= 256;
  sRelease(palette);
  if (!ok)
    return false;
  mPaletteCount = (int)count;
  for (UINT i = 0; i < count; i++) {
    WICColor c = colors[i]; // 0xAARRGGBB
    // Stored in output byte order so that mfToRGBA can copy an entry as it stands: 0x80FF0000
    // becomes FF 00 00 80.
    uint8_t p[4] = {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, (uint8_t)(c >> 24)};
    memcpy(&mPalette[i], p, 4);
    if (p[3] != 255)
      mbAlpha = true;
  }
  return true;
}

bool CWicFrame::mfCopyRows(int first, int count, uint8_t *to) const
{
  // The range test subtracts because first + count could overflow; a count above mHeight makes the
  // right side negative and is refused too.
  if (!mpFrame || first < 0 || count < 1 || first > mHeight - count || mRowBytes > 0xFFFFFFFFu ||
      (uint64_t)mRowBytes * (uint64_t)count > 0xFFFFFFFFu)
    return false;
  WICRect rect = {0, first, mWidth, count};
  return SUCCEEDED(mpFrame->CopyPixels(&rect, (UINT)mRowBytes, (UINT)(mRowBytes * count), to));
}

void CWicFrame::mfToRGBA(const uint8_t *row, uint8_t *out, int narrow) const
{
  for (int x = 0; x < mWidth; x++, out += 4) {
    switch (mKind) {
    case WPK_Gray: {
      int v = sSample(row, x, 0, 1, mDepth, narrow);
      // Stretches the packed range to 0..255: at depth 4 a sample of 5 becomes 5 * 255 / 15 = 85.
      if (mDepth < 8)
        v = v * 255 / ((1 << mDepth) - 1);
      out[0] = out[1] = out[2] = (uint8_t)v;
      out[3] = 255;
      break;
    }
    case WPK_Indexed: {
      int i = sSample(row, x, 0, 1, mDepth, narrow);
      // An index past the palette is black, as the decoder leaves it.
      uint32_t black = 0xFF000000u;
      memcpy(out, i < mPaletteCount ? &mPalette[i] : &black, 4);
      break;
    }
    case WPK_BGR:
    case WPK_BGRX:
    case WPK_BGRA:
      out[0] = (uint8_t)sSample(row, x, 2, mChannels, mDepth, narrow);
      out[1] = (uint8_t)sSample(row, x, 1, mChannels, mDepth, narrow);
      out[2] = (uint8_t)sSample(row, x, 0, mChannels, mDepth, narrow);
      out[3] = mKind == WPK_BGRA ? (uint8_t)sSample(row, x, 3, mChannels, mDepth, narrow) : 255;
      break;
    case WPK_RGB:
    case WPK_RGBA:
      for (int c = 0; c < 3; c++)
        out[c] = (uint8_t)sSample(row, x, c, mChannels, mDepth, narrow);
      out[3] = mKind == WPK_RGBA ? (uint8_t)sSample(row, x, 3, mChannels, mDepth, narrow) : 255;
      break;
    // Each colour is what its own ink and the black ink both let through: C = 55 with K = 55 gives
    // 200 * 200 / 255 = 156, and full black ink gives 0.
    case WPK_CMYK: {
      // Ink amounts (0: none), as the decoder gives every such file.
      int k = 255 - row[4 * x + 3];
      for (int c = 0; c < 3; c++)
        out[c] = (uint8_t)((255 - row[4 * x + c]) * k / 255);
      out[3] = 255;
      break;
    }
    // A WPK_None row has no bytes to read, so the pixel becomes transparent black.
    default: memset(out, 0, 4); break;
    }
  }
}
