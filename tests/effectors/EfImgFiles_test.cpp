// Sequences made of every image of a folder.
#include "EfCompilerTestSupport.h"
#include "ImageFile.h"

namespace {

class CRootResolver : public CPathResolver
{
public:
  // Joins the search path and the name with a slash, so %TexturesPath% leads into the test's own
  // folder.
  void mfResolvePath(const char *name, TSearchPath path, char *out) override
  {
    snprintf(out, KOR_MAX_PATH, "%s/%s", (const char *)path, name);
  }
};

std::vector<std::string> gMade;
// Owns the textures handed to the sequences. Each is allocated separately, so the frame pointers
// stay valid while the vector grows.
std::vector<std::unique_ptr<STexPic>> gTextures;

// Takes over the image and deletes it. The names are recorded in call order, and gTextures gets
// one entry for each, so the same index fits both.
STexPic *sFromImage(CImageFile *image, const char *name, const char *group, int flags, int, int)
{
  EXPECT_STREQ(group, "AllImages");
  EXPECT_EQ(flags, 3);
  delete image;
  gMade.push_back(name);
  gTextures.emplace_back(new STexPic());
  return gTextures.back().get();
}

// A minimal TGA file: an 18-byte header with type 2 (uncompressed true colour), width 2, height 2
// and 32 bits per pixel, followed by 2 * 2 * 4 = 16 bytes of pixels.
std::string sTGA()
{
  std::string h(18, '\0');
  h[2] = 2;
  h[12] = 2;
  h[14] = 2;
  h[16] = 32;
  return h + std::string(16, '\x7f');
}

class ImgFiles : public CompilerTest
{
protected:
  void SetUp() override
  {
    CompilerTest::SetUp();
    gMade.clear();
    gTextures.clear();
    gEfCompilerOps.mpfnTextureFromImage = sFromImage;
    // Written as b, a, c, so the order of creation differs from the name order the listing must
    // give.
    mfWrite("Fire/b.tga", sTGA());
    mfWrite("Fire/a.tga", sTGA());
    mfWrite("Fire/c.tga", sTGA());
    // This file and the two after it must not become frames: one is no image, one has a name
    // starting with a dot, and one lies in a subfolder.
    mfWrite("Fire/notes.txt", "not an image");
    mfWrite("Fire/.hidden.tga", sTGA());
    mfWrite("Fire/sub/d.tga", sTGA());
    // The system info is global and is about to point into this fixture, at mResolver and mRoot,
    // so TearDown has to put the saved copy back.
    mSaved = gSystemInfo;
    gSystemInfo.mPathResolver = &mResolver;
    gSystemInfo.mTexturesPath = mRoot.c_str();
  }
  void TearDown() override
  {
    gSystemInfo = mSaved;
    gTextures.clear();
    CompilerTest::TearDown();
  }
  CRootResolver mResolver;
  SRenderSystemInfo mSaved;
};

TEST_F(ImgFiles, TexturesPathListsTheEffectorsFolderInNameOrder)
{
  SEffector *ef = CEffector::mfAlloc(EEF_System, -1);
  // The folder part of the effector's name, Fire, is what the token adds to the textures path.
  snprintf(ef->mName, sizeof(ef->mName), "Fire/flame");
  STexSequence seq{};
  int n = CEffector::mfReadAllImgFiles(ef, nullptr, &seq, "%TexturesPath%*.*");
  ASSERT_EQ(n, 3);
  // Names are expected with backslashes throughout, so the slashes within mRoot are turned as
  // well.
  std::string folder = mRoot + "\\Fire\\";
  for (char &c : folder)
    if (c == '/')
      c = '\\';
  EXPECT_EQ(gMade, (std::vector<std::string>{folder + "a.tga", folder + "b.tga", folder + "c.tga"}));
  // One chain, ended after the last frame.
  ASSERT_EQ(seq.mpFirstFrame, gTextures[0].get());
  EXPECT_EQ(gTextures[0]->mpNextFrame, gTextures[1].get());
  EXPECT_EQ(gTextures[1]->mpNextFrame, gTextures[2].get());
  EXPECT_EQ(gTextures[2]->mpNextFrame, nullptr);
}

TEST_F(ImgFiles, NamedFoldersAndRefusals)
{
  SEffector *ef = CEffector::mfAlloc(EEF_System, -1);
  snprintf(ef->mName, sizeof(ef->mName), "Test");
  STexSequence seq{};
  // Nothing in that folder.
  EXPECT_EQ(CEffector::mfReadAllImgFiles(ef, nullptr, &seq, "Nowhere/*.*"), 0);
  EXPECT_EQ(seq.mpFirstFrame, nullptr);
  // Script text may not leave the search paths.
  host().mLog.mEntries.clear();
  EXPECT_EQ(CEffector::mfReadAllImgFiles(ef, nullptr, &seq, (mRoot + "/Fire/*.*").c_str()), 0);
  EXPECT_EQ(CEffector::mfReadAllImgFiles(ef, nullptr, &seq, "../Fire/*.*"), 0);
  // Both the absolute path and the one with .. point at a folder name that does hold images, so an
  // empty list shows they were refused before any loading.
  EXPECT_TRUE(gMade.empty());
  EXPECT_EQ(mfLevel(3),
            (std::vector<std::string>{
                "Sequence folder '" + mRoot + "/Fire/*.*' in Effector 'Test' is outside the search paths (Skipping)\n",
                "Sequence folder '../Fire/*.*' in Effector 'Test' is outside the search paths (Skipping)\n"}));
  // An unknown token is a folder name; without a resolver the search path is
  // not used.
  gSystemInfo.mPathResolver = nullptr;
  EXPECT_EQ(CEffector::mfReadAllImgFiles(ef, nullptr, &seq, "%TexturesPath%*.*"), 0);
}

TEST_F(ImgFiles, SequenceKeywordUsesTheListing)
{
  SEffector *ef = CEffector::mfAlloc(EEF_System, -1);
  snprintf(ef->mName, sizeof(ef->mName), "Fire/flame");
  // An array and not a literal, because mfCompile takes a char pointer that is not const.
  char body[] = "Layer { Sequence { Maps = %TexturesPath%*.* Time = 0.1 Loop } }";
  CEffector::mfCompile(ef, body);
  STexLayer *u = sfUnit(ef);
  ASSERT_NE(u, nullptr);
  ASSERT_NE(u->mpSequence, nullptr);
  // The same three images as in the direct call, this time reached through the Maps value of a
  // script.
  EXPECT_EQ(u->mpSequence->mNumFrames, 3);
  EXPECT_EQ(u->mpSequence->mpFirstFrame, gTextures[0].get());
  EXPECT_TRUE(ef->mFlags2 & EF2_SEQUENCES);
}

} // namespace
