// What the viewer says of each file a level uses that is missing or
// damaged: the package keeps its fallback and names the file and why in one
// error line, which the viewer prints on standard error as a package error
// and the log holds as an error; the run still ends well (the level draws
// what it can). Each case works on a copy of the build's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BinDir.h"
#include "DataCopy.h"
#include "PackWriter.h"

namespace
{
struct SRun
{
  std::string mErr, mOut, mLog;
  int mStatus = -1;
};

class LevelFiles : public CDataCopyTest
{
protected:
  static std::string sRead(const std::string &path)
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // One korview run on the copy: standard error, standard output and the
  // log apart.
  SRun mfRun(const SArgs &args)
  {
    const std::string log = mDir + "/k.log";
    unlink(log.c_str());
    SProgramRun run =
        gfRunProgram(SArgs{gfBinDir() + "/korview", "--data", mData, "--level", "sample.dlv", "--size",
                           "32x24", "--clock", "1000", "--png", mDir + "/frame.png", "--log", log} +
                     args);
    SRun r;
    r.mStatus = run.mExit;
    r.mErr = run.mErr;
    r.mOut = run.mOut;
    r.mLog = sRead(log);
    return r;
  }
  std::vector<uint8_t> mfBytes(const std::string &name)
  {
    std::vector<uint8_t> b;
    EXPECT_TRUE(gfReadFileBytes(mData + "/" + name, b)) << name;
    return b;
  }
  void mfPut(const std::string &name, const std::vector<uint8_t> &bytes)
  {
    ASSERT_TRUE(gfWriteFileBytes(mData + "/" + name, bytes)) << name;
  }
  static std::vector<uint8_t> sCut(const std::vector<uint8_t> &b, size_t n)
  {
    return std::vector<uint8_t>(b.begin(), b.begin() + (long)std::min(n, b.size()));
  }
  static int sCount(const std::string &text, const std::string &what)
  {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      n++;
    return n;
  }
  // The line on standard error once, and the log's error entry with it.
  static void sExpectError(const SRun &r, const std::string &line)
  {
    EXPECT_EQ(sCount(r.mErr, "korview: package error: " + line + "\n"), 1) << line << "\n" << r.mErr;
    EXPECT_EQ(sCount(r.mLog, "[error 0] " + line), 1) << line << "\n" << r.mErr;
  }
};
} // namespace

// A terrain map that is missing, cut or of the wrong size: the terrain is
// not built (its fallback), and one line names the map and what is wrong.
TEST_F(LevelFiles, TerrainMapsAreNamedWithWhatIsWrong)
{
  const std::vector<uint8_t> heights = mfBytes("Terrain/sample.hmp"), statics = mfBytes("Terrain/sample.stm");
  ASSERT_GT(heights.size(), 8u);
  // The map's own size, as its first two words say.
  const int w = heights[0] | heights[1] << 8, h = heights[4] | heights[5] << 8;
  std::vector<uint8_t> smaller = heights;
  smaller[0] = (uint8_t)(w / 2);
  smaller[1] = (uint8_t)((w / 2) >> 8);
  const std::string hmp = mData + "/Terrain/sample.hmp", stm = mData + "/Terrain/sample.stm";
  const struct
  {
    const char *mWhat;
    std::string mFile;
    std::vector<uint8_t> mBytes; // empty: the file is removed
    std::string mLine;
  } cases[] = {
      {"no height map", "Terrain/sample.hmp", {}, "Terrain height map '" + hmp + "' not found"},
      {"cut height map", "Terrain/sample.hmp", sCut(heights, 1000),
       "Terrain height map '" + hmp + "' damaged: cut short at byte 1000"},
      {"height map of another size", "Terrain/sample.hmp", smaller,
       "Terrain height map '" + hmp + "' damaged: " + std::to_string(w / 2) + " x " + std::to_string(h) +
           " where the terrain wants " + std::to_string(w) + " x " + std::to_string(h)},
      {"cut static map", "Terrain/sample.stm", sCut(statics, 100),
       "Terrain static map '" + stm + "' damaged: cut short at byte 100"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mWhat);
    const std::vector<uint8_t> whole = mfBytes(c.mFile);
    if (c.mBytes.empty())
      ASSERT_EQ(unlink((mData + "/" + c.mFile).c_str()), 0);
    else
      mfPut(c.mFile, c.mBytes);
    SRun r = mfRun({});
    EXPECT_EQ(r.mStatus, 0) << r.mErr;
    sExpectError(r, c.mLine);
    EXPECT_EQ(sCount(r.mErr, "package error: Terrain"), 1) << r.mErr;
    mfPut(c.mFile, whole);
  }
  // Whole again: nothing said.
  SRun r = mfRun({});
  EXPECT_EQ(r.mStatus, 0);
  EXPECT_EQ(r.mErr.find("package error"), std::string::npos) << r.mErr;
}

