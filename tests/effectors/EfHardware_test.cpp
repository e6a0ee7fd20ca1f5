// HW sections: techniques of shade layers with their programs, declarations
// that register programs and make no technique, the layer-order warnings,
// and the refusal in common-tree scripts. The backend's registries are
// stood in for by a recording one.
#include "EfCompilerTestSupport.h"

#include <strings.h>

namespace {

// What a registered program received.
struct SProgramLog
{
  std::string mName;
  std::string mBody;
  int mCompiles = 0;
  int mCreates = 0;
};

// A program that compiles to a chosen result (or throws) and counts creates.
template <class Base> class TFakeProgram : public Base
{
public:
  SProgramLog mLog;
  int mCompileResult = 1;
  int mThrowOnCreate = 0;
  // Markers in the program text choose how the call ends: throw-text throws a string, throw-int
  // throws an int, and otherwise the preset result is returned. The count and the text are logged
  // before any throw, and a null text is logged as an empty one.
  int mfCompile(char *text, SEffector *) override
  {
    mLog.mCompiles++;
    mLog.mBody = text ? text : "";
    if (mLog.mBody.find("throw-text") != std::string::npos)
      throw "script fault";
    if (mLog.mBody.find("throw-int") != std::string::npos)
      throw 7;
    return mCompileResult;
  }
  int mfCreate() override
  {
    // Counted before the throw, so a create that fails is still on record.
    mLog.mCreates++;
    if (mThrowOnCreate)
      throw 8;
    return 1;
  }
};
typedef TFakeProgram<CVProgram> CFakeVP;
typedef TFakeProgram<CPShader> CFakePS;

// Registries in the backend's manner: case-blind names, empty slots kept.
template <class P> struct TRegistry
{
  std::vector<P *> mSlots;
  std::vector<std::pair<std::string, int>> mLookups;
  int mFailCompile = 0;
  // With mustExist set this only looks up, and returns null for an unknown name. Without it an
  // unknown name gets a new program. An empty or null name returns null either way. Each call is
  // logged first, even one that finds nothing.
  P *mfForName(const char *name, int mustExist)
  {
    mLookups.push_back({name ? name : "", mustExist});
    if (!name || !*name)
      return nullptr;
    for (P *p : mSlots)
      if (p && !strcasecmp(p->mLog.mName.c_str(), name))
        return p;
    if (mustExist)
      return nullptr;
    P *p = new P;
    p->mLog.mName = name;
    // The result is fixed when the program is made, so mFailCompile has to be set before the name
    // is first registered.
    p->mCompileResult = !mFailCompile;
    mSlots.push_back(p);
    return p;
  }
  // The slot is set to null and not erased, so the size of mSlots still tells how many programs
  // were ever registered. The loops over the slots must therefore expect null entries.
  void mfRemove(P *p)
  {
    for (P *&slot : mSlots)
      if (slot == p) {
        delete slot;
        slot = nullptr;
      }
  }
  // For the tests' own checks: it compares the exact spelling and leaves no entry in mLookups.
  P *mfFind(const char *name)
  {
    for (P *p : mSlots)
      if (p && p->mLog.mName == name)
        return p;
    return nullptr;
  }
  void mfClear()
  {
    for (P *p : mSlots)
      delete p;
    mSlots.clear();
    mLookups.clear();
    mFailCompile = 0;
  }
};
// The registries are global because the hooks below are plain functions without an object. They
// outlive a test, so TearDown has to empty them.
TRegistry<CFakeVP> sVPs;
TRegistry<CFakePS> sPSs;

CVProgram *sVPForName(const char *n, int must) { return sVPs.mfForName(n, must); }
// The cast down holds because each program handed out by this registry was created there as a
// CFakeVP.
void sVPRemove(CVProgram *p) { sVPs.mfRemove(static_cast<CFakeVP *>(p)); }
CPShader *sPSForName(const char *n, int must) { return sPSs.mfForName(n, must); }
void sPSRemove(CPShader *p) { sPSs.mfRemove(static_cast<CFakePS *>(p)); }

} // namespace

