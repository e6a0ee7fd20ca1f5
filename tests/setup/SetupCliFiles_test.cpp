// The command-line setup on files it cannot read or write, and on files it
// must give back in their own form: each case compares the exit status,
// every word said and the file's bytes before and after.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AsUser.h"
#include "BinDir.h"
#include "SetupTestFiles.h"

namespace {

// A fresh folder per case, kept apart from every other test's files, and
// removed with all it holds when the test ends.
std::vector<std::string>& FilesMade() {
  static std::vector<std::string> made;
  return made;
}

std::string FilesFolder() {
  std::string made = gfSetupTestFolder("setupcli");
  FilesMade().push_back(made);
  return made;
}

class SetupCliFiles : public ::testing::Test {
protected:
  void TearDown() override {
    for (const std::string& folder : FilesMade())
      if (!gfRemoveTree(folder))
        ADD_FAILURE() << "left " << folder;
    FilesMade().clear();
  }
};

// The names in a folder, "." and ".." aside.
int FilesCount(const std::string& folder) {
  int n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir))
      n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(dir);
  }
  return n;
}

struct SFilesRun {
  int exitCode;
  std::string errors;
};

// A program of the build run in the folder (a time limit keeps a program
// that waits on a pipe from holding the test); as the test user when asked,
// from a copy in the folder, which that user may reach where the build
// may not be.
SFilesRun FilesRunIn(const std::string &folder, const std::string &program, const SArgs &args,
                     const CTestUser *user = nullptr, const SProgramWay &env = SProgramWay())
{
  SProgramWay way = env;
  way.mCwd = folder;
  way.mSeconds = 10;
  SArgs argv = {gfBinDir() + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!user) {
    SProgramRun run = gfRunProgram(argv, way);
    return {run.mExit, run.mErr};
  }
  std::string why;
  argv[0] = user->mfBring(folder, program, &why);
  if (argv[0].empty())
    return {-1, why};
  SProgramRun run = user->mfRunProgram(argv, way);
  return {run.mExit, run.mErr};
}

// An environment without the names, with the pairs set.
SProgramWay Unset(const SArgs &names, const SArgs &pairs)
{
  SProgramWay way;
  way.mUnset = names;
  way.mSet = pairs;
  return way;
}

const char kFilesIni[] = "; mine\n[Video]\nWidth = 640\n\n[Render]\nCoronas = 1\n";

}  // namespace

// A file that is there but cannot be read is never written, nor is one that
// is read-only; both are named with why, and stay byte for byte, mode and all.
TEST_F(SetupCliFiles, UnreadableAndReadOnlyFilesAreNotWritten) {
  CTestUser user;
  if (!user.mfSkip().empty()) GTEST_SKIP() << user.mfSkip();
  struct {
    const char* what;
    mode_t mode;
    int access;  // what the mode must refuse the user
    SArgs args;
    std::string errors;
  } cases[] = {
      {"unreadable", 0200, R_OK, SArgs{"--ini", "Druvo.ini", "--set", "Render.Shadows=1"},
       "setup: cannot read Druvo.ini: Permission denied; not changed\n"},
      {"unreadable, print", 0200, R_OK, SArgs{"--ini", "Druvo.ini", "--print"},
       "setup: cannot read Druvo.ini: Permission denied\n"},
      {"read-only", 0444, W_OK, SArgs{"--ini", "Druvo.ini", "--set", "Render.Shadows=1"},
       "setup: Druvo.ini is read-only; not replaced (--force to replace it)\n"},
      {"neither", 0000, R_OK, SArgs{"--ini", "Druvo.ini", "--set", "Video.Width=800", "--force"},
       "setup: cannot read Druvo.ini: Permission denied; not changed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = FilesFolder();
    std::string path = folder + "/Druvo.ini";
    gfSetupTestWrite(path, kFilesIni);
    std::string skip = user.mfHandOver(folder, path, c.mode, c.access);
    if (!skip.empty()) GTEST_SKIP() << skip;
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    SFilesRun run = FilesRunIn(folder, "setup", c.args, &user);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(c.errors, run.errors);
    struct stat after;
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << "replaced";
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_gid, after.st_gid);
    EXPECT_EQ(kFilesIni, CTestUser::sReadAnyMode(path));
  }
}

