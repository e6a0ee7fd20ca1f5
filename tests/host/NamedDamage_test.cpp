// What the viewer says, through either package, of a file the level uses
// that is there and will not do: a pack, mesh or motion model that is no
// regular file says what it is; an animation says why it did not open; a
// folder that cannot be read is named with the system's reason; a texture
// pack's member that unpacks short and a motion model damaged inside name
// the file and what is wrong. Each case works on a copy of the build's data
// made here in code, and paths are shown as this system writes them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../setup/AsUser.h"
#include "../tools/ToolRun.h"

namespace
{
class NamedDamage : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(sCopyTree(gfBinDir() + "/../data", mDir / "d"));
    mData = mDir / "d";
    // Another user runs the viewer where root cannot be refused a folder.
    ASSERT_EQ(chmod(mDir.mPath.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((mDir / "out").c_str(), 0777), 0);
    ASSERT_EQ(chmod((mDir / "out").c_str(), 0777), 0);
  }
  void TearDown() override
  {
    // What a case made unreadable is given back, so that it can be removed.
    for (const char *path : {"Textures", "Effectors", "Models/figure.dma", "Textures/textures.dtx"})
      chmod((mData + "/" + path).c_str(), 0755);
  }

  // The file at name in the copy replaced by what make puts there.
  void mfReplace(const std::string &name, const std::string &by)
  {
    const std::string path = mData + "/" + name;
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
    if (by == "pipe") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (by == "device") {
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    } else if (by == "folder") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else {
      ASSERT_EQ(by, "nothing");
    }
  }

  // One korview run on the copy; the log is read into mLog. With user, run
  // as that user, from the copy mfBringViewer made.
  SToolRun mfRun(const char *package, const CTestUser *user = nullptr)
  {
    const std::string log = mDir / "out/k.log", png = mDir / "out/frame.png";
    unlink(log.c_str());
    unlink(png.c_str());
    std::vector<std::string> args = {"--package",  package,  "--data", mData,     "--level",
                                     "sample.dlv", "--size", "32x24",  "--clock", "1000",
                                     "--png",      png,      "--log",  log};
    SToolRun run;
    if (!user) {
      args.insert(args.begin(), {"20", gfBinDir() + "/korview"});
      run = gfRunTool("/usr/bin/timeout", args);
    } else {
      args.insert(args.begin(), mViewer);
      SProgramWay way;
      way.mCwd = mDir.mPath;
      way.mSeconds = 20;
      SProgramRun ran = user->mfRunProgram(args, way);
      run.mExit = ran.mExit;
      run.mOut = ran.mOut;
      run.mErr = ran.mErr;
    }
    mLog = gfReadText(log);
    return run;
  }

  // The viewer copied into the scratch folder with the libraries it loads
  // while it runs (the packages, and the platform's stand-ins they load by
  // name from beside the program), where the user may start it: the build
  // may lie where the user may not enter. Empty, or why not.
  std::string mfBringViewer(const CTestUser &user)
  {
    const std::string bin = mDir / "bin";
    if (mkdir(bin.c_str(), 0755) != 0 || chmod(bin.c_str(), 0755) != 0 || !user.mfGive(bin))
      return "cannot make " + bin + " for the user";
    std::string why;
    mViewer = user.mfBring(
        bin, "korview", &why,
        {"KorGL.so", "KorD3D8.so", "OpenGL32.so", "GDI32.so", "D3D8.so", "KorWin32.so", "GLRecorder.so"});
    return why;
  }

  // The line on standard error as a package error, once, and in the log
  // as an error.
  void mfExpectError(const SToolRun &run, const std::string &line)
  {
    EXPECT_EQ(sCount(run.mErr, "korview: package error: " + line + "\n"), 1) << line << "\n" << run.mErr;
    EXPECT_EQ(sCount(mLog, "[error 0] " + line + "\n"), 1) << line;
  }

  CScratch mDir;
  std::string mData, mLog, mViewer;

