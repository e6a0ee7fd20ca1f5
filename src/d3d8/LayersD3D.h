// The layer draw routines' globals and helpers shared with the rest of the
// Direct3D package (LayersD3D.cpp, OverlaysD3D.cpp).
#pragma once

#include <cstdint>

#include "D3D8.h"

struct SColorF;
struct SEfLayer;

// The result of the last DrawIndexedPrimitive of a layer routine or pass.
extern HRESULT gLastDrawResult;

// A colour of four floats 0..1 as the device's packed word: alpha in the top
// byte, green in the second, red third with bgra (else blue third); each
// component clamped to 0..1 and truncated to a byte.
uint32_t gfPackColorD3D(const SColorF &c, int bgra);

// True for a fog layer the current batch appended to its layers; such a
// layer is not drawn once the batch's first layer faded itself by fog.
bool gfD3DSkipFogLayer(const SEfLayer *layer);
