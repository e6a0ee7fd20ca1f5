// The host stand-in's own services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>

#include "BinDir.h"
#include "FileNames.h"
#include "HostServices.h"
#include "PipeAndDeviceFiles.h"
#include "PackageLoader.h"
#include "Platform.h"
#include "ViewerRun.h"

TEST(HostMemory, LedgerByTag)
{
  CHostMemory m;
  void *a = m.mfAlloc(10, "one");
  void *b = m.mfRealloc(nullptr, 20, "two");
  EXPECT_EQ(m.mfLiveBytes(), 30u);
  b = m.mfRealloc(b, 40, "two");
  EXPECT_EQ(m.mfLiveBytes(), 50u);
  EXPECT_EQ(m.mfLiveBlocksTagged("two"), 1u);
  // A reallocation files the block under its new tag; without a tag it keeps the old one.
  a = m.mfRealloc(a, 12, "three");
  EXPECT_EQ(m.mfLiveBlocksTagged("one"), 0u);
  EXPECT_EQ(m.mfLiveBlocksTagged("three"), 1u);
  a = m.mfRealloc(a, 10, nullptr);
  EXPECT_EQ(m.mfLiveBlocksTagged("three"), 1u);
  EXPECT_EQ(m.mfReport(), "three: 1 blocks, 10 bytes\ntwo: 1 blocks, 40 bytes\n");
  m.mfFree(a);
  int foreign = 0;
  m.mfFree(&foreign);
  EXPECT_EQ(m.mBadFrees, 1);
  EXPECT_EQ(m.mfRealloc(b, 0, "two"), nullptr);
  EXPECT_EQ(m.mfLiveBlocks(), 0u);
}

TEST(HostConsole, RegisterFindSet)
{
  CHost host;
  SConsoleVar v = {"r_Test", "3", 0, 0, 0, nullptr, {0, 0, 0, 0}};
  host.mInfo.mpfnRegisterVariable(&v);
  EXPECT_EQ(v.mVarInt, 3);
  EXPECT_STREQ(v.mVarString, "3");
  EXPECT_EQ(host.mInfo.mpfnFindVariable("R_TEST"), &v);
  v.mVarFlags &= ~CVF_Modified;
  host.mInfo.mpfnSetVariable("r_test", "2.5");
  EXPECT_EQ(v.mVarFloat, 2.5f);
  EXPECT_EQ(v.mVarInt, 2);
  EXPECT_TRUE(v.mVarFlags & CVF_Modified);
  EXPECT_NE(host.mInfo.mpfnFindVariable("vid_width"), nullptr);
  host.mInfo.mpfnUnRegisterVariable(&v);
  EXPECT_EQ(host.mInfo.mpfnFindVariable("r_Test"), nullptr);
  EXPECT_EQ(host.mConsole.mfNumRegistered(), 0u);
}

class FileSystem : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/korfsXXXXXX";
    mDir = mkdtemp(tmpl);
    mkdir((mDir + "/Textures").c_str(), 0755);
    for (const char *n : {"Textures/Wall.TGA", "Textures/b.txt", "Textures/A.txt", "Textures/c.des"})
      std::ofstream(mDir + "/" + n) << "x";
  }
  void TearDown() override { gfRemoveTree(mDir); }
  std::string mDir;
};

TEST_F(FileSystem, NamesResolveWithEitherSeparatorAndAnyCase)
{
  char out[512];
  struct { const char *name; bool found; const char *tail; } table[] = {
      {"/Textures/Wall.TGA", true, "/Textures/Wall.TGA"},
      {"\\textures\\wall.tga", true, "/Textures/Wall.TGA"},
      {"/TEXTURES/WALL.tga", true, "/Textures/Wall.TGA"},
      {"/Textures/none.tga", false, nullptr},
      {"/Textures/../textures/WALL.tga", true, "/Textures/../Textures/Wall.TGA"},
      {"/textures/../Textures/wall.tga", true, "/Textures/../Textures/Wall.TGA"},
      {"/Textures/Wall.TGA/x", false, nullptr},
  };
  for (auto &t : table) {
    std::string name = mDir + t.name;
    EXPECT_EQ(gfResolveFileName(name.c_str(), out, sizeof(out)), t.found) << t.name;
    if (t.found) {
      EXPECT_EQ(std::string(out), mDir + t.tail);
    }
  }
}