  // Copies the tree at from to to (which must not exist): folders and
  // regular files; false when any part fails.
  static bool sCopyTree(const std::string &from, const std::string &to)
  {
    struct stat st;
    if (stat(from.c_str(), &st) != 0)
      return false;
    // Whatever the umask, the copy is anyone's to read: another user runs
    // the viewer on it.
    if (S_ISREG(st.st_mode)) {
      std::vector<uint8_t> bytes;
      return gfReadFileBytes(from, bytes) && gfWriteFileBytes(to, bytes) && chmod(to.c_str(), 0644) == 0;
    }
    if (!S_ISDIR(st.st_mode) || mkdir(to.c_str(), 0755) != 0 || chmod(to.c_str(), 0755) != 0)
      return false;
    DIR *d = opendir(from.c_str());
    if (!d)
      return false;
    bool ok = true;
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
        ok = ok && sCopyTree(from + "/" + e->d_name, to + "/" + e->d_name);
    closedir(d);
    return ok;
  }

  static int sCount(const std::string &text, const std::string &what)
  {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      n++;
    return n;
  }

  static uint32_t sGet32(const std::vector<uint8_t> &b, size_t at)
  {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
  }

  // Where a pack's member's bytes begin: the directory's entries are 88
  // bytes from the header's offset at 16, each with its name, its data
  // offset at 68 and the next entry's offset at 72 (negative ends the chain).
  static size_t sMemberOffset(const std::vector<uint8_t> &pack, const std::string &name)
  {
    for (uint32_t at = sGet32(pack, 16); (int32_t)at >= 0 && at + 88 <= pack.size();
         at = sGet32(pack, at + 72))
      if (name == std::string((const char *)&pack[at]))
        return sGet32(pack, at + 68);
    return 0;
  }

  static constexpr const char *kPackages[] = {"KorGL", "KorD3D8"};
};
} // namespace

// A pack, a mesh or a motion model that is a pipe, a device or a folder is
// refused before it is read (a pipe with no writer never holds the viewer
// up) and named with what it is; the level draws without it.
TEST_F(NamedDamage, APackOrModelThatIsNoFileSaysWhatItIs)
{
  const std::string pack = mData + "/Textures/textures.dtx", mesh = mData + "/Models/pyramid.dmm",
                    motion = mData + "/Models/figure.dmd";
  const struct
  {
    std::string file, by, line, logLine;
  } cases[] = {
      {"Textures/textures.dtx", "pipe",
       "Texture pack '" + pack + "' cannot be opened: not a regular file: a pipe",
       "Texture 'textures\\rock' not found"},
      {"Textures/textures.dtx", "device",
       "Texture pack '" + pack + "' cannot be opened: not a regular file: a character device",
       "Texture 'textures\\rock' not found"},
      {"Textures/textures.dtx", "folder",
       "Texture pack '" + pack + "' cannot be opened: not a regular file: a folder",
       "Texture 'textures\\rock' not found"},
      {"Models/pyramid.dmm", "device",
       "CModel::mfLoadModel: <" + mesh + "> cannot be opened: not a regular file: a character device",
       "Can't load Mesh model '" + mesh + "'"},
      {"Models/figure.dmd", "pipe",
       "CModel::mfLoadModel: <" + motion + "> cannot be opened: not a regular file: a pipe",
       "Can't load Motion model '" + motion + "'"},
  };
  for (auto &c : cases) {
    std::vector<uint8_t> whole;
    ASSERT_TRUE(gfReadFileBytes(mData + "/" + c.file, whole));
    mfReplace(c.file, c.by);
    for (const char *package : kPackages) {
      SCOPED_TRACE(std::string(package) + " " + c.file + " " + c.by);
      SToolRun run = mfRun(package);
      EXPECT_EQ(run.mExit, 0) << run.mErr;
      mfExpectError(run, c.line);
      EXPECT_EQ(sCount(run.mErr, "Invalid argument"), 0) << run.mErr;
      EXPECT_EQ(sCount(run.mErr, "\\"), 0) << run.mErr;
      EXPECT_NE(mLog.find(c.logLine), std::string::npos) << c.logLine;
      EXPECT_TRUE(gfExists(mDir / "out/frame.png"));
    }
    if (c.by == "folder") {
      ASSERT_EQ(rmdir((mData + "/" + c.file).c_str()), 0);
    } else {
      ASSERT_EQ(unlink((mData + "/" + c.file).c_str()), 0);
    }
    ASSERT_TRUE(gfWriteFileBytes(mData + "/" + c.file, whole));
  }
}