class Hardware : public CompilerTest
{
protected:
  void SetUp() override
  {
    CompilerTest::SetUp();
    gEfCompilerOps.mHWPrograms = {sVPForName, sVPRemove, sPSForName, sPSRemove};
    // Hardware sections are accepted in this pass; with pass 0 the same section is refused, which
    // the first test sets up for itself.
    CEffector::mCurPass = 1;
  }
  void TearDown() override
  {
    CEffector::mCurPass = 0;
    sVPs.mfClear();
    sPSs.mfClear();
    CompilerTest::TearDown();
  }
  // A HW section compiled straight into a new effector with those flags.
  SEfTechnique *mfSection(const std::string &text, uint32_t flags = 0)
  {
    mpEf = CEffector::mfAlloc(EEF_World, -1);
    EXPECT_NE(mpEf, nullptr);
    snprintf(mpEf->mName, sizeof(mpEf->mName), "HWTest");
    mpEf->mFlags |= flags;
    // The compiler takes a char pointer that is not const, so the text is copied to a writable
    // buffer and ended with a zero. As a member, the buffer stays alive after the call.
    mText.assign(text.begin(), text.end());
    mText.push_back(0);
    host().mLog.mEntries.clear();
    return CEffector::mfCompileHW(mpEf, mText.data());
  }
  std::vector<std::string> mfTraces()
  {
    std::vector<std::string> out;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Trace)
        out.push_back(e.mText);
    return out;
  }
  SEffector *mpEf = nullptr;
  std::vector<char> mText;
};

TEST_F(Hardware, CommonTreeScriptsMayNotCarryHardwareSections)
{
  CEffector::mCurPass = 0;
  SEffector *ef = mfCompile("HW { ShadeLayer { Layer { Map = a } } VProgram = Wave }\nParams { NoMipmaps }");
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(ef->mTechniques.Num(), 0);
  // The Params section after the refused one is still read: only the HW block is skipped.
  EXPECT_TRUE(ef->mFlags & EF_NOMIPMAPS);
  EXPECT_NE(ef->mpDrawFunc, (TDrawFunc)gfTestDraw6);
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{"Hardware section not allowed for Effector 'Test'\n"});
  // The VProgram line was not even looked up, so the refusal comes before the contents of the
  // section are handled.
  EXPECT_TRUE(sVPs.mLookups.empty());
}

TEST_F(Hardware, ATechniqueJoinsTheEffectorWithTheHardwareDrawRoutine)
{
  SEffector *ef = mfCompile("HW { ShadeLayer { Layer { Map = a } } }\nHW { ShadeLayer { Layer { Map = b } } }");
  ASSERT_NE(ef, nullptr);
  ASSERT_EQ(ef->mTechniques.Num(), 2);
  // Having a technique is what switches the draw routine; a section that leaves none does not, as
  // the declaration test shows.
  EXPECT_EQ(ef->mpDrawFunc, (TDrawFunc)gfTestDraw6);
  for (int t = 0; t < 2; t++) {
    SEfTechnique *tech = ef->mTechniques[t];
    ASSERT_EQ(tech->mShadeLayers.Num(), 1);
    EXPECT_EQ(tech->mpVProgram, nullptr);
    ASSERT_EQ(tech->mShadeLayers[0].mTexLayers.Num(), 1);
    // Each HW section makes a technique of its own, in script order.
    EXPECT_STREQ(tech->mShadeLayers[0].mTexLayers[0]->mpTexPic->mFullName, t == 0 ? "a" : "b");
  }
  // The ordinary layers are untouched by the shade layers.
  EXPECT_EQ(ef->mLayers.Num(), 0);
}

