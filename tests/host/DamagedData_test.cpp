// What the viewer says of data that is damaged or not there, and of a
// picture it cannot write: a damaged level or texture pack is named with the
// pack reader's reason and never called missing; a picture asked for that
// is not there, or an output it cannot write, fails the run with the reason
// and leaves nothing on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BinDir.h"
#include "DataCopy.h"
#include "PackWriter.h"
#include "ViewerRun.h"

namespace
{
class DamagedData : public CDataCopyTest
{
protected:
  void SetUp() override
  {
    CDataCopyTest::SetUp();
    ASSERT_TRUE(gfReadFileBytes(mData + "/Levels/sample.dlv", mLevel));
    ASSERT_TRUE(gfReadFileBytes(mData + "/Textures/textures.dtx", mTextures));
    ASSERT_GT(mLevel.size(), 1000u);
    ASSERT_GT(mTextures.size(), 1000u);
  }

  bool mfExists(const std::string &path) const
  {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  // The names in a folder.
  std::vector<std::string> mfNames(const std::string &folder) const
  {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
      while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
          names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  static std::vector<uint8_t> sNoise(size_t n)
  {
    std::mt19937 rng(5);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
      b = (uint8_t)rng();
    v[0] = 'N'; // never the pack's magic
    return v;
  }
  static int sCount(const std::string &text, const std::string &what)
  {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      n++;
    return n;
  }

  std::vector<uint8_t> mLevel, mTextures;
};
} // namespace

// A level that is there but damaged (empty, noise, cut anywhere) fails with
// the reader's reason: the pack's 20-byte header, its magic, then its
// directory chain, which the writer puts after the members' data, so any
// cut past the header loses an entry. Only a missing level is "not found".
TEST_F(DamagedData, ADamagedLevelIsNamedWithTheReadersReason)
{
  const struct
  {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reason; // after "<path> "
  } cases[] = {
      {"empty.dlv", {}, "damaged: CResFile::Open - Error read header in resource file <%s>"},
      {"noise.dlv", sNoise(3000), "damaged: CResFile::Open - Error header-id in resource file <%s>"},
      {"half.dlv", std::vector<uint8_t>(mLevel.begin(), mLevel.begin() + (long)mLevel.size() / 2),
       "damaged: CResFile::Open - Error read directory in resource file <%s>"},
      {"last.dlv", std::vector<uint8_t>(mLevel.begin(), mLevel.end() - 1),
       "damaged: CResFile::Open - Error read directory in resource file <%s>"},
      {"none.dlv", {}, "not found"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = mData + "/Levels/" + c.name;
    if (strcmp(c.name, "none.dlv")) {
      ASSERT_TRUE(gfWriteFileBytes(path, c.bytes));
    }
    const std::string png = mDir + "/level.png";
    auto run = gfRunViewer({"--data", mData, "--level", c.name, "--size", "32x24", "--png", png});
    EXPECT_EQ(run.second, 1) << run.first;
    char reason[2048];
    snprintf(reason, sizeof(reason), c.reason, path.c_str());
    const std::string line = std::string("korview: the level ") + c.name +
                             " did not load: CModel::mfLoadModel: <" + path + "> " + reason + "\n";
    EXPECT_EQ(run.first.substr(0, run.first.find('\n') + 1), line) << run.first;
    EXPECT_EQ(sCount(run.first, "not found"), strcmp(c.name, "none.dlv") ? 0 : 1) << run.first;
    EXPECT_FALSE(mfExists(png));
  }
}

// A damaged texture pack is one error line, naming the pack and the reader's
// reason, through both packages; the level still draws (its surfaces with
// the missing-texture picture), as the viewer draws whatever it can, so the
// run ends well and writes its picture.
TEST_F(DamagedData, ADamagedTexturePackIsOneErrorAndTheLevelStillDraws)
{
  std::vector<uint8_t> renamed = mTextures;
  memcpy(renamed.data(), "XPCK", 4);
  const struct
  {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reason;
  } cases[] = {
      {"cut", std::vector<uint8_t>(mTextures.begin(), mTextures.begin() + (long)mTextures.size() / 2),
       "CResFile::Open - Error read directory in resource file <%s>"},
      {"magic", renamed, "CResFile::Open - Error header-id in resource file <%s>"},
  };
  // The pack as the system writes it, not as the texture manager joins it.
  const std::string pack = mData + "/Textures/textures.dtx";
  // Each reason through KorGL; the texture manager of KorD3D8 with the first.
  for (const char *package : {"KorGL", "KorD3D8"}) {
    for (auto &c : cases) {
      if (!strcmp(package, "KorD3D8") && &c != &cases[0])
        continue;
      SCOPED_TRACE(std::string(package) + " " + c.name);
      ASSERT_TRUE(gfWriteFileBytes(mData + "/Textures/textures.dtx", c.bytes));
      const std::string png = mDir + "/" + package + "-" + c.name + ".png";
      auto run = gfRunViewer(
          {"--package", package, "--data", mData, "--level", "sample.dlv", "--size", "32x24", "--png", png});
      EXPECT_EQ(run.second, 0) << run.first;
      char reason[2048];
      snprintf(reason, sizeof(reason), c.reason, pack.c_str());
      const std::string line = "korview: package error: Texture pack '" + pack + "' damaged: " + reason + "\n";
      EXPECT_EQ(sCount(run.first, line), 1) << run.first;
      EXPECT_EQ(sCount(run.first, "Texture pack"), 1) << run.first;
      EXPECT_TRUE(mfExists(png));
    }
  }
  // A loose texture file that is there but damaged is named as well.
  ASSERT_TRUE(gfWriteFileBytes(mData + "/Textures/textures.dtx", mTextures));
  std::vector<uint8_t> gif;
  ASSERT_TRUE(gfReadFileBytes(mData + "/Textures/fx/pulse.gif", gif));
  ASSERT_GT(gif.size(), 100u);
  ASSERT_TRUE(gfWriteFileBytes(mData + "/Textures/fx/pulse.gif", std::vector<uint8_t>(gif.begin(), gif.begin() + 40)));
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    auto run = gfRunViewer({"--package", package, "--data", mData, "--level", "sample.dlv", "--size", "32x24",
                            "--png", mDir + "/gif.png"});
    EXPECT_EQ(run.second, 0) << run.first;
    const std::string line = "korview: package error: Texture 'fx\\pulse' damaged: " + mData + "/Textures/fx/pulse.gif: ";
    EXPECT_EQ(sCount(run.first, line), 1) << run.first;
  }
  ASSERT_TRUE(gfWriteFileBytes(mData + "/Textures/fx/pulse.gif", gif));
  // Whole again, the pack says nothing.
  ASSERT_TRUE(gfWriteFileBytes(mData + "/Textures/textures.dtx", mTextures));
  auto run =
      gfRunViewer({"--data", mData, "--level", "sample.dlv", "--size", "32x24", "--png", mDir + "/good.png"});
  EXPECT_EQ(run.second, 0) << run.first;
  EXPECT_EQ(run.first.find("package error"), std::string::npos) << run.first;
}

// A picture named that the package does not have fails the run before any
// frame is drawn; an output that cannot be written says the system's
// reason. Nothing is left where the picture would have gone.
TEST_F(DamagedData, PicturesNotThereOrNotWrittenFailWithTheReason)
{
  const std::string folder = mDir + "/folder", file = mDir + "/file";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(gfWriteFileBytes(file, {'k', 'e', 'e', 'p'}));
  // The system's own answer to a file made in /proc, asked here first hand.
  errno = 0;
  int fd = open("/proc/korview-probe.png", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_LT(fd, 0);
  const std::string proc = strerror(errno);
  // And to a folder made there.
  errno = 0;
  ASSERT_NE(mkdir("/proc/korview-probe", 0755), 0);
  const std::string procFolder = strerror(errno);
  const SArgs view = {"--data", mData, "--size", "32x24"};
  const struct
  {
    SArgs args;
    std::string message, left; // left: a path that must not exist after
  } cases[] = {
      {view + SArgs{"--picture", "Pictures/nosuch", "--png", mDir + "/p.png"},
       "korview: the picture Pictures/nosuch did not load: Texture 'Pictures\\nosuch' not found\n",
       mDir + "/p.png"},
      {view + SArgs{"--png", "/proc/nodir/x.png"},
       "korview: cannot write /proc/nodir/x.png: cannot make the folder /proc/nodir: " + procFolder + "\n",
       "/proc/nodir"},
      {view + SArgs{"--png", folder}, "korview: cannot write " + folder + ": it is a folder\n", ""},
      {view + SArgs{"--png", file + "/x.png"},
       "korview: cannot write " + file + "/x.png: " + file + " is not a folder\n", ""},
      {view + SArgs{"--png", "/proc/x.png"}, "korview: cannot write /proc/x.png: " + proc + "\n",
       "/proc/x.png"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(gfJoined(c.args));
    auto run = gfRunViewer(c.args);
    EXPECT_EQ(run.second, 1) << run.first;
    EXPECT_NE(run.first.find(c.message), std::string::npos) << run.first;
    if (!c.left.empty()) {
      EXPECT_FALSE(mfExists(c.left));
    }
    EXPECT_TRUE(mfNames(folder).empty());
    std::vector<uint8_t> kept;
    ASSERT_TRUE(gfReadFileBytes(file, kept));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
  }
  // The files of the run's own folder: the data, the folder and the file.
  EXPECT_EQ(mfNames(mDir).size(), 3u);
  // A picture that is there but damaged is named so, never "not found".
  const std::string emblem = mData + "/Textures/Pictures/emblem.tga";
  std::vector<uint8_t> tga;
  ASSERT_TRUE(gfReadFileBytes(emblem, tga));
  ASSERT_GT(tga.size(), 300u);
  ASSERT_TRUE(gfWriteFileBytes(emblem, std::vector<uint8_t>(tga.begin(), tga.begin() + 300)));
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    auto run = gfRunViewer(
        view + SArgs{"--package", package, "--picture", "Pictures/emblem", "--png", mDir + "/p.png"});
    EXPECT_EQ(run.second, 1) << run.first;
    EXPECT_NE(run.first.find("korview: the picture Pictures/emblem did not load: Texture 'Pictures\\emblem' "
                             "damaged: " + emblem + ": "),
              std::string::npos)
        << run.first;
    EXPECT_EQ(run.first.find("not found"), std::string::npos) << run.first;
    EXPECT_FALSE(mfExists(mDir + "/p.png"));
  }
  ASSERT_TRUE(gfWriteFileBytes(emblem, tga));
  // Whole again, the picture draws.
  auto run = gfRunViewer(view + SArgs{"--picture", "Pictures/emblem", "--png", mDir + "/p.png"});
  EXPECT_EQ(run.second, 0) << run.first;
  EXPECT_TRUE(mfExists(mDir + "/p.png"));
}