// Names are looked up in listings kept between calls: a folder that changes
// (an entry added, renamed or removed, a folder put in its place) is listed
// again, and a name as written wins over one that differs only in case.
TEST_F(FileSystem, CaseBlindNamesFollowTheFolderAsItChanges)
{
  char out[512];
  const std::string tex = mDir + "/Textures";
  auto resolve = [&](const char *name) -> std::string {
    return gfResolveFileName((mDir + name).c_str(), out, sizeof(out)) ? std::string(out).substr(mDir.size()) : "-";
  };
  EXPECT_EQ(resolve("/textures/new.tga"), "-");
  std::ofstream(tex + "/New.tga") << "x";
  EXPECT_EQ(resolve("/textures/new.tga"), "/Textures/New.tga");
  ASSERT_EQ(rename((tex + "/New.tga").c_str(), (tex + "/Newer.tga").c_str()), 0);
  EXPECT_EQ(resolve("/textures/new.tga"), "-");
  EXPECT_EQ(resolve("/TEXTURES/NEWER.TGA"), "/Textures/Newer.tga");
  // Two names that differ in case: the one as written, else the first in name order.
  std::ofstream(tex + "/newer.tga") << "x";
  EXPECT_EQ(resolve("/textures/newer.tga"), "/Textures/newer.tga");
  EXPECT_EQ(resolve("/textures/NEWER.tga"), "/Textures/Newer.tga");
  ASSERT_EQ(remove((tex + "/Newer.tga").c_str()), 0);
  EXPECT_EQ(resolve("/textures/NEWER.tga"), "/Textures/newer.tga");
  // The whole folder replaced by another of a different case.
  ASSERT_TRUE(gfRemoveTree(tex));
  ASSERT_TRUE(gfMakeFolders(mDir + "/TEXTURES"));
  ASSERT_TRUE(gfTouch(mDir + "/TEXTURES/Wall.tga"));
  EXPECT_EQ(resolve("/textures/wall.TGA"), "/TEXTURES/Wall.tga");
  EXPECT_EQ(resolve("/Textures/b.txt"), "-");
}

// A folder unchanged for some seconds is trusted to its listing: names are
// answered from it with one look at the folder, until the folder changes.
TEST_F(FileSystem, AnOldFolderAnswersFromItsListingUntilItChanges)
{
  char out[512];
  auto resolve = [&](const std::string &name) -> std::string {
    return gfResolveFileName((mDir + name).c_str(), out, sizeof(out)) ? std::string(out).substr(mDir.size()) : "-";
  };
  // Past the window in which a folder's times are too coarse to trust.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  struct
  {
    const char *mName, *mWant;
  } table[] = {
      {"/Textures/Wall.TGA", "/Textures/Wall.TGA"}, {"/textures/WALL.tga", "/Textures/Wall.TGA"},
      {"/Textures/wall.tga", "/Textures/Wall.TGA"}, {"\\Textures\\a.TXT", "/Textures/A.txt"},
      {"/Textures/none.tga", "-"},                 {"/Textures/.", "/Textures/."},
  };
  for (int round = 0; round < 2; round++)
    for (auto &t : table)
      EXPECT_EQ(resolve(t.mName), t.mWant) << t.mName << " round " << round;
  // A name under several extensions: each looks at the folder once; in a
  // search of them all the folder is looked at once, and again in the next.
  const char *const tried[] = {"/Textures/wall.dds", "/Textures/wall.png", "/Textures/wall.tga",
                               "/Textures/wall.TGA", "/Textures/wall.bmp"};
  const char *const want[] = {"-", "-", "/Textures/Wall.TGA", "/Textures/Wall.TGA", "-"};
  unsigned before = gfFolderLooks();
  for (const char *name : tried)
    resolve(name);
  EXPECT_EQ(gfFolderLooks() - before, 5u);
  for (int search = 0; search < 2; search++) {
    CFileSearch scope;
    before = gfFolderLooks();
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(resolve(tried[i]), want[i]) << tried[i] << " search " << search;
    EXPECT_EQ(gfFolderLooks() - before, 1u) << "search " << search;
  }
  const std::string tex = mDir + "/Textures";
  std::ofstream(tex + "/none.tga") << "x";
  EXPECT_EQ(resolve("/Textures/none.tga"), "/Textures/none.tga");
  ASSERT_EQ(remove((tex + "/Wall.TGA").c_str()), 0);
  EXPECT_EQ(resolve("/textures/WALL.tga"), "-");
  EXPECT_EQ(resolve("/Textures/Wall.TGA"), "-");
}

