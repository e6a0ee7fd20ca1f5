// The messages a window's procedure gets while the window is made and
// destroyed, and what its answers do to CreateWindowExA.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KorWin32Control.h"

namespace {

// What the procedure under test saw, and how it answers.
struct SSeen
{
  std::vector<UINT> messages;
  std::string createClass;
  int createCx = 0, createCy = 0, createX = 0, createY = 0;
  LONG createStyle = 0;
  void *createParams = nullptr;
  int clientWidthInCreate = -1; // the window already answers calls then
};
SSeen gSeen;

enum EAnswer { eDefault, eRefuseNcCreate, eNcCreateTrueOnly, eRefuseCreate, eZeroForAll };
EAnswer gAnswer = eDefault;

LRESULT sProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
  gSeen.messages.push_back(msg);
  if (msg == WM_CREATE) {
    const CREATESTRUCTA *cs = reinterpret_cast<const CREATESTRUCTA *>(lParam);
    gSeen.createClass = cs->lpszClass ? cs->lpszClass : "";
    gSeen.createCx = cs->cx, gSeen.createCy = cs->cy, gSeen.createX = cs->x, gSeen.createY = cs->y;
    gSeen.createStyle = cs->style;
    gSeen.createParams = cs->lpCreateParams;
    RECT r;
    if (GetClientRect(wnd, &r))
      gSeen.clientWidthInCreate = r.right;
  }
  switch (gAnswer) {
  case eRefuseNcCreate:
    if (msg == WM_NCCREATE)
      return FALSE;
    break;
  case eNcCreateTrueOnly:
    if (msg == WM_NCCREATE)
      return TRUE;
    break;
  case eRefuseCreate:
    if (msg == WM_CREATE)
      return -1;
    break;
  case eZeroForAll:
    return 0;
  case eDefault:
    break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

class WindowMessagesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    KorWin32Reset();
    gSeen = SSeen();
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = sProc;
    wc.lpszClassName = "Msgs";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override
  {
    KorWin32Reset();
    gAnswer = eDefault;
  }
};

} // namespace

// FALSE to WM_NCCREATE or -1 to WM_CREATE and CreateWindowEx answers NULL
// with no window left; a procedure that hands on to DefWindowProc gets its
// window, titled by the default WM_NCCREATE.
TEST_F(WindowMessagesTest, CreationAnswers)
{
  static const struct
  {
    EAnswer answer;
    bool made;
    std::vector<UINT> created; // messages up to CreateWindowEx's return
    const char *title;
  } kCases[] = {
      {eDefault, true, {WM_NCCREATE, WM_CREATE}, "Title"},
      {eZeroForAll, false, {WM_NCCREATE}, nullptr},
      {eRefuseNcCreate, false, {WM_NCCREATE}, nullptr},
      // No default WM_NCCREATE: nothing set the title.
      {eNcCreateTrueOnly, true, {WM_NCCREATE, WM_CREATE}, ""},
      {eRefuseCreate, false, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}, nullptr},
  };
  int param = 0;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.answer);
    gSeen = SSeen();
    gAnswer = c.answer;
    HWND wnd = CreateWindowExA(0, "msgs", "Title", WS_POPUP | WS_VISIBLE, 3, 4, 40, 30, nullptr, nullptr, nullptr,
                               &param);
    EXPECT_EQ(wnd != nullptr, c.made);
    EXPECT_EQ(gSeen.messages, c.created);
    EXPECT_EQ(KorGetWindowCount(), c.made ? 1 : 0);
    if (wnd) {
      KorWindowInfo info;
      ASSERT_TRUE(KorGetWindowInfo(wnd, &info));
      EXPECT_STREQ(info.title, c.title);
      gSeen.messages.clear();
      EXPECT_TRUE(DestroyWindow(wnd));
      EXPECT_EQ(gSeen.messages, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
      EXPECT_EQ(KorGetWindowCount(), 0);
    }
  }
}

// WM_CREATE carries CreateWindowEx's own arguments, and the window answers
// calls from inside its procedure.
TEST_F(WindowMessagesTest, CreateRecord)
{
  int param = 0;
  HWND wnd =
    CreateWindowExA(0, "msgs", "T", WS_POPUP | WS_VISIBLE, 3, 4, 40, 30, nullptr, nullptr, nullptr, &param);
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(gSeen.createClass, "msgs");
  EXPECT_EQ(gSeen.createCx, 40);
  EXPECT_EQ(gSeen.createCy, 30);
  EXPECT_EQ(gSeen.createX, 3);
  EXPECT_EQ(gSeen.createY, 4);
  EXPECT_EQ((DWORD)gSeen.createStyle, WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(gSeen.createParams, &param);
  EXPECT_EQ(gSeen.clientWidthInCreate, 40); // a popup has no frame
}

// The default procedure: TRUE for WM_NCCREATE, 0 for the other messages sent.
TEST_F(WindowMessagesTest, DefaultAnswers)
{
  HWND wnd = CreateWindowExA(0, "msgs", "T", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(wnd, nullptr);
  CREATESTRUCTA cs;
  memset(&cs, 0, sizeof(cs));
  cs.lpszName = "Renamed";
  EXPECT_EQ(DefWindowProcA(wnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)), TRUE);
  KorWindowInfo info;
  ASSERT_TRUE(KorGetWindowInfo(wnd, &info));
  EXPECT_STREQ(info.title, "Renamed");
  for (UINT msg : {WM_CREATE, WM_DESTROY, WM_NCDESTROY})
    EXPECT_EQ(DefWindowProcA(wnd, msg, 0, 0), 0) << msg;
}
