// The display mode with its fallbacks, the window, the pixel format and the
// rendering context, over the Win32 stand-in and a fake driver.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "WindowFixture.h"

namespace {

// The last field is the result of a change to that mode. For a request of 1024x768 the walk tries
// entry 2, skips entries 1 and 3, and ends at entry 4, so 1600x1200 must never be reached.
const KorDisplayMode kModes[] = {
  {640, 480, 32, 60, 0},
  {1024, 768, 16, 60, DISP_CHANGE_FAILED}, // large enough, refused
  {1024, 768, 8, 60, 0},                   // too few bits: never tried
  {1280, 1024, 32, 60, 0},
  {1600, 1200, 32, 60, 0},
};

struct SRefusal
{
  LONG mCode;
  const char *mLine;
};

} // namespace

// A refused full-screen change logs the reason, then walks the list: too
// small or too shallow modes are skipped, a refused one is passed over, the
// first that works is taken and written back.
TEST_F(WindowTest, RefusedModeWalksToTheNextLargerOne)
{
  // The last row uses a code without a name of its own, which has to be logged by number.
  const SRefusal kCases[] = {
    {DISP_CHANGE_RESTART, "Restart required\n"}, {DISP_CHANGE_BADPARAM, "Bad param\n"},
    {DISP_CHANGE_BADFLAGS, "Bad flags\n"},       {DISP_CHANGE_NOTUPDATED, "Not updated\n"},
    {DISP_CHANGE_BADMODE, "Bad mode\n"},         {DISP_CHANGE_FAILED, "DISP_CHANGE_FAILED\n"},
    {7, "Unknown error 7\n"},
  };
  for (const SRefusal &c : kCases) {
    SCOPED_TRACE(c.mLine);
    // The framework has already run SetUp once, so each row first tears that down and then starts
    // with an empty log, fresh variables and a new renderer.
    TearDown();
    SetUp();
    KorSetDisplayModes(kModes, 5);
    // The queued result answers the first change alone; later changes take the result stored with
    // their mode. That lets the asked mode fail with the row's code while 1280x1024 still
    // succeeds.
    KorQueueDisplayChangeResult(c.mCode);
    mfSetVar("vid_fullscreen", "1");
    mfSetVar("vid_width", "1024");
    mfSetVar("vid_height", "768");
    ASSERT_EQ(mpR->mfSetMode(), 1);

    int failed = mfFind("...failed\n");
    ASSERT_GE(failed, 0);
    // Three entries must follow each other without a gap: "...failed", the reason, then the notice
    // of the next try.
    EXPECT_EQ(mfFind(c.mLine, failed), failed + 1);
    EXPECT_EQ(mfFind("...Trying next higher resolution\n", failed), failed + 2);
    EXPECT_TRUE(mfLogged("...ok (1280 x 1024 x 32)\n"));
    // The retry without alpha belongs to a walk that found no mode, so it must not appear here.
    EXPECT_FALSE(mfLogged("Assume AlphaBits = 0\n"));

    // The asked mode, then 1024x768x16 (refused), then 1280x1024x32.
    ASSERT_EQ(KorGetDisplayChangeCount(), 3);
    KorDisplayChange ch;
    KorGetDisplayChange(0, &ch);
    EXPECT_EQ(ch.fields, DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL);
    EXPECT_EQ(ch.flags, CDS_FULLSCREEN);
    EXPECT_EQ(ch.result, c.mCode);
    KorGetDisplayChange(1, &ch);
    EXPECT_EQ(ch.bits, 16);
    KorGetDisplayChange(2, &ch);
    EXPECT_EQ(ch.width, 1280);
    EXPECT_EQ(ch.result, 0);

    // The variables held 1024x768 before the call; reading 1280x1024 shows that the mode really
    // taken was stored.
    EXPECT_EQ(mfVar("vid_width"), "1280");
    EXPECT_EQ(mfVar("vid_height"), "1024");
    EXPECT_EQ(mfVar("vid_colordepth"), "32");
    EXPECT_EQ(mfVar("vid_fullscreen"), "1");
    KorWindowInfo w;
    ASSERT_TRUE(KorGetWindowInfo(nullptr, &w));
    EXPECT_EQ(w.style, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS);
    EXPECT_EQ(w.exStyle, WS_EX_TOPMOST);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.clientWidth, 1280);
    EXPECT_EQ(mpR->mScreenWidth, 1280);
    // The display is asked as well as the renderer, so a size that was only recorded but never set
    // would be noticed.
    int cw, chh, bits, freq;
    KorGetCurrentDisplayMode(&cw, &chh, &bits, &freq);
    EXPECT_EQ(cw, 1280);
  }
}