// The texture pack the level's walls come from, missing or a folder: one
// line with the system's reason, through both packages; a good run names
// no pack.
TEST_F(LevelFiles, ATexturePackThatDoesNotOpenIsNamedOnce)
{
  const std::string pack = mData + "/Textures/textures.dtx";
  const std::string file = mData + "/Textures/textures.dtx";
  const std::vector<uint8_t> whole = mfBytes("Textures/textures.dtx");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    ASSERT_EQ(unlink(file.c_str()), 0);
    SRun r = mfRun({"--package", package});
    EXPECT_EQ(r.mStatus, 0) << r.mErr;
    sExpectError(r, "Texture pack '" + pack + "' not found: the level's textures named from it did not load");
    EXPECT_EQ(sCount(r.mErr, "Texture pack"), 1) << r.mErr;
    ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
    r = mfRun({"--package", package});
    EXPECT_EQ(r.mStatus, 0) << r.mErr;
    sExpectError(r, "Texture pack '" + pack + "' cannot be opened: not a regular file: a folder");
    EXPECT_EQ(sCount(r.mErr, "Texture pack"), 1) << r.mErr;
    ASSERT_EQ(rmdir(file.c_str()), 0);
    mfPut("Textures/textures.dtx", whole);
    r = mfRun({"--package", package});
    EXPECT_EQ(r.mStatus, 0);
    EXPECT_EQ(r.mErr.find("package error"), std::string::npos) << r.mErr;
  }
}

// An effector script with faults keeps the tokenizer's log lines and gets
// one error line naming the file and the line of its first fault; bytes of
// a damaged file are never written raw into the log. An empty script is
// named too.
TEST_F(LevelFiles, EffectorScriptFaultsNameTheFileAndLine)
{
  const std::vector<uint8_t> whole = mfBytes("Effectors/World.des");
  const std::string text(whole.begin(), whole.end());
  // The line of a text's first occurrence, counted from 1.
  auto lineOf = [&](const std::string &what) {
    size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return 1 + (int)std::count(text.begin(), text.begin() + (long)std::min(at, text.size()), '\n');
  };
  auto replaced = [&](const std::string &from, const std::string &to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return std::vector<uint8_t>(t.begin(), t.end());
  };
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(3000);
  for (auto &b : noise)
    b = (uint8_t)rng();
  noise[0] = 1; // a control byte first: no keyword
  const std::string des = mData + "/Effectors/World.des";
  const std::string faults = "Effector script '" + des + "' has errors: the first at line ";
  const struct
  {
    const char *mWhat;
    std::vector<uint8_t> mBytes;
    std::string mLine;
  } cases[] = {
      {"unknown keyword", replaced("Sort = Portal", "Sortt = Portal"),
       faults + std::to_string(lineOf("Sort = Portal"))},
      {"unclosed bracket", replaced("Blend ( ONE ONE )", "Blend ( ONE ONE "),
       faults + std::to_string(lineOf("Blend ( ONE ONE )"))},
      {"random bytes", noise, faults + "1"},
      {"empty", {}, "Effector script '" + des + "' is empty"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mWhat);
    mfPut("Effectors/World.des", c.mBytes);
    SRun r = mfRun({});
    EXPECT_EQ(r.mStatus, 0) << r.mErr;
    sExpectError(r, c.mLine);
    EXPECT_EQ(sCount(r.mErr, "Effector script"), 1) << r.mErr;
    // The log is text: no control byte but the line ends.
    for (char ch : r.mLog)
      if ((unsigned char)ch < 32 && ch != '\n' && ch != '\t') {
        ADD_FAILURE() << "a control byte " << (int)(unsigned char)ch << " in the log";
        break;
      }
  }
  mfPut("Effectors/World.des", whole);
  SRun r = mfRun({});
  EXPECT_EQ(r.mErr.find("package error"), std::string::npos) << r.mErr;
}

