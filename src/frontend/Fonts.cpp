// Fonts and text: the four bitmap fonts with their ".ofs" glyph tables,
// wrapping and measuring into the static line tables, and printing as one
// queued screen polygon per glyph.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Assert.h"
#include "ClientPolys.h"
#include "Effector.h"
#include "EfRecords.h"
#include "FileNames.h"
#include "Fonts.h"
#include "Maths.h"
#include "PathUtils.h"
#include "Render3D.h"
#include "TexPic.h"

namespace {

const char *const kFontNames[4] = {"Font_medium", "Font_large", "Font_Menu", "Font_BoldMenu"};

// A line table of 39 lines and its end marker, and the text they point into.
enum { WRAP_LINES = 40, WRAP_TEXT = 4096 };
struct SWrapBuffers
{
  char *mLines[WRAP_LINES];
  char mText[WRAP_TEXT];
  int mNumLines;
  int mUsed;
};
SWrapBuffers sWrapBuf, sMeasureBuf;

int sFontIndex(int n) { return n >= 0 && n <= 3 ? n : 0; }

int sTextX() { return gSystemInfo.mTextX ? *gSystemInfo.mTextX : 0; }

// Why the last glyph table was refused, for the error line that names its
// file.
char sGlyphsWhy[128];

void sLog(const char *format, const char *name, int value)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfLog(3, format, name, value);
}

void sWhy(const char *format, long value) { snprintf(sGlyphsWhy, sizeof(sGlyphsWhy), format, value); }

// Reads a glyph table; false (the font keeps no glyphs) on a bad count or a
// short file.
bool sReadGlyphs(SFont &f, FILE *file)
{
  uint8_t head[4];
  if (fread(head, 1, 4, file) != 4) {
    sLog("Font '%s' has no glyph count (%d bytes)\n", f.mFontName, 0);
    sWhy("cut short at byte %ld, before its glyph count", (long)ftell(file) < 0 ? 0L : (long)ftell(file));
    return false;
  }
  int32_t count = (int32_t)((uint32_t)head[0] | (uint32_t)head[1] << 8 | (uint32_t)head[2] << 16 |
                            (uint32_t)head[3] << 24);
  if (count > FONT_MAX_GLYPHS) {
    sLog("Font '%s' has too many symbols (%d)\n", f.mFontName, count);
    sWhy("%ld glyphs, more than it can hold", (long)count);
    return false;
  }
  // Glyph 0 gives the line height and stands in for every missing glyph.
  if (count < 1) {
    sLog("Font '%s' has no symbols (%d)\n", f.mFontName, count);
    sWhy("%ld glyphs", (long)count);
    return false;
  }
  uint8_t rec[8 * FONT_MAX_GLYPHS];
  size_t want = (size_t)count * 8;
  size_t got = fread(rec, 1, want, file);
  if (got != want) {
    sLog("Font '%s' glyph table is cut short (%d glyphs)\n", f.mFontName, count);
    sWhy("cut short at byte %ld", 4 + (long)got);
    return false;
  }
  for (int i = 0; i < count; i++) {
    int16_t v[4];
    for (int k = 0; k < 4; k++)
      v[k] = (int16_t)(rec[8 * i + 2 * k] | rec[8 * i + 2 * k + 1] << 8);
    f.mGlyphs[i] = {v[0], v[1], v[2], v[3]};
  }
  f.mNumGlyphs = count;
  f.mLineHeight = f.mGlyphs[0].mHeight;
  return true;
}

// Appends the line [from, to) to the table; false once the table or the
// text is full (the rest of the text is cut).
bool sEmit(SWrapBuffers &b, const char *from, const char *to)
{
  if (b.mNumLines >= WRAP_LINES - 1 || b.mUsed >= WRAP_TEXT)
    return false;
  size_t len = (size_t)(to - from);
  size_t room = (size_t)(WRAP_TEXT - b.mUsed - 1);
  if (len > room)
    len = room;
  char *line = b.mText + b.mUsed;
  memcpy(line, from, len);
  line[len] = 0;
  b.mUsed += (int)len + 1;
  b.mLines[b.mNumLines++] = line;
  return b.mUsed < WRAP_TEXT;
}

// Skips a colour escape's body after "\b" or "\c": through the next "|", or
// up to the first control character (or the end).
const char *sSkipColorEscape(const char *p)
{
  while ((unsigned char)*p > 10 && *p != '|')
    p++;
  return *p == '|' ? p + 1 : p;
}

// A tab escape's digits after "\t"; the "|" right after them is skipped (in
// measuring as in printing, so both give the same width).
const char *sReadTab(const char *p, int *value)
{
  long v = 0;
  while (isdigit((unsigned char)*p)) {
    if (v < 1000000)
      v = v * 10 + (*p - '0');
    p++;
  }
  *value = (int)v;
  return *p == '|' ? p + 1 : p;
}