// The fallback chain from the first request to the safe mode, one row per
// way it can end.
TEST_F(WindowTest, FallbackChain)
{
  // A row holds a script that prepares the failure, the return value of mfSetMode, and the log,
  // variables and windows expected afterwards.
  struct SCase
  {
    const char *mName;
    std::function<void()> mScript;
    int mResult;
    // Other lines may stand between these; only their relative order is checked.
    std::vector<const char *> mLines; // in this order
    const char *mFullscreen, *mWidth, *mHeight;
    int mWindows;
    int mRefusedWindows; // errors, each "Couldn't create window\n"
  };
  // The single mode is refused and nothing larger follows, so a full-screen request can't be met
  // by walking the list.
  const KorDisplayMode kNone[] = {{1024, 768, 32, 60, DISP_CHANGE_FAILED}};
  const SCase kCases[] = {
    {"full screen granted", [] {}, 1, {"...calling CDS\n", "...ok\n"}, "1", "1024", "768", 1, 0},
    {"no full screen at all, alpha already 0",
     [&] {
       KorSetDisplayModes(kNone, 1);
       mfSetVar("vid_alphadepth", "0");
     },
     1,
     {"failed: ", "DISP_CHANGE_FAILED\n", "CRender3DOpenGL::mfSetMode - fullscreen unavailable in this mode\n",
      "...setting windowed mode\n"},
     "0", "1024", "768", 1, 0},
    {"no full screen: first without alpha, then windowed",
     [&] { KorSetDisplayModes(kNone, 1); },
     1,
     {"failed: ", "Assume AlphaBits = 0\n", "failed: ",
      "CRender3DOpenGL::mfSetMode - fullscreen unavailable in this mode\n", "...setting windowed mode\n"},
     "0", "1024", "768", 1, 0},
    {"full-screen window fails: safe mode, vid_fullscreen kept",
     [&] {
       // With alpha already 0 the retry without alpha is left out. The one failure set below then
       // hits the full-screen window, and the next creation, the 640x480 safe mode, succeeds. With
       // alpha left on, the retry would take that second creation.
       mfSetVar("vid_alphadepth", "0");
       KorSetFailure(eKorFail_CreateWindow, 1);
     },
     1,
     {"...ok\n", "CRender3DOpenGL::mfSetMode - invalid mode\n", "Setting - Width: 640, Height: 480, (Windowed)\n"},
     "1", "640", "480", 1, 1},
    {"nothing works",
     [&] { KorSetFailure(eKorFail_CreateWindow, -1); },
     0,
     {"Assume AlphaBits = 0\n", "CRender3DOpenGL::mfSetMode - invalid mode\n",
      "CRender3DOpenGL::mfSetMode - could not revert to safe mode\n"},
     "1", "1024", "768", 0, 3}, // full screen, again without alpha, then the safe mode
    {"size out of range: safe mode",
     [&] {
       // The size is refused before a window is asked for, so this row expects no "Couldn't create
       // window" error although it also ends in the safe mode.
       mfSetVar("vid_width", "-5");
       mfSetVar("vid_alphadepth", "0");
     },
     1,
     {"CRender3DOpenGL::mfSetMode - invalid mode\n", "Setting - Width: 640, Height: 480, (Windowed)\n"},
     "1", "640", "480", 1, 0},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mName);
    TearDown();
    SetUp();
    mfSetVar("vid_fullscreen", "1");
    mfSetVar("vid_width", "1024");
    mfSetVar("vid_height", "768");
    // Runs after the common variables are set, so a script can override them, as the row with
    // width -5 does.
    c.mScript();
    EXPECT_EQ(mpR->mfSetMode(), c.mResult);
    // The search resumes behind the last match, so a line listed twice must be logged twice: the
    // row that first drops alpha needs two separate "failed: " entries. After a miss the position
    // stays, and the remaining lines are still checked.
    int at = 0;
    for (const char *line : c.mLines) {
      int found = mfFind(line, at);
      EXPECT_GE(found, 0) << "missing in order: " << line;
      at = found < 0 ? at : found + 1;
    }
    std::vector<std::string> errors;
    for (const auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Error)
        errors.push_back(e.mText);
    // Compares with a list of that many equal lines, so a count of 0 means no error at all, and an
    // error with another text fails the row too.
    EXPECT_EQ(errors, std::vector<std::string>(c.mRefusedWindows, "Couldn't create window\n"));
    EXPECT_EQ(mfVar("vid_fullscreen"), c.mFullscreen);
    EXPECT_EQ(mfVar("vid_width"), c.mWidth);
    EXPECT_EQ(mfVar("vid_height"), c.mHeight);
    EXPECT_EQ(KorGetWindowCount(), c.mWindows);
    // When nothing could be opened, mfSetMode itself must have cleaned up, so this is checked
    // before mfDestroyWindow could do it.
    if (!c.mWindows)
      mfExpectNothingLeft();
    mpR->mfDestroyWindow();
    mfExpectNothingLeft();
  }
}

