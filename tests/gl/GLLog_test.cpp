// The call log: the file, its banners and size limit, the wrapper lines, and
// putting the wrappers in and out, also across a close and a reopen.
#include "GLTestSupport.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

// Each test works in a folder of its own: the log file lives in the current one.
class GLLogTest : public GLTest
{
protected:
  void SetUp() override
  {
    // mkdtemp writes the folder's name over the X's, so the template has to be a writable array
    // and not a string literal.
    char templ[] = "/tmp/korgllogXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    mDir = templ;
    // The old folder is noted before the chdir, since TearDown goes back to it.
    ASSERT_NE(getcwd(mOldDir, sizeof(mOldDir)), nullptr);
    ASSERT_EQ(chdir(mDir.c_str()), 0);
    GLTest::SetUp();
    ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
  }
  void TearDown() override
  {
    // The base closes the log file while the test's folder is still current. The file is then
    // unlinked by its relative name, and only after leaving the folder is it removed, because
    // rmdir takes an empty folder only.
    GLTest::TearDown();
    unlink(GL_LOG_FILE_NAME);
    EXPECT_EQ(chdir(mOldDir), 0);
    rmdir(mDir.c_str());
  }
  // Applies the switch at once, where setting the variable alone would leave the log as it was.
  void mfLogLevel(const char *value)
  {
    mfSetVar("gl_Log", value);
    mpR->mfApplyLogSwitch();
  }
  // Returns the raw bytes of the log so far, even while the renderer holds it open. The flush is
  // needed because this reads through a second stream, and binary mode keeps each \r\n visible.
  std::string mfFile()
  {
    if (mpR->mLogFile)
      fflush(mpR->mLogFile);
    std::ifstream in(GL_LOG_FILE_NAME, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Entries that are null are passed over, so a driver without some functions still counts as
  // wrapped, and so does a table of nulls.
  bool mfWrapped()
  {
    for (int i = 0; i < GLE_Count; i++)
      if (*gGLEntries[i].mpPointer && *gGLEntries[i].mpPointer != gfGLWrapper(i))
        return false;
    return true;
  }
  std::string mDir;
  char mOldDir[1024];
};

// Runs two sessions into one file: the level going to 0 ends the first, mfCloseLogFile ends the
// second. The reopened log must append, and a \n in a message must arrive as \r\n.
TEST_F(GLLogTest, BannersAndLineEnds)
{
  mfLogLevel("1");
  EXPECT_TRUE(mfLogHas("OpenGL log file 'OpenGL.log'\n"));
  ASSERT_NE(mpR->mLogFile, nullptr);
  gfRenderLog(mpR, "\n--Start Render frame %i\n", 7);
  mfLogLevel("0");
  EXPECT_EQ(mpR->mLogFile, nullptr);
  mfLogLevel("1");
  mpR->mfCloseLogFile();
  const std::string rule = "==========================================\r\n";
  std::string stamp = R"(\d\d/\d\d/\d\d \(\d\d:\d\d:\d\d\)\r\n)";
  std::string open = "\r\n" + rule + "OpenGL Log file open: " + stamp + rule;
  // regex_match has to cover the whole file, so a stray byte or a missing banner fails the test.
  // Only the digits of the time stamps may vary.
  std::regex whole(open + "\r\n--Start Render frame 7\r\n" + "\r\n" + rule + "OpenGL Log file close: " + stamp + rule +
                   open + "\r\n\r\n" + rule + "OpenGL Log file close: " + stamp + rule);
  EXPECT_TRUE(std::regex_match(mfFile(), whole)) << mfFile();
}

TEST_F(GLLogTest, ALargeFileStartsEmpty)
{
  struct
  {
    // The limit is inclusive: 65536 bytes are kept and appended to, one byte more and the old
    // content is dropped.
    size_t mSize;
    bool mKept;
  } cases[] = {{65536, true}, {65537, false}, {0, true}};
  for (auto &c : cases) {
    {
      // The inner block closes this stream, so the full size is on disk before the log looks at
      // the file.
      std::ofstream out(GL_LOG_FILE_NAME, std::ios::binary | std::ios::trunc);
      out << std::string(c.mSize, 'x');
    }
    mfLogLevel("1");
    std::string text = mfFile();
    // Kept means the old bytes still lead and something follows them. With 65537 the text is far
    // shorter than the old content, the comparison fails and the result is false, as expected.
    EXPECT_EQ(text.compare(0, c.mSize, std::string(c.mSize, 'x')) == 0 && text.size() > c.mSize, c.mKept)
        << c.mSize;
    EXPECT_EQ(text.find("OpenGL Log file open: ") != std::string::npos, true);
    if (!c.mKept) {
      EXPECT_LT(text.size(), 200u);
    }
    // Closes the file, so that the next case opens it afresh.
    mfLogLevel("0");
  }
}

// Compares what the wrappers write with what the recorder receives for the same 17 calls.
TEST_F(GLLogTest, WrapperLines)
{
  mfLogLevel("2");
  ASSERT_TRUE(mfWrapped());
  // Drops the calls made so far, so that calls[0] below is the first glEnable.
  mRec.ClearCalls();
  const GLfloat one = 1.0f;
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_CUBE_MAP_EXT);
  glMatrixMode(GL_PROJECTION);
  glColorMask(1, 1, 1, 1);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glStencilFunc(GL_ALWAYS, 3, 0xff);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
  glVertexPointer(3, GL_FLOAT, 16, &one);
  glClearColor(0.25f, 0.5f, 1.0f, 0.0f);
  glAlphaFunc(GL_GREATER, 0.5f);
  glBindTexture(GL_TEXTURE_2D, 300);
  glDepthMask(GL_FALSE);
  glBegin(0x77);
  glFinish();
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glSetFenceNV(5, GL_ALL_COMPLETED_NV);
  wglSwapIntervalEXT(1);
  // Constants without a name in the log's tables come out as Unknown, and pointers as MEM whether
  // null or not. The reference of glAlphaFunc is logged as its float bits, 0.5 being 0x3f000000,
  // and glBindTexture logs plain hex, so 300 is 0x12c. A call without arguments has no
  // parentheses.
  const char *expect =
      "glEnable (GL_TEXTURE_2D)\r\n"
      "glEnable (Unknown)\r\n"
      "glMatrixMode (GL_PROJECTION)\r\n"
      "glColorMask (1, 1, 1, 1)\r\n"
      "glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)\r\n"
      "glStencilFunc (GL_ALWAYS, 3, 0xff)\r\n"
      "glDrawElements (GL_TRIANGLES, 6, GL_UNSIGNED_INT, MEM)\r\n"
      "glVertexPointer (3, GL_FLOAT, 16, MEM)\r\n"
      "glClearColor (0.250000, 0.500000, 1.000000, 0.000000)\r\n"
      "glAlphaFunc (GL_GREATER, 0x3f000000)\r\n"
      "glBindTexture (0xde1, 0x12c)\r\n"
      "glDepthMask (0)\r\n"
      "glBegin (Unknown)\r\n"
      "glFinish\r\n"
      "glActiveTextureARB (GL_TEXTURE1_ARB)\r\n"
      "glSetFenceNV (5, GL_ALL_COMPLETED_NV)\r\n"
      "wglSwapIntervalEXT (1)\r\n";
  std::string text = mfFile();
  // Whatever precedes the first call, such as the banner, is skipped. The rest runs to the end of
  // the file, so an extra line fails too.
  size_t at = text.find("glEnable (GL_TEXTURE_2D)");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at), expect);
  // Every call reached the driver unchanged.
  std::vector<std::string> calls = mRec.mfCalls();
  ASSERT_EQ(calls.size(), 17u);
  EXPECT_EQ(calls[0], "glEnable(0xde1)");
  EXPECT_EQ(calls[4], "glBlendFunc(0x302, 0x303)");
  EXPECT_EQ(calls[9], "glAlphaFunc(0x204, 0.5)");
  EXPECT_EQ(calls[16], "wglSwapIntervalEXT(1)");
}