// The figure's animation, named by its list, that will not open says why:
// the compiled file or, when it is not there, the script; only when
// neither is there is it "not found". The figure then stands still.
TEST_F(NamedDamage, AnAnimationThatDoesNotOpenGivesItsReason)
{
  const std::string dma = mData + "/Models/figure.dma", dms = mData + "/Models/figure.dms",
                    list = mData + "/Models/figure.txt";
  std::vector<uint8_t> whole;
  ASSERT_TRUE(gfReadFileBytes(dma, whole));
  const struct
  {
    std::string dmaBy, dmsBy, line;
  } cases[] = {
      {"folder", "nothing",
       "Animation '" + dma + "' named in '" + list + "' cannot be opened: not a regular file: a folder"},
      {"pipe", "nothing",
       "Animation '" + dma + "' named in '" + list + "' cannot be opened: not a regular file: a pipe"},
      {"device", "nothing",
       "Animation '" + dma + "' named in '" + list +
           "' cannot be opened: not a regular file: a character device"},
      {"nothing", "pipe",
       "Animation script '" + dms + "' named in '" + list + "' cannot be opened: not a regular file: a pipe"},
      {"nothing", "folder",
       "Animation script '" + dms + "' named in '" + list +
           "' cannot be opened: not a regular file: a folder"},
      {"nothing", "nothing",
       "Animation '" + dma + "' named in '" + list + "' not found (nor its .dms script)"},
  };
  for (auto &c : cases) {
    mfReplace("Models/figure.dma", c.dmaBy);
    if (c.dmsBy == "pipe") {
      ASSERT_EQ(mkfifo(dms.c_str(), 0644), 0);
    } else if (c.dmsBy == "folder") {
      ASSERT_EQ(mkdir(dms.c_str(), 0755), 0);
    }
    for (const char *package : kPackages) {
      SCOPED_TRACE(std::string(package) + " " + c.dmaBy + " " + c.dmsBy);
      SToolRun run = mfRun(package);
      EXPECT_EQ(run.mExit, 0) << run.mErr;
      mfExpectError(run, c.line);
      EXPECT_EQ(sCount(run.mErr, "Animation"), 1) << run.mErr;
    }
    if (c.dmaBy == "folder") {
      ASSERT_EQ(rmdir(dma.c_str()), 0);
    } else if (c.dmaBy != "nothing") {
      ASSERT_EQ(unlink(dma.c_str()), 0);
    }
    if (c.dmsBy == "folder") {
      ASSERT_EQ(rmdir(dms.c_str()), 0);
    } else if (c.dmsBy != "nothing") {
      ASSERT_EQ(unlink(dms.c_str()), 0);
    }
    ASSERT_TRUE(gfWriteFileBytes(dma, whole));
  }
}