// The warning box for a desktop of few or 24 bits, answered both ways.
TEST_F(WindowTest, LowDesktopColorDepthQuestion)
{
  struct SCase
  {
    // mColorDepth is the value of vid_colordepth, where 0 means no depth asked. mResult is what
    // mfCreateWindow returns: 0 for an open window, 2 when the user quits.
    int mDesktopBits, mColorDepth, mFullscreen, mDriverKind, mAnswer;
    bool mBox;
    int mResult;
  };
  // Whether the question comes up depends on desktop depth, asked depth, window kind and driver
  // together. With 24 bits and full screen, depth 0 asks but depth 32 does not, since the request
  // then no longer relies on the desktop's depth.
  const SCase kCases[] = {
    {24, 0, 1, 0, IDOK, true, 0},      // even for full screen when no depth is asked
    {24, 0, 1, 0, IDCANCEL, true, 2},  //
    {8, 32, 0, 0, IDOK, true, 0},      // windowed on 8 bits
    {8, 32, 0, 0, IDNO, true, 2},      // anything but OK quits
    {8, 0, 0, 0, IDCANCEL, true, 2},   //
    {24, 32, 1, 0, IDCANCEL, false, 0}, // a depth asked for full screen: no question
    {8, 8, 0, 0, IDCANCEL, false, 0},   // a low depth asked for a window: no question
    {32, 0, 1, 0, IDCANCEL, false, 0},  // 32 bits never asks
    {16, 0, 0, 0, IDCANCEL, false, 0},  // nor do 15 or 16
    {15, 0, 1, 0, IDCANCEL, false, 0},  //
    {24, 0, 0, 2, IDCANCEL, false, 0},  // a 3dfx driver is never asked
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.mDesktopBits << " bits, depth " << c.mColorDepth << ", fs "
                                    << c.mFullscreen << ", answer " << c.mAnswer);
    TearDown();
    SetUp();
    KorSetDesktopMode(1024, 768, c.mDesktopBits, 60);
    // One mode has the desktop's depth and one has 32 bits, so the full-screen rows find a match
    // whether or not they ask for a depth, and a result of 2 can't come from a missing mode.
    KorDisplayMode modes[] = {{800, 600, c.mDesktopBits, 60, 0}, {800, 600, 32, 60, 0}};
    KorSetDisplayModes(modes, 2);
    KorSetMessageBoxAnswer(c.mAnswer);
    char depth[8];
    snprintf(depth, sizeof(depth), "%d", c.mColorDepth);
    mfSetVar("vid_colordepth", depth);
    // Set before the call because the question is decided from the kind the renderer holds at that
    // point.
    mpR->mDriverKind = c.mDriverKind;
    EXPECT_EQ(mpR->mfCreateWindow(c.mFullscreen, 800, 600), c.mResult);
    EXPECT_EQ(mpR->mDesktopBits, c.mDesktopBits);
    // Stops the test on a wrong count, because the text read below exists only if a box was shown.
    ASSERT_EQ(KorGetMessageBoxCount(), c.mBox ? 1 : 0);
    if (c.mBox) {
      char text[512], caption[64];
      UINT type;
      KorGetLastMessageBox(text, sizeof(text), caption, sizeof(caption), &type);
      EXPECT_STREQ(caption, "Low Desktop Color Depth");
      EXPECT_EQ(type, MB_OKCANCEL | MB_ICONWARNING);
      EXPECT_STREQ(text, "It is highly unlikely that a correct\nwindowed display can be initialized with\nthe current "
                         "desktop display depth.  Select\n'Ok' to try any way.  Press 'Cancel' if you have a 3Dfx "
                         "Voodoo, Voodoo-2, or Voodoo Rush\n3D accelerator installed, or if you otherwise\nwish to "
                         "quit.");
    }
    // Quitting must leave no trace. Rows that opened a window are closed by the next TearDown.
    if (c.mResult == 2)
      mfExpectNothingLeft();
  }
}

// What the full-screen request asks for: the desktop's depth and no
// frequency without a depth, else the depth and the refresh rate.
TEST_F(WindowTest, FullScreenRequestFields)
{
  struct SCase
  {
    const char *mDepth, *mRefresh;
    DWORD mFields;
    int mBits, mFrequency;
    const char *mLine;
  };
  // The first two rows differ only in refresh rate and expect the same request: 75 is ignored
  // without a depth. With depth 16 the same 75 adds DM_DISPLAYFREQUENCY, and 0 leaves it out
  // again.
  const SCase kCases[] = {
    {"0", "75", DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL, 32, 0,
     "...attempting to use desktop display depth of 32\n"},
    {"0", "0", DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL, 32, 0,
     "...attempting to use desktop display depth of 32\n"},
    {"16", "75", DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY, 16, 75,
     "...attempting to use colorsbits: 16\n"},
    {"16", "0", DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL, 16, 0, "...attempting to use colorsbits: 16\n"},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.mDepth << " " << c.mRefresh);
    TearDown();
    SetUp();
    // The 16-bit mode runs at 75 Hz and the 32-bit one at 60 Hz, so both the asked depth and the
    // desktop's depth can be granted.
    KorDisplayMode modes[] = {{800, 600, 16, 75, 0}, {800, 600, 32, 60, 0}};
    KorSetDisplayModes(modes, 2);
    mfSetVar("vid_colordepth", c.mDepth);
    mfSetVar("r_displayRefresh", c.mRefresh);
    EXPECT_EQ(mpR->mfCreateWindow(1, 800, 600), 0);
    KorDisplayChange ch;
    // Index 0 is the first request made, before any fallback could alter its fields.
    ASSERT_TRUE(KorGetDisplayChange(0, &ch));
    EXPECT_EQ(ch.fields, c.mFields);
    EXPECT_EQ(ch.bits, c.mBits);
    EXPECT_EQ(ch.width, 800);
    EXPECT_EQ(ch.height, 600);
    // The frequency has a meaning only when its field bit is set; otherwise 0 is compared with the
    // row's 0.
    EXPECT_EQ((ch.fields & DM_DISPLAYFREQUENCY) ? ch.frequency : 0, c.mFrequency);
    EXPECT_TRUE(mfLogged(c.mLine));
    EXPECT_TRUE(mfLogged("...attempting to use alphabits: 8\n"));
    EXPECT_TRUE(mfLogged("Setting - Width: 800, Height: 600, (Full screen)\n"));
    EXPECT_EQ(mpR->mbModeChanged, 1);
  }
}