// A tab escape at *p ("\\t" and digits): moves x there when positive and
// *p past it; false when *p is no tab escape.
bool sTabEscape(const char **p, int *x)
{
  const char *q = *p;
  if (q[0] != '\\' || q[1] != 't' || !isdigit((unsigned char)q[2]))
    return false;
  int tab;
  *p = sReadTab(q + 2, &tab);
  if (tab > 0)
    *x = tab;
  return true;
}

char **sWrap(SWrapBuffers &b, const SFont &f, const char *text, int startX, int limit, int *widest)
{
  b.mNumLines = 0;
  b.mUsed = 0;
  int x = startX, wide = 0;
  const char *p = text ? text : "", *lineStart = p, *lastSpace = nullptr;
  bool room = true;
  while (*p && room) {
    const char c = *p;
    if (c == '\n') {
      room = sEmit(b, lineStart, p);
      lineStart = ++p;
      lastSpace = nullptr;
      x = startX;
      continue;
    }
    if (c == '\r') {
      p++;
      continue;
    }
    if (c == '\\' && (p[1] == 'b' || p[1] == 'c')) {
      p = sSkipColorEscape(p + 2);
      continue;
    }
    if (sTabEscape(&p, &x)) {
      wide = x > wide ? x : wide;
      continue;
    }
    if (c == ' ') {
      x += f.mSpaceWidth;
      lastSpace = p++;
      wide = x > wide ? x : wide;
      continue;
    }
    x += gfFontGlyph(f, (unsigned char)c).mWidth + f.mCharSpacing;
    if (x > limit) {
      if (lastSpace) {
        // The words after the last space go to the next line, measured again.
        room = sEmit(b, lineStart, lastSpace);
        p = lineStart = lastSpace + 1;
      } else {
        // A word longer than the line is cut; the overflowing character is lost.
        room = sEmit(b, lineStart, p);
        lineStart = ++p;
      }
      lastSpace = nullptr;
      x = startX;
      continue;
    }
    wide = x > wide ? x : wide;
    p++;
  }
  if (room && *lineStart && lineStart < p)
    sEmit(b, lineStart, p);
  b.mLines[b.mNumLines] = nullptr;
  if (widest)
    *widest = wide;
  return b.mLines;
}

int sClamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

} // namespace

const SGlyph &gfFontGlyph(const SFont &f, int c)
{
  int glyphs = f.mNumGlyphs < FONT_MAX_GLYPHS ? f.mNumGlyphs : FONT_MAX_GLYPHS;
  int g = c - FONT_FIRST_CHAR;
  if (g < 0 || g >= glyphs)
    g = 0;
  return f.mGlyphs[g];
}

// A font's file opened for reading; one that will not open is named by an
// error line with why (the font then draws no text).
static FILE *sOpenFont(const char *path)
{
  int error = 0;
  FILE *file = gfOpenRegular(path, &error);
  if (!file && gSystemInfo.mLog) {
    char why[256];
    gfOpenFailureText(path, error, why, sizeof(why));
    gSystemInfo.mLog->mfError("Font file '%s' %s", path, why);
  }
  return file;
}

int gfLoadFonts(CRender3D *r)
{
  KOR_GUARD
  int read = 0;
  for (int i = 0; i < 4; i++) {
    SFont &f = r->mFonts[i];
    memset(&f, 0, sizeof(f));
    f.mFontNum = i;
    snprintf(f.mFontName, sizeof(f.mFontName), "%s", kFontNames[i]);
    SEffector *ef = r->mfEfForName(f.mFontName, -1, EEF_2D, 0);
    if (!ef || (ef->mFlags & EF_NOSCRIPT))
      continue;
    char name[KOR_MAX_PATH], path[KOR_MAX_PATH];
    snprintf(name, sizeof(name), "%s", f.mFontName);
    gfAddExtension(name, ".ofs");
    path[0] = 0;
    if (gSystemInfo.mPathResolver)
      gSystemInfo.mPathResolver->mfResolvePath(name, gSystemInfo.mSystemPath, path);
    path[KOR_MAX_PATH - 1] = 0;
    FILE *file = sOpenFont(path[0] ? path : name);
    if (!file)
      continue;
    f.mpFontEf = ef;
    STexPic *tex = gfEfFirstTexture(ef);
    int w = tex && tex->mSrcWidth > 0 ? tex->mSrcWidth : 256;
    int h = tex && tex->mSrcHeight > 0 ? tex->mSrcHeight : 256;
    f.mInvTexWidth = 1.0f / (float)w;
    f.mInvTexHeight = 1.0f / (float)h;
    f.mCharSpacing = 2;
    f.mSpaceWidth = 4;
    if (sReadGlyphs(f, file))
      read++;
    else if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("Font file '%s' damaged: %s", path, sGlyphsWhy);
    fclose(file);
  }
  return read ? 1 : 0;
  KOR_UNGUARD("CRender3D::mfLoadFonts")
}

char **CRender3D::mfWrapText(const char *text, int font, int *widest)
{
  return sWrap(sWrapBuf, mFonts[sFontIndex(font)], text, sTextX(), mScreenWidth, widest);
}

