// Feeds arbitrary text to the stand-in's shader assembler. A text it takes
// must come back as a whole program: its version token first, parameter
// tokens only after an instruction, and the end token last.
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3DX8.h"

namespace {

void sCheckProgram(const DWORD *t, size_t n)
{
  if (n < 2 || (t[0] >> 16) < 0xFFFE || t[n - 1] != 0x0000FFFF || (t[1] & 0x80000000u))
    __builtin_trap();
  for (size_t i = 1; i + 1 < n; i++)
    if (t[i] == 0x0000FFFF)
      __builtin_trap(); // an end token inside the program
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // The length bounds the text: no terminator is added (an empty text still
  // has an address).
  std::vector<char> text(data, data + size);
  static const char kEmpty = 0;
  LPD3DXBUFFER code = nullptr, constants = nullptr, errors = nullptr;
  HRESULT hr = D3DXAssembleShader(size ? text.data() : &kEmpty, (UINT)size, 0, &constants, &code, &errors);
  if (hr == D3D_OK) {
    if (!code || errors)
      __builtin_trap();
    sCheckProgram((const DWORD *)code->GetBufferPointer(), code->GetBufferSize() / 4);
  } else if (code || !errors || !memchr(errors->GetBufferPointer(), 0, errors->GetBufferSize())) {
    __builtin_trap();
  }
  if (code)
    code->Release();
  if (constants)
    constants->Release();
  if (errors)
    errors->Release();
  return 0;
}