// A windowed request: the registry mode back, the window at vid_xpos/ypos
// with a caption, its client area the asked size, the host told of it.
TEST_F(WindowTest, WindowedWindow)
{
  mfSetVar("vid_xpos", "30");
  mfSetVar("vid_ypos", "40");
  snprintf(mpR->mWndTitle, sizeof(mpR->mWndTitle), "%s", "Title");
  // mfCreateWindow reports success as 0, while mfSetMode and mfSetOpenGLWindow report it as 1.
  ASSERT_EQ(mpR->mfCreateWindow(0, 320, 200), 0);
  KorWindowInfo w;
  ASSERT_TRUE(KorGetWindowInfo(nullptr, &w));
  EXPECT_EQ(w.style, WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(w.exStyle, 0u);
  EXPECT_EQ(w.x, 30);
  EXPECT_EQ(w.y, 40);
  EXPECT_EQ(w.clientWidth, 320);
  EXPECT_EQ(w.clientHeight, 200);
  // The outer width must exceed 320 because the frame is added around the client area; equality
  // would mean the asked size was used for the whole window.
  EXPECT_GT(w.width, 320);
  EXPECT_STREQ(w.title, "Title");
  EXPECT_STREQ(w.className, "Druvo");
  EXPECT_TRUE(w.visible && w.focused && w.foreground);
  WNDCLASSA wc;
  ASSERT_TRUE(KorGetClassInfo("Druvo", &wc));
  // With CS_OWNDC the window keeps one device context of its own, so the pixel format and the
  // rendering context stay tied to the same DC.
  EXPECT_EQ(wc.style, (UINT)CS_OWNDC);
  EXPECT_EQ((void *)wc.hInstance, mpR->mhInstance);
  EXPECT_EQ(wc.hbrBackground, GetStockObject(GRAY_BRUSH));
  // mInfo.mWindow points to the host's own handle slot. The renderer fills it on opening and must
  // empty it on closing, which the last line of this test checks.
  EXPECT_EQ(*host().mInfo.mWindow, (void *)mpR->mhWnd);
  EXPECT_TRUE(mfLogged("...setting windowed mode\n"));
  KorDisplayChange ch;
  ASSERT_TRUE(KorGetDisplayChange(0, &ch));
  // The registry mode is asked for even though no full-screen mode was set before, and
  // mbModeChanged stays 0 because a restore is not a change to undo later.
  EXPECT_EQ(ch.restore, 1);
  EXPECT_EQ(mpR->mbModeChanged, 0);
  EXPECT_EQ(gFake.mCurrent, mpR->mhGLRC);
  // The DC is held as long as the window is open, not fetched and returned around each use.
  EXPECT_EQ(KorGetDCCount(), 1);

  mpR->mfDestroyWindow();
  mfExpectNothingLeft();
  EXPECT_EQ(*host().mInfo.mWindow, nullptr);
}

// The pixel-format list is logged, the best format for the variables is
// chosen, and what it has is written back.
TEST_F(WindowTest, PixelFormatChoiceAndLog)
{
  struct SCase
  {
    const char *mColor, *mAlpha, *mDepth, *mStencil;
    int mChosen;
    // The order differs from the request fields above, which run colour, alpha, depth, stencil.
    const char *mBack[4]; // colour, z, stencil, alpha
    const char *mLine;
  };
  // The rows ask for exactly what formats 1, 2 and 3 offer. Dropping alpha and stencil from the
  // first request moves the choice from 1 to 2, and 16-bit colour and depth move it to 3.
  const SCase kCases[] = {
    {"32", "8", "24", "8", 1, {"32", "24", "8", "8"},
     "PIXELFORMAT: Color(32 bits) Alpha(8 bits) Z(24 bits) Stencil(8 bits)\n"},
    {"32", "0", "24", "0", 2, {"32", "24", "0", "0"},
     "PIXELFORMAT: Color(32 bits) Alpha(0 bits) Z(24 bits) Stencil(0 bits)\n"},
    {"16", "0", "16", "0", 3, {"16", "16", "0", "0"},
     "PIXELFORMAT: Color(16 bits) Alpha(0 bits) Z(16 bits) Stencil(0 bits)\n"},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mLine);
    TearDown();
    SetUp();
    mfSetVar("vid_colordepth", c.mColor);
    mfSetVar("vid_alphadepth", c.mAlpha);
    mfSetVar("vid_zdepth", c.mDepth);
    mfSetVar("vid_stencildepth", c.mStencil);
    ASSERT_EQ(mpR->mfSetOpenGLWindow(320, 200, 0), 1);
    char line[32];
    snprintf(line, sizeof(line), "Choose %d pixel format\n", c.mChosen);
    EXPECT_TRUE(mfLogged(line));
    EXPECT_TRUE(mfLogged(c.mLine));
    EXPECT_EQ(mfVar("vid_colordepth"), c.mBack[0]);
    EXPECT_EQ(mfVar("vid_zdepth"), c.mBack[1]);
    EXPECT_EQ(mfVar("vid_stencildepth"), c.mBack[2]);
    EXPECT_EQ(mfVar("vid_alphadepth"), c.mBack[3]);
    // The members must agree with the variables written back, since both describe the format
    // obtained.
    EXPECT_EQ(mpR->mStencilBits, atoi(c.mBack[2]));
    EXPECT_EQ(mpR->mAlphaBits, atoi(c.mBack[3]));
    KorWindowInfo w;
    KorGetWindowInfo(nullptr, &w);
    // Reads the format from the window itself, so a number that was logged but never set would
    // fail.
    EXPECT_EQ(w.pixelFormat, c.mChosen);
    EXPECT_EQ(mpR->mDriverKind, 0);
  }

  // Every format of the list, as logged.
  int first = mfFind("Pixel format: 1...\n");
  // At least 1, because the entry before it is read next. The log is that of the loop's last row,
  // as no SetUp has run since.
  ASSERT_GE(first, 1);
  EXPECT_EQ(mfLogLines()[first - 1], "\n");
  const char *kExpected[] = {
    "Pixel format: 1...\n",
    "   Flags:  PFD_DRAW_TO_WINDOW PFD_SUPPORT_OPENGL PFD_DOUBLEBUFFER\n",
    "   Pixel Type: 0\n",
    "   Bits: Color=32 R=8 G=8 B=8 A=8\n",
    "   Bits: Accum=0 Depth=24 Stencil=8\n",
    "Pixel format: 2...\n",
  };
  // A format takes five entries, a heading and four details, so offset 5 must already be the
  // heading of format 2.
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(mfLogLines()[first + i], kExpected[i]);
  EXPECT_TRUE(mfLogged("   Flags:  PFD_DRAW_TO_WINDOW PFD_SUPPORT_GDI PFD_SUPPORT_OPENGL PFD_GENERIC_FORMAT\n"));
  EXPECT_TRUE(mfLogged("   Bits: Color=16 R=5 G=6 B=5 A=0\n"));
  int last = mfFind("Pixel format: 4...\n");
  ASSERT_GT(last, 0);
  // Format 4 ends the list: its heading and details fill offsets 0 to 4, and a blank line closes
  // it.
  EXPECT_EQ(mfLogLines()[last + 5], "\n");
  // Details are recognised by three leading spaces and headings by their first 13 characters;
  // other log lines may have another level.
  for (const auto &e : host().mLog.mEntries)
    if (e.mText.compare(0, 3, "   ") == 0 || e.mText.compare(0, 13, "Pixel format:") == 0) {
      EXPECT_EQ(e.mLevel, 4);
    }
}

