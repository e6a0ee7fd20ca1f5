// Texture sequences: number patterns, single names, timing, random start,
// loops, and the faulty patterns a script can hold.
#include "EfCompilerTestSupport.h"

#include "CObject.h"
#include "Frame.h"

#include <algorithm>

using Sequences = CompilerTest;

namespace {
std::vector<std::string> sNames(const CCompilerRenderer *r)
{
  std::vector<std::string> out;
  for (auto &c : r->mCalls)
    out.push_back(c.mName);
  return out;
}

// The frames of a chain, at most limit of them.
std::vector<STexPic *> sChain(STexPic *first, int limit)
{
  std::vector<STexPic *> out;
  for (STexPic *f = first; f && (int)out.size() < limit; f = f->mpNextFrame)
    out.push_back(f);
  return out;
}
} // namespace

TEST_F(Sequences, NumberPatterns)
{
  struct SCase
  {
    const char *mMaps;
    std::vector<std::string> mNames;
  };
  const SCase cases[] = {
    {"fire##1-16.tga",
     {"fire01.tga", "fire02.tga", "fire03.tga", "fire04.tga", "fire05.tga", "fire06.tga", "fire07.tga",
      "fire08.tga", "fire09.tga", "fire10.tga", "fire11.tga", "fire12.tga", "fire13.tga", "fire14.tga",
      "fire15.tga", "fire16.tga"}},
    {"spark#0-3", {"spark0", "spark1", "spark2", "spark3"}},
    {"w/a###8_10x", {"w/a008x", "w/a009x", "w/a010x"}},
    {"x#5-5", {"x5"}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mMaps);
    SEffector *ef = mfCompile(std::string("Layer { Sequence { Maps = ") + c.mMaps + " Time = 0.25 } }");
    ASSERT_EQ(ef->mLayers.Num(), 1);
    EXPECT_EQ(sNames(mR), c.mNames);
    for (auto &call : mR->mCalls) {
      EXPECT_EQ(call.mFlags, 0u);
      EXPECT_EQ(call.mUser, 0x100) << "the layer's state word at that moment";
      EXPECT_EQ(call.mType, ETT_Base);
    }
    STexLayer *u = sfUnit(ef);
    ASSERT_NE(u->mpSequence, nullptr);
    STexSequence *s = u->mpSequence;
    EXPECT_EQ(s->mNumFrames, (int)c.mNames.size());
    EXPECT_FLOAT_EQ(s->mTimePerFrame, 0.25f);
    EXPECT_EQ(s->mbLoop, 0);
    EXPECT_STREQ(s->mMaps.mpData, c.mMaps);
    EXPECT_EQ(s->mMaps.Num(), (int)strlen(c.mMaps) + 1);
    std::vector<STexPic *> chain = sChain(s->mpFirstFrame, 100);
    ASSERT_EQ(chain.size(), c.mNames.size());
    for (size_t i = 0; i < chain.size(); i++)
      EXPECT_EQ(chain[i], mR->mfTexture(c.mNames[i]));
    EXPECT_EQ(chain.back()->mpNextFrame, nullptr);
    EXPECT_EQ(u->mpTexPic, s->mpFirstFrame);
    EXPECT_TRUE(mfLevel(3).empty());
    CEffector::mfDelete(ef);
  }
}

