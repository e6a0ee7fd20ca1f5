// Loading the four fonts' glyph tables from the system folder: the last count
// taken and the first refused, and each glyph and font at its own place.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "Effector.h"
#include "Fonts.h"
#include "Names.h"
#include "NullRender.h"
#include "PackageFolderTest.h"

namespace {

// Every font name finds a scripted effector of its own.
class CFontRender : public CNullRender3D
{
public:
  SEffector *mfEfForName(const char *, int lightmap, int kind, int) override
  {
    return CEffector::mfAlloc(kind, lightmap);
  }
};

class FontLoad : public PackageFolderTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    mfSetUpFolder("fontload", "System");
    CEffector::mfInit();
    mpR = new CFontRender;
  }
  void TearDown() override
  {
    delete mpR;
    CEffector::mfShutdown();
    CName::mfFreeTable();
    PackageFolderTest::TearDown();
  }
  // A glyph table of count records, glyph i at (i, 2 i + 1) sized (3 + i % 5) x (base + i % 7).
  void mfWriteTable(const char *font, int count, int written, int base)
  {
    std::vector<uint8_t> b;
    auto put16 = [&](int v) {
      b.push_back((uint8_t)(v & 255));
      b.push_back((uint8_t)((v >> 8) & 255));
    };
    put16(count & 0xFFFF);
    put16((count >> 16) & 0xFFFF);
    for (int i = 0; i < written; i++) {
      put16(i);
      put16(2 * i + 1);
      put16(3 + i % 5);
      put16(base + i % 7);
    }
    std::string path = mDir + "/System/" + font + ".ofs";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
    fclose(f);
  }
  // The errors logged since the last clear, joined.
  std::string mfErrors()
  {
    std::string out;
    for (auto &e : host().mLog.mEntries)
      out += e.mKind == CHostLog::LK_Error ? e.mText : "";
    return out;
  }
  // The level-3 texts logged since the last clear, joined.
  std::string mfLevel3()
  {
    std::string out;
    for (auto &e : host().mLog.mEntries)
      out += e.mKind == CHostLog::LK_Log && e.mLevel == 3 ? e.mText : "";
    return out;
  }
  CFontRender *mpR = nullptr;
};

} // namespace

TEST_F(FontLoad, GlyphCountAtItsLimit)
{
  struct SCase
  {
    int mCount;
    int mLoaded; // the result and the glyphs kept
    const char *mMessage;
  };
  const SCase cases[] = {
    {255, 1, nullptr},
    {256, 0, "Font 'Font_medium' has too many symbols (256)\n"},
    {1, 1, nullptr},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mCount);
    host().mLog.mEntries.clear();
    mfWriteTable("Font_medium", c.mCount, c.mCount, 10);
    EXPECT_EQ(gfLoadFonts(mpR), c.mLoaded);
    const SFont &f = mpR->mFonts[0];
    EXPECT_EQ(f.mNumGlyphs, c.mLoaded ? c.mCount : 0);
    EXPECT_EQ(mfLevel3(), c.mMessage ? c.mMessage : "");
    if (!c.mLoaded)
      continue;
    EXPECT_EQ(f.mLineHeight, 10);
    // The last glyph read, at its own offset.
    const SGlyph &last = f.mGlyphs[c.mCount - 1];
    int i = c.mCount - 1;
    EXPECT_EQ(last.mX, i);
    EXPECT_EQ(last.mY, 2 * i + 1);
    EXPECT_EQ(last.mWidth, 3 + i % 5);
    EXPECT_EQ(last.mHeight, 10 + i % 7);
  }
}

TEST_F(FontLoad, EachFontKeepsItsOwnTable)
{
  // Font_medium is missing; the other three differ in count and heights.
  mfWriteTable("Font_large", 5, 5, 20);
  mfWriteTable("Font_Menu", 3, 3, 30);
  mfWriteTable("Font_BoldMenu", 7, 7, 40);
  EXPECT_EQ(gfLoadFonts(mpR), 1);
  const int glyphs[4] = {0, 5, 3, 7}, heights[4] = {0, 20, 30, 40};
  for (int n = 0; n < 4; n++) {
    SCOPED_TRACE(n);
    const SFont &f = mpR->mFonts[n];
    EXPECT_EQ(f.mFontNum, n);
    EXPECT_EQ(f.mNumGlyphs, glyphs[n]);
    EXPECT_EQ(f.mLineHeight, heights[n]);
    EXPECT_EQ(f.mpFontEf != nullptr, n > 0);
    if (n > 0) {
      EXPECT_EQ(f.mCharSpacing, 2);
      EXPECT_EQ(f.mSpaceWidth, 4);
      EXPECT_FLOAT_EQ(f.mInvTexWidth, 1.0f / 256);
    }
  }
  EXPECT_STREQ(mpR->mFonts[3].mFontName, "Font_BoldMenu");
}

TEST_F(FontLoad, ShortTablesAndBadCountsKeepNoGlyphs)
{
  struct SCase
  {
    int mCount, mWritten;
    const char *mMessage;
  };
  const SCase cases[] = {
    {4, 3, "Font 'Font_medium' glyph table is cut short (4 glyphs)\n"},
    {0, 0, "Font 'Font_medium' has no symbols (0)\n"},
    {-1, 0, "Font 'Font_medium' has no symbols (-1)\n"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mCount);
    host().mLog.mEntries.clear();
    mfWriteTable("Font_medium", c.mCount, c.mWritten, 10);
    EXPECT_EQ(gfLoadFonts(mpR), 0);
    EXPECT_EQ(mpR->mFonts[0].mNumGlyphs, 0);
    EXPECT_EQ(mfLevel3(), c.mMessage);
  }
}

// A font file that is a pipe, a folder or a device is named and passed over
// without a wait for the pipe's writer; the other fonts load.
TEST_F(FontLoad, AFontThatIsNoFileIsNamedNotWaitedOn)
{
  const std::string path = mDir + "/System/Font_medium.ofs";
  const struct
  {
    const char *what;
    int (*make)(const char *);
    const char *why;
  } cases[] = {
    {"a pipe", [](const char *p) { return mkfifo(p, 0600); }, "not a regular file: a pipe"},
    {"a folder", [](const char *p) { return mkdir(p, 0700); }, "not a regular file: a folder"},
    {"a device", [](const char *p) { return symlink("/dev/zero", p); }, "not a regular file: a character device"},
  };
  mfWriteTable("Font_large", 5, 5, 20);
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    host().mLog.mEntries.clear();
    ASSERT_EQ(c.make(path.c_str()), 0);
    auto loading = std::async(std::launch::async, [this] { return gfLoadFonts(mpR); });
    bool waited = loading.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
    if (waited) {
      // A writer that comes and goes lets the waiting open return.
      int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
        close(fd);
    }
    EXPECT_FALSE(waited);
    EXPECT_EQ(loading.get(), 1);
    EXPECT_EQ(mpR->mFonts[0].mNumGlyphs, 0);
    EXPECT_EQ(mpR->mFonts[0].mpFontEf, nullptr);
    EXPECT_EQ(mpR->mFonts[1].mNumGlyphs, 5);
    // The two fonts the fixture leaves out are named as missing after it.
    EXPECT_EQ(mfErrors().rfind("Font file '" + path + "' cannot be opened: " + c.why + "Font file '", 0), 0u)
        << mfErrors();
    EXPECT_EQ(mfLevel3(), "");
    ASSERT_EQ(remove(path.c_str()), 0);
  }
}
