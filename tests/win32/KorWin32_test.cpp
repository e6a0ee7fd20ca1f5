// The Win32 stand-in as the package, the drivers and the host meet it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KorWin32Control.h"
#include "WinGdi.h"

namespace {

class Win32Test : public ::testing::Test
{
protected:
  void SetUp() override { KorWin32Reset(); }
  void TearDown() override { KorWin32Reset(); }
  HWND mfWindow(DWORD style, int clientW, int clientH)
  {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpszClassName = "Test";
    // A test may call this several times, and registering a name that is already taken fails, so
    // the class is registered only when absent.
    if (!KorGetClassInfo("Test", nullptr)) {
      EXPECT_NE(RegisterClassA(&wc), 0);
    }
    RECT r = {0, 0, clientW, clientH};
    // The rectangle grows outwards by the frame, so left and top may go below 0; the outer size is
    // therefore taken as a difference, and the client area comes out as asked.
    AdjustWindowRect(&r, style, FALSE);
    // The class was registered as "Test" and is asked for as "test": class names match whatever
    // their case.
    return CreateWindowExA(0, "test", "t", style, 5, 6, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           nullptr, nullptr);
  }
};

HDC gHookedDC;
// Runs inside SwapBuffers. It keeps the DC so the test can tell which one was presented, and a
// failed ASSERT here leaves only the hook, not the test.
void sHook(HDC dc)
{
  gHookedDC = dc;
  // A driver finishing its frame writes into the buffer before it is presented.
  void *pixels;
  int w, h;
  ASSERT_TRUE(KorGetDCSurface(dc, &pixels, &w, &h, nullptr, nullptr, nullptr));
  static_cast<uint8_t *>(pixels)[0] = 0xAB;
}

} // namespace