TEST_F(Sequences, PatternsThatGiveNoFrameFailTheSequence)
{
  mR->mNull.insert("gone0");
  for (const char *maps : {"gone#0-3", "back#5-2"}) {
    SCOPED_TRACE(maps);
    SEffector *ef = mfCompile(std::string("Layer { Sequence { Maps = ") + maps + " } }");
    // The layer has no texture either, so it is dropped too.
    EXPECT_EQ(ef->mLayers.Num(), 0);
    EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Couldn't load Texture '' in Effector 'Test'\n"}));
  }
  // A failed sequence does not fail a layer that has a map.
  SEffector *ef = mfCompile("Layer { Map = base Sequence { Maps = back#5-2 } }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  EXPECT_EQ(sfUnit(ef)->mpSequence, nullptr);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mfTexture("base"));
}

TEST_F(Sequences, ALoadThatGivesNothingEndsTheFrames)
{
  mR->mNull.insert("f3");
  SEffector *ef = mfCompile("Layer { Sequence { Maps = f#1-6 } }");
  EXPECT_EQ(sNames(mR), (std::vector<std::string>{"f1", "f2", "f3"}));
  EXPECT_EQ(sfUnit(ef)->mpSequence->mNumFrames, 2);
  // Missing files still give (default) frames.
  mR->mMissing.insert("g2");
  ef = mfCompile("Layer { Sequence { Maps = g#1-3 } }");
  EXPECT_EQ(sfUnit(ef)->mpSequence->mNumFrames, 3);
}

TEST_F(Sequences, ASingleNameIsOneFrameWithoutChain)
{
  SEffector *ef = mfCompile("Layer { Blend ( ONE ONE ) Sequence { Maps 'fx/glow' Time = 1 Loop } }");
  STexLayer *u = sfUnit(ef);
  ASSERT_NE(u, nullptr);
  ASSERT_NE(u->mpSequence, nullptr);
  EXPECT_EQ(u->mpSequence->mNumFrames, 1);
  EXPECT_EQ(u->mpSequence->mpFirstFrame, nullptr);
  EXPECT_EQ(u->mpSequence->mbLoop, 0) << "no chain to close";
  EXPECT_EQ(u->mpTexPic, mR->mfTexture("fx/glow"));
  EXPECT_FLOAT_EQ(u->mpSequence->mTimePerFrame, 1);
}

TEST_F(Sequences, LoopClosesTheChain)
{
  SEffector *ef = mfCompile("Layer { Sequence { Maps = r#1-4 Loop Time = 0.1 } }");
  STexSequence *s = sfUnit(ef)->mpSequence;
  EXPECT_EQ(s->mbLoop, 1);
  std::vector<STexPic *> chain = sChain(s->mpFirstFrame, 5);
  ASSERT_EQ(chain.size(), 5u);
  EXPECT_EQ(chain[4], chain[0]);
  // The same frames again, looped again: the walk ends although the chain is
  // already a ring.
  ef = mfCompile("Layer { Sequence { Maps = r#1-4 Loop } }");
  EXPECT_EQ(sChain(sfUnit(ef)->mpSequence->mpFirstFrame, 5)[4], mR->mfTexture("r1"));
  // Compiled once more without Loop, the chain ends again.
  ef = mfCompile("Layer { Sequence { Maps = r#1-4 } }");
  EXPECT_EQ(sChain(sfUnit(ef)->mpSequence->mpFirstFrame, 10).size(), 4u);
}

TEST_F(Sequences, RandomStartFrames)
{
  struct SCase
  {
    int mRandom;
    int mLimit; // start frames allowed: 0 .. mLimit - 1
  };
  const SCase cases[] = {{-4, 4}, {4, 1}, {0, 1}, {-20, 10}, {-1, 1}};
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mRandom);
    std::set<int> seen;
    for (int seed = 1; seed <= 60; seed++) {
      gfSRand((uint32_t)seed);
      SEffector *ef = mfCompile("Layer { Sequence { Maps = n#0-9 Random = " + std::to_string(c.mRandom) + " } }");
      STexLayer *u = sfUnit(ef);
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->mpSequence->mRandom, c.mRandom);
      std::vector<STexPic *> chain = sChain(u->mpSequence->mpFirstFrame, 10);
      int at = (int)(std::find(chain.begin(), chain.end(), u->mpTexPic) - chain.begin());
      ASSERT_LT(at, 10);
      seen.insert(at);
      CEffector::mfDelete(ef);
    }
    EXPECT_LT(*seen.rbegin(), c.mLimit);
    EXPECT_EQ((int)seen.size(), c.mLimit) << "every allowed frame comes up in 60 draws";
  }
}