// The driver kind from the selection text decides whose pixel-format
// functions are used.
TEST_F(WindowTest, DriverKindChoosesPixelFormatFunctions)
{
  struct SCase
  {
    const char *mSelection;
    int mKind;
    bool mWgl;
  };
  // Letter case does not matter and the name may be part of a longer text: OPENGL32.dll gives kind
  // 0 and 3DFXVGL kind 2. A name with neither gives kind 1, which uses the WGL functions like kind
  // 2.
  const SCase kCases[] = {
    {"KorGL.OpenGL32", 0, false}, {"KorGL.OPENGL32.dll", 0, false}, {"KorGL.3dfxOGL", 2, true},
    {"KorGL.3DFXVGL", 2, true},   {"KorGL.Recorder", 1, true},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mSelection);
    TearDown();
    SetUp();
    snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", c.mSelection);
    ASSERT_EQ(mpR->mfSetOpenGLWindow(320, 200, 0), 1);
    EXPECT_EQ(mpR->mDriverKind, c.mKind);
    bool wgl = false;
    // The fake's call list was emptied by SetUp, so a match can only come from this row's opening.
    for (const std::string &call : gFake.mCalls)
      wgl |= call == "wglChoosePixelFormat";
    EXPECT_EQ(wgl, c.mWgl);
  }
}

