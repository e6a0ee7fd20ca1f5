// Decoding speed of large images next to stb_image (SDL2_image for PCX,
// which stb_image lacks) on the same bytes. The files are written by
// independent encoders: stb_image_write for Targa, BMP, PNG and JPEG, libpng
// for PNG too (as most programs write it), giflib for
// GIF; PCX, which none of the installed libraries writes, by our writer and
// checked against SDL2_image's decode. DDS has no peer and runs alone.
#include <benchmark/benchmark.h>

#include <SDL_image.h>
#include <gif_lib.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "ImageWriters.h"
#include "TestHost.h"

namespace
{
enum { SIDE = 2048, PCX_W = 640, PCX_H = 480 };

CTestHost *sHost()
{
  static CTestHost *h = new CTestHost;
  return h;
}

// A photo: smooth shading with a little noise, so neighbours rarely repeat.
SPicture sPhoto(int w, int h)
{
  std::mt19937 rng(11);
  SPicture p = gfPatternPicture(w, h, true); // the size; every pixel is redone
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *q = p.mfAt(x, y);
      int n = (int)(rng() % 6);
      q[0] = (uint8_t)((x * 255 / w + n) & 255);
      q[1] = (uint8_t)((y * 255 / h + 2 * n) & 255);
      q[2] = (uint8_t)(((x + y) * 127 / w + n) & 255);
      q[3] = (uint8_t)(((x ^ y) >> 3) + n);
    }
  return p;
}

// A flat graphic: blocks of one colour with a few specks, one pixel in
// speckEvery on average.
TBytes sGraphic(int w, int h, unsigned speckEvery = 64)
{
  std::mt19937 rng(3);
  TBytes v((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      v[(size_t)y * w + x] = (uint8_t)(((x / 32) ^ (y / 32)) * 7 + (rng() % speckEvery == 0 ? rng() % 4 : 0));
  return v;
}

TBytes sPalette()
{
  TBytes p;
  for (int i = 0; i < 256; i++)
    p.insert(p.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 3)});
  return p;
}

void sAppend(void *context, void *data, int size)
{
  TBytes *out = (TBytes *)context;
  out->insert(out->end(), (uint8_t *)data, (uint8_t *)data + size);
}

TBytes sStbTGA(const SPicture &pic, int comp, bool rle)
{
  std::vector<uint8_t> src((size_t)pic.mWidth * pic.mHeight * comp);
  for (size_t i = 0; i < (size_t)pic.mWidth * pic.mHeight; i++)
    memcpy(&src[i * comp], &pic.mRGBA[i * 4], (size_t)comp);
  TBytes out;
  stbi_write_tga_with_rle = rle ? 1 : 0;
  stbi_write_tga_to_func(sAppend, &out, pic.mWidth, pic.mHeight, comp, src.data());
  return out;
}

TBytes sStbBMP(const SPicture &pic)
{
  std::vector<uint8_t> src((size_t)pic.mWidth * pic.mHeight * 3);
  for (size_t i = 0; i < (size_t)pic.mWidth * pic.mHeight; i++)
    memcpy(&src[i * 3], &pic.mRGBA[i * 4], 3);
  TBytes out;
  stbi_write_bmp_to_func(sAppend, &out, pic.mWidth, pic.mHeight, 3, src.data());
  return out;
}

TBytes sStbPNG(const SPicture &pic, int comp)
{
  std::vector<uint8_t> src((size_t)pic.mWidth * pic.mHeight * comp);
  for (size_t i = 0; i < (size_t)pic.mWidth * pic.mHeight; i++)
    memcpy(&src[i * comp], &pic.mRGBA[i * 4], (size_t)comp);
  TBytes out;
  stbi_write_png_to_func(sAppend, &out, pic.mWidth, pic.mHeight, comp, src.data(), pic.mWidth * comp);
  return out;
}

// The flat graphic in its palette's colours, as RGB.
SPicture sGraphicPicture(int w, int h, unsigned speckEvery = 64)
{
  TBytes indices = sGraphic(w, h, speckEvery), palette = sPalette();
  return gfPaintPicture(w, h, [&](int x, int y, uint8_t *q) {
    memcpy(q, &palette[3 * (size_t)indices[(size_t)y * w + x]], 3);
    q[3] = 255;
  });
}

TBytes sStbJPEG(const SPicture &pic)
{
  TBytes out;
  stbi_write_jpg_to_func(sAppend, &out, pic.mWidth, pic.mHeight, 4, pic.mRGBA.data(), 90);
  return out;
}