TEST_F(GLLogTest, EveryEntryPointIsWrappedAndUnwrapped)
{
  mRec.SetExtensions("GL_NV_fence GL_ARB_multitexture GL_NV_vertex_program");
  // The lookup is repeated after the extensions are set, and the driver's own pointers are then
  // copied for comparison.
  mpR->mfFindProcs(1);
  std::vector<TGLAnyProc> driver(GLE_Count);
  for (int i = 0; i < GLE_Count; i++)
    driver[(size_t)i] = *gGLEntries[i].mpPointer;
  mpR->mfSetLogWrappers(1);
  for (int i = 0; i < GLE_Count; i++) {
    ASSERT_NE(gfGLWrapper(i), nullptr);
    // A function the driver lacks must stay null when wrapped, because callers test the pointer to
    // see whether it exists.
    EXPECT_EQ(*gGLEntries[i].mpPointer, driver[(size_t)i] ? gfGLWrapper(i) : nullptr) << gGLEntries[i].mName;
    if (driver[(size_t)i]) {
      EXPECT_EQ(gGLTwins[i], driver[(size_t)i]);
    }
  }
  // Installing twice changes nothing.
  mpR->mfSetLogWrappers(1);
  for (int i = 0; i < GLE_Count; i++) {
    if (driver[(size_t)i]) {
      EXPECT_EQ(gGLTwins[i], driver[(size_t)i]);
    }
  }
  mpR->mfSetLogWrappers(0);
  for (int i = 0; i < GLE_Count; i++)
    EXPECT_EQ(*gGLEntries[i].mpPointer, driver[(size_t)i]) << gGLEntries[i].mName;
}

