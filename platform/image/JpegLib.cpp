// The JPEG decoding library stand-in over libjpeg-turbo. Errors come back as
// results through a jump out of the library; nothing is printed.
#include "JpegLib.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace
{
struct SJpgError
{
  jpeg_error_mgr mBase;
  jmp_buf mJump;
  int mWarnings;
  // During an image read: the first damage met, and the rows before it.
  bool mbImage;
  int mDamage;
  int mDamagedRows;
};

struct SJpgState
{
  jpeg_decompress_struct mInfo;
  SJpgError mError;
  bool mbCreated;
};

// A corrupt stream may warn at every block; past this many it is an error.
enum { MAX_WARNINGS = 10000, MAX_LIBRARY_MEMORY = 512 * 1024 * 1024 };

void sErrorExit(j_common_ptr info)
{
  SJpgError *e = (SJpgError *)info->err;
  longjmp(e->mJump, 1);
}

// The warnings that mean pixels lost or made up: the data ends, or its
// coded data breaks off. The rest (an unknown version, stray bytes between
// markers, a sequential scan's odd spectral fields) leave the picture as
// coded.
int sDamageOf(int code)
{
  switch (code) {
  case JWRN_JPEG_EOF: return JDM_Ended;
  case JWRN_HIT_MARKER:
  case JWRN_MUST_RESYNC:
  case JWRN_HUFF_BAD_CODE:
  case JWRN_ARITH_BAD_CODE: return JDM_Corrupt;
  default: return JDM_None;
  }
}

// A damaged image read stops at its first damage: what the library would
// make up past it is not wanted, nor the time it takes.
void sEmitMessage(j_common_ptr info, int level)
{
  SJpgError *e = (SJpgError *)info->err;
  if (level >= 0)
    return;
  int damage = sDamageOf(info->err->msg_code);
  if (e->mbImage && damage != JDM_None) {
    e->mDamage = damage;
    e->mDamagedRows = (int)((j_decompress_ptr)info)->output_scanline;
    longjmp(e->mJump, 2);
  }
  if (++e->mWarnings > MAX_WARNINGS)
    longjmp(e->mJump, 1);
}

void sOutputMessage(j_common_ptr) {}

int sColorOf(J_COLOR_SPACE space)
{
  switch (space) {
  case JCS_GRAYSCALE: return JCL_Gray;
  case JCS_RGB: return JCL_RGB;
  case JCS_YCbCr: return JCL_YCbCr;
  case JCS_CMYK:
  case JCS_YCCK: return JCL_YCbCrA;
  default: return JCL_Unknown;
  }
}

// Starts a fresh pass over the source and reads its header.
void sBegin(SJpgState *s, SJpgProperties *p)
{
  if (s->mbCreated)
    jpeg_abort_decompress(&s->mInfo);
  jpeg_mem_src(&s->mInfo, p->mpSource, (unsigned long)(p->mSourceSize > 0 ? p->mSourceSize : 0));
  jpeg_read_header(&s->mInfo, TRUE);
}

// Four-component files are stored as (inverted, when marked by Adobe) CMYK;
// they come out as RGB with an opaque fourth byte.
void sCmykToRgba(uint8_t *row, int width, bool inverted)
{
  for (int x = 0; x < width; x++, row += 4) {
    int c = row[0], m = row[1], y = row[2], k = row[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    row[0] = (uint8_t)(c * k / 255);
    row[1] = (uint8_t)(m * k / 255);
    row[2] = (uint8_t)(y * k / 255);
    row[3] = 255;
  }
}

int sReadImage(SJpgState *s, SJpgProperties *p)
{
  jpeg_decompress_struct &info = s->mInfo;
  bool cmyk = info.num_components == 4;
  if (p->mDestChannels == 3 && p->mDestColor == JCL_RGB && info.num_components != 4)
    info.out_color_space = JCS_RGB;
  else if (p->mDestChannels == 4 && p->mDestColor == JCL_RGBA)
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  else if (p->mDestChannels != info.num_components)
    return JRS_BadDestination;
  jpeg_calc_output_dimensions(&info);
  if ((int)info.output_width != p->mDestWidth || (int)info.output_height != p->mDestHeight ||
      info.output_components != p->mDestChannels || p->mDestPadding < 0 || !p->mpDest)
    return JRS_BadDestination;
  jpeg_start_decompress(&info);
  size_t stride = (size_t)p->mDestWidth * p->mDestChannels + (size_t)p->mDestPadding;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = p->mpDest + stride * info.output_scanline;
    if (jpeg_read_scanlines(&info, &row, 1) != 1)
      break;
    if (cmyk && info.out_color_space == JCS_CMYK)
      sCmykToRgba(row, p->mDestWidth, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  return JRS_Ok;
}
} // namespace

int gfJpgInit(SJpgProperties *props)
{
  if (!props || props->mpState)
    return JRS_BadRecord;
  SJpgState *s = (SJpgState *)calloc(1, sizeof(SJpgState));
  if (!s)
    return JRS_NoMemory;
  s->mInfo.err = jpeg_std_error(&s->mError.mBase);
  s->mError.mBase.error_exit = sErrorExit;
  s->mError.mBase.emit_message = sEmitMessage;
  s->mError.mBase.output_message = sOutputMessage;
  if (setjmp(s->mError.mJump)) {
    free(s);
    return JRS_NoMemory;
  }
  jpeg_create_decompress(&s->mInfo);
  s->mInfo.mem->max_memory_to_use = MAX_LIBRARY_MEMORY;
  s->mbCreated = false;
  props->mpState = s;
  return JRS_Ok;
}

int gfJpgRead(SJpgProperties *props, int mode)
{
  if (!props || !props->mpState || !props->mpSource || props->mSourceSize <= 0)
    return JRS_BadRecord;
  SJpgState *volatile s = (SJpgState *)props->mpState;
  s->mError.mWarnings = 0;
  s->mError.mbImage = false;
  s->mError.mDamage = JDM_None;
  props->mDamage = JDM_None;
  props->mDamagedRows = 0;
  props->mTellsDamage = 1;
  int jumped = setjmp(s->mError.mJump);
  if (jumped) {
    jpeg_abort_decompress(&s->mInfo);
    if (jumped != 2)
      return JRS_BadFile;
    props->mDamage = s->mError.mDamage;
    props->mDamagedRows = s->mError.mDamagedRows;
    return JRS_Ok;
  }
  sBegin(s, props);
  s->mbCreated = true;
  if (mode == JRD_Params) {
    props->mWidth = (int)s->mInfo.image_width;
    props->mHeight = (int)s->mInfo.image_height;
    props->mChannels = s->mInfo.num_components;
    props->mSourceColor = sColorOf(s->mInfo.jpeg_color_space);
    jpeg_abort_decompress(&s->mInfo);
    return JRS_Ok;
  }
  if (mode != JRD_Image)
    return JRS_BadRecord;
  s->mError.mbImage = true;
  int result = sReadImage(s, props);
  if (result != JRS_Ok)
    jpeg_abort_decompress(&s->mInfo);
  return result;
}

int gfJpgFree(SJpgProperties *props)
{
  if (!props || !props->mpState)
    return JRS_BadRecord;
  SJpgState *s = (SJpgState *)props->mpState;
  jpeg_destroy_decompress(&s->mInfo);
  free(s);
  props->mpState = nullptr;
  return JRS_Ok;
}