// A texture pack's member that is there and will not do is named with its
// pack and why: its packed bytes give less than the size it claims (the
// reader's reason), or it reads whole and is no texture entry (its header
// cut, a picture larger than its bytes). The texture is still logged as not
// found, and the level draws with the fallback.
TEST_F(NamedDamage, APackMemberThatWillNotDoIsNamed)
{
  const std::string path = mData + "/Textures/textures.dtx";
  std::vector<uint8_t> whole;
  ASSERT_TRUE(gfReadFileBytes(path, whole));
  const size_t rock = sMemberOffset(whole, "rock");
  ASSERT_GT(rock, 0u);
  // A packed member begins with its unpacked size: one byte more is claimed.
  const uint32_t size = sGet32(whole, rock);
  ASSERT_GT(size, 1000u);
  std::vector<uint8_t> claims = whole;
  gfSet32(claims, rock, size + 1);
  // A texture entry's header is 108 bytes: width at 32, height at 36, the
  // data's offset at 40, the format at 76 (2: 24-bit RGB).
  std::vector<uint8_t> large(118, 0);
  gfSet32(large, 32, 4096);
  gfSet32(large, 36, 4096);
  gfSet32(large, 40, 108);
  gfSet32(large, 76, 2);
  const struct
  {
    const char *what;
    std::vector<uint8_t> pack;
    std::string why, logLine;
  } cases[] = {
      {"unpacks short", claims,
       "does not read: CResFile::mfFileRead - Packed file <rock> is damaged: it unpacks to " +
           std::to_string(size) + " bytes, not its " + std::to_string(size + 1) + ", in resource file <" +
           path + ">",
       ""},
      {"header cut", gfBuildPack({{"rock", std::vector<uint8_t>(50, 7)}}),
       "is damaged: it holds 50 bytes, less than a texture's 108-byte header",
       "Bad texture entry 'rock' in '"},
      {"picture larger than its bytes", gfBuildPack({{"rock", large}}),
       "is damaged: its 4096 x 4096 picture of format 2 from byte 108 does not fit its 118 bytes",
       "Bad texture entry 'rock' in '"},
  };
  for (auto &c : cases) {
    ASSERT_TRUE(gfWriteFileBytes(path, c.pack));
    for (const char *package : kPackages) {
      SCOPED_TRACE(std::string(package) + " " + c.what);
      SToolRun run = mfRun(package);
      EXPECT_EQ(run.mExit, 0) << run.mErr;
      mfExpectError(run, "Texture pack '" + path + "': its member <rock> " + c.why);
      EXPECT_EQ(sCount(run.mErr, "package error"), 1) << run.mErr;
      EXPECT_EQ(sCount(mLog, "[log 3] Texture 'textures\\rock' not found\n"), 1);
      EXPECT_NE(mLog.find(c.logLine), std::string::npos) << c.logLine;
      EXPECT_TRUE(gfExists(mDir / "out/frame.png"));
    }
  }
  ASSERT_TRUE(gfWriteFileBytes(path, whole));
}

// A motion model with one byte changed is named with what is wrong in it,
// beside the log's own lines, and is one thing the level places that did
// not load.
TEST_F(NamedDamage, ADamagedMotionModelIsNamedWithWhatIsWrong)
{
  const std::string path = mData + "/Models/figure.dmd";
  std::vector<uint8_t> whole;
  ASSERT_TRUE(gfReadFileBytes(path, whole));
  const size_t info = sMemberOffset(whole, "MModelInfo"), childs = sMemberOffset(whole, "MChilds"),
               faces = sMemberOffset(whole, "MFaces");
  ASSERT_GT(info, 0u);
  ASSERT_GT(childs, 0u);
  ASSERT_GT(faces, 0u);
  // The header: the format at 64, the vertex count at 68 (16 bits), the
  // bone count at 72; the sample's vertices are 40 bytes each.
  const int verts = whole[info + 68] | whole[info + 69] << 8,
            bones = whole[info + 72] | whole[info + 73] << 8;
  const int face0 = whole[faces] | whole[faces + 1] << 8;
  const struct
  {
    const char *what;
    size_t at;
    uint8_t value;
    std::string why, logLine;
  } cases[] = {
      {"format", info + 64, 2, "its header MModelInfo gives format 2 (must be 1)",
       "Incorrect DMD file <figure.dmd>"},
      {"vertex count", info + 68, (uint8_t)(verts + 1),
       "its member MVertexes holds " + std::to_string(40 * verts) + " bytes, where the header's " +
           std::to_string((verts & ~0xFF) | (uint8_t)(verts + 1)) + " records of 40 bytes are " +
           std::to_string(40 * ((verts & ~0xFF) | (uint8_t)(verts + 1))),
       "Incorrect size of Vertexes in file <figure.dmd>"},
      {"child", childs + 1, 0x7F,
       "child 0 names bone " + std::to_string(0x7F00 | whole[childs]) + " of its " + std::to_string(bones),
       "Incorrect DMD file <figure.dmd>"},
      {"face", faces + 1, 0x7F, "face 0 names vertex " + std::to_string(0x7F00 | (face0 & 0xFF)),
       "Incorrect DMD file <figure.dmd>"},
  };
  for (auto &c : cases) {
    std::vector<uint8_t> bytes = whole;
    ASSERT_NE(bytes[c.at], c.value) << c.what;
    bytes[c.at] = c.value;
    ASSERT_TRUE(gfWriteFileBytes(path, bytes));
    for (const char *package : kPackages) {
      SCOPED_TRACE(std::string(package) + " " + c.what);
      SToolRun run = mfRun(package);
      EXPECT_EQ(run.mExit, 0) << run.mErr;
      const std::string line = "korview: package error: Motion model '" + path + "' damaged: " + c.why;
      EXPECT_EQ(sCount(run.mErr, line), 1) << line << "\n" << run.mErr;
      EXPECT_EQ(sCount(run.mErr, "package error"), 1) << run.mErr;
      EXPECT_EQ(sCount(run.mErr, "korview: 1 of the things the level places did not load\n"), 1) << run.mErr;
      EXPECT_EQ(sCount(mLog, "[error 0] Motion model '" + path + "' damaged: " + c.why), 1);
      EXPECT_NE(mLog.find(c.logLine), std::string::npos) << c.logLine;
    }
  }
  ASSERT_TRUE(gfWriteFileBytes(path, whole));
}