// Placed models, the figure's animation and the fonts, missing or cut: each
// is named with its file and why, on standard error and in the log.
TEST_F(LevelFiles, ModelsAnimationsAndFontsAreNamed)
{
  const std::string models = mData + "/Models/";
  const std::string cutDir = "CResFile::Open - Error number directory files in resource file <";
  const struct
  {
    const char *mWhat;
    std::string mFile;
    size_t mCut; // 0: removed
    std::string mLine;
    bool mMissingThing;
  } cases[] = {
      {"no mesh", "Models/pyramid.dmm", 0, "CModel::mfLoadModel: <" + models + "pyramid.dmm> not found", true},
      {"cut mesh", "Models/pyramid.dmm", 300,
       "CModel::mfLoadModel: <" + models + "pyramid.dmm> damaged: " + cutDir + models + "pyramid.dmm>", true},
      {"no motion model", "Models/figure.dmd", 0, "CModel::mfLoadModel: <" + models + "figure.dmd> not found", true},
      {"cut motion model", "Models/figure.dmd", 300,
       "CModel::mfLoadModel: <" + models + "figure.dmd> damaged: " + cutDir + models + "figure.dmd>", true},
      {"no animation", "Models/figure.dma", 0,
       "Animation '" + models + "figure.dma' named in '" + models + "figure.txt' not found (nor its .dms script)",
       false},
      {"cut animation", "Models/figure.dma", 300,
       "Animation '" + models + "figure.dma' damaged: " + cutDir + models + "figure.dma>", false},
      {"no font", "System/Font_Menu.ofs", 0, "Font file '" + mData + "/System/Font_Menu.ofs' not found", false},
      {"cut font", "System/Font_Menu.ofs", 50,
       "Font file '" + mData + "/System/Font_Menu.ofs' damaged: cut short at byte 50", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mWhat);
    const std::vector<uint8_t> whole = mfBytes(c.mFile);
    if (c.mCut)
      mfPut(c.mFile, sCut(whole, c.mCut));
    else
      ASSERT_EQ(unlink((mData + "/" + c.mFile).c_str()), 0);
    // Models and animations load in shared code; each package loads its fonts.
    const bool font = c.mFile.compare(0, 7, "System/") == 0;
    for (const char *package : {"KorGL", "KorD3D8"}) {
      if (!font && !strcmp(package, "KorD3D8"))
        continue;
      SCOPED_TRACE(package);
      SRun r = mfRun({"--package", package});
      EXPECT_EQ(r.mStatus, 0) << r.mErr;
      sExpectError(r, c.mLine);
      EXPECT_EQ(sCount(r.mErr, "package error"), 1) << r.mErr;
      EXPECT_EQ(sCount(r.mErr, "korview: 1 of the things the level places did not load\n"), c.mMissingThing ? 1 : 0)
          << r.mErr;
    }
    mfPut(c.mFile, whole);
  }
}