// In a search, a name below a folder already looked at is answered from
// that folder's listing when a part under it is missing or differs in case:
// the same answer as outside a search, with no further look at a folder.
TEST_F(FileSystem, ASearchAnswersMissingAndOtherCaseFoldersFromTheListingAbove)
{
  ASSERT_TRUE(gfMakeFolders(mDir + "/Textures/trees"));
  ASSERT_TRUE(gfTouch(mDir + "/Textures/trees/Bark.tga"));
  // Past the window in which a folder's times are too coarse to trust.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  char out[512];
  auto resolve = [&](const std::string &name) -> std::string {
    return gfResolveFileName((mDir + name).c_str(), out, sizeof(out)) ? std::string(out).substr(mDir.size()) : "-";
  };
  struct
  {
    const char *mName, *mWant;
  } table[] = {
      {"/Textures/env/chrome.dds", "-"},
      {"/Textures/none/deeper/x.tga", "-"},
      {"/Textures/Trees/bark.tga", "/Textures/trees/Bark.tga"},
      {"/Textures/TREES/BARK.TGA", "/Textures/trees/Bark.tga"},
      {"/Textures/Trees/none.tga", "-"},
      {"/Textures/trees/Bark.tga", "/Textures/trees/Bark.tga"},
      {"/textures/Trees/bark.tga", "/Textures/trees/Bark.tga"},
  };
  for (auto &t : table)
    EXPECT_EQ(resolve(t.mName), t.mWant) << t.mName << " outside a search";
  for (int search = 0; search < 2; search++) {
    CFileSearch scope;
    // The folders are looked at once in the search...
    for (auto &t : table)
      EXPECT_EQ(resolve(t.mName), t.mWant) << t.mName << " search " << search;
    // ...and then not again.
    const unsigned before = gfFolderLooks();
    for (auto &t : table)
      EXPECT_EQ(resolve(t.mName), t.mWant) << t.mName << " search " << search << " again";
    EXPECT_EQ(gfFolderLooks() - before, 0u) << "search " << search;
  }
}

// A folder changed moments ago is read again for every name outside a
// search (its times are too coarse to trust), but only once in a search.
TEST_F(FileSystem, AFreshlyChangedFolderIsReadOncePerSearch)
{
  std::ofstream(mDir + "/Textures/Fresh.tga") << "x";
  char out[512];
  const char *const names[] = {"/Textures/fresh.tga", "/textures/FRESH.TGA", "/Textures/wall.tga", "/Textures/none.tga",
                               "/TEXTURES/a.TXT"};
  const char *const want[] = {"/Textures/Fresh.tga", "/Textures/Fresh.tga", "/Textures/Wall.TGA", "-",
                              "/Textures/A.txt"};
  auto resolve = [&](const char *name) -> std::string {
    return gfResolveFileName((mDir + name).c_str(), out, sizeof(out)) ? std::string(out).substr(mDir.size()) : "-";
  };
  unsigned before = gfFolderListingsRead();
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(resolve(names[i]), want[i]) << names[i] << " outside a search";
  EXPECT_GE(gfFolderListingsRead() - before, 5u);
  for (int search = 0; search < 2; search++) {
    CFileSearch scope;
    before = gfFolderListingsRead();
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(resolve(names[i]), want[i]) << names[i] << " search " << search;
    // The data folder and its textures folder, each once.
    EXPECT_LE(gfFolderListingsRead() - before, 2u) << "search " << search;
  }
}

