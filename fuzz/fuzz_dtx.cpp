// Fuzz target: a ".dtx" texture pack of arbitrary bytes: the pack opened,
// every entry's header checked against its member and decoded with the
// pack's shared palette, as the texture manager and textool read them.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "FuzzHost.h"
#include "HostMemory.h"
#include "ResFile.h"
#include "TexImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  gfFuzzInstallHost();
  const char *path = gfFuzzInputFile("dtx", data, size);
  if (!path)
    return 0;
  {
    CResFile pack(path);
    if (pack.Open(RA_Read)) {
      int pi = pack.mfFileFind("Palette");
      int paletteLength = pi >= 0 ? pack.mfFileRead(pi) : 0;
      const uint8_t *palette = pi >= 0 ? (const uint8_t *)pack.mfFileGetBuf(pi) : nullptr;
      for (int i = 0; i < pack.mfNumFiles(); i++) {
        if (i == pi)
          continue;
        int length = pack.mfFileRead(i);
        const uint8_t *member = (const uint8_t *)pack.mfFileGetBuf(i);
        if (length <= 0 || !member)
          continue;
        STexPackHeader h = {};
        const char *why = nullptr;
        uint32_t *t = gfDecodeTexPackEntry(member, length, palette, paletteLength, h, &why);
        if (t) {
          unsigned sum = 0;
          for (size_t k = 0; k < (size_t)h.mWidth * h.mHeight; k++)
            sum += t[k];
          (void)sum;
          gfHostFree(t);
        }
        (void)gfTexPackLevels(h, length);
      }
    }
  }
  remove(path);
  return 0;
}
