// Fuzz target: the PNG image loader on arbitrary bytes.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  gfFuzzLoader<CImagePNG>(data, size);
  return 0;
}