// A search reads each folder it looks into once, and none above the
// deepest folder its name leads to as written: a parent folder of the data
// that keeps changing (so that its listing is never trusted) is not read
// for the names below it, whatever their case.
TEST_F(FileSystem, ASearchReadsOnlyTheFoldersBelowWhatExistsAsWritten)
{
  const std::string data = mDir + "/data";
  ASSERT_TRUE(gfMakeFolders(data + "/Textures/Sub"));
  ASSERT_TRUE(gfTouch(data + "/Textures/Sub/Deep.tga"));
  char out[512];
  struct
  {
    const char *mName, *mWant;
    unsigned mReads; // folders a search may read: each at most once
  } table[] = {
      {"/Textures/Sub/Deep.tga", "/Textures/Sub/Deep.tga", 0}, {"/Textures/Sub/deep.TGA", "/Textures/Sub/Deep.tga", 1},
      {"/textures/sub/deep.tga", "/Textures/Sub/Deep.tga", 3}, {"/Textures/SUB/DEEP.tga", "/Textures/Sub/Deep.tga", 2},
      {"/textures/none/deep.tga", "-", 2},
  };
  for (int round = 0; round < 3; round++)
    for (auto &t : table) {
      // The parent changes before every search.
      std::ofstream(mDir + "/busy" + std::to_string(round)) << "x";
      remove((mDir + "/busy" + std::to_string(round)).c_str());
      const unsigned before = gfFolderListingsRead();
      const bool found = gfResolveFileName((data + t.mName).c_str(), out, sizeof(out));
      EXPECT_EQ(found ? std::string(out).substr(data.size()) : "-", t.mWant) << t.mName;
      EXPECT_LE(gfFolderListingsRead() - before, t.mReads) << t.mName << " round " << round;
    }
}

TEST_F(FileSystem, FindFirstListsInNameOrder)
{
  _finddata_t fd;
  intptr_t h = _findfirst((mDir + "\\textures\\*.txt").c_str(), &fd);
  ASSERT_NE(h, -1);
  std::string names = fd.name;
  while (_findnext(h, &fd) == 0)
    names += std::string(",") + fd.name;
  _findclose(h);
  EXPECT_EQ(names, "A.txt,b.txt");
  EXPECT_EQ(_findfirst((mDir + "/Textures/*.zzz").c_str(), &fd), -1);
}

TEST(HostPaths, ResolveOverFolders)
{
  CHost host;
  host.mfSetDataFolder("/nonexistent");
  char out[KOR_MAX_PATH];
  host.mPaths.mfResolvePath("a/b.tga", host.mInfo.mTexturesPath, out);
  EXPECT_STREQ(out, "/nonexistent/Textures/a/b.tga");
}

