// Fuzz target: the TIF image loader on arbitrary bytes.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  gfFuzzLoader<CImageTIF>(data, size);
  return 0;
}
