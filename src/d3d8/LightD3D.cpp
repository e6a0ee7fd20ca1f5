// The lightmap uploader's stand-in: it takes the blocks and keeps nothing.
#include "LightD3D.h"

void CLightD3D::mfUploadBlock(const uint8_t *) {}

int CLightD3D::mfBeginUpload(CModelBsp *) { return 0; }

void CLightD3D::mfEndUpload() {}

int CLightD3D::mfUpdateStyles(STexPic *) { return 1; }