// A second data folder moves every search path; the effector folders the
// package took at construction read the new folder through the same
// pointers, even when the new name is longer than the old.
TEST(HostPaths, ASecondDataFolderMovesEveryPath)
{
  CHost host;
  host.mfSetDataFolder("/a");
  const SRenderSystemInfo before = host.mInfo;
  const std::string folder = "/a/much/longer/second/data/folder/than/the/first/one";
  host.mfSetDataFolder(folder);
  const struct
  {
    const char *what;
    TSearchPath path;
    const char *sub;
  } paths[] = {
      {"models", before.mModelsPath, "/Models"},     {"textures", before.mTexturesPath, "/Textures"},
      {"system", before.mSystemPath, "/System"},     {"levels", before.mLevelsPath, "/Levels"},
      {"terrain", before.mTerrainTexturesPath, "/Terrain"},
  };
  for (auto &p : paths) {
    char out[KOR_MAX_PATH];
    host.mPaths.mfResolvePath("x.dat", p.path, out);
    EXPECT_EQ(std::string(out), folder + p.sub + "/x.dat") << p.what;
  }
  EXPECT_EQ(std::string(before.mEffectorsPath), folder + "/Effectors");
  EXPECT_EQ(std::string(before.mHWEffectorsPath), folder + "/Effectors/HW");
}

TEST(Platform, LibraryNames)
{
  EXPECT_EQ(LoadLibraryA("NoSuchLibrary"), nullptr);
  HMODULE h = LoadLibraryA("KorGL.dll");
  ASSERT_NE(h, nullptr);
  EXPECT_NE(GetProcAddress(h, "PackageRenderConstructor"), nullptr);
  // The package's operator new stays inside: a lookup finds the run-time's.
  Dl_info info;
  void *op = GetProcAddress(h, "_Znwm");
  if (op && dladdr(op, &info) && info.dli_fname) {
    EXPECT_EQ(std::string(info.dli_fname).find("KorGL"), std::string::npos) << info.dli_fname;
  }
  EXPECT_EQ(FreeLibrary(h), 1);
}

TEST(HostMemory, CheckPointReportsWhatIsLive)
{
  CHostMemory m;
  void *a = m.mfAlloc(10, "level");
  void *b = m.mfAlloc(6, "level");
  EXPECT_EQ(m.mfCheckPoint(), 2);
  EXPECT_EQ(m.mCheckPoints, 1);
  EXPECT_EQ(m.mLastCheckPoint, "level: 2 blocks, 16 bytes\n");
  // Failing on request, by count or by tag.
  m.mFailTag = "big";
  EXPECT_EQ(m.mfAlloc(4, "big"), nullptr);
  EXPECT_EQ(m.mfRealloc(a, 40, "big"), nullptr);
  EXPECT_EQ(m.mBlocks[a].mSize, 10u); // a failed reallocation keeps the block
  m.mFailTag.clear();
  m.mFailAfter = 1;
  void *c = m.mfAlloc(1, "x");
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(m.mfAlloc(1, "x"), nullptr);
  m.mFailAfter = -1;
  m.mfFree(a);
  m.mfFree(b);
  m.mfFree(c);
  EXPECT_EQ(m.mfCheckPoint(), 0);
  EXPECT_EQ(m.mLastCheckPoint, "");
}