TEST_F(Hardware, ShadeLayersAfterTheFirstWarnAboutWhatTheyHide)
{
  struct SCase
  {
    const char *mSecond;
    uint32_t mFlags;
    uint32_t mState;
    std::vector<std::string> mWarnings;
  } cases[] = {
      {"Map = b", 0, 0x100,
       {"Effector 'HWTest' has opaque maps defined after layer 0!!!\n",
        "Effector 'HWTest' has depthmask enabled after layer 0!!!\n"}},
      {"Map = b Blend ( DST_COLOR ZERO )", 0, 0x13, {}},
      {"Map = b Blend ( DST_COLOR ZERO ) DepthMask = yes", 0, 0x113,
       {"Effector 'HWTest' has depthmask enabled after layer 0!!!\n"}},
      {"Map = b", EF_BUMP, 0x100, {}},
  };
  // A layer without Blend keeps the preset 0x100, which counts as both opaque and depth writing,
  // hence two warnings. Blend replaces it with 0x13, and DepthMask = yes puts the bit back: 0x13 |
  // 0x100 = 0x113, which leaves only the depth warning. EF_BUMP silences both without changing the
  // state.
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mSecond);
    std::string text = "ShadeLayer { Layer { Map = a } }\nShadeLayer { Layer { " + std::string(c.mSecond) + " } }";
    SEfTechnique *t = mfSection(text, c.mFlags);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->mShadeLayers.Num(), 2);
    // Grown one at a time, exactly full.
    EXPECT_EQ(t->mShadeLayers.mnMax, 2);
    EXPECT_EQ(t->mShadeLayers[0].mState, 0x100u);
    EXPECT_EQ(t->mShadeLayers[1].mState, c.mState);
    EXPECT_EQ(t->mShadeLayers[1].mpPShader, nullptr);
    EXPECT_EQ(mfLevel(3), c.mWarnings);
    gfDeleteTechnique(t);
  }
}

TEST_F(Hardware, AShadeLayerWithoutALayerPartKeepsItsPreset)
{
  // The unknown shader name gives a null pointer and no message, so the first layer ends up the
  // same as the empty one.
  SEfTechnique *t = mfSection("ShadeLayer { PShader = Missing }\nShadeLayer { }");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->mShadeLayers.Num(), 2);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(t->mShadeLayers[i].mState, 0x100u);
    EXPECT_EQ(t->mShadeLayers[i].mTexLayers.Num(), 0);
    EXPECT_EQ(t->mShadeLayers[i].mpPShader, nullptr);
  }
  EXPECT_TRUE(mfLevel(3).empty());
  gfDeleteTechnique(t);
}

TEST_F(Hardware, ReferencesFindDeclaredProgramsAndBuildThem)
{
  // Registered directly with mustExist 0, as a declaration would do. The lookup logs are emptied
  // afterwards, so they hold only what the section asks for.
  CFakeVP *vp = static_cast<CFakeVP *>(sVPs.mfForName("Wave", 0));
  CFakePS *ps = static_cast<CFakePS *>(sPSs.mfForName("Glow", 0));
  sVPs.mLookups.clear();
  sPSs.mLookups.clear();
  // The references are spelled in another case than the registered names and must still find them.
  SEfTechnique *t = mfSection("VProgram = wave\nShadeLayer { Layer { Map = a } PShader = GLOW }\n"
                              "ShadeLayer { PShader = Nothing }");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mpVProgram, vp);
  // Referring to a program is what creates it.
  EXPECT_EQ(vp->mLog.mCreates, 1);
  ASSERT_EQ(t->mShadeLayers.Num(), 2);
  EXPECT_EQ(t->mShadeLayers[0].mpPShader, ps);
  EXPECT_EQ(ps->mLog.mCreates, 1);
  EXPECT_EQ(t->mShadeLayers[1].mpPShader, nullptr);
  // References only look up: nothing new is registered.
  typedef std::vector<std::pair<std::string, int>> TLookups;
  // The 1 is mustExist: a reference may not register a program, so "Nothing" leaves the slot count
  // at one.
  EXPECT_EQ(sVPs.mLookups, (TLookups{{"wave", 1}}));
  EXPECT_EQ(sPSs.mLookups, (TLookups{{"GLOW", 1}, {"Nothing", 1}}));
  EXPECT_EQ(sPSs.mSlots.size(), 1u);
  gfDeleteTechnique(t);
}

