#include "LightOGL.h"

CLight *gLightUploader;
int gLightmapFormat = 3;

void CLightOGL::mfUploadBlock(const unsigned char *, int) {}
void CLightOGL::mfBeginUpload() {}
void CLightOGL::mfEndUpload() {}
void CLightOGL::mfUpdateStyles() {}