// What is no regular file is refused before it is read (a pipe would hold
// the reader until someone wrote), a folder with the system's reason; a
// missing folder is named, and only a file that was there is "unchanged".
TEST_F(SetupCliFiles, WhatIsNoFileIsRefusedAndAMissingFolderNamed) {
  struct {
    const char* what;
    const char* make;  // "fifo", "folder" or nothing
    SArgs args;
    std::string errors;
  } cases[] = {
      {"pipe", "fifo", SArgs{"--ini", "x.ini", "--set", "Video.Width=800"},
       "setup: cannot read x.ini: not a regular file: a pipe; not changed\n"},
      {"pipe, print", "fifo", SArgs{"--ini", "x.ini", "--print"},
       "setup: cannot read x.ini: not a regular file: a pipe\n"},
      {"device", nullptr, SArgs{"--ini", "/dev/null", "--set", "Video.Width=800"},
       "setup: cannot read /dev/null: not a regular file: a character device; not changed\n"},
      {"folder", "folder", SArgs{"--ini", "x.ini", "--set", "Video.Width=800"},
       "setup: cannot read x.ini: Is a directory; not changed\n"},
      {"folder, print", "folder", SArgs{"--ini", "x.ini", "--print"},
       "setup: cannot read x.ini: Is a directory\n"},
      {"missing folder", nullptr, SArgs{"--ini", "nodir/x.ini", "--set", "Video.Width=800"},
       "setup: cannot write nodir/x.ini: no folder nodir\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = FilesFolder();
    std::string path = folder + "/x.ini";
    std::string make = c.make ? c.make : "";
    if (make == "fifo") {
      ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    } else if (make == "folder") {
      ASSERT_EQ(0, mkdir(path.c_str(), 0700));
    }
    SFilesRun run = FilesRunIn(folder, "setup", c.args);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(c.errors, run.errors);
    struct stat st;
    EXPECT_TRUE(make.empty() || lstat(path.c_str(), &st) == 0);
    EXPECT_TRUE(make != "fifo" || S_ISFIFO(st.st_mode));
    EXPECT_TRUE(make != "folder" || S_ISDIR(st.st_mode));
    EXPECT_EQ(c.make ? 1 : 0, FilesCount(folder)) << "only what was there";
  }
}

// A file comes back in its own form: CR LF lines stay CR LF (new ones too),
// LF stays LF, a byte-order mark stays in front and is no part of the first
// line; a value typed with blanks around it is taken as a stored one is.
TEST_F(SetupCliFiles, LineEndsMarkAndTypedBlanksAreKept) {
  const std::string bom = "\xEF\xBB\xBF";
  struct {
    const char* what;
    std::string before;
    SArgs args;
    std::string after;
  } cases[] = {
      {"crlf", "; mine\r\n[Video]\r\nWidth = 640\r\n\r\n[Render]\r\nCoronas = 1\r\n",
       SArgs{"--set", "Video.Width=800", "--set", "Sound.Bits=8"},
       "; mine\r\n[Video]\r\nWidth = 800\r\n\r\n[Render]\r\nCoronas = 1\r\n\r\n[Sound]\r\nBits = 8\r\n"},
      {"crlf, encoded value", "[Render]\r\nDetailDefault = a\r\n",
       SArgs{"--set", "Render.DetailDefault=a\tb"},
       "[Render]\r\nDetailDefault = \r\nYQli\r\n;/DetailDefault\r\n"},
      {"lf", "[Video]\nWidth = 640\n", SArgs{"--set", "Video.Width=800"}, "[Video]\nWidth = 800\n"},
      {"mark", bom + "[Video]\nWidth = 640\n", SArgs{"--set", "Video.Width=800"},
       bom + "[Video]\nWidth = 800\n"},
      {"mark and crlf", bom + "[Video]\r\nWidth = 640\r\n", SArgs{"--set", "Video.Height=600"},
       bom + "[Video]\r\nWidth = 640\r\nHeight = 600\r\n"},
      {"blank before", "[Video]\nWidth = 800\n", SArgs{"--set", "Video.Width= 640"},
       "[Video]\nWidth = 640\n"},
      {"blanks and tab around", "[Video]\nWidth = 800\n", SArgs{"--set", "Video.Width=\t 1024  "},
       "[Video]\nWidth = 1024\n"},
      {"text", "[Render]\nDetailDefault = x\n", SArgs{"--set", "Render.DetailDefault=  Detail/Rock "},
       "[Render]\nDetailDefault = Detail/Rock\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = FilesFolder();
    gfSetupTestWrite(folder + "/Druvo.ini", c.before);
    SArgs args = {"--ini", "Druvo.ini"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SFilesRun run = FilesRunIn(folder, "setup", args);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(c.after, gfSetupTestRead(folder + "/Druvo.ini"));
  }
  // Trimmed first, then checked: blanks do not pass a value out of range
  // (the refusal quotes it as typed).
  std::string folder = FilesFolder();
  gfSetupTestWrite(folder + "/Druvo.ini", "[Video]\nWidth = 800\n");
  SFilesRun run = FilesRunIn(folder, "setup", SArgs{"--ini", "Druvo.ini", "--set", "Video.Width= 100 "});
  EXPECT_EQ(2, run.exitCode);
  EXPECT_EQ("setup: Video.Width takes a whole number from 320 to 2048, not \" 100 \"; Druvo.ini not changed\n",
            run.errors);
  EXPECT_EQ("[Video]\nWidth = 800\n", gfSetupTestRead(folder + "/Druvo.ini"));
}

// Stored values the pages show otherwise than stored are said, as a second
// section of a name the pages read is; --print changes nothing.
TEST_F(SetupCliFiles, PrintSaysValuesShownOtherwiseAndIgnoredSections) {
  std::string folder = FilesFolder();
  const std::string text =
      "[Video]\nWidth = 100000\nHeight = 200\nColorDepth = 7\nZDepth = 24\nGamma = 9\nStencilDepth = \n"
      "[Sound]\nChannels = 100000\nFrequency = 30000\n[A3D]\nOccFactor = -1\n[Video]\nWidth = 800\n[video]\n";
  gfSetupTestWrite(folder + "/Druvo.ini", text);
  SFilesRun run = FilesRunIn(folder, "setup", SArgs{"--ini", "Druvo.ini", "--print"});
  EXPECT_EQ(0, run.exitCode);
  const std::string w = "setup: warning: Druvo.ini: ";
  EXPECT_EQ(w + "2 more [Video] sections are ignored; the first is read and written\n" +
                w + "Video.Width = 100000 is outside 320 to 2048; the page shows 2048\n" +
                w + "Video.ColorDepth = 7 is not one of 16, 24, 32; the page shows 16\n" +
                w + "Video.Gamma = 9 is outside 0.5 to 3; the page shows 3.000\n" +
                w + "Sound.Frequency = 30000 is not one of 11025, 22050, 44100; the page shows 44100\n" +
                w + "Sound.Channels = 100000 is outside 8 to 256; the page shows 256\n" +
                w + "A3D.OccFactor = -1 is outside 0 to 1; the page shows 0.000\n",
            run.errors);
  EXPECT_EQ(text, gfSetupTestRead(folder + "/Druvo.ini"));
  // Setting a key says it too: the key goes into the first section.
  run = FilesRunIn(folder, "setup", SArgs{"--ini", "Druvo.ini", "--set", "Video.Height=600"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(w + "2 more [Video] sections are ignored; the first is read and written\n", run.errors);
  std::string after = text;
  after.replace(after.find("Height = 200"), 12, "Height = 600");
  EXPECT_EQ(after, gfSetupTestRead(folder + "/Druvo.ini"));
  gfSetupTestWrite(folder + "/Two.ini", "[Render]\nCoronas = 1\n[Render]\nCoronas = 0\n");
  run = FilesRunIn(folder, "setup", SArgs{"--ini", "Two.ini", "--print"});
  EXPECT_EQ(w.substr(0, w.size() - 11) + "Two.ini: a second [Render] section is ignored; the first is read and written\n",
            run.errors);
}

// Lines of NUL and control bytes are no empty lines: named, and with
// --force written back byte for byte; control bytes cut from the end of a
// line that is read are named when the file is written.
TEST_F(SetupCliFiles, ForceKeepsLinesOfControlBytes) {
  std::string folder = FilesFolder();
  std::string path = folder + "/Druvo.ini";
  const std::string text =
      "[Video]\nWidth = 640\n" + std::string("\0\0\0\n", 4) + "\x01\x02\x03\r\n[Render]\nCoronas = 1\n";
  gfSetupTestWrite(path, text);
  SFilesRun run = FilesRunIn(folder, "setup", SArgs{"--ini", "Druvo.ini", "--set", "Render.Shadows=1"});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("setup: Druvo.ini: line 3 is no section, key or comment: \"\\x00\\x00\\x00\"\n"
            "setup: Druvo.ini: line 4 is no section, key or comment: \"\\x01\\x02\\x03\\x0D\"\n"
            "setup: Druvo.ini not changed: it is not all sections, keys and comments (--force sets the keys, keeping "
            "those lines as they stand)\n",
            run.errors);
  EXPECT_EQ(text, gfSetupTestRead(path));
  run = FilesRunIn(folder, "setup", SArgs{"--ini", "Druvo.ini", "--set", "Render.Shadows=1", "--force"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(text + "Shadows = 1\n", gfSetupTestRead(path));

  gfSetupTestWrite(path, "[Video]\n; note\x01\x02\nWidth = 640\x7f\x05\n");
  run = FilesRunIn(folder, "setup", SArgs{"--ini", "Druvo.ini", "--set", "Video.Height=480"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("setup: warning: Druvo.ini: line 2: the control bytes at its end were not kept\n"
            "setup: warning: Druvo.ini: line 3: the control bytes at its end were not kept\n",
            run.errors);
  EXPECT_EQ("[Video]\n; note\nWidth = 640\x7f\nHeight = 480\n", gfSetupTestRead(path));
}

// A file the root user rewrites stays its owner's.
TEST_F(SetupCliFiles, RewrittenFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  CTestUser user;
  if (!user.mfSkip().empty()) GTEST_SKIP() << user.mfSkip();
  std::string folder = FilesFolder();
  std::string path = folder + "/Druvo.ini";
  gfSetupTestWrite(path, kFilesIni);
  ASSERT_TRUE(user.mfGive(path));
  struct stat before;
  ASSERT_EQ(0, stat(path.c_str(), &before));
  SFilesRun run = FilesRunIn(folder, "setup", SArgs{"--ini", "Druvo.ini", "--set", "Video.Width=800"});
  EXPECT_EQ(0, run.exitCode) << run.errors;
  struct stat after;
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);
}

// Without a display the sheet cannot open: it is said, exit 2, the file as it was.
TEST_F(SetupCliFiles, GuiWithoutDisplaySaysSo) {
  if (access((gfBinDir() + "/setup-gui").c_str(), X_OK) != 0) GTEST_SKIP() << "setup-gui is not built here";
  struct {
    const char* what;
    SProgramWay env;
    std::string errors;
  } cases[] = {
      {"none set", Unset({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {}),
       "setup-gui: no display is there (DISPLAY is not set); setup edits the same keys from the command "
       "line\n"},
      {"one not there", Unset({"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {"DISPLAY=127.0.0.1:93"}),
       "setup-gui: no display is there (cannot open the display 127.0.0.1:93); setup edits the same keys "
       "from the "
       "command line\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = FilesFolder();
    gfSetupTestWrite(folder + "/Druvo.ini", kFilesIni);
    SFilesRun run = FilesRunIn(folder, "setup-gui", {}, nullptr, c.env);
    EXPECT_EQ(2, run.exitCode);
    EXPECT_EQ(c.errors, run.errors);
    EXPECT_EQ(kFilesIni, gfSetupTestRead(folder + "/Druvo.ini"));
  }
}
