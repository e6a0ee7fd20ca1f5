#include "LightOGL.h"

CLight *gLightUploader;

void CLightOGL::mfUploadBlock(const unsigned char *, int) {}
void CLightOGL::mfBeginUpload() {}
void CLightOGL::mfEndUpload() {}
void CLightOGL::mfUpdateStyles() {}