// A window owns a pixel buffer of its client size whatever its frame; the
// buffer reaches the driver through the DC and the host through presents.
TEST_F(Win32Test, WindowBufferAndPresentedFrame)
{
  const DWORD kStyles[] = {WS_POPUP | WS_VISIBLE, WS_VISIBLE | WS_CAPTION | WS_SYSMENU, WS_BORDER};
  for (DWORD style : kStyles) {
    SCOPED_TRACE(style);
    // Each style starts from the same state as a fresh test, so the counts below hold in every
    // round.
    KorWin32Reset();
    HWND wnd = mfWindow(style, 7, 3);
    ASSERT_NE(wnd, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(wnd, &client));
    EXPECT_EQ(client.right, 7);
    EXPECT_EQ(client.bottom, 3);
    HDC dc = GetDC(wnd);
    ASSERT_NE(dc, nullptr);
    void *pixels = nullptr;
    int w = 0, h = 0, color = -1, depth = -1, stencil = -1;
    ASSERT_TRUE(KorGetDCSurface(dc, &pixels, &w, &h, &color, &depth, &stencil));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(color, 0); // no format yet
    PIXELFORMATDESCRIPTOR pfd;
    // The return value is the number of formats, 4, not the index asked for.
    ASSERT_EQ(DescribePixelFormat(dc, 3, sizeof(pfd), &pfd), 4);
    ASSERT_TRUE(SetPixelFormat(dc, 3, &pfd));
    ASSERT_TRUE(KorGetDCSurface(dc, &pixels, &w, &h, &color, &depth, &stencil));
    EXPECT_EQ(color, 16);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(stencil, 0);

    // The return value counts presents, here 0, then 1 and 2 below; a null buffer asks for the
    // count alone.
    EXPECT_EQ(KorGetPresentedFrame(wnd, nullptr, 0, nullptr, nullptr), 0);
    uint8_t *p = static_cast<uint8_t *>(pixels);
    // The 84 bytes get the values 0 to 83, so 0xAB (171) in the frame can only have come from the
    // hook.
    for (int i = 0; i < 7 * 3 * 4; i++)
      p[i] = (uint8_t)i;
    KorSetSwapHook(sHook);
    ASSERT_TRUE(SwapBuffers(dc));
    EXPECT_EQ(gHookedDC, dc);
    // The frame must be a copy taken at the present: byte 5 still reads 5 below, and turns 0 only
    // after the second present.
    p[5] = 0; // drawing goes on after the present
    std::vector<uint8_t> frame(7 * 3 * 4);
    int fw, fh;
    EXPECT_EQ(KorGetPresentedFrame(wnd, frame.data(), (int)frame.size(), &fw, &fh), 1);
    EXPECT_EQ(fw, 7);
    EXPECT_EQ(fh, 3);
    EXPECT_EQ(frame[0], 0xAB);
    for (int i = 1; i < 7 * 3 * 4; i++)
      ASSERT_EQ(frame[i], (uint8_t)i);
    KorPresentDC(dc);
    EXPECT_EQ(KorGetPresentedFrame(wnd, nullptr, 0, nullptr, nullptr), 2);

    EXPECT_EQ(ReleaseDC(wnd, dc), 1);
    EXPECT_EQ(ReleaseDC(wnd, dc), 0); // not handed out any more
    ASSERT_TRUE(DestroyWindow(wnd));
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_EQ(KorGetDCSurface(dc, &pixels, &w, &h, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(SwapBuffers(dc));
    // The last frame of any window outlives it.
    EXPECT_EQ(KorGetPresentedFrame(nullptr, frame.data(), (int)frame.size(), &fw, &fh), 2);
    EXPECT_EQ(frame[5], 0);
    EXPECT_EQ(KorGetDCCount(), 0);
  }
}

TEST_F(Win32Test, DesktopAndUnknownDCs)
{
  HDC desktop = GetDC(nullptr);
  ASSERT_NE(desktop, nullptr);
  // Null and the desktop window give the same handle, yet each GetDC counts, so two releases are
  // needed to bring the count back to 0.
  EXPECT_EQ(GetDC(GetDesktopWindow()), desktop);
  EXPECT_EQ(GetDeviceCaps(desktop, BITSPIXEL), 32);
  EXPECT_EQ(KorGetDCSurface(desktop, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(SetPixelFormat(desktop, 1, nullptr));
  EXPECT_EQ(KorGetDCCount(), 2);
  EXPECT_EQ(ReleaseDC(nullptr, desktop), 1);
  EXPECT_EQ(ReleaseDC(GetDesktopWindow(), desktop), 1);
  EXPECT_EQ(KorGetDCCount(), 0);
  // A non-null handle that GetDC never gave out; the calls must fail on it without taking it for a
  // DC.
  HDC bogus = reinterpret_cast<HDC>(&desktop);
  EXPECT_EQ(GetDeviceCaps(bogus, BITSPIXEL), 0);
  EXPECT_EQ(KorGetDCSurface(bogus, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ReleaseDC(nullptr, bogus), 0);
  WORD ramp[768];
  EXPECT_FALSE(GetDeviceGammaRamp(bogus, ramp));
  // The number is how many calls fail: the next GetDC gives null, the one after works again.
  KorSetFailure(eKorFail_GetDesktopDC, 1);
  EXPECT_EQ(GetDC(nullptr), nullptr);
  EXPECT_NE(GetDC(nullptr), nullptr);
}

// Over a long run the journal keeps its newest lines and counts the rest.
TEST_F(Win32Test, JournalKeepsTheNewestLines)
{
  KorClearJournal();
  const int calls = 3 * KOR_JOURNAL_KEEP;
  // Each round writes two lines, one for GetDC and one for ReleaseDC, so 6 * KOR_JOURNAL_KEEP
  // lines are written in all.
  for (int i = 0; i < calls; i++)
    ReleaseDC(nullptr, GetDC(nullptr));
  // The length leaves out the closing zero, hence the extra byte, which resize then cuts off
  // again.
  int length = KorGetJournal(nullptr, 0);
  std::string text(length + 1, '\0');
  KorGetJournal(&text[0], length + 1);
  text.resize(length);
  size_t lines = (size_t)std::count(text.begin(), text.end(), '\n');
  EXPECT_GE(lines, (size_t)KOR_JOURNAL_KEEP);
  // The journal may run over by a quarter before old lines go, so the count is a range; kept and
  // dropped lines together must still equal those written.
  EXPECT_LE(lines, (size_t)(KOR_JOURNAL_KEEP + KOR_JOURNAL_KEEP / 4));
  EXPECT_EQ(lines + KorGetJournalDropped(), (size_t)(2 * calls));
  // The 24 characters begin with the line break before, which proves the last line is whole.
  EXPECT_EQ(text.substr(text.size() - 24), "\nReleaseDC desktop -> 1\n");
  KorClearJournal();
  EXPECT_EQ(KorGetJournalDropped(), 0);
}

// Display changes answer from the queue, then from the mode list; the
// desktop depth follows the mode in force.
TEST_F(Win32Test, DisplayChanges)
{
  const KorDisplayMode modes[] = {{800, 600, 16, 60, 0}, {800, 600, 32, 85, DISP_CHANGE_RESTART}};
  KorSetDisplayModes(modes, 2);
  DEVMODEA dm;
  memset(&dm, 0, sizeof(dm));
  dm.dmSize = sizeof(dm);
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  dm.dmPelsWidth = 800;
  dm.dmPelsHeight = 600;
  dm.dmBitsPerPel = 16;
  // CDS_TEST only asks whether the mode would do, so the display stays unchanged.
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(KorIsDisplayModeChanged(), 0);
  // A queued result answers one call and comes before the mode list; the same request then
  // succeeds from the list.
  KorQueueDisplayChangeResult(DISP_CHANGE_BADFLAGS);
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_BADFLAGS);
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(KorIsDisplayModeChanged(), 1);
  HDC desktop = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(desktop, BITSPIXEL), 16);
  dm.dmBitsPerPel = 32;
  // The list holds this mode with DISP_CHANGE_RESTART as its answer. The 85 Hz does not matter
  // yet, as dmFields does not name the frequency.
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_RESTART);
  dm.dmFields |= DM_DISPLAYFREQUENCY;
  dm.dmDisplayFrequency = 60;
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_BADMODE); // no 32-bit mode at 60 Hz
  dm.dmSize = 100;
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_BADPARAM);
  // A null mode puts the desktop's own settings back, so its depth reads 32 again.
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(KorIsDisplayModeChanged(), 0);
  EXPECT_EQ(GetDeviceCaps(desktop, BITSPIXEL), 32);
  ReleaseDC(nullptr, desktop);
  // The test call and the refused ones count too: seven calls, the restore being the last, at
  // index 6.
  EXPECT_EQ(KorGetDisplayChangeCount(), 7);
  KorDisplayChange ch;
  ASSERT_TRUE(KorGetDisplayChange(6, &ch));
  EXPECT_EQ(ch.restore, 1);

  DEVMODEA e;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 1, &e));
  EXPECT_EQ(e.dmSize, sizeof(DEVMODEA));
  EXPECT_EQ(e.dmBitsPerPel, 32u);
  EXPECT_EQ(e.dmDisplayFrequency, 85u);
  EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 2, &e));
  // The current settings are the restored desktop's, 1024 wide, which is not among the two listed
  // modes.
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &e));
  EXPECT_EQ(e.dmPelsWidth, 1024u);
}