// A stereo request on a list without stereo formats gives stereo up; with
// one, the feature bit stays.
TEST_F(WindowTest, StereoRequest)
{
  // The default format list has no stereo entry, so the request must fall back to a normal format,
  // and the opening still succeeds.
  mfSetVar("gl_Stereo", "1");
  ASSERT_EQ(mpR->mfSetOpenGLWindow(320, 200, 0), 1);
  EXPECT_TRUE(mfLogged("...attempting to use stereo\n"));
  EXPECT_TRUE(mfLogged("...failed to select stereo pixel format\n"));
  EXPECT_EQ(mfVar("gl_Stereo"), "0");
  EXPECT_EQ(mpR->mFeatures & 0x80, 0);
  mpR->mfDestroyWindow();

  TearDown();
  SetUp();
  PIXELFORMATDESCRIPTOR formats[2];
  // Fields not set below must be zero, so the two formats can't differ by leftover memory.
  memset(formats, 0, sizeof(formats));
  for (auto &f : formats) {
    f.nSize = sizeof(f);
    f.nVersion = 1;
    f.cColorBits = 32;
    f.cDepthBits = 24;
  }
  // The two formats are equal but for PFD_STEREO, so choosing number 2 (they count from 1) can
  // only come from the stereo request.
  formats[0].dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  formats[1].dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_STEREO;
  KorSetPixelFormats(formats, 2);
  mfSetVar("gl_Stereo", "1");
  ASSERT_EQ(mpR->mfSetOpenGLWindow(320, 200, 0), 1);
  EXPECT_TRUE(mfLogged("Choose 2 pixel format\n"));
  EXPECT_FALSE(mfLogged("...failed to select stereo pixel format\n"));
  EXPECT_EQ(mfVar("gl_Stereo"), "1");
  EXPECT_EQ(mpR->mFeatures & 0x80, 0x80);
  EXPECT_TRUE(mfLogged("   Flags:  PFD_DRAW_TO_WINDOW PFD_SUPPORT_OPENGL PFD_DOUBLEBUFFER PFD_STEREO\n"));
}

// The software renderer is refused unless allowed or the format draws with GDI.
TEST_F(WindowTest, GenericRendererRule)
{
  struct SCase
  {
    const char *mRenderer, *mAllow;
    int mForcedFormat;
    int mResult;
  };
  // The name is compared without regard to case but as a whole: "gdi generic" is refused, "GDI
  // Generic v2" passes. Row 4 repeats the refused name with format 4, which draws with GDI, and is
  // accepted.
  const SCase kCases[] = {
    {"GDI Generic", "0", 1, 0}, {"gdi generic", "0", 1, 0}, {"GDI Generic", "1", 1, 1},
    {"GDI Generic", "0", 4, 1}, {"GDI Generic v2", "0", 1, 1}, {"Fake Renderer", "0", 1, 1},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.mRenderer << " allow " << c.mAllow << " format " << c.mForcedFormat);
    TearDown();
    SetUp();
    gFake.mRenderer = c.mRenderer;
    mfSetVar("gl_AllowSoftware", c.mAllow);
    // Forces the choice, so the rows depend on the flags of a known format and not on how the
    // formats are ranked.
    KorSetChosenPixelFormat(c.mForcedFormat);
    EXPECT_EQ(mpR->mfSetOpenGLWindow(320, 200, 0), c.mResult);
    // Tested in both directions: the message must be there on refusal and missing on success.
    EXPECT_EQ(mfLogged("No hardware acceleration enabled\n"), c.mResult == 0);
    if (!c.mResult) {
      EXPECT_TRUE(mfLogged("InitGL failed\n"));
      // The renderer's name can be read only once a context is current, so a refusal has to undo
      // the context, DC, window and class.
      mfExpectNothingLeft();
    }
  }
}

