// imagecheck: decodes the image files a folder's manifest names through the
// loaders and either writes what came out (the reference, on one build) or
// compares it with a reference written before (on another build): the same
// pixels, the same size, format and bits, the same failure code and text.
//   imagecheck write <folder>     writes <name>.ref beside each file
//   imagecheck compare <folder>   one line per file; fails on any difference
//   imagecheck survive <folder>   damaged files: fails only on memory not
//                                 given back (or a crash); counts how many
//                                 decode as the reference did
// The manifest, <folder>/manifest.txt, holds one file name a line. A
// reference is a text line "code format width height bits", a line with the
// error text, then (on success) the RGBA plane, top row first. A compare also
// counts the blocks of memory each decode takes and gives back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "SystemInfo.h"

#ifdef _WIN32
#include <objbase.h>
#endif

// Blocks from operator new and the host's memory not given back yet: a
// decode leaves as many as it found.
static long sLiveBlocks;

static void *sCountedNew(size_t size)
{
  void *p = malloc(size ? size : 1);
  if (p)
    sLiveBlocks++;
  return p;
}

static void sCountedDelete(void *p)
{
  if (p)
    sLiveBlocks--;
  free(p);
}

void *operator new(size_t size)
{
  void *p = sCountedNew(size);
  if (!p)
    throw std::bad_alloc();
  return p;
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return sCountedNew(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return sCountedNew(size); }
void operator delete(void *p) noexcept { sCountedDelete(p); }
void operator delete[](void *p) noexcept { sCountedDelete(p); }
void operator delete(void *p, size_t) noexcept { sCountedDelete(p); }
void operator delete[](void *p, size_t) noexcept { sCountedDelete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { sCountedDelete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { sCountedDelete(p); }

namespace
{
typedef std::vector<uint8_t> TBytes;

// Host memory for the loaders: the C library's, counted.
class CPlainMemory : public CMemoryManager
{
public:
  void *mfAlloc(int size, const char *) override { return sCountedNew((size_t)size); }
  void *mfRealloc(void *block, int size, const char *) override
  {
    if (!block)
      return sCountedNew((size_t)size);
    return realloc(block, (size_t)size);
  }
  void mfFree(void *block) override { sCountedDelete(block); }
  int mfCheckPoint() override { return 0; }
};

// Blocks a decode of the file left behind.
long sLeakedBlocks(const TBytes &file)
{
  long before = sLiveBlocks;
  delete gfImageProbe(file.empty() ? nullptr : file.data(), (int)file.size());
  return sLiveBlocks - before;
}

bool sReadFile(const std::string &path, TBytes &out)
{
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  out.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
    out.insert(out.end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool sWriteFile(const std::string &path, const TBytes &bytes)
{
  std::string temp = path + ".tmp";
  FILE *f = fopen(temp.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = fclose(f) == 0 && ok;
  remove(path.c_str());
  return ok && rename(temp.c_str(), path.c_str()) == 0;
}

// What the loaders make of the file, in the reference's form.
TBytes sDecode(const TBytes &file)
{
  CImageFile *img = gfImageProbe(file.empty() ? nullptr : file.data(), (int)file.size());
  char head[128];
  snprintf(head, sizeof(head), "%d %d %d %d %d\n", gImageError, img ? img->mFormat : 0, img ? img->mWidth : 0,
           img ? img->mHeight : 0, img ? img->mBits : 0);
  std::string text = std::string(head) + gImageErrorText + "\n";
  TBytes out(text.begin(), text.end());
  if (img && img->mRGBA)
    out.insert(out.end(), img->mRGBA, img->mRGBA + (size_t)img->mWidth * img->mHeight * 4);
  delete img;
  return out;
}

std::string sHead(const TBytes &ref, size_t &pixels)
{
  size_t a = 0, lines = 0;
  while (a < ref.size() && lines < 2)
    if (ref[a++] == '\n')
      lines++;
  pixels = a;
  std::string head(ref.begin(), ref.begin() + (long)a);
  for (char &c : head)
    if (c == '\n')
      c = ' ';
  return head;
}

// One line on how got differs from want, empty when it does not.
std::string sDifference(const TBytes &want, const TBytes &got)
{
  size_t wantAt = 0, gotAt = 0;
  std::string wantHead = sHead(want, wantAt), gotHead = sHead(got, gotAt);
  if (wantHead != gotHead)
    return "want [" + wantHead + "] got [" + gotHead + "]";
  if (want.size() != got.size())
    return "plane sizes differ";
  size_t bytes = 0, first = 0;
  int largest = 0;
  for (size_t i = wantAt; i < want.size(); i++) {
    int d = abs((int)want[i] - (int)got[i]);
    if (d) {
      if (!bytes)
        first = (i - wantAt) / 4;
      bytes++;
      largest = d > largest ? d : largest;
    }
  }
  if (!bytes)
    return "";
  char text[160];
  snprintf(text, sizeof(text), "%zu of %zu bytes differ, by at most %d, the first at pixel %zu", bytes,
           want.size() - wantAt, largest, first);
  return text;
}
} // namespace

int main(int argc, char **argv)
{
  static const char kUsage[] = "usage: imagecheck write|compare|survive <folder>\n";
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(kUsage, stdout);
      return 0;
    }
  if (argc != 3 ||
      (strcmp(argv[1], "write") != 0 && strcmp(argv[1], "compare") != 0 && strcmp(argv[1], "survive") != 0)) {
    if (argc > 1 && argv[1][0] == '-')
      fprintf(stderr, "imagecheck: unknown option \"%s\"\n", argv[1]);
    fputs(kUsage, stderr);
    return 2;
  }
  bool write = strcmp(argv[1], "write") == 0, survive = strcmp(argv[1], "survive") == 0;
  int agree = 0;
  std::string dir = argv[2];
  static CPlainMemory memory;
  gSystemInfo.mMemory = &memory;
  TBytes manifest;
  if (!sReadFile(dir + "/manifest.txt", manifest)) {
    fprintf(stderr, "imagecheck: cannot read %s/manifest.txt\n", dir.c_str());
    return 1;
  }
  int files = 0, differ = 0;
  std::string name;
  manifest.push_back('\n');
  for (uint8_t c : manifest) {
    if (c != '\n' && c != '\r') {
      name += (char)c;
      continue;
    }
    if (name.empty())
      continue;
    std::string path = dir + "/" + name;
    name.clear();
    TBytes file, ref;
    if (!sReadFile(path, file)) {
      fprintf(stderr, "imagecheck: cannot read %s\n", path.c_str());
      return 1;
    }
    files++;
    TBytes got = sDecode(file);
    if (write) {
      if (!sWriteFile(path + ".ref", got)) {
        fprintf(stderr, "imagecheck: cannot write %s.ref\n", path.c_str());
        return 1;
      }
      continue;
    }
    if (!sReadFile(path + ".ref", ref)) {
      fprintf(stderr, "imagecheck: cannot read %s.ref\n", path.c_str());
      return 1;
    }
    std::string d = sDifference(ref, got);
    long leaked = sLeakedBlocks(file);
    if (survive) {
      agree += d.empty();
      differ += leaked != 0;
      printf("%s: %s%s\n", path.c_str(), d.empty() ? "as the reference" : "otherwise",
             leaked ? ("; " + std::to_string(leaked) + " blocks not given back").c_str() : "");
      fflush(stdout); // the last line names the file a crash ended on
      continue;
    }
    if (leaked)
      d += (d.empty() ? "" : "; ") + std::to_string(leaked) + " blocks not given back";
    if (!d.empty())
      differ++;
    printf("%s: %s\n", path.c_str(), d.empty() ? "same" : d.c_str());
  }
#ifdef _WIN32
  // Every decoder that started COM on this thread stopped it again: a start
  // now is the first one.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(hr))
    CoUninitialize();
  if (hr != S_OK) {
    printf("imagecheck: COM was left started on this thread (0x%08lx)\n", (unsigned long)hr);
    differ++;
  }
#endif
  if (survive)
    printf("imagecheck: %d damaged files, %d decoded as the reference, %d kept memory\n", files, agree, differ);
  else if (!write)
    printf("imagecheck: %d files, %d differ\n", files, differ);
  return differ ? 1 : 0;
}
