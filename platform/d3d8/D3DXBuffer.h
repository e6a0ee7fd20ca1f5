// The extension library's block of bytes, counted as its interface is on
// each form: the stand-in's two-method IUnknown here, the platform's COM
// IUnknown (with its interface query, which knows no other interface) on
// Windows.
#pragma once

#include <cstdint>
#include <vector>

#include "D3DX8.h"

class CD3DXBuffer : public ID3DXBuffer
{
public:
  CD3DXBuffer(const void *bytes, size_t size) : mBytes((const uint8_t *)bytes, (const uint8_t *)bytes + size) {}
  virtual ~CD3DXBuffer() = default;
#ifdef _WIN32
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
  {
    if (out)
      *out = nullptr;
    return E_NOINTERFACE;
  }
#endif
  ULONG STDMETHODCALLTYPE AddRef() override { return ++mRefs; }
  ULONG STDMETHODCALLTYPE Release() override
  {
    ULONG left = --mRefs;
    if (!left)
      delete this;
    return left;
  }
  void *STDMETHODCALLTYPE GetBufferPointer() override { return mBytes.empty() ? nullptr : mBytes.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return (DWORD)mBytes.size(); }

private:
  ULONG mRefs = 1;
  std::vector<uint8_t> mBytes;
};