// Every step that can fail: its message, and nothing left behind, not even
// the full-screen mode.
TEST_F(WindowTest, FailureAtEachStepUnwinds)
{
  struct SCase
  {
    const char *mName;
    std::function<void()> mScript;
    // Failures of the class and the window are logged as errors, those of the later context steps
    // as plain log lines.
    CHostLog::EKind mKind;
    const char *mMessage;
    // True for failures inside the context set-up; the class and window steps fail before it
    // begins.
    bool mInitGLFailed;
  };
  // A failure count of -1 lasts until it is set back to 0, so a repeated attempt inside the call
  // can't succeed and hide the failure.
  const SCase kCases[] = {
    {"class", [] { KorSetFailure(eKorFail_RegisterClass, -1); }, CHostLog::LK_Error,
     "Couldn't register window class (Druvo)\n", false},
    {"window", [] { KorSetFailure(eKorFail_CreateWindow, -1); }, CHostLog::LK_Error, "Couldn't create window\n",
     false},
    {"dc", [] { KorSetFailure(eKorFail_GetDC, -1); }, CHostLog::LK_Log,
     "CRender3DOpenGL::mfInitGLContext - GetDC failed\n", true},
    {"choose", [] { KorSetChosenPixelFormat(0); }, CHostLog::LK_Log,
     "CRender3DOpenGL::mfInitGLContext - ChoosePixelFormat failed\n", true},
    {"set", [] { KorSetFailure(eKorFail_SetPixelFormat, -1); }, CHostLog::LK_Log,
     "CRender3DOpenGL::mfInitGLContext - SetPixelFormat failed\n", true},
    {"wgl choose",
     [this] {
       // This name gives driver kind 1, which sends the pixel-format calls to the fake's WGL
       // functions instead of straight to GDI.
       snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", "KorGL.Other");
       gFake.mChooseResult = 0;
     },
     CHostLog::LK_Log, "CRender3DOpenGL::mfInitGLContext - wglChoosePixelFormat failed\n", true},
    {"wgl set",
     [this] {
       snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", "KorGL.Other");
       // The fake wglSetPixelFormat forwards to GDI's SetPixelFormat, so the same switch fails
       // both paths and only the message differs.
       KorSetFailure(eKorFail_SetPixelFormat, -1);
     },
     CHostLog::LK_Log, "CRender3DOpenGL::mfInitGLContext - wglSetPixelFormat failed\n", true},
    {"context", [] { gFake.mFailCreate = 1; }, CHostLog::LK_Log,
     "CRender3DOpenGL::mfInitGLContext - wglCreateContext failed\n", true},
    {"make current", [] { gFake.mFailMakeCurrent = 1; }, CHostLog::LK_Log,
     "CRender3DOpenGL::mfInitGLContext - wglMakeCurrent failed\n", true},
    {"generic", [] { gFake.mRenderer = "GDI generic"; }, CHostLog::LK_Log, "No hardware acceleration enabled\n", true},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mName);
    TearDown();
    SetUp();
    c.mScript();
    // Full screen is used so that the display mode has already been changed when the later step
    // fails and must be put back.
    EXPECT_EQ(mpR->mfCreateWindow(1, 800, 600), 2);
    EXPECT_TRUE(host().mLog.mfHas(c.mKind, c.mMessage));
    EXPECT_EQ(mfLogged("InitGL failed\n"), c.mInitGLFailed);
    mfExpectNothingLeft();
    EXPECT_EQ(*host().mInfo.mWindow, nullptr);

    // The same renderer opens again once the failure is gone, and closes.
    KorSetFailure(eKorFail_RegisterClass, 0);
    // The switches are undone by hand because a new SetUp would also replace the renderer, and the
    // point is to open the same one again. The driver name is kept, so the two WGL rows reopen on
    // the WGL path.
    KorSetFailure(eKorFail_CreateWindow, 0);
    KorSetFailure(eKorFail_GetDC, 0);
    KorSetFailure(eKorFail_SetPixelFormat, 0);
    KorSetChosenPixelFormat(-1);
    gFake.mChooseResult = -1;
    gFake.mFailCreate = gFake.mFailMakeCurrent = 0;
    gFake.mRenderer = "Fake Renderer";
    EXPECT_EQ(mpR->mfCreateWindow(1, 800, 600), 0);
    EXPECT_EQ(KorIsDisplayModeChanged(), 1);
    EXPECT_EQ(KorGetWindowCount(), 1);
    // Exactly one: a context left from the failed attempt would make it two.
    EXPECT_EQ(gFake.mLiveContexts, 1);
    mpR->mfDestroyWindow();
    mfExpectNothingLeft();
  }
}

// Tear-down order, and warnings that do not stop it.
TEST_F(WindowTest, DestroyWindowOrderAndWarnings)
{
  KorDisplayMode modes[] = {{800, 600, 32, 60, 0}};
  KorSetDisplayModes(modes, 1);
  ASSERT_EQ(mpR->mfCreateWindow(1, 800, 600), 0);
  EXPECT_EQ(KorIsDisplayModeChanged(), 1);
  // Both records are emptied after the opening, so what follows shows the tear-down alone.
  gFake.mCalls.clear();
  KorClearJournal();
  // Three steps fail in a single tear-down, which shows that no failure keeps a later step from
  // running.
  gFake.mFailRelease = 1;
  gFake.mFailDelete = 1;
  KorSetFailure(eKorFail_ReleaseDC, 1);
  mpR->mfDestroyWindow();
  // The context is released before it is deleted, and the failed release does not prevent the
  // delete.
  EXPECT_EQ(gFake.mCalls, (std::vector<std::string>{"wglMakeCurrent(null)", "wglDeleteContext"}));
  char journal[2048];
  KorGetJournal(journal, sizeof(journal));
  // The DC goes before its window, the class after the last window using it, and the desktop mode
  // comes back last. The journal shows ReleaseDC returning 0 and the rest carried on.
  EXPECT_STREQ(journal, "ReleaseDC window -> 0\nDestroyWindow -> 1\nUnregisterClassA Druvo -> 1\n"
                        "ChangeDisplaySettingsA restore -> 0\n");
  const char *kWarnings[] = {"WARNING: DestroyWindow - wglMakeCurrent failed\n",
                             "WARNING: DestroyWindow - wglDeleteContext failed\n",
                             "WARNING: DestroyWindow - ReleaseDC failed\n"};
  for (const char *w : kWarnings) {
    int at = mfFind(w);
    ASSERT_GE(at, 0) << w;
    EXPECT_EQ(host().mLog.mEntries[at].mLevel, 7);
  }
  // The handles are cleared even though ReleaseDC failed; otherwise a second tear-down would try
  // to release the same DC again.
  EXPECT_EQ(mpR->mhDC, nullptr);
  EXPECT_EQ(mpR->mhWnd, nullptr);
  EXPECT_EQ(KorGetWindowCount(), 0);
  EXPECT_EQ(KorIsDisplayModeChanged(), 0);
  EXPECT_EQ(mpR->mbModeChanged, 0);
  // A second tear-down finds nothing to do.
  KorClearJournal();
  gFake.mFailRelease = 0;
  mpR->mfDestroyWindow();
  KorGetJournal(journal, sizeof(journal));
  // With the handles and mbModeChanged cleared, only the class is tried again. The result 0 means
  // it was no longer registered, and no mode change is asked for.
  EXPECT_STREQ(journal, "UnregisterClassA Druvo -> 0\n");
}