// Blocks grown (most move), shrunk (most stay) and retagged, then freed in
// another order: the ledger follows each block to where it now lives, with
// its newest size and the tag it was last given.
TEST(HostMemory, ReallocatedBlocksKeepTheirLedgerEntries)
{
  struct SStep
  {
    int mSize;
    const char *mTag; // null keeps the block's tag
  };
  static const SStep steps[] = {{8, nullptr}, {4000, nullptr}, {3, "shrunk"}, {70000, nullptr}, {16, "small"}};
  CHostMemory m;
  const int n = 64;
  std::vector<void *> blocks;
  for (int i = 0; i < n; i++)
    blocks.push_back(m.mfAlloc(1 + i, "first"));
  for (const SStep &step : steps) {
    for (int i = 0; i < n; i += 2) {
      void *p = m.mfRealloc(blocks[(size_t)i], step.mSize + i, step.mTag);
      ASSERT_NE(p, nullptr);
      blocks[(size_t)i] = p;
    }
  }
  // Even blocks: 16 + i bytes, tagged "small"; odd ones untouched.
  size_t bytes = 0;
  for (int i = 0; i < n; i++) {
    const bool moved = i % 2 == 0;
    ASSERT_EQ(m.mBlocks.count(blocks[(size_t)i]), 1u) << i;
    EXPECT_EQ(m.mBlocks[blocks[(size_t)i]].mSize, (size_t)(moved ? 16 + i : 1 + i)) << i;
    EXPECT_EQ(m.mBlocks[blocks[(size_t)i]].mTag, moved ? "small" : "first") << i;
    bytes += moved ? 16 + i : 1 + i;
  }
  EXPECT_EQ(m.mfLiveBlocks(), (size_t)n);
  EXPECT_EQ(m.mfLiveBytes(), bytes);
  EXPECT_EQ(m.mfLiveBlocksTagged("small"), (size_t)n / 2);
  EXPECT_EQ(m.mfLiveBlocksTagged("shrunk"), 0u);
  int stray = 0;
  m.mfFree(&stray); // not the ledger's: counted, left alone
  EXPECT_EQ(m.mBadFrees, 1);
  for (int i = n - 1; i >= 0; i -= 3)
    m.mfFree(blocks[(size_t)i]);
  for (int i = 0; i < n; i++)
    if ((n - 1 - i) % 3 != 0)
      m.mfFree(blocks[(size_t)i]);
  EXPECT_EQ(m.mBadFrees, 1);
  EXPECT_EQ(m.mfLiveBlocks(), 0u);
  EXPECT_EQ(m.mfReport(), "");
}

// The report's lines come in byte order of their tags (capitals first),
// each with its own count and bytes, however the blocks were made.
TEST(HostMemory, ReportSumsEachTagInNameOrder)
{
  struct SRow
  {
    const char *mTag;
    int mBlocks, mSize;
  };
  static const SRow rows[] = {{"new", 5, 3}, {"TArray", 4, 100}, {"b", 1, 7}, {"", 2, 1}, {"Z", 3, 2}, {"a", 6, 10}};
  CHostMemory m;
  std::vector<void *> blocks;
  // Interleaved, so no tag's blocks are made together.
  for (int k = 0; k < 6; k++)
    for (const SRow &row : rows)
      if (k < row.mBlocks)
        blocks.push_back(m.mfAlloc(row.mSize, row.mTag));
  EXPECT_EQ(m.mfReport(), ": 2 blocks, 2 bytes\n"
                          "TArray: 4 blocks, 400 bytes\n"
                          "Z: 3 blocks, 6 bytes\n"
                          "a: 6 blocks, 60 bytes\n"
                          "b: 1 blocks, 7 bytes\n"
                          "new: 5 blocks, 15 bytes\n");
  EXPECT_EQ(m.mfCheckPoint(), 21);
  EXPECT_EQ(m.mLastCheckPoint, m.mfReport());
  for (void *p : blocks)
    m.mfFree(p);
}

TEST(HostLog, LevelsKindsAndFile)
{
  CHostLog log;
  std::string path = "/tmp/korlog_" + std::to_string(getpid()) + ".txt";
  ASSERT_TRUE(log.mfOpenFile(path.c_str()));
  log.mfWarning("w %d", 1);
  log.mfLog(3, "l %s\n", "x");
  log.mfError("e");
  log.mfTraceUnwind("%s", "CModel::mfForName");
  log.mfCloseFile();
  EXPECT_EQ(log.mfCount(CHostLog::LK_Log), 1);
  EXPECT_EQ(log.mEntries[1].mLevel, 3);
  EXPECT_TRUE(log.mfHas(CHostLog::LK_Trace, "CModel::mfForName"));
  EXPECT_FALSE(log.mfHas(CHostLog::LK_Error, "w 1"));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[warning 0] w 1\n[log 3] l x\n[error 0] e\n[trace 0] CModel::mfForName\n");
  remove(path.c_str());
}

