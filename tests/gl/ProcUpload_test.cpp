// A water procedure's image uploaded through the OpenGL texture manager on
// Mesa: the recorded call has the procedure's size and format, and the
// texels read back from the device are the image expanded by the palette.
#include <cstring>

#include "EfRecords.h"
#include "GLTestSupport.h"
#include "TexProcedure.h"
#include "Textures.h"
#include "WaterProcedure.h"

namespace
{

TEST_F(GLTest, ProcedureImageReachesTheDeviceThroughThePalette)
{
  ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
  ASSERT_TRUE(mfMakeContext());
  // Mesa has no paletted textures: the image is expanded through the palette.
  mRec.SetExtensions("GL_ARB_multitexture GL_EXT_texture_cube_map");
  mpR->mFeatures = 0;
  mpR->mfCheckExtensions();
  ASSERT_FALSE(mpR->mFeatures & RFT_PALETTED_TEXTURES);
  for (int i = 0; i < 256; i++)
    mpR->mGammaTable[i] = mpR->mIntensityTable[i] = (uint8_t)i;
  gMaxTexSize = 2048;
  CV_gl_MipProcedures.mVarInt = 0;

  // An 8-bit 16 x 16 texture with a palette of distinct colours.
  STexPic *pic = GL_TextureInfoForName("pool", -1, 0, nullptr);
  ASSERT_NE(pic, nullptr);
  pic->mTexWidth = pic->mSrcWidth = pic->mTexHeight = pic->mSrcHeight = 16;
  pic->mpPalette = (uint8_t *)gfHostAlloc(1024, "malloc");
  pic->mpPixels = (uint8_t *)gfHostAlloc(256, "malloc");
  for (int i = 0; i < 256; i++) {
    const uint8_t c[4] = {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7), 255};
    memcpy(pic->mpPalette + 4 * i, c, 4);
    pic->mpPixels[i] = (uint8_t)((i % 16) * 7 + (i / 16) * 13);
  }
  pic->mAPIName = pic->mNumber + STEX_NAMEBASE;
  GL_UploadTexture(nullptr, 16, 16, 0, pic->mpPixels, 0, 0, pic, pic->mAPIName);

  CTexProcedure *p = CTexProcedure::mfCreate("Water", "Pool");
  ASSERT_NE(p, nullptr);
  p->mfLoad("USize = 16 VSize = 16 WaveAmplitude = 220 FrameRate = 0 Drop 'FixedDepth' ( X = 6 Y = 6 Depth = 250 )");
  STexLayer layer{};
  layer.mpTexPic = pic;
  mRec.ClearCalls();
  for (int i = 1; i <= 3; i++)
    p->mfSetTexture(i * 0.1, &layer, -1);
  int subImages = 0;
  for (const std::string &c : mRec.mfCalls())
    if (c.compare(0, 16, "glTexSubImage2D(") == 0) {
      subImages++;
      // Level 0 at (0, 0), the procedure's 16 x 16, RGBA bytes.
      EXPECT_EQ(c, "glTexSubImage2D(0xde1, 0, 0, 0, 16, 16, 0x1908, 0x1401, p)");
    }
  EXPECT_EQ(subImages, 3);

  glBindTexture(GL_TEXTURE_2D, (GLuint)pic->mAPIName);
  mpR->mBoundTextures[mpR->mCurUnit] = (GLuint)pic->mAPIName;
  std::vector<uint8_t> back(16 * 16 * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  bool rippled = false;
  for (int i = 0; i < 256; i++) {
    const uint8_t *want = pic->mpPalette + 4 * p->mpBuffer[i];
    for (int k = 0; k < 4; k++)
      ASSERT_EQ(back[4 * i + k], want[k]) << "texel " << i << " channel " << k;
    rippled |= p->mpBuffer[i] != pic->mpPixels[i];
  }
  EXPECT_TRUE(rippled) << "the drop moved some texels";
  CTexProcedure::mfClearAll();
  gfFreeTexTable();
  CV_gl_MipProcedures.mVarInt = 1;
}

} // namespace