// A DC left from before is given back before the window's is taken.
TEST_F(WindowTest, LeftoverDCIsReleased)
{
  ASSERT_EQ(mpR->mfSetOpenGLWindow(320, 200, 0), 1);
  // Drops the context but leaves mhDC set, which is the state mfInitGLContext has to recognise.
  // The fake's count is cleared too, as the renderer no longer knows that context.
  mpR->mhGLRC = nullptr;
  gFake.mLiveContexts = 0;
  EXPECT_EQ(mpR->mfInitGLContext(), 1);
  EXPECT_TRUE(mfLogged("CRender3DOpenGL::mfInitGLContext - non-NULL DC exist\n"));
  // One DC means the old one was released before the new one was taken; 2 would be a leak.
  EXPECT_EQ(KorGetDCCount(), 1);
}

// Focus lost and regained: only a full-screen window gives the mode back.
TEST_F(WindowTest, ActivationOfFullScreenWindow)
{
  EXPECT_EQ(mpR->mfActivate(0), 0); // not open
  KorDisplayMode modes[] = {{800, 600, 32, 60, 0}};
  KorSetDisplayModes(modes, 1);
  ASSERT_EQ(mpR->mfCreateWindow(1, 800, 600), 0);
  // mfActivate goes by mbOpen and mbFullScreen, so the test sets them itself. With mbFullScreen 0
  // the mode stays, although this window was opened in a full-screen mode.
  mpR->mbOpen = 1;
  mpR->mbFullScreen = 0;
  // Opening has already made changes of its own, so later counts are compared with this start
  // value.
  int changes = KorGetDisplayChangeCount();
  EXPECT_EQ(mpR->mfActivate(0), 1);
  EXPECT_EQ(KorGetDisplayChangeCount(), changes); // a window never changes the mode

  mpR->mbFullScreen = 1;
  // The first deactivation in full screen makes exactly one change, the one that restores the
  // desktop mode.
  EXPECT_EQ(mpR->mfActivate(0), 1);
  EXPECT_EQ(KorIsDisplayModeChanged(), 0);
  EXPECT_EQ(KorGetDisplayChangeCount(), changes + 1);
  EXPECT_EQ(mpR->mfActivate(0), 1); // once only
  EXPECT_EQ(KorGetDisplayChangeCount(), changes + 1);
  mpR->mbOpen = 0;
  EXPECT_EQ(mpR->mfActivate(1), 0); // closed: forgets the deactivation
}

TEST_F(WindowTest, MakeCurrent)
{
  ASSERT_EQ(mpR->mfSetOpenGLWindow(320, 200, 0), 1);
  // Opening already made the context current. Clearing it here shows that mfMakeCurrent does the
  // work itself.
  gFake.mCurrent = nullptr;
  EXPECT_NE(mpR->mfMakeCurrent(), 0);
  EXPECT_EQ(gFake.mCurrent, mpR->mhGLRC);
  // Set only now, because the opening calls wglMakeCurrent too and would fail with it.
  gFake.mFailMakeCurrent = 1;
  EXPECT_EQ(mpR->mfMakeCurrent(), 0);
}

// Sizes from 1 to 16384 on each side make a window; one less or one more is
// refused before anything is made.
TEST_F(WindowTest, WindowSizeLimits)
{
  // The limits are tried on each side separately, with the other side valid, so a check that looks
  // at only one of them fails a row.
  const struct
  {
    int mWidth, mHeight, mResult;
  } cases[] = {
      {1, 1, 0},      {16384, 1, 0},  {1, 16384, 0},  {0, 480, 2},
      {640, 0, 2},    {16385, 1, 2},  {1, 16385, 2},  {-1, 480, 2},
  };
  for (const auto &c : cases) {
    // The rows share one renderer and one log, so lines of earlier rows have to go before this
    // row's refusal is looked for.
    host().mLog.mEntries.clear();
    EXPECT_EQ(mpR->mfCreateWindow(0, c.mWidth, c.mHeight), c.mResult) << c.mWidth << "x" << c.mHeight;
    char line[64];
    snprintf(line, sizeof(line), "...refusing a window of %d x %d\n", c.mWidth, c.mHeight);
    // The line must be present for a refused size and absent for an accepted one.
    EXPECT_EQ(mfLogged(line), c.mResult != 0) << c.mWidth << "x" << c.mHeight;
    if (c.mResult == 0) {
      EXPECT_EQ(mpR->mScreenWidth, c.mWidth);
      EXPECT_EQ(mpR->mScreenHeight, c.mHeight);
    } else {
      EXPECT_EQ(mpR->mhWnd, nullptr);
    }
    // Also runs after a refusal, when there is no window to close, and the renderer must then be
    // ready for the next row.
    mpR->mfDestroyWindow();
    mfExpectNothingLeft();
  }
}