// A folder or a file that cannot be read is named with the system's
// reason: the Textures folder once (not as packs that are not found), the
// Effectors folder, the figure's animation, a pack. Root reads anything,
// so as root the viewer runs as nobody, from a copy in the folder handed
// over.
TEST_F(NamedDamage, WhatCannotBeReadIsNamedWithTheSystemsReason)
{
  CTestUser user;
  if (!user.mfSkip().empty())
    GTEST_SKIP() << user.mfSkip();
  const std::string unreached = user.mfReach(mDir.mPath);
  if (!unreached.empty())
    GTEST_SKIP() << unreached;
  const std::string brought = mfBringViewer(user);
  ASSERT_EQ(brought, "");
  const std::string denied = strerror(EACCES);
  const struct
  {
    std::string file, line, absent;
    int d3dExit; // KorD3D8 does not open without its effector scripts
  } cases[] = {
      {"Textures", "Texture folder '" + mData + "/Textures' cannot be read: " + denied, "Texture pack", 0},
      {"Effectors", "Effector folder '" + mData + "/Effectors' cannot be read: " + denied, "Effector script",
       1},
      {"Models/figure.dma",
       "Animation '" + mData + "/Models/figure.dma' named in '" + mData +
           "/Models/figure.txt' cannot be opened: " + denied,
       "not found", 0},
      {"Textures/textures.dtx",
       "Texture pack '" + mData + "/Textures/textures.dtx' cannot be opened: " + denied, "not found:", 0},
  };
  for (auto &c : cases) {
    const std::string path = mData + "/" + c.file;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    for (const char *package : kPackages) {
      SCOPED_TRACE(std::string(package) + " " + c.file);
      SToolRun run = mfRun(package, &user);
      const int exit = !strcmp(package, "KorD3D8") ? c.d3dExit : 0;
      EXPECT_EQ(run.mExit, exit) << run.mErr;
      EXPECT_EQ(sCount(run.mErr, "korview: package error: " + c.line + "\n"), 1) << c.line << "\n"
                                                                                 << run.mErr;
      EXPECT_EQ(sCount(run.mErr, c.absent), 0) << run.mErr;
      EXPECT_EQ(gfExists(mDir / "out/frame.png"), exit == 0);
    }
    ASSERT_EQ(chmod(path.c_str(), st.st_mode & 07777), 0);
  }
}