int sGifWrite(GifFileType *gif, const GifByteType *data, int size)
{
  sAppend(gif->UserData, (void *)data, size);
  return size;
}

TBytes sGifLibGIF(int w, int h, const TBytes &indices, const TBytes &palette)
{
  TBytes out;
  int error = 0;
  GifFileType *gif = EGifOpen(&out, sGifWrite, &error);
  if (!gif)
    return TBytes();
  GifColorType colours[256];
  for (int i = 0; i < 256; i++)
    colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  ColorMapObject *map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  for (int y = 0; y < h; y++)
    EGifPutLine(gif, (GifPixelType *)&indices[(size_t)y * w], w);
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

struct SCase
{
  TBytes file;
  int pixels;
  bool compareAlpha; // PCX and GIF pixels carry alpha 0 here, 255 in the peers
  bool exact;        // JPEG decoders may differ by a step
};

const SCase &sCase(const std::string &name)
{
  static std::map<std::string, SCase> cases;
  auto it = cases.find(name);
  if (it != cases.end())
    return it->second;
  static const SPicture photo = sPhoto(SIDE, SIDE);
  SCase c{TBytes(), SIDE * SIDE, true, true};
  if (name == "tga32")
    c.file = sStbTGA(photo, 4, false);
  else if (name == "tga24")
    c.file = sStbTGA(photo, 3, false);
  else if (name == "tga32rle")
    c.file = sStbTGA(photo, 4, true);
  else if (name == "tga24rle")
    c.file = sStbTGA(photo, 3, true);
  else if (name == "png24")
    c.file = sStbPNG(photo, 3);
  else if (name == "png32")
    c.file = sStbPNG(photo, 4);
  else if (name == "png24flat")
    c.file = sStbPNG(sGraphicPicture(SIDE, SIDE), 3);
  else if (name == "png24lib" || name == "png32lib" || name == "png24flatlib" || name == "png24flatim") {
    // libpng's encoder, adaptive filters and zlib's default level, as most
    // programs write PNG; a graphic with fewer specks as ImageMagick writes
    // it, at zlib's highest level with the gamma of its screen.
    SPngDesc desc;
    desc.mColorType = name == "png32lib" ? 6 : 2;
    const bool im = name == "png24flatim";
    if (im) {
      desc.mLevel = 9;
      desc.mGamma = 0.45455;
    }
    const SPicture pic = name == "png24flatlib" ? sGraphicPicture(SIDE, SIDE)
                         : im                   ? sGraphicPicture(SIDE, SIDE, 512)
                                                : photo;
    TBytes rows;
    rows.reserve(pic.mRGBA.size());
    for (size_t i = 0; i < pic.mRGBA.size(); i += 4)
      rows.insert(rows.end(), pic.mRGBA.begin() + (long)i, pic.mRGBA.begin() + (long)i + (desc.mColorType == 6 ? 4 : 3));
    c.file = gfWritePNG(desc, SIDE, SIDE, rows);
  } else if (name == "bmp24")
    c.file = sStbBMP(photo);
  else if (name == "jpeg") {
    c.file = sStbJPEG(photo);
    c.exact = false;
  } else if (name == "gif") {
    c.file = sGifLibGIF(SIDE, SIDE, sGraphic(SIDE, SIDE), sPalette());
    c.compareAlpha = false;
  } else if (name == "pcx") {
    c.file = gfWritePCX(PCX_W, PCX_H, sGraphic(PCX_W, PCX_H), sPalette());
    c.pixels = PCX_W * PCX_H;
    c.compareAlpha = false;
  }
  return cases.emplace(name, c).first->second;
}

void sRate(benchmark::State &state, int pixels)
{
  state.counters["Mpix/s"] =
      benchmark::Counter((double)pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// Our decode of a peer's pixels must agree before its time means anything.
bool sAgrees(const SCase &c, const uint8_t *peer, int width, int height)
{
  sHost();
  CImageFile *img = gfImageProbe(c.file.data(), (int)c.file.size());
  bool same = img && img->mWidth == width && img->mHeight == height;
  for (size_t i = 0; same && i < (size_t)width * height * 4; i++) {
    if (i % 4 == 3 && !c.compareAlpha)
      continue;
    int d = (int)img->mRGBA[i] - (int)peer[i];
    same = c.exact ? d == 0 : d >= -8 && d <= 8;
  }
  delete img;
  return same;
}

void BM_Ours(benchmark::State &state, const char *name)
{
  const SCase &c = sCase(name);
  sHost();
  for (auto _ : state) {
    CImageFile *img = gfImageProbe(c.file.data(), (int)c.file.size());
    if (!img) {
      state.SkipWithError("not decoded");
      return;
    }
    benchmark::DoNotOptimize(img->mRGBA);
    delete img;
  }
  sRate(state, c.pixels);
}

void BM_Stb(benchmark::State &state, const char *name)
{
  const SCase &c = sCase(name);
  int w = 0, h = 0, n = 0;
  uint8_t *check = stbi_load_from_memory(c.file.data(), (int)c.file.size(), &w, &h, &n, 4);
  bool agree = check && sAgrees(c, check, w, h);
  stbi_image_free(check);
  if (!agree) {
    state.SkipWithError("stb_image and ours disagree");
    return;
  }
  for (auto _ : state) {
    uint8_t *p = stbi_load_from_memory(c.file.data(), (int)c.file.size(), &w, &h, &n, 4);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  sRate(state, c.pixels);
}

SDL_Surface *sSdlPCX(const TBytes &file)
{
  SDL_RWops *rw = SDL_RWFromConstMem(file.data(), (int)file.size());
  SDL_Surface *s = IMG_LoadPCX_RW(rw);
  SDL_RWclose(rw);
  return s;
}

void BM_SdlImage(benchmark::State &state, const char *name)
{
  const SCase &c = sCase(name);
  SDL_Surface *s = sSdlPCX(c.file);
  bool agree = s && s->format->BitsPerPixel == 8 && s->format->palette;
  if (agree) {
    std::vector<uint8_t> rgba((size_t)s->w * s->h * 4);
    for (int y = 0; y < s->h; y++)
      for (int x = 0; x < s->w; x++) {
        SDL_Color col = s->format->palette->colors[((uint8_t *)s->pixels)[y * s->pitch + x]];
        uint8_t *q = &rgba[4 * ((size_t)y * s->w + x)];
        q[0] = col.r;
        q[1] = col.g;
        q[2] = col.b;
      }
    agree = sAgrees(c, rgba.data(), s->w, s->h);
  }
  SDL_FreeSurface(s);
  if (!agree) {
    state.SkipWithError("SDL2_image and ours disagree");
    return;
  }
  for (auto _ : state) {
    SDL_Surface *p = sSdlPCX(c.file);
    benchmark::DoNotOptimize(p);
    SDL_FreeSurface(p);
  }
  sRate(state, c.pixels);
}

void BM_DecodeDDS32(benchmark::State &state)
{
  static TBytes file = gfWriteDDS32(gfPatternPicture(SIDE, SIDE, true));
  SCase c{file, SIDE * SIDE, true, true};
  sHost();
  for (auto _ : state) {
    CImageFile *img = gfImageProbe(c.file.data(), (int)c.file.size());
    benchmark::DoNotOptimize(img);
    delete img;
  }
  sRate(state, c.pixels);
}
} // namespace

#define KOR_PEER_BENCH(name, peer)                                                                           \
  BENCHMARK_CAPTURE(BM_Ours, name, #name)->Unit(benchmark::kMillisecond);                                   \
  BENCHMARK_CAPTURE(peer, name, #name)->Unit(benchmark::kMillisecond)

KOR_PEER_BENCH(tga32, BM_Stb);
KOR_PEER_BENCH(tga24, BM_Stb);
KOR_PEER_BENCH(tga32rle, BM_Stb);
KOR_PEER_BENCH(tga24rle, BM_Stb);
KOR_PEER_BENCH(bmp24, BM_Stb);
KOR_PEER_BENCH(png24, BM_Stb);
KOR_PEER_BENCH(png32, BM_Stb);
KOR_PEER_BENCH(png24flat, BM_Stb);
KOR_PEER_BENCH(png24lib, BM_Stb);
KOR_PEER_BENCH(png32lib, BM_Stb);
KOR_PEER_BENCH(png24flatlib, BM_Stb);
KOR_PEER_BENCH(png24flatim, BM_Stb);
KOR_PEER_BENCH(gif, BM_Stb);
KOR_PEER_BENCH(jpeg, BM_Stb);
KOR_PEER_BENCH(pcx, BM_SdlImage);
BENCHMARK(BM_DecodeDDS32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
