// Fuzz target: a resource pack of arbitrary bytes, opened and read in every
// way the reader offers.
#include <cstdio>
#include <string>

#include "FuzzHost.h"
#include "FuzzTemp.h"
#include "ResFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  gfFuzzInstallHost();
  const char *path = gfFuzzInputFile("dpk", data, size);
  if (!path)
    return 0;
  {
    CResFile pack(path);
    if (pack.Open(RA_Read)) {
      for (int i = 0; i < pack.mfNumFiles() && i < 64; i++) {
        int unpacked = pack.mfFileUnpackedLength(i);
        if (unpacked > 0 && unpacked < (1 << 22)) {
          uint8_t *buf = new uint8_t[unpacked];
          pack.mfFileRead(i, buf, unpacked);
          delete[] buf;
        }
        uint8_t *piece = pack.mfFileRead2(i, 8);
        gfHostFree(piece);
        int length = pack.mfFileRead(i);
        const uint8_t *cached = (const uint8_t *)pack.mfFileGetBuf(i);
        unsigned sum = 0;
        for (int k = 0; cached && k < length; k++)
          sum += cached[k];
        (void)sum;
        piece = pack.mfFileRead2(i, 3);
        gfHostFree(piece);
        pack.mfFileLength(i);
        pack.mfFileFind(pack.mfEntry(i)->mName);
      }
    }
  }
  CResFile::mfCloseAll();
  return 0;
}
