// The model registry: name kinds, the placeholder, the once-only load with
// its messages and report flag, the level-of-detail chain and the defaults
// of the model slots.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "LevelWriter.h"
#include "MeshWriter.h"
#include "Model.h"
#include "PackWriter.h"
#include "ResFile.h"
#include "RunProgram.h"
#include "TestHost.h"
#include "World.h"

namespace {
// Fixture that gives each test a temporary data folder of its own, with Models and Levels below
// it. The model registry and the pack cache are globals, so they are emptied between tests, and a
// test that leaves host memory allocated fails in TearDown.
class ModelTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/kormodelXXXXXX";
    mDir = mkdtemp(tmpl);
    mkdir((mDir + "/Models").c_str(), 0755);
    mkdir((mDir + "/Levels").c_str(), 0755);
    host().mfSetDataFolder(mDir);
    gfCopySystemInfo(host().mInfo);
    gfResCacheReset();
  }
  void TearDown() override
  {
    // Models and cached packs hold host memory, so both are released before the live blocks are
    // counted; otherwise they would show up as leaks.
    CModel::mfClearAll();
    gfResCacheReset();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    gfRemoveTree(mDir);
    HostTest::TearDown();
  }
  // A pack with one member, where a model file is expected.
  void mfWritePack(const std::string &relative)
  {
    // A fatal assertion leaves only this helper, not the test that called it, and it compiles here
    // because the helper returns void.
    ASSERT_TRUE(gfWriteFileBytes(mDir + "/" + relative, gfBuildPack({{"header", {1, 2, 3, 4}, 0}})));
  }
  bool mfLogged(const std::string &text) const { return mpHost->mLog.mfHas(CHostLog::LK_Log, text); }
  bool mfErrored(const std::string &text) const { return mpHost->mLog.mfHas(CHostLog::LK_Error, text); }

  std::string mDir;
};
} // namespace

TEST_F(ModelTest, NameKindsAndThePlaceholder)
{
  // No file is created for these names, so the type comes from the name alone: a leading star, or
  // the extension in either case. ".dmm" is enough by itself, while "ab" has no extension and
  // becomes the null type. loadedAtOnce marks the kinds that load without a file.
  struct { const char *name; int type; int loadedAtOnce; } table[] = {
      {"*3", EMT_BspInline, 1},         {"notes.txt", EMT_Null, 1},
      {"Levels/Castle.DLV", EMT_Bsp, 0}, {"Objects/Knight.dmd", EMT_Motion, 0},
      {"Objects/Box.DmM", EMT_Mesh, 0},  {"ab", EMT_Null, 1},
      {".dmm", EMT_Mesh, 0},
  };
  // Counting starts at 1 because the first lookup also puts the placeholder at 0. "*3" gets index
  // 1 and ".dmm" gets 7, which leaves index at 8, the expected size of the registry.
  int index = 1;
  for (auto &t : table) {
    CModel *m = CModel::mfFindName(t.name);
    ASSERT_NE(m, nullptr) << t.name;
    EXPECT_EQ(m->mType, t.type) << t.name;
    EXPECT_EQ(m->mIndex, index) << t.name;
    EXPECT_EQ(m->mbNeedLoad, 1) << t.name;
    EXPECT_EQ(gModels[index], m);
    EXPECT_STREQ(m->mName, t.name);
    index++;
    if (t.loadedAtOnce) {
      EXPECT_EQ(m->mfLoadModel(1), m) << t.name;
      EXPECT_EQ(m->mbLoaded, 1) << t.name;
      EXPECT_EQ(m->mbNeedLoad, 0) << t.name;
    }
  }
  // The first lookup made the placeholder at index 0, never loaded.
  ASSERT_GT(gModels.Num(), 0);
  EXPECT_STREQ(gModels[0]->mName, "NULL model");
  EXPECT_EQ(gModels[0]->mType, EMT_Null);
  EXPECT_EQ(gModels[0]->mbNeedLoad, 0);
  EXPECT_EQ(gModels[0]->mbLoaded, 0);
  // Checks the class of the object that was built, not just its mType: entry 3 is Castle.DLV and
  // entry 1 is "*3".
  EXPECT_EQ(dynamic_cast<CModelBsp *>(gModels[3]), gModels[3]);
  EXPECT_NE(dynamic_cast<CModelBspInline *>(gModels[1]), nullptr);
  // Names compare without regard to case and are never registered twice.
  EXPECT_EQ(CModel::mfFindName("levels/castle.dlv"), gModels[3]);
  EXPECT_EQ(CModel::mfFindName("NULL MODEL"), gModels[0]);
  // Still 8, the seven names and the placeholder, so the two lookups in other letter case added
  // nothing.
  EXPECT_EQ(gModels.Num(), index);
}