TEST_F(Sequences, KeywordsWithoutArgumentsFailWithTheirMessage)
{
  struct SCase
  {
    const char *mBlock;
    const char *mMessage;
  };
  const SCase cases[] = {
    {"Maps", "missing Maps Sequence argument for layer 1 in Effector 'Test'\n"},
    {"Maps = a#1-2 Time", "missing Time Sequence argument for layer 1 in Effector 'Test'\n"},
    {"Random Maps = a#1-2", "missing Random Sequence argument for layer 1 in Effector 'Test'\n"},
    {"Time = 2", nullptr},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mBlock);
    SEffector *ef = mfCompile(std::string("Layer { Map = base }\nLayer { Map = top Blend ( ONE ONE ) Sequence { ") +
                              c.mBlock + " } }");
    ASSERT_EQ(ef->mLayers.Num(), 2);
    EXPECT_EQ(sfUnit(ef, 1)->mpSequence, nullptr);
    EXPECT_EQ(sfUnit(ef, 1)->mpTexPic, mR->mfTexture("top"));
    std::vector<std::string> expect;
    if (c.mMessage)
      expect.push_back(c.mMessage);
    EXPECT_EQ(mfLevel(3), expect);
  }
}

TEST_F(Sequences, HostilePatternsStayBounded)
{
  // Many '#': the digit count is a width, capped at the name's room.
  std::string hashes(40, '#');
  SEffector *ef = mfCompile("Layer { Sequence { Maps = p" + hashes + "1-2 } }");
  ASSERT_EQ(mR->mCalls.size(), 2u);
  EXPECT_EQ(mR->mCalls[0].mName, "p" + std::string(39, '0') + "1");
  EXPECT_EQ(sfUnit(ef)->mpSequence->mNumFrames, 2);

  hashes.assign(100, '#');
  mfCompile("Layer { Sequence { Maps = p" + hashes + "7-7 } }");
  ASSERT_EQ(mR->mCalls.size(), 1u);
  EXPECT_EQ(mR->mCalls[0].mName.size(), 63u);

  // No separator after the first number: the text ends there.
  ef = mfCompile("Layer { Sequence { Maps = fire##1 } }");
  EXPECT_EQ(sNames(mR), (std::vector<std::string>{}));
  EXPECT_EQ(ef->mLayers.Num(), 0);

  // '%' in the text is only ever data.
  mfCompile("Layer { Sequence { Maps = %s%n#1-2%s } }");
  EXPECT_EQ(sNames(mR), (std::vector<std::string>{"%s%n1%s", "%s%n2%s"}));

  // A huge range is cut to the frame limit, with a message.
  ef = mfCompile("Layer { Sequence { Maps = big#0-99999999999 } }");
  EXPECT_EQ((int)mR->mCalls.size(), (int)EF_MAX_SEQUENCE_FRAMES);
  EXPECT_EQ(sfUnit(ef)->mpSequence->mNumFrames, (int)EF_MAX_SEQUENCE_FRAMES);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"too many frames in Sequence 'big#0-99999999999' for layer 0 in "
                                                   "Effector 'Test' (using the first 1024)\n"}));

  // Long prefixes, suffixes and Maps texts are cut to their rooms.
  std::string longMaps = std::string(100, 'q') + "#1-1" + std::string(300, 's');
  ef = mfCompile("Layer { Sequence { Maps = " + longMaps + " } }");
  ASSERT_EQ(mR->mCalls.size(), 1u);
  EXPECT_EQ(mR->mCalls[0].mName.size(), 63u);
  EXPECT_EQ(sfUnit(ef)->mpSequence->mMaps.Num(), (int)EF_MAPS_ROOM + 1);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Maps Sequence argument '" + longMaps +
                                                   "' too long for layer 0 in Effector 'Test' (cut to 259 characters)\n"}));
}

TEST_F(Sequences, ASecondSequenceReplacesTheFirst)
{
  size_t before = host().mMemory.mfLiveBlocks();
  SEffector *ef = mfCompile("Layer { Sequence { Maps = a#1-2 } Sequence { Maps = b#1-3 } }");
  EXPECT_EQ(sfUnit(ef)->mpSequence->mNumFrames, 3);
  CEffector::mfDelete(ef);
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), before);
}

