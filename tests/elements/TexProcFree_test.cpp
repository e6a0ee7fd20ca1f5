// The renderer's free-resources: textures only detach the procedures, a full
// release deletes them and the registry.
#include "GLTestSupport.h"
#include "TexPic.h"
#include "TexProcedure.h"

TEST_F(GLTest, FreeResourcesDetachesOrDeletesProcedures)
{
  size_t before = host().mMemory.mfLiveBlocksTagged("new");
  STexPic tex{};
  CTexProcedure *p = CTexProcedure::mfCreate("Water", "Pool");
  ASSERT_NE(p, nullptr);
  p->mSource = &tex;

  mpR->mfFreeResources(0);
  EXPECT_EQ(CTexProcedure::mfForName("pool", 0), p);
  EXPECT_EQ(p->mSource, nullptr);

  mpR->mfFreeResources(EFR_All);
  EXPECT_EQ(gTexProcedures.Num(), 0);
  EXPECT_EQ(CTexProcedure::mfForName("Pool", 0), nullptr);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new"), before) << host().mMemory.mfReport();
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("TArray"), 0u) << host().mMemory.mfReport();
}