TEST_F(Hardware, DeclarationsRegisterProgramsAndLeaveNoTechnique)
{
  SEffector *ef = mfCompile("HW {\n DeclareVProgram 'Wave' { Script = ( !!VP1.0 END ) }\n"
                            " DeclarePShader 'Glow' { CombinersStat = ( !!RC1.0 out.rgb = tex0; ) }\n}");
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(ef->mTechniques.Num(), 0);
  // No technique: the effector keeps its ordinary draw routine.
  EXPECT_NE(ef->mpDrawFunc, (TDrawFunc)gfTestDraw6);
  CFakeVP *vp = sVPs.mfFind("Wave");
  CFakePS *ps = sPSs.mfFind("Glow");
  ASSERT_NE(vp, nullptr);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(vp->mLog.mCompiles, 1);
  // A declaration only compiles the program; creating it waits until a technique refers to it.
  EXPECT_EQ(vp->mLog.mCreates, 0);
  // The program receives the inside of its braces as text, with the keyword still in front of the
  // script.
  EXPECT_NE(vp->mLog.mBody.find("Script = ( !!VP1.0 END )"), std::string::npos);
  EXPECT_NE(ps->mLog.mBody.find("CombinersStat"), std::string::npos);
  EXPECT_TRUE(mfLevel(3).empty());
}

TEST_F(Hardware, AFailedDeclarationLeavesAnEmptySlot)
{
  // Set before the section is compiled, because the fake program takes its result when it is
  // registered.
  sVPs.mFailCompile = 1;
  EXPECT_EQ(mfSection("DeclareVProgram 'Bad' { Script = ( nothing ) }\nDeclareVProgram '' { }"), nullptr);
  // Only 'Bad' took a slot; the declaration with an empty name registered nothing.
  ASSERT_EQ(sVPs.mSlots.size(), 1u);
  // A program that fails to compile is removed again, which leaves the null behind.
  EXPECT_EQ(sVPs.mSlots[0], nullptr);
  EXPECT_EQ(sVPs.mfForName("Bad", 1), nullptr);
}

TEST_F(Hardware, EntriesAfterADeclarationAreSkipped)
{
  // Wave is registered first, so a create count of 0 shows that the VProgram line was skipped and
  // not that its lookup failed.
  sVPs.mfForName("Wave", 0);
  EXPECT_EQ(mfSection("ShadeLayer { Layer { Map = a } }\nDeclarePShader 'Glow' { }\nVProgram = Wave\n"
                      "ShadeLayer { Layer { Map = b } }"),
            nullptr);
  EXPECT_EQ(sVPs.mfFind("Wave")->mLog.mCreates, 0);
  EXPECT_EQ(mfLevel(3),
            (std::vector<std::string>{
                "VProgram after a program declaration in the HW section of Effector 'HWTest' (skipping)\n",
                "ShadeLayer after a program declaration in the HW section of Effector 'HWTest' (skipping)\n"}));
  // Texture "b" was never asked for.
  for (auto &c : mR->mCalls)
    EXPECT_NE(c.mName, "b");
}

TEST_F(Hardware, ExceptionsLeaveTheirTraceAndPassOn)
{
  // Anything but a thrown text leaves the names it passed through.
  EXPECT_THROW(mfSection("ShadeLayer { Layer { Map = a } }\nDeclareVProgram 'X' { throw-int }"), int);
  // An int thrown while a program compiles passes through mfCompileHW, which adds its name to the
  // log and lets the exception go on.
  EXPECT_EQ(mfTraces(), std::vector<std::string>{"CEffector::mfCompileHW"});
  EXPECT_THROW(mfSection("DeclarePShader 'Y' { throw-text }"), const char *);
  // A thrown string passes through the same function without leaving a trace. The log was emptied
  // at the start of this section, so the earlier trace is gone.
  EXPECT_TRUE(mfTraces().empty());
  // This throw comes from creating the shader, one call deeper, so two names are expected, the
  // innermost first.
  sPSs.mfForName("Z", 0)->mThrowOnCreate = 1;
  EXPECT_THROW(mfSection("ShadeLayer { PShader = Z }"), int);
  EXPECT_EQ(mfTraces(), (std::vector<std::string>{"CEffector::mfCompileHWShadeLayer", "CEffector::mfCompileHW"}));
}
