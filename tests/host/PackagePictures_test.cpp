// Places of the demo's views (data/views.txt) where one package's picture
// once parted from the other's: each is looked at through both packages,
// on pixels at a size where the features are a few dozen pixels across.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontWriter.h"
#include "ConsoleVar.h"
#include "HostServices.h"
#include "Maths.h"
#include "PackWriter.h"
#include "Platform.h"
#include "Render3D.h"
#include "ViewFrame.h"
#include "ViewLines.h"
#include "ViewList.h"

namespace {

class PackagePictures : public CViewSessionTest
{
protected:
  void TearDown() override
  {
    CViewSessionTest::TearDown();
    unsetenv("KOR_FIXED_CLOCK");
  }
  // The named view's first frame, through the package, with the console
  // settings ("--set NAME VALUE") the view asks for.
  std::vector<uint8_t> mfViewFrame(const char *package, const char *name)
  {
    std::vector<uint8_t> bytes, rgba;
    std::vector<SViewLine> views;
    std::string error;
    EXPECT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/data/views.txt", bytes));
    EXPECT_TRUE(gfParseViewList(std::string(bytes.begin(), bytes.end()), &views, &error)) << error;
    const SViewLine *v = gfFindView(views, name);
    if (!v) {
      ADD_FAILURE() << "data/views.txt has no view " << name;
      return rgba;
    }
    for (size_t i = 0; i + 2 < v->mOptions.size(); i++)
      if (v->mOptions[i] == "--set")
        mpHost->mConsole.mfSet(v->mOptions[i + 1].c_str(), v->mOptions[i + 2].c_str());
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, kW, kH, "sample.dlv");
    if (::testing::Test::HasFatalFailure())
      return rgba;
    gfDrawView(mpViewer, v->mPos[0], v->mPos[1], v->mPos[2], v->mAngles[0], v->mAngles[1], &rgba, kW, kH);
    mpViewer->mfUnload();
    return rgba;
  }
  // The statistics of the named view's first frame through the package,
  // with the view's console settings and then the settings given, and the
  // package's r_Coronas after it.
  SViewStats mfViewStats(const char *package, const char *name, std::vector<std::pair<const char *, const char *>> set,
                         int *coronas)
  {
    std::vector<SViewLine> views = gfDemoViewList();
    const SViewLine &v = gfDemoView(views, name);
    for (size_t i = 0; i + 2 < v.mOptions.size(); i++)
      if (v.mOptions[i] == "--set")
        mpHost->mConsole.mfSet(v.mOptions[i + 1].c_str(), v.mOptions[i + 2].c_str());
    for (auto &nv : set)
      mpHost->mConsole.mfSet(nv.first, nv.second);
    SViewStats stats;
    // The demo's fixed clock, from which the packages seed their random
    // numbers (the sprays' particles): both draw the same.
    gfSetFixedClock(1000000u);
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, kW, kH, "sample.dlv");
    if (::testing::Test::HasFatalFailure())
      return stats;
    std::vector<uint8_t> rgba;
    gfDrawView(mpViewer, v.mPos[0], v.mPos[1], v.mPos[2], v.mAngles[0], v.mAngles[1], &rgba, kW, kH);
    stats = mpViewer->mfStats();
    SConsoleVar *var = mpHost->mConsole.mfFind("r_Coronas");
    *coronas = var ? var->mVarInt : -1;
    mpViewer->mfUnload();
    // The next package starts from the defaults.
    for (const char *n : {"vid_zdepth", "vid_stencildepth", "r_Coronas"})
      if (SConsoleVar *c = mpHost->mConsole.mfFind(n))
        mpHost->mConsole.mfSetValue(c, c->mVarDefault);
    return stats;
  }
  static const int kW = 320, kH = 240;
};

// The mirror on the hall's south wall shows the pyramid (400 400 0) that
// stands behind the figure: in the reflection its dark green-grey stone
// (green above red, blue not above green: neither the red brick and planks
// nor the figure's blue clothes) fills most of x 147..162, y 130..150.
// A portal plane given in the wrong space cuts it away but for a few specks.
TEST_F(PackagePictures, TheMirrorShowsThePyramidThroughBothPackages)
{
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    std::vector<uint8_t> frame = mfViewFrame(package, "mirror");
    ASSERT_EQ(frame.size(), (size_t)kW * kH * 4);
    int stone = 0;
    for (int y = 130; y < 168; y++)
      for (int x = 147; x < 163; x++) {
        SRGB c = sPixel(frame, kW, x, y);
        stone += c.g > c.r && c.b <= c.g;
      }
    EXPECT_GE(stone, 80);
  }
}

// The coronas view's lightmaps carry light styles, so Direct3D draws them
// from styled copies made through a render target: a copy that blends each
// texel with its neighbours darkens the ceiling by a twentieth (the black
// between the map's patches bleeds in). Through both packages the frame and
// its ceiling (the top 100 rows) keep the same mean colour within 1.5 %.
TEST_F(PackagePictures, TheCoronasViewIsAsBrightThroughBothPackages)
{
  double means[2][2][3] = {};
  const char *packages[2] = {"KorGL", "KorD3D8"};
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(packages[p]);
    std::vector<uint8_t> frame = mfViewFrame(packages[p], "coronas");
    ASSERT_EQ(frame.size(), (size_t)kW * kH * 4);
    for (int part = 0; part < 2; part++) {
      const int rows = part == 0 ? kH : 100;
      for (int y = 0; y < rows; y++)
        for (int x = 0; x < kW; x++) {
          SRGB c = sPixel(frame, kW, x, y);
          means[p][part][0] += c.r, means[p][part][1] += c.g, means[p][part][2] += c.b;
        }
      for (double &m : means[p][part])
        m /= (double)rows * kW;
    }
  }
  for (int part = 0; part < 2; part++)
    for (int c = 0; c < 3; c++)
      EXPECT_NEAR(means[1][part][c], means[0][part][c], means[0][part][c] * 0.015)
          << (part == 0 ? "frame" : "ceiling") << ", channel " << c;
}

