// The render state word as the calls it makes on the device: only changed
// bits are applied, each field to its device states in the order given;
// and the cull setter's cache and mirror rule.
#include "D3DTestSupport.h"

namespace {

class RenderStateTest : public D3DTest
{
protected:
  void SetUp() override
  {
    D3DTest::SetUp();
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    KorD3DSetRecording(1);
  }
};

TEST_F(RenderStateTest, StateWordBecomesDeviceCalls)
{
  struct Case
  {
    uint32_t from, to;
    int stage;
    std::vector<std::string> calls;
    uint32_t kept; // mState afterwards
  } cases[] = {
    {0x100, 0x100, 0, {}, 0x100},
    // 2D: blend SRCALPHA / INVSRCALPHA, no depth write, no depth test.
    {0x100, 0x10065, 0, {"SetRenderState 27 1", "SetRenderState 19 5", "SetRenderState 20 6", "SetRenderState 14 0",
                         "SetRenderState 7 0"}, 0x10065},
    // Depth EQUAL first, then source DESTCOLOR (9), destination SRCCOLOR (3).
    {0x0, 0x100033, 0, {"SetRenderState 23 3", "SetRenderState 27 1", "SetRenderState 19 9", "SetRenderState 20 3"},
     0x100033},
    {0x100033, 0x0, 0, {"SetRenderState 23 4", "SetRenderState 27 0"}, 0x0},
    // Source codes 2, 4, 8, 9 and destination codes 2, 7: ONE/INVDESTCOLOR/INVDESTALPHA/SRCALPHASAT.
    {0x0, 0x22, 0, {"SetRenderState 27 1", "SetRenderState 19 2", "SetRenderState 20 2"}, 0x22},
    {0x22, 0x74, 0, {"SetRenderState 27 1", "SetRenderState 19 10", "SetRenderState 20 7"}, 0x74},
    {0x22, 0x18, 0, {"SetRenderState 27 1", "SetRenderState 19 8", "SetRenderState 20 1"}, 0x18},
    {0x22, 0x89, 0, {"SetRenderState 27 1", "SetRenderState 19 11", "SetRenderState 20 8"}, 0x89},
    // The rest of both tables: source ZERO, INVSRCALPHA, DESTALPHA; destination INVSRCCOLOR, SRCALPHA.
    {0x22, 0x41, 0, {"SetRenderState 27 1", "SetRenderState 19 1", "SetRenderState 20 4"}, 0x41},
    {0x22, 0x56, 0, {"SetRenderState 27 1", "SetRenderState 19 6", "SetRenderState 20 5"}, 0x56},
    {0x22, 0x57, 0, {"SetRenderState 27 1", "SetRenderState 19 7", "SetRenderState 20 5"}, 0x57},
    // 0xFF keeps the current blend byte.
    {0x65, 0x1FF, 0, {"SetRenderState 14 1"}, 0x165},
    // Clamp on the current stage: U then V.
    {0x0, 0x2000, 1, {"SetTextureStageState 1 13 3", "SetTextureStageState 1 14 3"}, 0x2000},
    {0x2000, 0x0, 0, {"SetTextureStageState 0 13 1", "SetTextureStageState 0 14 1"}, 0x0},
    {0x0, 0x1000, 0, {"SetRenderState 8 2"}, 0x1000},
    {0x1000, 0x0, 0, {"SetRenderState 8 3"}, 0x0},
    // Alpha test: enable, reference, function.
    {0x0, 0x10000000, 0, {"SetRenderState 15 1", "SetRenderState 24 0", "SetRenderState 25 5"}, 0x10000000},
    {0x0, 0x20000000, 0, {"SetRenderState 15 1", "SetRenderState 24 128", "SetRenderState 25 2"}, 0x20000000},
    {0x0, 0x40000000, 0, {"SetRenderState 15 1", "SetRenderState 24 128", "SetRenderState 25 7"}, 0x40000000},
    {0x10000000, 0x30000000, 0, {}, 0x30000000}, // no such field: stored, nothing set
    {0x30000000, 0x0, 0, {"SetRenderState 15 0"}, 0x0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    mpR->mState = c.from;
    mpR->mCurStage = c.stage;
    KorD3DClearCalls();
    mpR->mfState(c.to);
    EXPECT_EQ(mfJournal(), c.calls);
    EXPECT_EQ(mpR->mState, c.kept);
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
}

TEST_F(RenderStateTest, BadBlendCodesAreReportedAndSetNothing)
{
  struct Case
  {
    uint32_t to;
    const char *message;
  } cases[] = {
    {0x2A, "CRender3DD3D::mfState: invalid src blend state bits '10'"},
    {0x95, "CRender3DD3D::mfState: invalid dst blend state bits '144'"},
    {0x0F, "CRender3DD3D::mfState: invalid src blend state bits '15'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    mpR->mState = 0x100;
    KorD3DClearCalls();
    host().mLog.mEntries.clear();
    mpR->mfState(0x100 | c.to);
    EXPECT_TRUE(mfErrorHas(c.message)) << host().mLog.mfAll();
    EXPECT_EQ(KorD3DCountCalls("SetRenderState"), 0);
  }
}

TEST_F(RenderStateTest, CullSetterCachesAndMirrors)
{
  struct Case
  {
    int mode;
    int mirrored;
    std::vector<std::string> calls;
  } cases[] = {
    {2, 0, {}}, // the set-up left mode 2
    {0, 0, {"SetRenderState 22 3"}},
    {0, 0, {}},
    {1, 0, {"SetRenderState 22 2"}},
    {0, 1, {"SetRenderState 22 2"}},
    {1, 1, {"SetRenderState 22 3"}},
    {2, 1, {"SetRenderState 22 1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.mirrored ? " mirrored" : ""));
    gCurView.mFlags = c.mirrored ? RVF_MIRROR : 0;
    KorD3DClearCalls();
    mpR->mfSetCull(c.mode);
    EXPECT_EQ(mfJournal(), c.calls);
  }
  gCurView.mFlags = 0;
}

} // namespace