// A long run keeps the newest entries and counts the rest.
TEST(HostLog, KeepsTheNewestEntries)
{
  CHostLog log;
  const int total = 3 * (int)log.mKeep + 7;
  size_t most = 0;
  for (int i = 0; i < total; i++) {
    log.mfLog(4, "entry %d\n", i);
    most = std::max(most, log.mEntries.size());
  }
  EXPECT_GE(log.mEntries.size(), log.mKeep);
  EXPECT_LE(most, log.mKeep + log.mKeep / 4);
  EXPECT_EQ(log.mDropped + log.mEntries.size(), (size_t)total);
  EXPECT_EQ(log.mEntries.back().mText, "entry " + std::to_string(total - 1) + "\n");
  EXPECT_EQ(log.mEntries.front().mText, "entry " + std::to_string(log.mDropped) + "\n");
}

TEST(Viewer, BadOptionsAreErrors)
{
  const struct
  {
    SArgs args;
    const char *message;
  } cases[] = {
      {{"--data", ".", "--log", "/nonexistent-folder/korview.log"},
       "cannot write the log file '/nonexistent-folder/korview.log': No such file or directory"},
      {{"--data", "/nonexistent-folder"}, "data folder '/nonexistent-folder' does not exist"},
      {{"--package", "../../x/Other"}, "package name '../../x/Other' must be a plain name without a folder"},
      {{"--package", "sub\\KorGL"}, "package name 'sub\\KorGL' must be a plain name without a folder"},
      {{"--size", "64"}, "--size needs WxH, each 1 to 8192"},
      {{"--size", "0x48"}, "--size needs WxH, each 1 to 8192"},
      {{"--driver", "vulkan"}, "--driver needs mesa, recorder or null"},
      {{"--frames", "0"}, "--frames needs a count from 1"},
      {{"--pos", "1", "2"}, "--pos needs three numbers"},
      {{"--status", "maybe"}, "--status needs on or off"},
      {{"--light", "1", "2", "3", "100", "1", "1"}, "--light needs X Y Z RADIUS R G B"},
      {{"--light", "1", "2", "3", "100", "1", "x", "1"}, "--light needs seven numbers"},
      {{"--light", "1", "2", "3", "0", "1", "1", "1"}, "--light needs a radius above 0 and up to 65536"},
      {{"--light", "1", "2", "3", "100", "1", "1.5", "1"}, "--light needs colour channels from 0 to 1"},
      {{"--light", "1", "2", "3", "65536.5", "1", "1", "1"},
       "--light needs a radius above 0 and up to 65536"},
      {{"--light", "1", "2", "3", "100", "-0.01", "1", "1"}, "--light needs colour channels from 0 to 1"},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--data", "../data", "--level", "none.dlv", "--driver", "null"},
       "the level none.dlv did not load: CModel::mfLoadModel: <../data/Levels/none.dlv> not found"},
  };
  for (auto &c : cases) {
    auto run = gfRunViewer(c.args);
    EXPECT_NE(run.second, 0) << gfJoined(c.args);
    // The message is the first line, whole.
    EXPECT_EQ(run.first.substr(0, run.first.find('\n') + 1), std::string("korview: ") + c.message + "\n")
        << gfJoined(c.args) << ": " << run.first;
  }
}

// The lights at their limits are taken: 32 of them, the radius 65536 and
// the colours 0 and 1; a 33rd is refused.
TEST(Viewer, LightsAreTakenUpToTheirLimits)
{
  SArgs lights;
  for (int i = 0; i < 32; i++)
    lights = lights + (i ? SArgs{"--light", "100", "100", "50", "0.01", "0", "0.5", "1"}
                         : SArgs{"--light", "100", "100", "50", "65536", "1", "0", "1"});
  auto run = gfRunViewer(
      SArgs{"--data", "../data", "--level", "sample.dlv", "--driver", "null", "--size", "32x24"} + lights);
  EXPECT_EQ(run.second, 0) << run.first;
  run = gfRunViewer(SArgs{"--data", "../data", "--driver", "null", "--size", "32x24"} + lights +
                    SArgs{"--light", "1", "2", "3", "100", "1", "1", "1"});
  EXPECT_NE(run.second, 0);
  EXPECT_EQ(run.first.substr(0, run.first.find('\n') + 1), "korview: --light takes at most 32 lights\n") << run.first;
}