TEST_F(Win32Test, PixelFormats)
{
  HWND wnd = mfWindow(WS_POPUP, 4, 4);
  HDC dc = GetDC(wnd);
  PIXELFORMATDESCRIPTOR pfd;
  memset(&pfd, 0, sizeof(pfd));
  EXPECT_EQ(DescribePixelFormat(dc, 0, sizeof(pfd), &pfd), 4);
  EXPECT_EQ(pfd.nSize, 0); // index 0 only counts
  EXPECT_EQ(DescribePixelFormat(dc, 5, sizeof(pfd), &pfd), 0);
  EXPECT_EQ(DescribePixelFormat(dc, 1, 10, &pfd), 4); // too small: not filled
  EXPECT_EQ(pfd.nSize, 0);
  pfd.nSize = sizeof(pfd);
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI;
  pfd.cColorBits = 24;
  EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 4); // the only GDI format
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.cColorBits = 16;
  EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 3);
  // A forced choice of 0 makes ChoosePixelFormat fail although the same request has just found
  // format 3.
  KorSetChosenPixelFormat(0);
  EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 0);
  // Setting the format already in force succeeds again; only a different one is refused, and
  // format 2 stays.
  EXPECT_TRUE(SetPixelFormat(dc, 2, &pfd));
  EXPECT_TRUE(SetPixelFormat(dc, 2, &pfd));
  EXPECT_FALSE(SetPixelFormat(dc, 1, &pfd)); // a window takes one format only
  EXPECT_EQ(GetPixelFormat(dc), 2);
  KorSetPixelFormats(nullptr, 0);
  EXPECT_EQ(DescribePixelFormat(dc, 0, sizeof(pfd), &pfd), 0);
  ReleaseDC(wnd, dc);
  // The class stays while a window of it lives.
  EXPECT_FALSE(UnregisterClassA("Test", nullptr));
  DestroyWindow(wnd);
  EXPECT_TRUE(UnregisterClassA("TEST", nullptr));
}