// The pillar and mirror views show lamp coronas. Over a depth buffer it can
// read back (16 bits), KorD3D8 counts their frames as KorGL does: the same
// render elements, triangles and triangles by pass. Over the default one
// (24 bits and stencil, which its device cannot lock) it turns r_Coronas
// off at its first frame, as its frame start does for a depth buffer it
// cannot read, and counts what KorGL counts without coronas.
TEST_F(PackagePictures, BothPackagesCountTheCoronaViewsAlike)
{
  const std::vector<std::pair<const char *, const char *>> readable = {{"vid_zdepth", "16"}, {"vid_stencildepth", "0"}};
  for (const char *name : {"pillar", "mirror"}) {
    SCOPED_TRACE(name);
    int coronas[2] = {0, 0};
    SViewStats gl = mfViewStats("KorGL", name, readable, &coronas[0]);
    SViewStats d3d = mfViewStats("KorD3D8", name, readable, &coronas[1]);
    EXPECT_EQ(coronas[0], 1);
    EXPECT_EQ(coronas[1], 1);
    EXPECT_EQ(d3d.mElements, gl.mElements);
    EXPECT_EQ(d3d.mIndices, gl.mIndices);
    EXPECT_EQ(d3d.mPassIndices, gl.mPassIndices);
    EXPECT_EQ(d3d.mEffectors, gl.mEffectors);
    SViewStats glDefault = mfViewStats("KorGL", name, {}, &coronas[0]);
    SViewStats glOff = mfViewStats("KorGL", name, {{"r_Coronas", "0"}}, &coronas[0]);
    SViewStats d3dDefault = mfViewStats("KorD3D8", name, {}, &coronas[1]);
    EXPECT_EQ(coronas[1], 0);
    // The coronas are render elements of their own in view.
    EXPECT_GT(glDefault.mElements, glOff.mElements);
    EXPECT_EQ(d3dDefault.mElements, glOff.mElements);
    EXPECT_EQ(d3dDefault.mIndices, glOff.mIndices);
    EXPECT_EQ(d3dDefault.mPassIndices, glOff.mPassIndices);
  }
}

// A glyph of the status text and the same rectangle of the font's picture
// drawn as a partial picture take their texels one for one, through both
// packages: at whole pixels, every pixel of the glyph's box is its texel
// (white where the face is, the clear colour elsewhere) within 3 levels.
// Direct3D's pixel centres lie on whole coordinates: screen vertices not
// moved by half a pixel sampled between texels, the face's edges grey.
TEST_F(PackagePictures, TextAndPicturesTakeTheirTexelsOneForOne)
{
  SPicture font;
  std::vector<SGlyphRect> glyphs;
  gfBuildSampleFont(&font, &glyphs);
  const SGlyphRect g = glyphs['H' - 33];
  const SRGB clear = {0, 0, 127};
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, kW, kH, "sample.dlv");
    CRender3D *r = mpViewer->mfRenderer();
    ASSERT_TRUE(r);
    const int textX = 37, textY = 51, picX = 81, picY = 23;
    ASSERT_TRUE(r->mfLock(0, 0.0f, 0.0f, 0.0f));
    r->mfClearBuffers(1, 0.0f, 0.0f, 0.5f, 1.0f);
    mpHost->mTextX = textX, mpHost->mTextY = textY;
    r->mfPrintText("H", 0, 0, 1);
    const int number = r->mfLoadPic("Fonts/sample", 0);
    ASSERT_NE(number, 0);
    SRect dst = {picX, picY, g.w, g.h}, src = {g.x, g.y, g.w, g.h};
    SColorF white = {1, 1, 1, 1};
    r->mfDrawPartialPicForNum(number, &dst, &src, &white, 1);
    r->mfUnLock();
    std::vector<uint8_t> frame;
    int w = 0, h = 0;
    ASSERT_TRUE(mpViewer->mfReadFrame(&frame, &w, &h));
    ASSERT_EQ(w, (int)kW);
    for (auto at : {std::make_pair(textX, textY), std::make_pair(picX, picY)}) {
      int apart = 0, face = 0;
      for (int y = -2; y < g.h + 2; y++)
        for (int x = -2; x < g.w + 2; x++) {
          bool set = x >= 0 && y >= 0 && x < g.w && y < g.h && font.mfAt(g.x + x, g.y + y)[3] == 255;
          face += set;
          SRGB want = set ? SRGB{255, 255, 255} : clear, got = sPixel(frame, kW, at.first + x, at.second + y);
          if (!sNear(got, want, 3) && apart++ < 4)
            ADD_FAILURE() << "at " << at.first << " " << at.second << ": pixel " << x << " " << y << " is "
                          << sText(got) << ", its texel " << sText(want);
        }
      EXPECT_GE(face, 30);
      EXPECT_EQ(apart, 0) << "at " << at.first << " " << at.second;
    }
    mpViewer->mfUnload();
  }
}

} // namespace
