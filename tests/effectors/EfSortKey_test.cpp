// The effector sort key at the top of its fields: the class in bits 28-31
// and the slot in bits 7-17, for slots that need bit 17 and classes that
// need bit 31, on the compiled and on the lightmap-sibling path.
#include "EfTestSupport.h"

namespace
{
class SortKey : public EffectorTest
{
protected:
  // Fills normal slots with scriptless 2D effectors up to (not including) slot.
  void mfFillTo(int slot)
  {
    for (int i = CEffector::mNumNormalEfs; i < slot; i++)
      ASSERT_EQ(CEffector::mfForName(("fill" + std::to_string(i)).c_str(), -1, EEF_2D, 0)->mIndex, i);
  }
};
} // namespace

TEST_F(SortKey, CompiledEffectorsAtHighSlots)
{
  mfWrite("common/k.des", gfScript({{"Near", "Params { Sort = Nearest }"},
                                    {"Far", "Params { Sort = Nearest }"},
                                    {"Plain", "Params { Sort = Opaque }"},
                                    {"Fog", "Params { Sort = FogOnly }"}}));
  CEffector::mfInit();
  // Keys worked out by hand: class << 28 | slot << 7.
  struct { const char *name; int slot; uint32_t key; } table[] = {
      {"Plain", 1023, 0x3001FF80u}, // the last slot below bit 17
      {"Fog", 1024, 0xC0020000u},   // bit 17 of the slot, class 12
      {"Near", 1025, 0xF0020080u},  // class 15 needs bit 31
      {"Far", 1534, 0xF002FF00u},   // the last normal slot
  };
  for (auto &t : table) {
    mfFillTo(t.slot);
    SEffector *ef = CEffector::mfForName(t.name, -1, EEF_World, 0);
    ASSERT_EQ(ef->mIndex, t.slot) << t.name;
    EXPECT_FALSE(ef->mFlags & EF_NOSCRIPT) << t.name;
    EXPECT_EQ(ef->mSortKey, t.key) << t.name;
    // A copy keeps the key, whose slot bits still name the source.
    SEffector *copy = CEffector::mfCreateCopy(ef);
    ASSERT_NE(copy, nullptr);
    EXPECT_GE(copy->mIndex, FIRST_COPY_EF);
    EXPECT_EQ(copy->mSortKey, t.key) << t.name;
  }
}

TEST_F(SortKey, LightmapSiblingTakesItsOwnSlot)
{
  CEffector::mfInit();
  STexPic maps[8] = {};
  for (int i = 0; i < 8; i++)
    gLightmaps[i] = &maps[i];
  gNumLightmaps = 8;
  // A scriptless surface keeps its lightmap; its class is raised by hand to
  // one that needs the key's top bit.
  SEffector *rock3 = CEffector::mfForName("Rock", 3, EEF_World, 0);
  ASSERT_EQ(rock3->mLightmapIndex, 3);
  rock3->eSort = 15;
  mfFillTo(1500);
  SEffector *rock5 = CEffector::mfForName("Rock", 5, EEF_World, 0);
  ASSERT_EQ(rock5->mIndex, 1500);
  // 15 << 28 | 1500 << 7 (1500 = 0x5DC).
  EXPECT_EQ(rock5->mSortKey, 0xF002EE00u);
  EXPECT_EQ(rock5->mLightmapIndex, 5);
}
