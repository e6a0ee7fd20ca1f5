// Names to slots of the Direct3D texture table: normalising and splitting,
// the type in the key, explicit numbers, the bounds of the table, the pack
// path, the used-names file and the picture of a missing texture.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ConsoleVars.h"
#include "RunProgram.h"
#include "TestHost.h"
#include "TexRegistry.h"
#include "TexturesD3D.h"

namespace
{
class TexNamesTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    char dir[] = "/tmp/kord3dtexXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    mDir = dir;
    mkdir((mDir + "/Textures").c_str(), 0755);
    host().mfSetDataFolder(mDir);
    gfCopySystemInfo(host().mInfo);
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    mCwd = cwd;
    ASSERT_EQ(chdir(mDir.c_str()), 0);
    mLogUsed = CV_r_LogUsedTextures.mVarInt;
  }
  void TearDown() override
  {
    CV_r_LogUsedTextures.mVarInt = mLogUsed;
    gfCloseUsedTextures();
    gfFreeD3DTextures();
    EXPECT_EQ(chdir(mCwd.c_str()), 0);
    gfRemoveTree(mDir);
    HostTest::TearDown();
  }
  // A loaded record for a name, as a loader leaves it.
  STexPic *mfLoaded(const char *name, int type = 0)
  {
    STexPic *t = D3D_TextureInfoForName(name, -1, type, nullptr);
    if (t) {
      t->mbLoaded = 1;
      t->mAPIName = t->mNumber + 1;
      gfRaiseTexCount(t);
    }
    return t;
  }
  std::string mDir, mCwd;
  int mLogUsed = 0;
};

TEST_F(TexNamesTest, NamesSplitIntoPackAndEntry)
{
  struct
  {
    const char *mName, *mFull, *mPack, *mBase;
  } cases[] = {
      {"Textures/Wall/Brick.tga", "Textures\\Wall\\Brick", "Textures", "Wall\\Brick"},
      {"T00\\notex", "T00\\notex", "T00", "notex"},
      {"plain.png", "plain", "", "plain"},
      // A dot that starts a parent folder is no extension.
      {"../Up/name.jpg", "..\\Up\\name", "..", "Up\\name"},
  };
  for (auto &c : cases) {
    STexPic *t = D3D_TextureInfoForName(c.mName, -1, 0, nullptr);
    ASSERT_TRUE(t) << c.mName;
    EXPECT_STREQ(t->mFullName, c.mFull);
    EXPECT_STREQ(t->mPackName, c.mPack);
    EXPECT_STREQ(t->mBaseName, c.mBase);
    EXPECT_EQ(t->mbLoaded, 0);
    EXPECT_EQ(gfTexD3D(t)->mPaletteNumber, -1);
    EXPECT_EQ(t->mLightmapNum, -1);
    EXPECT_EQ(gTexPics[t->mNumber], t);
  }
  // Names only take slots; the loaders count them.
  EXPECT_EQ(gNumTexPics, 0);

  // The pack path: the pack part with ".dtx", resolved in the textures path,
  // with '\' separators.
  char packPath[KOR_MAX_PATH] = "x";
  D3D_TextureInfoForName("Textures/Wall/Brick.tga", -1, 0, packPath);
  std::string expect = mDir + "/Textures/Textures.dtx";
  for (char &c : expect)
    if (c == '/')
      c = '\\';
  EXPECT_EQ(std::string(packPath), expect);
  D3D_TextureInfoForName("plain", -1, 0, packPath);
  EXPECT_STREQ(packPath, "");
}

TEST_F(TexNamesTest, TypeIsPartOfTheKey)
{
  STexPic *base = mfLoaded("Walls/stone");
  ASSERT_TRUE(base);
  // Another type while the first is loaded: a new slot.
  STexPic *bump = mfLoaded("walls\\STONE.tga", 1);
  ASSERT_TRUE(bump);
  EXPECT_NE(bump, base);
  EXPECT_EQ(bump->mPicType, 1);
  // The first type again: the first slot, as it is.
  EXPECT_EQ(D3D_TextureInfoForName("WALLS/Stone", -1, 0, nullptr), base);
  EXPECT_EQ(D3D_TextureInfoForName("Walls/stone", -1, 1, nullptr), bump);
  EXPECT_EQ(gNumTexPics, 2);

  // A named record that is not loaded is refilled, whatever its type was.
  STexPic *named = D3D_TextureInfoForName("Walls/moss", -1, 2, nullptr);
  EXPECT_EQ(D3D_TextureInfoForName("walls/moss", -1, 0, nullptr), named);
  EXPECT_EQ(named->mPicType, 0);
}