// Several frames go to numbered pictures; the ledger is printed empty.
TEST(Viewer, FramesGoToNumberedPictures)
{
  char tmpl[] = "/tmp/korviewpngXXXXXX";
  std::string dir = mkdtemp(tmpl);
  auto run = gfRunViewer({"--data", "../data", "--level", "sample.dlv", "--pos", "128", "128", "64", "--size",
                          "32x24", "--frames", "2", "--png", dir + "/v.png"});
  EXPECT_EQ(run.second, 0) << run.first;
  struct stat st;
  for (const char *name : {"/v-0001.png", "/v-0002.png"})
    EXPECT_EQ(stat((dir + name).c_str(), &st), 0) << name;
  EXPECT_NE(run.first.find("render elements:"), std::string::npos) << run.first;
  EXPECT_NE(run.first.find("memory ledger: 0 blocks, 0 bytes live"), std::string::npos) << run.first;
  auto help = gfRunViewer({"--help"});
  EXPECT_EQ(help.second, 0);
  EXPECT_NE(help.first.find("--driver KIND"), std::string::npos);
  EXPECT_TRUE(gfRemoveTree(dir));
}

// A picture or a log that the device refuses fails the run with a message;
// the device stays one. A log that loses lines is no log.
TEST(Viewer, RefusedPictureAndLogWritesFailTheRun)
{
  char tmpl[] = "/tmp/korviewfullXXXXXX";
  std::string dir = mkdtemp(tmpl);
  const std::string full = gfFullDevice(dir);
  const SArgs view = {"--data", "../data", "--level", "sample.dlv", "--pos",    "128",
                      "128",    "64",      "--size",  "32x24",      "--frames", "1"};
  const struct
  {
    SArgs args;
    std::string message;
  } cases[] = {
      {view + SArgs{"--png", full}, "korview: cannot write " + full + ": " + strerror(ENOSPC) + "\n"},
      {view + SArgs{"--png", dir + "/v.png", "--log", full},
       "korview: cannot write the log file '" + full + "': " + strerror(ENOSPC) + "\n"},
  };
  for (auto &c : cases) {
    auto run = gfRunViewer(c.args);
    EXPECT_NE(run.second, 0) << gfJoined(c.args) << ": " << run.first;
    EXPECT_NE(run.first.find(c.message), std::string::npos) << gfJoined(c.args) << ": " << run.first;
    EXPECT_TRUE(gfIsCharDevice(full));
  }
  // Into a pipe the picture goes whole, the pipe staying one.
  {
    CTestFifo fifo(dir + "/pipe.png");
    ASSERT_TRUE(fifo.mfOpen());
    auto run = gfRunViewer(view + SArgs{"--png", fifo.mPath});
    EXPECT_EQ(run.second, 0) << run.first;
    EXPECT_TRUE(fifo.mfIsFifo());
    std::vector<uint8_t> png = fifo.mfDrain();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  }
  EXPECT_TRUE(gfRemoveTree(dir));
}

TEST(PackageLoader, RefusesWhatIsNoPackage)
{
  CHost host;
  CPackage pkg(host);
  EXPECT_FALSE(pkg.mfLoad("NoSuchPackage"));
  EXPECT_EQ(0u, pkg.mError.find("cannot load package NoSuchPackage: no file "));
  // A library without the export.
  EXPECT_FALSE(pkg.mfLoad("KorWin32"));
  EXPECT_EQ(pkg.mError, "no PackageRenderConstructor");
  EXPECT_EQ(pkg.mhModule, nullptr);
  // The package itself, by either form of its name.
  EXPECT_TRUE(pkg.mfLoad("KorGL.dll")) << pkg.mError;
  pkg.mfUnload();
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
}