TEST_F(ModelTest, EmptyNamesAreReported)
{
  // mfForName hands the empty name on to mfFindName, so both calls report under the latter's name,
  // one error each.
  EXPECT_EQ(CModel::mfForName("", 1), nullptr);
  EXPECT_EQ(CModel::mfFindName(nullptr), nullptr);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 2);
  EXPECT_TRUE(mfErrored("CModel::mfFindName: NULL name\n"));
  // The name is refused before the placeholder is made; a lookup with a usable name would have
  // left two entries.
  EXPECT_EQ(gModels.Num(), 0);
}

TEST_F(ModelTest, MissingFilesAndTheReportFlag)
{
  std::string meshPath = mDir + "/Models/Objects/Gone.dmm";
  // The report flag decides only whether the "not found" error appears. The result depends on the
  // kind: a mesh or motion that fails gives null, while a level still gives back its model,
  // unloaded.
  struct { const char *name; int report; bool nullResult; const char *line; std::string path; } table[] = {
      {"Objects/Gone.dmm", 1, true, "Can't load Mesh model '%s'\n", meshPath},
      {"Objects/Gone.dmd", 0, true, "Can't load Motion model '%s'\n", mDir + "/Models/Objects/Gone.dmd"},
      {"Gone.dlv", 1, false, "Can't load BSP model '%s'\n", mDir + "/Levels/Gone.dlv"},
  };
  for (auto &t : table) {
    host().mLog.mEntries.clear();
    CModel *m = CModel::mfForName(t.name, t.report);
    EXPECT_EQ(m == nullptr, t.nullResult) << t.name;
    char line[512];
    snprintf(line, sizeof(line), t.line, t.path.c_str());
    ASSERT_EQ(host().mLog.mfCount(CHostLog::LK_Log), 1) << t.name << host().mLog.mfAll();
    // Looking at the last entry also fixes the order: with report 1 the "not found" error comes
    // first and this line closes the log.
    EXPECT_EQ(host().mLog.mEntries.back().mText, line);
    EXPECT_EQ(host().mLog.mEntries.back().mLevel, 3);
    EXPECT_EQ(mfErrored("CModel::mfLoadModel: <" + t.path + "> not found"), t.report == 1) << t.name;
    // Registered all the same, and never tried again.
    CModel *again = CModel::mfFindName(t.name);
    ASSERT_NE(again, nullptr);
    // Both flags at 0 mean tried and failed. An untried model has mbNeedLoad 1, and a loaded one
    // has mbLoaded 1.
    EXPECT_EQ(again->mbNeedLoad, 0);
    EXPECT_EQ(again->mbLoaded, 0);
    host().mLog.mEntries.clear();
    // The second request returns the registered model even where the first gave null, and logs
    // nothing. A result that is not null therefore does not prove that the model loaded; mbLoaded
    // does.
    EXPECT_EQ(CModel::mfForName(t.name, 1), again);
    EXPECT_TRUE(host().mLog.mEntries.empty());
  }
}