char **CRender3D::mfMeasureText(const char *text, int font, int *widest, int *height)
{
  const SFont &f = mFonts[sFontIndex(font)];
  char **lines = sWrap(sMeasureBuf, f, text, 0, mScreenWidth, widest);
  if (height)
    *height = sMeasureBuf.mNumLines * f.mLineHeight;
  return lines;
}

namespace {

// The colour escapes of one print: the last values each kind gave.
struct SPrintColor
{
  SColorF mColor{1, 1, 1, 1};
  int mByte[4] = {255, 255, 255, 255};
  int mSeven[4] = {7, 7, 7, 7};

  // p is after "\b" or "\c"; returns where the text goes on.
  const char *mfEscape(const char *p, bool bytes)
  {
    const char *end = sSkipColorEscape(p);
    // An escape cut off by the end of the text changes nothing.
    if (end[-1] != '|')
      return end;
    int *v = bytes ? mByte : mSeven;
    int got[4] = {v[0], v[1], v[2], v[3]};
    char body[64];
    size_t len = (size_t)(end - 1 - p) < sizeof(body) - 1 ? (size_t)(end - 1 - p) : sizeof(body) - 1;
    memcpy(body, p, len);
    body[len] = 0;
    sscanf(body, "%i/%i/%i/%i", &got[0], &got[1], &got[2], &got[3]);
    // Out-of-range values are clamped, so the colour stays within 0..1.
    const int hi = bytes ? 255 : 7;
    for (int k = 0; k < 4; k++)
      v[k] = sClamp(got[k], hi);
    mColor = SColorF(v[0] / (float)hi, v[1] / (float)hi, v[2] / (float)hi, v[3] / (float)hi);
    return end;
  }
};

} // namespace

int CRender3D::mfPrintText(const char *text, int flags, int rightX, int flush)
{
  KOR_GUARD
  const int cur = sFontIndex(mCurFont);
  SFont &f = mFonts[cur];
  // A font that could not be set up prints nothing (rather than one
  // null-effector report a glyph).
  if (!text || !f.mpFontEf)
    return 1;
  if (flush)
    mfFlushClientPolys2D(0);
  int widest = 0;
  char **lines = mfWrapText(text, cur, &widest);
  int n = 0;
  while (lines && lines[n])
    n++;
  if (!n)
    return 1;
  int localX = 0, localY = 0;
  int &cx = gSystemInfo.mTextX ? *gSystemInfo.mTextX : localX;
  int &cy = gSystemInfo.mTextY ? *gSystemInfo.mTextY : localY;
  const int h = f.mLineHeight;
  int y;
  if (flags & 2) {
    cy -= n * h;
    y = cy;
  } else if (flags & 4) {
    y = (mScreenHeight - cy) / 2 - (n * h) / 2;
    cx = (mScreenWidth - cx) / 2 - widest / 2;
  } else {
    y = cy;
  }
  SPrintColor color;
  int x = cx;
  for (int l = 0; l < n; l++) {
    if (flags & 8) {
      int w = 0;
      mfMeasureText(lines[l], cur, &w, nullptr);
      cx = mScreenWidth / 2 - w / 2;
    }
    x = cx;
    for (const char *p = lines[l]; *p;) {
      const char c = *p;
      if (c == '\\' && (p[1] == 'b' || p[1] == 'c')) {
        p = color.mfEscape(p + 2, p[1] == 'b');
        continue;
      }
      if (sTabEscape(&p, &x))
        continue;
      p++;
      if (c == '\r')
        continue;
      if (c == ' ') {
        x += f.mSpaceWidth;
        continue;
      }
      const SGlyph &g = gfFontGlyph(f, (unsigned char)c);
      SRect src = {g.mX, g.mY, g.mWidth, g.mHeight}, dst = {x, y, g.mWidth, g.mHeight};
      mfDrawPartialEf(f.mpFontEf, &dst, &src, &color.mColor, f.mInvTexWidth, f.mInvTexHeight);
      x += g.mWidth + f.mCharSpacing;
      if (rightX > 0 && x >= rightX)
        break;
    }
    if (rightX > 0)
      break;
    y += h;
  }
  if (flush)
    mfFlushClientPolys2D(0);
  if (!(flags & 2))
    cy = y;
  cx = x;
  return 1;
  KOR_UNGUARD("CRender3D::mfPrintText")
}

int CRender3D::mfDrawChar(int c, int x, int y, SColorF *color, float scaleX, float scaleY)
{
  KOR_GUARD
  const SFont &f = mFonts[sFontIndex(mCurFont)];
  const SGlyph &g = gfFontGlyph(f, c);
  int w = scaleX == 1.0f ? g.mWidth : (int)((float)g.mWidth * scaleX);
  int h = scaleY == 1.0f ? g.mHeight : (int)((float)g.mHeight * scaleY);
  if (f.mpFontEf) {
    SRect src = {g.mX, g.mY, g.mWidth, g.mHeight}, dst = {x, y, w, h};
    mfDrawPartialEf(f.mpFontEf, &dst, &src, color, f.mInvTexWidth, f.mInvTexHeight);
  }
  return w;
  KOR_UNGUARD("CRender3D::mfDrawChar")
}