TEST_F(TexNamesTest, ExplicitNumbersAndTheTableBounds)
{
  STexPic *a = D3D_TextureInfoForName("Fonts/a", 10, 0, nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mNumber, 10);
  EXPECT_EQ(gNumTexPics, 10);
  a->mbLoaded = 1;
  // The same name at its number: the record unchanged.
  EXPECT_EQ(D3D_TextureInfoForName("fonts/A", 10, 0, nullptr), a);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
  // Another name at a taken number is reported and searched for instead.
  STexPic *b = D3D_TextureInfoForName("Fonts/b", 10, 0, nullptr);
  ASSERT_TRUE(b);
  EXPECT_NE(b, a);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Error custom texture definition for 'Fonts\\b'\n"));
  // A number beyond the table is reported and never indexed.
  STexPic *c = D3D_TextureInfoForName("Fonts/c", 4096, 0, nullptr);
  ASSERT_TRUE(c);
  EXPECT_LT(c->mNumber, MAX_TEXPICS);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Error texture number for 'Fonts\\c'\n"));
  // A null name is reported.
  EXPECT_EQ(D3D_TextureInfoForName(nullptr, -1, 0, nullptr), nullptr);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "D3D_TextureInfoForName: NULL name"));
}

TEST_F(TexNamesTest, FullTableShowsSlotZero)
{
  STexPic *first = mfLoaded("T00/notex");
  // The rest of the table but its last slot filled directly: loaded records
  // of other names.
  for (int i = 1; i < MAX_TEXPICS - 1; i++) {
    STexPicD3D *t = gfNewTexPicD3D();
    ASSERT_TRUE(t);
    snprintf(t->mFullName, sizeof(t->mFullName), "Many\\t%d", i);
    t->mNumber = i;
    t->mbLoaded = 1;
    gTexPics[i] = t;
  }
  gNumTexPics = MAX_TEXPICS - 1;
  // The last slot is still handed out without a word.
  STexPic *last = D3D_TextureInfoForName("Many/last", -1, 0, nullptr);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->mNumber, MAX_TEXPICS - 1);
  EXPECT_FALSE(host().mLog.mfHas(CHostLog::LK_Error, "D3D_TextureInfoForName: too many textures"));
  // Loaded, as the loader counts it.
  last->mbLoaded = 1;
  gNumTexPics = MAX_TEXPICS;
  EXPECT_EQ(D3D_TextureInfoForName("Many/onemore", -1, 0, nullptr), first);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "D3D_TextureInfoForName: too many textures"));
}

TEST_F(TexNamesTest, UsedNamesListedOnceAsFirstGiven)
{
  CV_r_LogUsedTextures.mVarInt = 1;
  for (const char *n : {"Walls/Brick.tga", "walls/brick", "WALLS\\BRICK", "Sky/Top", "Walls/brick.tga", "sky/top"})
    D3D_TextureInfoForName(n, -1, 0, nullptr);
  gfCloseUsedTextures();
  std::ifstream f(mDir + "/UsedTextures.txt");
  std::stringstream text;
  text << f.rdbuf();
  // The caller's form is compared, not the normalised one.
  EXPECT_EQ(text.str(), "Walls/Brick.tga\nwalls/brick\nWALLS\\BRICK\nSky/Top\n");
}

TEST_F(TexNamesTest, MissingTextureShowsSlotZeroAndOwnsNothing)
{
  STexPicD3D *def = gfTexD3D(mfLoaded("T00/notex"));
  ASSERT_TRUE(def);
  def->mTexWidth = 8;
  def->mTexFlags = FT_DEFAULT | FT_ALPHA;
  def->mpAlpha = (uint8_t *)gfHostAlloc(64, "test");
  SMipLevel *level = new SMipLevel;
  *def->mLevels32.NewElement() = level;

  STexPicD3D *miss = gfTexD3D(D3D_TextureInfoForName("Walls/Gone", -1, 2, nullptr));
  ASSERT_TRUE(miss);
  gfCopyNoTexture(miss);
  EXPECT_EQ(miss->mbLoaded, 1);
  EXPECT_EQ(miss->mAPIName, 1);
  EXPECT_EQ(miss->mTexWidth, 8);
  EXPECT_STREQ(miss->mFullName, "Walls\\Gone");
  EXPECT_STREQ(miss->mBaseName, "Gone");
  EXPECT_STREQ(miss->mPackName, "Walls");
  EXPECT_EQ(miss->mNumber, 1);
  EXPECT_EQ(miss->mPicType, 2);
  EXPECT_TRUE(gfIsNoTexCopy(miss));
  EXPECT_EQ(miss->mpAlpha, nullptr);
  EXPECT_EQ(miss->mLevels32.Num(), 0);
  EXPECT_EQ(gNumTexPics, 2);
  // Asked again with its type, the copy is found instead of a new slot.
  EXPECT_EQ(D3D_TextureInfoForName("Walls/Gone", -1, 2, nullptr), miss);
  // Freeing the table frees slot 0's buffers once (the host's allocator
  // would report a second free).
  gfFreeD3DTextures();
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
}
} // namespace