// A file that is there but no pack is damaged, never "not found": the error
// names the pack reader's reason (an error when the caller asked for
// reports, a level-3 line when not), and the Part's level-3 line follows.
// A folder under the name would not open: the system's reason.
TEST_F(ModelTest, DamagedAndUnopenableFilesAreNotCalledMissing)
{
  // A well-formed pack. The Cut.dlv row drops its last 40 bytes, which leaves the header readable
  // but makes the read of the directory fail.
  const std::vector<uint8_t> level = gfBuildPack({{"SHeader", std::vector<uint8_t>(200, 7), 0}});
  // These 22 bytes are enough for the header read to succeed, so the failure is the header id. The
  // empty file in the table fails one step earlier, at the read itself.
  const std::vector<uint8_t> noise = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'c', 'k', 0, 0, 1, 0, 0, 0,
                                      0, 0, 0, 0, 9, 9};
  struct
  {
    const char *name, *line;
    std::vector<uint8_t> bytes; // empty with folder: a folder of the name
    bool folder;
    // Used as a format with the path as its argument. The folder row has no %s, and snprintf
    // ignores the spare argument.
    std::string why; // after "<path> "
    bool nullResult;
  } table[] = {
      {"Cut.dlv", "Can't load BSP model '%s'\n", std::vector<uint8_t>(level.begin(), level.end() - 40), false,
       "damaged: CResFile::Open - Error read directory in resource file <%s>", false},
      {"Empty.dmm", "Can't load Mesh model '%s'\n", {}, false,
       "damaged: CResFile::Open - Error read header in resource file <%s>", true},
      {"Noise.dmd", "Can't load Motion model '%s'\n", noise, false,
       "damaged: CResFile::Open - Error header-id in resource file <%s>", true},
      {"Folder.dlv", "Can't load BSP model '%s'\n", {}, true, std::string("cannot be opened: not a regular file: a folder"),
       false},
  };
  for (auto &t : table) {
    for (int report : {1, 0}) {
      SCOPED_TRACE(std::string(t.name) + (report ? " reported" : " quiet"));
      // A failed model is not tried again, so without this the second pass would find the entry of
      // the first and log nothing.
      CModel::mfClearAll();
      host().mLog.mEntries.clear();
      bool level = std::string(t.name).find(".dlv") != std::string::npos;
      std::string path = mDir + (level ? "/Levels/" : "/Models/") + t.name;
      // The quiet pass meets the folder that the reported pass made, hence EEXIST counts as
      // success.
      if (t.folder)
        ASSERT_EQ(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST, true);
      else
        ASSERT_TRUE(gfWriteFileBytes(path, t.bytes));
      CModel *m = CModel::mfForName(t.name, report);
      EXPECT_EQ(m == nullptr, t.nullResult);
      char why[1024], line[1024];
      snprintf(why, sizeof(why), t.why.c_str(), path.c_str());
      snprintf(line, sizeof(line), t.line, path.c_str());
      const std::string text = "CModel::mfLoadModel: <" + path + "> " + why;
      // Exactly one of the two forms may appear. They carry the same text, but the quiet one ends
      // in a newline and the error does not.
      EXPECT_EQ(mfErrored(text), report == 1) << host().mLog.mfAll();
      EXPECT_EQ(mfLogged(text + "\n"), report == 0) << host().mLog.mfAll();
      EXPECT_TRUE(mfLogged(line)) << host().mLog.mfAll();
      EXPECT_EQ(host().mLog.mfAll().find("not found"), std::string::npos) << host().mLog.mfAll();
    }
  }
}