// A placed mesh whose packed skin list stops short of its size is not
// placed as if whole: the member, its file and why are named.
TEST_F(LevelFiles, AMemberThatUnpacksShortIsNamedAndItsModelNotPlaced)
{
  // The pyramid again, its members read back and its skins packed short.
  std::vector<uint8_t> mesh = mfBytes("Models/pyramid.dmm");
  ASSERT_GT(mesh.size(), 20u);
  // The directory: entries of 88 bytes from the header's offset at 16, each
  // with its name, stored size at 64, data offset at 68, the next entry's
  // offset at 72 (negative ends the chain) and its packing at 84.
  auto get32 = [&](size_t at) {
    return (uint32_t)mesh[at] | (uint32_t)mesh[at + 1] << 8 | (uint32_t)mesh[at + 2] << 16 |
           (uint32_t)mesh[at + 3] << 24;
  };
  std::vector<SPackMember> members;
  for (uint32_t at = get32(16); (int32_t)at >= 0 && at + 88 <= mesh.size(); at = get32(at + 72)) {
    SPackMember m;
    m.mName = std::string((const char *)&mesh[at]);
    uint32_t size = get32(at + 64), data = get32(at + 68);
    ASSERT_EQ(get32(at + 84), 0u) << "the sample's members are stored";
    ASSERT_LE((size_t)data + size, mesh.size());
    m.mData.assign(mesh.begin() + data, mesh.begin() + data + size);
    members.push_back(m);
  }
  size_t skins = members.size();
  for (size_t i = 0; i < members.size(); i++)
    if (members[i].mName == "DMMSkins")
      skins = i;
  ASSERT_LT(skins, members.size());
  members[skins].mCompression = 2;
  SPackLayout lay;
  std::vector<uint8_t> bytes = gfBuildPack(members, &lay);
  const int size = (int)members[skins].mData.size();
  gfSet32(bytes, lay.mDataOffsets[skins], (uint32_t)size + 16);
  mfPut("Models/pyramid.dmm", bytes);
  const std::string path = mData + "/Models/pyramid.dmm";
  SRun r = mfRun({});
  EXPECT_EQ(r.mStatus, 0) << r.mErr;
  sExpectError(r, "<" + path + ">: its member <DMMSkins> does not read: CResFile::mfFileRead - Packed file <DMMSkins> "
                  "is damaged: it unpacks to " + std::to_string(size) + " bytes, not its " +
                  std::to_string(size + 16) + ", in resource file <" + path + ">");
  EXPECT_EQ(sCount(r.mErr, "korview: 1 of the things the level places did not load\n"), 1) << r.mErr;
}

// The same frame counts the same through both packages: "triangles" the
// batches' own, "by pass" their layers' many times over, so never fewer.
TEST_F(LevelFiles, BothPackagesCountTrianglesAlike)
{
  int counts[2][2] = {};
  for (int p = 0; p < 2; p++) {
    SRun r = mfRun(
        {"--package", p ? "KorD3D8" : "KorGL", "--pos", "128", "128", "96", "--angles", "10", "20", "0"});
    ASSERT_EQ(r.mStatus, 0) << r.mErr;
    size_t a = r.mOut.find("triangles:"), b = r.mOut.find("triangles by pass:");
    ASSERT_NE(a, std::string::npos) << r.mOut;
    ASSERT_NE(b, std::string::npos) << r.mOut;
    counts[p][0] = atoi(r.mOut.c_str() + a + strlen("triangles:"));
    counts[p][1] = atoi(r.mOut.c_str() + b + strlen("triangles by pass:"));
  }
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(p ? "KorD3D8" : "KorGL");
    EXPECT_GT(counts[p][0], 0);
    EXPECT_GT(counts[p][1], counts[p][0]);
  }
  // The packages draw a few things their own way: within a hundredth.
  for (int k = 0; k < 2; k++)
    EXPECT_NEAR(counts[0][k], counts[1][k], counts[0][k] / 100.0) << k;
}

// The recording driver answers the sample's calls as the extensions it
// offers have them: no OpenGL error is logged, from the level's load on.
TEST_F(LevelFiles, TheRecorderRunsTheSampleWithoutAnError)
{
  SRun r = mfRun({"--driver", "recorder", "--frames", "3"});
  EXPECT_EQ(r.mStatus, 0) << r.mErr;
  EXPECT_EQ(r.mErr.find("package error"), std::string::npos) << r.mErr;
  EXPECT_EQ(r.mLog.find("OpenGL Error"), std::string::npos);
  EXPECT_EQ(r.mLog.find("[error"), std::string::npos);
}
