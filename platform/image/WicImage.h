// The first frame of an image file as the system's imaging component
// decodes it, read from the file's bytes in memory, and its rows turned
// into RGBA. Windows form of the image decoders only.
#pragma once

#include <cstdint>

struct IWICImagingFactory;
struct IWICStream;
struct IWICBitmapDecoder;
struct IWICBitmapFrameDecode;
struct _GUID;

// How the frame's pixels are laid out as the decoder gives them.
enum EWicKind
{
  WPK_None = 0, // a layout read here has no RGBA form for
  WPK_Gray,
  WPK_Indexed,
  WPK_BGR,
  WPK_RGB,
  WPK_BGRX,
  WPK_BGRA,
  WPK_RGBA,
  WPK_CMYK,
};

// 16-bit channels to 8 bits: the high byte (libpng), or the nearest of the
// 256 steps (libtiff).
enum EWicNarrow
{
  WPN_HighByte = 0,
  WPN_Round = 1,
};

class CWicFrame
{
public:
  CWicFrame();
  ~CWicFrame();
  CWicFrame(const CWicFrame &) = delete;
  CWicFrame &operator=(const CWicFrame &) = delete;

  // The first frame of the file through the decoder of the container format
  // (not whatever decoder the content asks for). False when COM, the decoder
  // or the frame cannot be had.
  bool mfOpen(const uint8_t *data, int length, const _GUID &container);
  // Rows first .. first + count - 1 in the decoder's layout, each of
  // mRowBytes bytes, into to (count x mRowBytes bytes).
  bool mfCopyRows(int first, int count, uint8_t *to) const;
  // One row in the decoder's layout to width RGBA pixels.
  void mfToRGBA(const uint8_t *row, uint8_t *out, int narrow) const;

  int mWidth;
  int mHeight;
  int mKind;     // EWicKind
  int mDepth;    // bits a channel: 1, 2, 4, 8 or 16
  int mChannels; // channels a pixel (1 for grey and indices)
  bool mbAlpha;  // the layout has alpha, or the palette an entry not opaque
  size_t mRowBytes;
  uint32_t mPalette[256]; // as R, G, B, A bytes in memory order
  int mPaletteCount;

private:
  bool mfReadLayout();

  bool mbUninitialize;
  IWICImagingFactory *mpFactory;
  IWICStream *mpStream;
  IWICBitmapDecoder *mpDecoder;
  IWICBitmapFrameDecode *mpFrame;
};
