// The texture table both packages keep; the backend's texture manager owns
// the records.
#pragma once

struct STexPic;

enum { MAX_TEXPICS = 4096 };

extern STexPic *gTexPics[MAX_TEXPICS];
extern int gNumTexPics;
