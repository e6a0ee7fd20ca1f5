// Fuzz target: the texture manager's own DDS reader, then the same bytes as
// DXT blocks of a size taken from the input's first two bytes.
#include "DDSDecode.h"
#include "FuzzHost.h"
#include "HostMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  gfFuzzInstallHost();
  if (size > (1u << 20))
    return 0;
  SDDSImage img;
  uint8_t *p = gfReadDDS(data, (int)size, img);
  if (p) {
    // Every row the reader says it made must be there.
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)img.mRowBytes * img.mHeight; i++)
      sum += p[i];
    (void)sum;
    gfHostFree(p);
  }
  if (size >= 2) {
    static const uint32_t formats[3] = {DDSF_DXT1, DDSF_DXT3, DDSF_DXT5};
    int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    uint32_t *t = gfDecodeDXT(data + 2, (int)size - 2, w, h, formats[(data[0] >> 6) % 3], data[1] & 128);
    if (t) {
      unsigned sum = 0;
      for (int i = 0; i < w * h; i++)
        sum += t[i];
      (void)sum;
      gfHostFree(t);
    }
  }
  return 0;
}
