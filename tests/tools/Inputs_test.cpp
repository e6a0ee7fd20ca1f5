// Inputs that are no regular file, as every program that reads files meets
// them: a pipe nobody writes into, the character devices /dev/zero (no end)
// and /dev/null (nothing), and a folder. Each is refused at once with what
// it is, in words, before a byte is read, and nothing is written. Outputs
// as every program that writes files meets them: one that is an input, one
// that is read-only.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "../setup/AsUser.h"
#include "ImageWriters.h"
#include "TexPackWriter.h"
#include "ToolRun.h"

namespace
{
// Longer than any refusal takes, even under the sanitizers; a program that
// waits on the pipe or reads the device without end is ended and fails.
const int kSeconds = 20;

struct SInputCase
{
  const char *mTool;
  std::vector<std::string> mArgs; // "@" stands for the input
  int mExit;
};
} // namespace

TEST(ToolInputs, APipeADeviceOrAFolderIsRefusedBeforeItIsRead)
{
  CScratch dir;
  ASSERT_EQ(0, mkfifo((dir / "pipe").c_str(), 0600));
  ASSERT_EQ(0, mkdir((dir / "folder").c_str(), 0755));
  ASSERT_TRUE(gfWriteFileBytes(dir / "good.png", gfWritePNG(gfPatternPicture(4, 4))));
  const SInputCase cases[] = {
      {"imgdecode", {"@", "out.raw"}, 1},
      {"imgdecode", {"--info", "@"}, 1},
      {"packtool", {"list", "@"}, 1},
      {"packtool", {"extract", "@", "m", "out.bin"}, 1},
      {"packtool", {"extract-all", "@", "all"}, 1},
      {"packtool", {"create", "out.dpk", "@"}, 1},
      {"textool", {"list", "@"}, 1},
      {"textool", {"extract", "@", "t", "out.png"}, 1},
      // Its own status for a picture it cannot compare.
      {"piccompare", {"@", "good.png"}, 2},
      {"piccompare", {"good.png", "@"}, 2},
      {"mklevel", {"@", "out.dlv"}, 1},
      {"mkcontact", {"@", "pictures", "out.png"}, 1},
  };
  const struct
  {
    std::string mPath, mKind;
  } inputs[] = {
      {dir / "pipe", "a pipe"},
      {"/dev/zero", "a character device"},
      {"/dev/null", "a character device"},
      {dir / "folder", "a folder"},
  };
  for (const auto &in : inputs)
    for (const SInputCase &c : cases) {
      std::vector<std::string> args = c.mArgs;
      for (std::string &a : args)
        if (a == "@")
          a = in.mPath;
      std::string what = std::string(c.mTool) + " " + args[0] + " " + args[1];
      SToolRun run = gfRunTool(c.mTool, args, dir.mPath, kSeconds);
      EXPECT_EQ(c.mExit, run.mExit) << what;
      EXPECT_EQ(std::string(c.mTool) + ": " + in.mPath + ": not a regular file: " + in.mKind + "\n", run.mErr)
          << what;
      EXPECT_EQ("", run.mOut) << what;
      for (const char *out : {"out.raw", "out.bin", "all", "out.dpk", "out.png", "out.dlv"})
        EXPECT_FALSE(gfExists(dir / out)) << what << ": " << out;
    }
  struct stat st;
  EXPECT_TRUE(lstat((dir / "pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// A picture the contact sheet would read that is a pipe or damaged is said
// as such and its cell left dark, as a missing one is; the sheet is still
// written.
TEST(ToolInputs, ContactSheetSaysAPictureThatIsAPipe)
{
  CScratch dir;
  ASSERT_TRUE(gfWriteFileBytes(dir / "views.txt", {'h', 'a', 'l', 'l', ' ', '0', ' ', '0', ' ', '0', ' ', '0', ' ',
                                                   '0', ' ', '0', ' ', '1', '\n'}));
  ASSERT_EQ(0, mkdir((dir / "pictures").c_str(), 0755));
  ASSERT_EQ(0, mkfifo((dir / "pictures/hall.png").c_str(), 0600));
  SToolRun run = gfRunTool("mkcontact", {"views.txt", "pictures", "sheet.png"}, dir.mPath, kSeconds);
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("mkcontact: pictures/hall.png: not a regular file: a pipe\n"
            "mkcontact: no picture pictures/d3d-hall.png\n",
            run.mErr);
  EXPECT_EQ("contact sheet of 1 views written to sheet.png\n", run.mOut);
  // A picture that is there but no PNG is named with why, not as missing.
  ASSERT_TRUE(gfWriteFileBytes(dir / "pictures/d3d-hall.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'}));
  run = gfRunTool("mkcontact", {"views.txt", "pictures", "sheet.png"}, dir.mPath, kSeconds);
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("mkcontact: pictures/hall.png: not a regular file: a pipe\n"
            "mkcontact: pictures/d3d-hall.png: not a picture it can read: ",
            run.mErr.substr(0, run.mErr.rfind(": ") + 2));
  EXPECT_EQ("contact sheet of 1 views written to sheet.png\n", run.mOut);
  EXPECT_TRUE(gfExists(dir / "sheet.png"));
}

// Every failure says the system's reason in words: an input that is not
// there, an output that cannot be made.
TEST(ToolInputs, FailuresGiveTheSystemsReason)
{
  CScratch dir;
  ASSERT_TRUE(gfWriteFileBytes(dir / "in.tga", gfWriteTGA(gfPatternPicture(4, 4), 24)));
  ASSERT_EQ(0, mkdir((dir / "folder").c_str(), 0755));
  ASSERT_TRUE(gfWriteFileBytes(dir / "text.txt", {'h', 'e', 'l', 'l', 'o', '\n'}));
  const struct
  {
    const char *mTool;
    std::vector<std::string> mArgs;
    std::string mErr;
  } cases[] = {
      // piccompare's own status for a picture it cannot compare is 2; the
      // others fail with 1 for a bad input.
      {"imgdecode", {"none.tga", "out.raw"}, "imgdecode: none.tga: cannot open: No such file or directory\n"},
      {"imgdecode", {"in.tga", "/proc/x.raw"}, "imgdecode: cannot write /proc/x.raw: No such file or directory\n"},
      {"imgdecode", {"in.tga", "folder"}, "imgdecode: cannot write folder: Is a directory\n"},
      {"imgdecode", {"in.tga", "no/out.raw"}, "imgdecode: cannot write no/out.raw: No such file or directory\n"},
      {"piccompare", {"none.png", "in.tga"}, "piccompare: none.png: cannot open: No such file or directory\n"},
      {"piccompare", {"text.txt", "in.tga"}, "piccompare: text.txt: cannot be read (unknown format)\n"},
      {"mklevel", {"none.txt", "out.dlv"}, "mklevel: none.txt: cannot open: No such file or directory\n"},
      {"mkcontact", {"none.txt", "folder", "out.png"}, "mkcontact: none.txt: cannot open: No such file or directory\n"},
      {"packtool", {"create", "out.dpk", "none.bin"}, "packtool: none.bin: cannot open: No such file or directory\n"},
  };
  for (const auto &c : cases) {
    SToolRun run = gfRunTool(c.mTool, c.mArgs, dir.mPath, kSeconds);
    EXPECT_EQ(strcmp(c.mTool, "piccompare") ? 1 : 2, run.mExit) << c.mErr;
    EXPECT_EQ(c.mErr, run.mErr);
  }
  for (const char *out : {"out.raw", "out.dlv", "out.png", "out.dpk", "no"})
    EXPECT_FALSE(gfExists(dir / out)) << out;
  EXPECT_TRUE(gfExists(dir / "folder"));
}

// A file that is there but may not be read gets the system's reason, never
// "missing" nor a format's complaint. Root reads any file: the programs run
// as nobody then, from copies in the folder handed over (the build may lie
// where nobody may enter).
TEST(ToolInputs, AnUnreadableFileGivesTheSystemsReason)
{
  CScratch dir;
  CTestUser user;
  if (!user.mfSkip().empty())
    GTEST_SKIP() << user.mfSkip();
  std::string unreached = user.mfReach(dir.mPath);
  if (!unreached.empty())
    GTEST_SKIP() << unreached;
  ASSERT_EQ(0, mkdir((dir / "bin").c_str(), 0755));
  ASSERT_TRUE(user.mfGive(dir / "bin"));
  ASSERT_TRUE(gfWriteFileBytes(dir / "locked", gfWriteTGA(gfPatternPicture(4, 4), 24)));
  ASSERT_EQ(0, chmod((dir / "locked").c_str(), 0));
  const std::vector<std::vector<std::string>> cases = {
      {"imgdecode", "locked", "out.raw"}, {"packtool", "list", "locked"}, {"textool", "list", "locked"},
      {"piccompare", "locked", "locked"}, {"mklevel", "locked", "out.dlv"}, {"mkcontact", "locked", ".", "out.png"},
  };
  for (std::vector<std::string> args : cases) {
    std::string tool = args[0];
    std::string why;
    args[0] = user.mfBring(dir / "bin", tool, &why);
    ASSERT_NE("", args[0]) << why;
    SProgramWay way;
    way.mCwd = dir.mPath;
    way.mSeconds = kSeconds;
    SProgramRun run = user.mfRunProgram(args, way);
    EXPECT_EQ(tool == "piccompare" ? 2 : 1, run.mExit) << tool;
    EXPECT_EQ(tool + ": locked: cannot open: Permission denied\n", run.mErr) << tool;
  }
  for (const char *out : {"out.raw", "out.dlv", "out.png"})
    EXPECT_FALSE(gfExists(dir / out)) << out;
}

namespace
{
const char kOneRoomLevel[] = "version 51\nroom one 0 0 0 128 128 64 w f c\n";

// Fixtures every output case reads: two files with a link and a hard link
// to the second, a level description with a hard link, a view list of one
// view with its two pictures, an image and a texture pack with a link, a
// terrain's cover with a link to it from a textures folder.
void sInputFixtures(CScratch &dir)
{
  auto text = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  ASSERT_TRUE(gfWriteFileBytes(dir / "a.txt", text("first\n")));
  ASSERT_TRUE(gfWriteFileBytes(dir / "b.txt", text("second\n")));
  ASSERT_EQ(0, symlink("b.txt", (dir / "l.txt").c_str()));
  ASSERT_EQ(0, link((dir / "b.txt").c_str(), (dir / "h.txt").c_str()));
  ASSERT_TRUE(gfWriteFileBytes(dir / "room.txt", text(kOneRoomLevel)));
  ASSERT_EQ(0, link((dir / "room.txt").c_str(), (dir / "hroom.txt").c_str()));
  ASSERT_TRUE(gfWriteFileBytes(dir / "views.txt", text("hall 0 0 0 0 0 0 1\n")));
  ASSERT_EQ(0, mkdir((dir / "pics").c_str(), 0755));
  ASSERT_TRUE(gfWriteFileBytes(dir / "pics/hall.png", gfWritePNG(gfPatternPicture(8, 6))));
  ASSERT_TRUE(gfWriteFileBytes(dir / "pics/d3d-hall.png", gfWritePNG(gfPatternPicture(8, 6))));
  ASSERT_TRUE(gfWriteFileBytes(dir / "a.png", gfWritePNG(gfPatternPicture(4, 4))));
  ASSERT_TRUE(gfWriteFileBytes(dir / "t.dtx", gfBuildPack({gfTexEntry("good", gfTexEntryDesc(2, 1, 2, {1, 2, 3, 4,
                                                                                                         5, 6}))})));
  ASSERT_EQ(0, symlink("t.dtx", (dir / "tl.dtx").c_str()));
  ASSERT_EQ(0, mkdir((dir / "terr").c_str(), 0755));
  ASSERT_TRUE(gfWriteFileBytes(dir / "terr/samplecover.tga", text("cover\n")));
  ASSERT_EQ(0, mkdir((dir / "tx").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "tx/Terrain").c_str(), 0755));
  ASSERT_EQ(0, symlink("../../terr/samplecover.tga", (dir / "tx/Terrain/samplecover.tga").c_str()));
}

const char *const kFixtureNames[] = {"a.txt", "b.txt", "l.txt", "h.txt", "room.txt", "hroom.txt", "views.txt",
                                     "pics/hall.png", "pics/d3d-hall.png", "a.png", "t.dtx", "tl.dtx",
                                     "terr/samplecover.tga", "tx/Terrain/samplecover.tga"};
} // namespace

// An output that is one of the program's inputs, by its name, a link or a
// hard link, is a misuse: refused before anything is written, every input
// left as it was, bytes, inode and all.
TEST(ToolOutputs, AnOutputThatIsAnInputIsRefused)
{
  CScratch dir;
  sInputFixtures(dir);
  std::vector<SOnDisk> before;
  for (const char *name : kFixtureNames)
    before.push_back(gfOnDisk(dir / name));
  const struct
  {
    const char *mTool;
    std::vector<std::string> mArgs;
    std::string mErr;
  } cases[] = {
      {"packtool", {"create", "a.txt", "a.txt"}, "a.txt is the input a.txt itself: give another pack"},
      {"packtool", {"create", "l.txt", "b.txt"}, "l.txt is the input b.txt itself: give another pack"},
      {"packtool", {"create", "h.txt", "a.txt", "-z", "b.txt"}, "h.txt is the input b.txt itself: give another pack"},
      {"packtool", {"create", "--replace", "./a.txt", "a.txt"}, "./a.txt is the input a.txt itself: give another pack"},
      {"packtool", {"extract", "--replace", "t.dtx", "good", "tl.dtx"}, "tl.dtx is the pack itself: give another out-file"},
      {"textool", {"extract", "--replace", "t.dtx", "good", "tl.dtx"}, "tl.dtx is the pack itself: give another out.png"},
      {"imgdecode", {"--replace", "a.png", "./a.png"}, "./a.png is the image itself: give another output"},
      {"mklevel", {"room.txt", "room.txt"}, "room.txt is the description itself: give another level"},
      {"mklevel", {"--replace", "room.txt", "hroom.txt"}, "hroom.txt is the description itself: give another level"},
      {"mkcontact", {"views.txt", "pics", "views.txt"}, "views.txt is the view list itself: give another contact.png"},
      {"mkcontact", {"views.txt", "pics", "pics/d3d-hall.png"},
       "pics/d3d-hall.png is the picture pics/d3d-hall.png itself: give another contact.png"},
      // mkterrain reads its cover back from the terrain folder to copy it.
      {"mkterrain", {"Terrain", "."}, "./Terrain is the terrain folder itself: give another textures folder"},
      {"mkterrain", {"--replace", "terr", "tx"},
       "tx/Terrain/samplecover.tga is the terrain's cover terr/samplecover.tga itself: give another textures "
       "folder"},
  };
  for (const auto &c : cases) {
    std::string what = c.mTool;
    for (const std::string &arg : c.mArgs)
      what += " " + arg;
    SToolRun run = gfRunTool(c.mTool, c.mArgs, dir.mPath, kSeconds);
    EXPECT_EQ(2, run.mExit) << what;
    EXPECT_EQ(std::string(c.mTool) + ": " + c.mErr + "\n", run.mErr) << what;
    EXPECT_EQ("", run.mOut) << what;
    for (size_t i = 0; i < before.size(); i++)
      EXPECT_TRUE(before[i] == gfOnDisk(dir / kFixtureNames[i])) << what << ": " << kFixtureNames[i] << " changed";
  }
  for (const char *made : {"Terrain", "terr/sample.hmp"})
    EXPECT_FALSE(gfExists(dir / made)) << made;
  // An input met only while writing, a texture the description names after
  // itself, is not written over either: the write fails, the input stays.
  ASSERT_EQ(0, mkdir((dir / "tex").c_str(), 0755));
  const std::string named = std::string(kOneRoomLevel) + "picture w grate tga\n";
  ASSERT_TRUE(gfWriteFileBytes(dir / "tex/w.tga", std::vector<uint8_t>(named.begin(), named.end())));
  SOnDisk self = gfOnDisk(dir / "tex/w.tga");
  SToolRun run = gfRunTool("mklevel", {"w.tga", "out.dlv", "."}, dir / "tex", kSeconds);
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("mklevel: ./w.tga is an input of the tool: not written over\nmklevel: w.tga: cannot write ./w.tga\n",
            run.mErr);
  EXPECT_TRUE(self == gfOnDisk(dir / "tex/w.tga"));
  // mkterrain's cover, read back once written, is not written over through
  // a link to it that pointed at nothing before the run.
  ASSERT_EQ(0, mkdir((dir / "tb").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "tb/Terrain").c_str(), 0755));
  ASSERT_EQ(0, symlink("../../nt/samplecover.tga", (dir / "tb/Terrain/samplecover.tga").c_str()));
  SOnDisk link = gfOnDisk(dir / "tb/Terrain/samplecover.tga");
  run = gfRunTool("mkterrain", {"nt", "tb"}, dir.mPath, kSeconds);
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("mkterrain: tb/Terrain/samplecover.tga is an input of the tool: not written over\n"
            "mkterrain: cannot write the cover into tb/Terrain\n",
            run.mErr);
  EXPECT_TRUE(link == gfOnDisk(dir / "tb/Terrain/samplecover.tga"));
  SOnDisk cover = gfOnDisk(dir / "nt/samplecover.tga");
  ASSERT_EQ(0, gfRunTool("mkterrain", {"ref"}, dir.mPath, kSeconds).mExit);
  EXPECT_TRUE(cover.mThere);
  EXPECT_EQ(gfReadText(dir / "ref/samplecover.tga"), cover.mBytes);
}

// A read-only output is kept, for root too, and said, unless --replace is
// given: then it is replaced, keeping its mode. textool's extract keeps a
// file that is there, as packtool's does, unless --replace.
TEST(ToolOutputs, AReadOnlyOutputIsKeptUnlessReplaceIsGiven)
{
  CScratch dir;
  sInputFixtures(dir);
  ASSERT_EQ(0, mkdir((dir / "models").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "data").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "data/System").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "terrain").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "seeds").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "seeds/tga").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "pictures").c_str(), 0755));
  const std::string ro = "ro: read-only.";
  const std::string kept = " is read-only; not replaced (--replace to replace it)\n";
  const struct
  {
    const char *mTool;
    std::vector<std::string> mArgs;
    std::string mOutput; // the read-only file
    std::string mErr;    // with "@" for "tool: output"
  } cases[] = {
      {"imgdecode", {"a.png", "out.raw"}, "out.raw", "@" + kept},
      {"imgdecode", {"--png", "a.png", "out.png"}, "out.png", "@" + kept},
      {"packtool", {"create", "out.dpk", "a.txt", "b.txt"}, "out.dpk", "@" + kept},
      {"packtool", {"extract", "t.dtx", "good", "out.bin"}, "out.bin",
       "packtool: kept out.bin, which is there already (--replace writes over it)\n"},
      {"textool", {"extract", "t.dtx", "good", "out.png"}, "out.png",
       "textool: kept out.png, which is there already (--replace writes over it)\n"},
      {"mklevel", {"room.txt", "out.dlv"}, "out.dlv", "@" + kept},
      {"mkcontact", {"views.txt", "pics", "sheet.png"}, "sheet.png", "@" + kept},
      {"mkmesh", {"models"}, "models/pyramid.dmm", "@" + kept},
      {"mkfont", {"data"}, "data/System/Font_Menu.ofs", "@" + kept},
      {"mkterrain", {"terrain"}, "terrain/sample.stm", "@" + kept + "mkterrain: cannot write the terrain into terrain\n"},
      {"mkseeds", {"seeds"}, "seeds/tga/rle32.tga", "@" + kept},
      {"korview", {"--png", "pictures/frame.png"}, "pictures/frame.png",
       "korview: pictures/frame.png" + kept},
  };
  for (const auto &c : cases) {
    std::string what = std::string(c.mTool) + " " + c.mArgs[0] + " " + c.mOutput;
    std::string path = dir / c.mOutput;
    remove(path.c_str());
    ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(ro.begin(), ro.end())));
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    SOnDisk before = gfOnDisk(path);
    SToolRun run = gfRunTool(c.mTool, c.mArgs, dir.mPath, kSeconds);
    std::string err = c.mErr;
    if (err[0] == '@')
      err = std::string(c.mTool) + ": " + c.mOutput + err.substr(1);
    EXPECT_EQ(1, run.mExit) << what;
    EXPECT_EQ(err, run.mErr) << what;
    EXPECT_TRUE(before == gfOnDisk(path)) << what << ": replaced";

    std::vector<std::string> args = c.mArgs;
    args.insert(args.begin() + (strcmp(c.mTool, "packtool") && strcmp(c.mTool, "textool") ? 0 : 1), "--replace");
    SToolRun replaced = gfRunTool(c.mTool, args, dir.mPath, kSeconds * 3);
    EXPECT_EQ(0, replaced.mExit) << what << " --replace: " << replaced.mErr;
    SOnDisk after = gfOnDisk(path);
    EXPECT_TRUE(after.mThere) << what;
    EXPECT_NE(ro, after.mBytes) << what << " --replace";
    EXPECT_EQ(0444u, after.mMode & 07777) << what << " --replace keeps the mode";
    chmod(path.c_str(), 0644);
  }
}
