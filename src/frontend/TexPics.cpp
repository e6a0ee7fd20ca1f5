#include "TexPic.h"

STexPic *gTexPics[MAX_TEXPICS];
int gNumTexPics;