// A damaged level of detail ends the chain like one that does not load, and
// says why; a missing one ends it quietly.
TEST_F(ModelTest, ADamagedLodLevelIsNamed)
{
  ASSERT_TRUE(gfWriteFileBytes(mDir + "/Models/Bush.dmm", gfBuildDmm(gfPyramidMesh(16, 1, "skin"))));
  // Seven bytes are too few for a pack header, so the reader stops at the header read, whatever
  // the first four bytes say.
  ASSERT_TRUE(gfWriteFileBytes(mDir + "/Models/Bush_1.dmm", {'D', 'P', 'C', 'K', 1, 0, 0}));
  CModel *bush = CModel::mfForName("Bush.dmm", 1);
  ASSERT_NE(bush, nullptr);
  EXPECT_EQ(bush->mbLoaded, 1);
  // The damaged level is not linked, yet the base mesh stays loaded and usable.
  EXPECT_EQ(static_cast<CModelLod *>(bush)->mpNextLod, nullptr);
  const std::string lod = mDir + "/Models/Bush_1.dmm";
  EXPECT_TRUE(mfLogged("CModel::mfLoadModel: <" + lod + "> damaged: CResFile::Open - Error read header in "
                       "resource file <" + lod + ">\n"))
      << host().mLog.mfAll();
  EXPECT_TRUE(mfLogged("Can't load LOD level 1 for Mesh model 'Bush.dmm' (skipping)\n")) << host().mLog.mfAll();
  // The caller's report flag of 1 does not reach the level of detail: its damage is only logged,
  // since the base model itself loaded.
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

TEST_F(ModelTest, LevelFileIsReadOnceAndClosed)
{
  SLevelDesc d;
  d.mRooms.push_back(gfLevelRoom("keep", {0, 0, 0}, {64, 64, 64}, "w", "f", "c"));
  ASSERT_TRUE(gfWriteFileBytes(mDir + "/Levels/Castle.dlv", gfBuildLevel(d)));
  int checkPoints = host().mMemory.mCheckPoints;
  // The request differs in letter case from the file on disk, Castle.dlv, so finding the file
  // ignores case as well as finding the type.
  CModel *m = CModel::mfForName("castle.DLV", 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mType, EMT_Bsp);
  // A level load sets exactly one memory checkpoint; the count is compared with the one taken just
  // before, because the host may have set some already.
  EXPECT_EQ(host().mMemory.mCheckPoints, checkPoints + 1);
  EXPECT_EQ(m->mbLoaded, 1) << host().mLog.mfAll();
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
  // After the load no pack may remain current, and below, no cache slot may still hold an open
  // file.
  EXPECT_EQ(gCurResFile, nullptr);
  for (auto &slot : gResCache)
    EXPECT_EQ(slot.mpFile, nullptr) << slot.mPath; // the level's pack left the cache
}

TEST_F(ModelTest, LodChainStopsAtTheFirstMissingOrFailedLevel)
{
  // The mesh and its _1 and _3 files exist; _2 does not. The mesh is whole,
  // its level 1 a pack without a mesh header.
  const std::vector<uint8_t> mesh = gfBuildDmm(gfPyramidMesh(16, 1, "skin"));
  ASSERT_TRUE(gfWriteFileBytes(mDir + "/Models/Tree.dmm", mesh));
  // This pack opens without trouble but holds nothing the mesh loader takes as its header, hence
  // the size of 0 bytes in the error below. The failure is in the content, not in opening the
  // file.
  mfWritePack("Models/Tree_1.dmm");
  mfWritePack("Models/Tree_3.dmm");
  ASSERT_TRUE(gfWriteFileBytes(mDir + "/Models/Rock.dmm", mesh));
  CModel *tree = CModel::mfForName("Tree.dmm", 1);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->mbLoaded, 1);
  // Level 1 became a registry entry; it does not load, which ends the chain
  // with its message. Level 3 is never looked at.
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 1) << host().mLog.mfAll();
  for (auto &e : host().mLog.mEntries) {
    if (e.mKind == CHostLog::LK_Error) {
      EXPECT_EQ(e.mText, "Mesh model '" + mDir + "/Models/Tree_1.dmm' has a header of 0 bytes (must be 68)");
    }
  }
  // Index 2 follows the placeholder at 0 and the tree at 1. The failed level keeps its entry, but
  // the tree does not link to it.
  CModel *lod = CModel::mfFindName("tree_1.dmm");
  ASSERT_NE(lod, nullptr);
  EXPECT_EQ(lod->mIndex, 2);
  EXPECT_EQ(lod->mbNeedLoad, 0);
  EXPECT_EQ(static_cast<CModelLod *>(tree)->mpNextLod, nullptr);
  EXPECT_TRUE(mfLogged("Can't load LOD level 1 for Mesh model 'Tree.dmm' (skipping)\n")) << host().mLog.mfAll();
  EXPECT_EQ(gModels.Num(), 3); // the placeholder, the tree and its level 1
  int count = gModels.Num();
  // Without a _1 file the chain ends quietly.
  host().mLog.mEntries.clear();
  ASSERT_NE(CModel::mfForName("Rock.dmm", 1), nullptr);
  EXPECT_TRUE(host().mLog.mEntries.empty()) << host().mLog.mfAll();
  // Only Rock itself is added, taking the count from 3 to 4. A missing level is noticed before it
  // is registered, unlike Tree_1, which exists and so got an entry.
  EXPECT_EQ(gModels.Num(), count + 1);
}

TEST_F(ModelTest, LongNamesAreCutAndFoundAgain)
{
  std::string longName(300, 'x');
  longName += ".txt";
  CModel *m = CModel::mfFindName(longName.c_str());
  ASSERT_NE(m, nullptr);
  // The name has 304 characters; 255 are kept, so the extension is lost from the stored name.
  EXPECT_EQ(strlen(m->mName), 255u);
  // The lookup has to allow for the same cut. Comparing all 304 characters with the stored 255
  // would never match, and each request would add another entry.
  EXPECT_EQ(CModel::mfFindName(longName.c_str()), m);
  EXPECT_EQ(gModels.Num(), 2);
}