TEST_F(Sequences, FolderPatternsGoToTheImageListing)
{
  // The folder listing finds nothing here; the sequence fails and the map stays.
  SEffector *ef = mfCompile("Layer { Map = base Sequence { Maps = %TexturesPath%fx/*.* } }");
  EXPECT_EQ(sfUnit(ef)->mpSequence, nullptr);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mfTexture("base"));
}

// The frame a unit shows for an object: offset + whole frame times since the
// object started, wrapped when looping; a sequence run out shows nothing and
// marks the object done; a time before the start restarts it.
TEST_F(Sequences, AnimFrameStepsFromTheObjectsStart)
{
  struct SCase
  {
    bool mLoop;
    float mStart, mTime;
    int mOffset;
    int mFrame; // -1: none
    int mDone;
    float mStartAfter;
  };
  const SCase cases[] = {
    {false, 10, 10.0f, 0, 0, 0, 10},   {false, 10, 10.6f, 0, 1, 0, 10},  {false, 10, 11.2f, 0, 2, 0, 10},
    {false, 10, 10.6f, 2, -1, 1, 10},  {false, 10, 11.6f, 0, -1, 1, 10}, {false, 10, 1e9f, 0, -1, 1, 10},
    {true, 10, 11.6f, 0, 0, 0, 10},    {true, 10, 10.0f, 4, 1, 0, 10},   {true, 10, 1e9f, 1, 0, 0, 10},
    {false, 10, 9.0f, 0, 0, 0, 9},     {false, 10, 10.0f, -1, 0, 0, 10}, {true, 10, 9.0f, 1, 0, 0, 9},
    {false, 10, 9.7f, 2, 2, 0, 10}, // -0.6 frames count as 0: frame 2, no restart
  };
  // 1e9 s: (1e9 - 10) / 0.5 is 2e9 in float, and 2e9 + 1 wraps to frame 0 of 3.
  for (const SCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mLoop << " " << c.mTime << " " << c.mOffset);
    SEffector *ef = mfCompile(std::string("Layer { Sequence { Maps = f#0-2 Time = 0.5 ") + (c.mLoop ? "Loop" : "") +
                              " } }");
    STexLayer *u = sfUnit(ef);
    ASSERT_NE(u->mpSequence, nullptr);
    std::vector<STexPic *> frames = sChain(u->mpSequence->mpFirstFrame, 3);
    ASSERT_EQ(frames.size(), 3u);
    std::vector<uint8_t> block(sizeof(CCObject), 0);
    CCObject *o = reinterpret_cast<CCObject *>(block.data());
    o->mStartTime = c.mStart;
    gElemTime = c.mTime;
    u->mfAnimFrame(o, c.mOffset);
    EXPECT_EQ(u->mpTexPic, c.mFrame < 0 ? nullptr : frames[(size_t)c.mFrame]);
    EXPECT_EQ(o->mbSeqDone, c.mDone);
    EXPECT_FLOAT_EQ(o->mStartTime, c.mStartAfter);
  }

  // A frame chain another sequence closed into a ring still ends after this
  // sequence's own frames; a time per frame of 0 leaves the unit as it is.
  SEffector *ef = mfCompile("Layer { Sequence { Maps = g#0-2 Time = 0.5 } }");
  STexLayer *u = sfUnit(ef);
  std::vector<STexPic *> frames = sChain(u->mpSequence->mpFirstFrame, 3);
  ASSERT_EQ(frames.size(), 3u);
  frames[2]->mpNextFrame = frames[0];
  std::vector<uint8_t> block(sizeof(CCObject), 0);
  CCObject *o = reinterpret_cast<CCObject *>(block.data());
  gElemTime = 2e9f;
  u->mfAnimFrame(o, 0);
  EXPECT_EQ(u->mpTexPic, nullptr);
  EXPECT_EQ(o->mbSeqDone, 1);
  frames[2]->mpNextFrame = nullptr;
  u->mpTexPic = frames[1];
  o->mbSeqDone = 0;
  u->mpSequence->mTimePerFrame = 0;
  u->mfAnimFrame(o, 0);
  EXPECT_EQ(u->mpTexPic, frames[1]);
  EXPECT_EQ(o->mbSeqDone, 0);
  gElemTime = 0;
}