TEST_F(GLLogTest, LevelsKeepOrDropTheWrappers)
{
  mfLogLevel("2");
  EXPECT_TRUE(mfWrapped());
  EXPECT_EQ(gbLogWrappers, 1);
  // Going down from 2 to 1 leaves the wrappers in, so glFlush is still logged; only 0 takes them
  // out and closes the file.
  mfLogLevel("1");
  EXPECT_TRUE(mfWrapped());
  glFlush();
  EXPECT_NE(mfFile().find("glFlush\r\n"), std::string::npos);
  mfLogLevel("0");
  EXPECT_EQ(gbLogWrappers, 0);
  EXPECT_EQ(mpR->mLogFile, nullptr);
  // The test's own handle and the renderer's refer to one loaded library, so the addresses can be
  // compared directly.
  EXPECT_EQ(reinterpret_cast<void *>(glFlush), dlsym(mRec.mLib, "glFlush"));
}

TEST_F(GLLogTest, WrappersWithTheFileClosedWriteNothing)
{
  // Installed directly and not through gl_Log, so no log file is opened; the call must still reach
  // the driver.
  mpR->mfSetLogWrappers(1);
  mRec.ClearCalls();
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(mRec.mfCalls(), std::vector<std::string>{"glClear(0x4000)"});
  EXPECT_EQ(access(GL_LOG_FILE_NAME, F_OK), -1);
}

TEST_F(GLLogTest, WrappersSurviveACloseAndReopen)
{
  mfLogLevel("2");
  ASSERT_TRUE(mfWrapped());
  // The device closes: the library goes, the log file is closed.
  mpR->mfCloseLogFile();
  mpR->mfFreeLibrary();
  // Reopened, with every variable marked changed again.
  ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
  // The lookup of the reopened driver has written its own pointers over the wrappers.
  EXPECT_FALSE(mfWrapped());
  mpR->mfChangeVariables();
  mpR->mfApplyLogSwitch();
  EXPECT_TRUE(mfWrapped());
  glFinish();
  EXPECT_NE(mfFile().find("glFinish\r\n"), std::string::npos);
  // Freed while wrapped, then switched off: no stale entry point comes back.
  mpR->mfFreeLibrary();
  // The twins still hold pointers saved from the freed library. Taking the wrappers out must not
  // copy them back, so the whole table is expected to be null.
  mfLogLevel("0");
  for (const SGLEntry &e : gGLEntries)
    EXPECT_EQ(*e.mpPointer, nullptr) << e.mName;
  ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
  mfLogLevel("2");
  mfLogLevel("0");
  // After a full on and off on the new driver each entry is what dlsym finds, which is null on
  // both sides for a name the driver doesn't export.
  for (const SGLEntry &e : gGLEntries)
    EXPECT_EQ(reinterpret_cast<void *>(*e.mpPointer), dlsym(mRec.mLib, e.mName)) << e.mName;
}

TEST(GLNames, ErrorsAndCapabilities)
{
  struct
  {
    // 0x506 lies just past the last known code and -1 below the first; both give null, not a text.
    int mCode;
    const char *mText;
  } errors[] = {{0, "no error"},          {0x500, "invalid enum"},    {0x501, "invalid value"},
                {0x502, "invalid operation"}, {0x503, "stack overflow"}, {0x504, "stack underflow"},
                {0x505, "out of memory"},    {0x506, nullptr},           {-1, nullptr}};
  for (auto &e : errors) {
    if (e.mText) {
      EXPECT_STREQ(gfGLErrorName(e.mCode), e.mText);
    } else {
      EXPECT_EQ(gfGLErrorName(e.mCode), nullptr);
    }
  }
  struct
  {
    // Numbered capabilities are named by their offset: 0x3003 is GL_CLIP_PLANE0 + 3 and 0x4007 is
    // GL_LIGHT0 + 7. Unlike the error names, an unknown one gives the text Unknown and not null.
    GLenum mCap;
    const char *mName;
  } caps[] = {{GL_CULL_FACE, "GL_CULL_FACE"},     {0x3003, "GL_CLIP_PLANE3"},
              {0x4007, "GL_LIGHT7"},            {GL_TEXTURE_COORD_ARRAY, "GL_TEXTURE_COORD_ARRAY"},
              {GL_TEXTURE_CUBE_MAP_EXT, "Unknown"}, {0x8522, "Unknown"}};
  for (auto &c : caps)
    EXPECT_STREQ(gfGLCapName(c.mCap), c.mName);
}