TEST_F(Win32Test, ScriptedAnswers)
{
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OKCANCEL), IDOK);
  // The scripted answer is given as it is, even to an MB_OK box that has no Cancel button.
  KorSetMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "second", "c2", MB_OK), IDCANCEL);
  char text[4], caption[16];
  UINT type;
  ASSERT_TRUE(KorGetLastMessageBox(text, sizeof(text), caption, sizeof(caption), &type));
  EXPECT_STREQ(text, "sec"); // cut to the buffer
  EXPECT_STREQ(caption, "c2");
  EXPECT_EQ(KorGetMessageBoxCount(), 2);

  OSVERSIONINFOA v;
  memset(&v, 0, sizeof(v));
  EXPECT_FALSE(GetVersionExA(&v)); // the size must be set
  v.dwOSVersionInfoSize = sizeof(v);
  KorSetVersion(4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, "A");
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_STREQ(v.szCSDVersion, "A");
  KorSetFailure(eKorFail_GetVersionEx, 2);
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_TRUE(GetVersionExA(&v));

  HDC desktop = GetDC(nullptr);
  WORD ramp[768], back[768];
  ASSERT_TRUE(GetDeviceGammaRamp(desktop, ramp));
  // The starting ramp is linear, 256 entries a channel with entry i at i * 257: 255 gives 65535,
  // and index 256 + 1 is entry 1 of the second channel.
  EXPECT_EQ(ramp[255], 0xFFFF);
  EXPECT_EQ(ramp[256 + 1], 257);
  for (int i = 0; i < 768; i++)
    ramp[i] = (WORD)(i * 3);
  KorSetFailure(eKorFail_SetDeviceGammaRamp, 1);
  EXPECT_FALSE(SetDeviceGammaRamp(desktop, ramp));
  EXPECT_TRUE(SetDeviceGammaRamp(desktop, ramp));
  KorGetGammaRamp(back);
  EXPECT_EQ(memcmp(ramp, back, sizeof(ramp)), 0);
  // Of the two attempts only the one that succeeded is counted.
  EXPECT_EQ(KorGetGammaSetCount(), 1);
  ReleaseDC(nullptr, desktop);
}

// Windows that cannot be: no class, or a client area of no size.
TEST_F(Win32Test, WindowsRefused)
{
  EXPECT_EQ(CreateWindowExA(0, "Nope", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_NE(mfWindow(WS_POPUP, 1, 1), nullptr);
  // The caption and frame give the outer rectangle a size, so the refusal must come from the
  // client width of 0.
  EXPECT_EQ(mfWindow(WS_CAPTION, 0, 5), nullptr);
  EXPECT_EQ(mfWindow(WS_POPUP, 20000, 5), nullptr);
  // Of the four attempts only the 1 x 1 window exists; a refused one leaves nothing behind in the
  // count.
  EXPECT_EQ(KorGetWindowCount(), 1);
}