TEST_F(ModelTest, ClearAllEmptiesTheRegistry)
{
  CModel::mfClearAll(); // nothing to do
  for (const char *n : {"a.txt", "*1", "b.dlv", "c.dmm"})
    CModel::mfFindName(n);
  // Four names and the placeholder.
  EXPECT_EQ(gModels.Num(), 5);
  EXPECT_GT(host().mMemory.mfLiveBlocks(), 0u);
  CModel::mfClearAll();
  EXPECT_EQ(gModels.Num(), 0);
  // The array gives back its storage too, not just its count; a kept buffer would still be a live
  // block in the check below.
  EXPECT_EQ(gModels.mnMax, 0);
  EXPECT_EQ(gModels.mpData, nullptr);
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
  // The next lookup starts over with the placeholder.
  EXPECT_EQ(CModel::mfFindName("a.txt")->mIndex, 1);
}

TEST_F(ModelTest, BaseSlotsAnswerTheirDefaults)
{
  // The extension is not a model's, so this is a null type entry, and the lookup alone is enough
  // to call its slots.
  CModel *m = CModel::mfFindName("plain.txt");
  ASSERT_NE(m, nullptr);
  // Twelve floats serve as output for the matrix, the position and the two bone vectors; the loop
  // at the end expects them all still zero.
  float v[12] = {};
  EXPECT_EQ(m->mfStartAction(nullptr, "run", 0, 0, 1, -1, -1, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(m->mfAnimate(nullptr, nullptr, 0), 0);
  EXPECT_EQ(m->mfAnimateTimed(nullptr, nullptr, 0), 0);
  EXPECT_EQ(m->mfStopAction(nullptr, -1), 0);
  EXPECT_EQ(m->mfSetActionParam(nullptr, 1, "Speed", nullptr), 0);
  EXPECT_EQ(m->mfGetAliasMatrix(nullptr, "hand", v), 0);
  EXPECT_EQ(m->mfApplyPose(nullptr, 0), 0);
  EXPECT_EQ(m->mfApplyFullPose(nullptr, 0, 0), 0);
  EXPECT_EQ(m->mfRefreshLayers(nullptr, 0), 0);
  // Not every default is 0: this slot and mfReserved14 answer 1, the damage scale is a neutral
  // 1.0, and the two calls that add damage answer -1.
  EXPECT_EQ(m->mfGetBoneTransform(nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(m->mfReserved14(nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(m->mfGetDamageScale(3), 1.0f);
  EXPECT_EQ(m->mfAddDamageAll(nullptr, 1, 0, 100), -1);
  EXPECT_EQ(m->mfAddBoneDamage(nullptr, 1, 0, 0, 100), -1);
  EXPECT_EQ(m->mfGetBoneGroup(0), 0);
  EXPECT_EQ(m->mfGetGroupValue(0), 0);
  EXPECT_EQ(m->mfGetNumBones(), 0);
  EXPECT_EQ(m->mfGetNumDamageGroups(), 0);
  EXPECT_EQ(m->mfGetBoneByAlias("hand"), 0);
  EXPECT_EQ(m->mfGetBoneFlag(0), 0);
  m->mfGetAliasPos(v, "hand", nullptr);
  m->mfGetBoneVectors(0, v, v + 3);
  m->mfReserved3(1);
  m->mfOcclude();
  for (float f : v)
    EXPECT_EQ(f, 0.0f); // the "nothing" slots write nothing
}

namespace {
// Host memory whose allocations fail by throwing an int, a type the test can tell apart from the
// standard library's own exceptions.
struct SThrowingMemory : CHostMemory
{
  void *mfAlloc(int, const char *) override { throw 7; }
  void *mfRealloc(void *, int, const char *) override { throw 7; }
};
} // namespace

TEST_F(ModelTest, GuardsLeaveTheirNames)
{
  // Where new may give null only from an allocation function that cannot
  // throw (clang before 17), the host's exception cannot pass through it.
  if (noexcept(CHostAllocated::operator new(1)))
    GTEST_SKIP() << "new cannot pass an exception on in this build";
  // Made while memory still works, so that the later throw comes from the allocation for
  // "second.txt" and not from building the placeholder.
  CModel::mfFindName("first.txt"); // the placeholder exists
  SThrowingMemory mem;
  gSystemInfo.mMemory = &mem;
  EXPECT_THROW(CModel::mfForName("second.txt", 1), int);
  // Put back before the teardown, which frees models through the host's memory, and before mem
  // goes out of scope and leaves the pointer dangling.
  gSystemInfo.mMemory = &host().mMemory;
  std::vector<std::string> traces;
  for (auto &e : host().mLog.mEntries)
    if (e.mKind == CHostLog::LK_Trace)
      traces.push_back(e.mText);
  // The names run from the innermost guard outwards, as each one logs itself and passes the
  // exception on. mfLoadModel is absent because the throw comes before any loading starts.
  EXPECT_EQ(traces, (std::vector<std::string>{"new", "CModel::mfFindName", "CModel::mfForName"}));
}

// The host calls the model operations by position; this ABI gives the
// destructor (slot 0) two entries, so slot s > 0 sits at entry s + 1.
template <class M> static long sEntryOf(M member)
{
  // In the common Itanium C++ ABI the first word of a pointer to a virtual member is 1 plus its
  // byte offset in the table. With 8-byte pointers, entry 2 reads as 17, and (17 - 1) / 8 gives 2.
  // A non-virtual member holds an even address there and yields -1.
  uintptr_t raw;
  memcpy(&raw, &member, sizeof(raw));
  return (raw & 1) ? (long)((raw - 1) / sizeof(void *)) : -1;
}

TEST(ModelSlots, OperationsKeepTheirPlaces)
{
  // mfLoadModel is overloaded, and this typed pointer picks the version without arguments; the
  // bare name would leave the template argument ambiguous.
  void (CModel::*load)() = &CModel::mfLoadModel;
  // Row order is slot order, with row 0 standing for slot 1. A virtual method added or moved ahead
  // of others in CModel shifts their entries and fails here.
  struct { const char *name; long entry; } slots[] = {
      {"mfLoadModel", sEntryOf(load)},
      {"mfOcclude", sEntryOf(&CModel::mfOcclude)},
      {"mfReserved3", sEntryOf(&CModel::mfReserved3)},
      {"mfStartAction", sEntryOf(&CModel::mfStartAction)},
      {"mfAnimate", sEntryOf(&CModel::mfAnimate)},
      {"mfAnimateTimed", sEntryOf(&CModel::mfAnimateTimed)},
      {"mfStopAction", sEntryOf(&CModel::mfStopAction)},
      {"mfSetActionParam", sEntryOf(&CModel::mfSetActionParam)},
      {"mfGetAliasMatrix", sEntryOf(&CModel::mfGetAliasMatrix)},
      {"mfApplyPose", sEntryOf(&CModel::mfApplyPose)},
      {"mfApplyFullPose", sEntryOf(&CModel::mfApplyFullPose)},
      {"mfRefreshLayers", sEntryOf(&CModel::mfRefreshLayers)},
      {"mfGetBoneTransform", sEntryOf(&CModel::mfGetBoneTransform)},
      {"mfReserved14", sEntryOf(&CModel::mfReserved14)},
      {"mfGetDamageScale", sEntryOf(&CModel::mfGetDamageScale)},
      {"mfAddDamageAll", sEntryOf(&CModel::mfAddDamageAll)},
      {"mfAddBoneDamage", sEntryOf(&CModel::mfAddBoneDamage)},
      {"mfGetBoneGroup", sEntryOf(&CModel::mfGetBoneGroup)},
      {"mfGetGroupValue", sEntryOf(&CModel::mfGetGroupValue)},
      {"mfGetAliasPos", sEntryOf(&CModel::mfGetAliasPos)},
      {"mfGetNumBones", sEntryOf(&CModel::mfGetNumBones)},
      {"mfGetNumDamageGroups", sEntryOf(&CModel::mfGetNumDamageGroups)},
      {"mfGetBoneByAlias", sEntryOf(&CModel::mfGetBoneByAlias)},
      {"mfGetBoneVectors", sEntryOf(&CModel::mfGetBoneVectors)},
      {"mfGetBoneFlag", sEntryOf(&CModel::mfGetBoneFlag)},
  };
  // The bound must match the 25 rows above. Slot 1 is expected at entry 2 and slot 25 at entry 26.
  for (int s = 1; s <= 25; s++)
    EXPECT_EQ(slots[s - 1].entry, s + 1) << "slot " << s << " " << slots[s - 1].name;
}
