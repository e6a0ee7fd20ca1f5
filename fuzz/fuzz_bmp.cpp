// Fuzz target: the BMP image loader on arbitrary bytes.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  gfFuzzLoader<CImageBMP>(data, size);
  return 0;
}
