// Inputs that are no regular file, as every program that reads files meets
// them: a pipe nobody writes into, the character devices /dev/zero (no end)
// and /dev/null (nothing), and a folder. Each is refused at once with what
// it is, in words, before a byte is read, and nothing is written.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "../setup/AsUser.h"
#include "ImageWriters.h"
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
