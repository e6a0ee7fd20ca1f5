// Stand-in for the JPEG decoding library the image loader calls: three
// operations (initialise, read, free) on a properties record, each returning
// 0 on success. Built over libjpeg-turbo; plain C data, no allocating
// standard-library types (it runs inside the package).
#pragma once

#include <cstdint>

// Colour spaces of the record.
enum EJpgColor
{
  JCL_Unknown = 0,
  JCL_Gray = 1,
  JCL_RGB = 2,
  JCL_YCbCr = 3,
  JCL_RGBA = 4,   // RGB with a fourth (alpha) byte
  JCL_YCbCrA = 5, // four-channel files
};

// Read modes.
enum EJpgRead
{
  JRD_Params = 1, // width, height and channel count of the source
  JRD_Image = 2,  // the whole image into the destination
};

// Damage an image read meets: the data ends before the picture does, or
// its coded data cannot be decoded. A form of the library that cannot tell
// leaves JDM_None.
enum EJpgDamage
{
  JDM_None = 0,
  JDM_Ended = 1,
  JDM_Corrupt = 2,
};

// Results.
enum EJpgResult
{
  JRS_Ok = 0,
  JRS_BadRecord = 1,
  JRS_NoMemory = 2,
  JRS_BadFile = 3,
  JRS_BadDestination = 4,
};

struct SJpgProperties
{
  // Source: the file's bytes.
  const uint8_t *mpSource;
  int mSourceSize;
  // Filled by a parameters read.
  int mWidth;
  int mHeight;
  int mChannels;
  int mSourceColor;
  // Destination of an image read: rows of width x channels bytes plus
  // mDestPadding bytes, mDestHeight rows, top row first.
  uint8_t *mpDest;
  int mDestWidth;
  int mDestHeight;
  int mDestPadding;
  int mDestChannels;
  int mDestColor;
  // Set by an image read that met damage (JDM_): the rows decoded before it
  // are in the destination, those after it not written.
  int mDamage;
  int mDamagedRows;
  // Set by a form of the library that tells every damage it meets (the
  // image read then needs no second look at the data).
  int mTellsDamage;
  // The library's own state.
  void *mpState;
};

// Ordinal 2: prepares the decoder state of a cleared record.
int gfJpgInit(SJpgProperties *props);
// Ordinal 4: reads from the source in the given mode.
int gfJpgRead(SJpgProperties *props, int mode);
// Ordinal 3: frees the decoder state.
int gfJpgFree(SJpgProperties *props);
