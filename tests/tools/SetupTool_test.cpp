// The command-line setup as a user meets it: alone it shows its usage, a key
// the pages do not have or a value they cannot read is refused with the
// file left as it was, and a file it cannot read is named.
#include <gtest/gtest.h>

#include "ToolRun.h"

namespace
{
const char kIni[] = "; mine\n[Video]\nWidth = 800\n";
}

TEST(SetupTool, AloneItShowsItsUsageAndTouchesNothing)
{
  CScratch dir;
  SToolRun run = gfRunTool("setup", {}, dir.mPath);
  EXPECT_EQ(2, run.mExit);
  EXPECT_EQ(0u, run.mErr.find("usage: setup [--ini FILE] [--set Section.Key=value]... [--print] [--force]\n"));
  EXPECT_EQ("", run.mOut);
  EXPECT_FALSE(gfExists(dir / "Druvo.ini"));
}

TEST(SetupTool, UnknownKeysAndBadValuesLeaveTheFileAsItWas)
{
  CScratch dir;
  std::string path = dir / "Druvo.ini";
  std::string unchanged = "; " + path + " not changed\n";
  struct
  {
    std::vector<std::string> sets;
    std::string error;
  } cases[] = {
      {{"Bogus.Key=3"}, "setup: unknown key \"Bogus.Key\" (setup --print lists the keys)" + unchanged},
      {{"Video.Width=abc"}, "setup: Video.Width takes a whole number from 320 to 2048, not \"abc\"" + unchanged},
      {{"Video.Width=100"}, "setup: Video.Width takes a whole number from 320 to 2048, not \"100\"" + unchanged},
      {{"Video.Width=640.5"}, "setup: Video.Width takes a whole number from 320 to 2048, not \"640.5\"" + unchanged},
      {{"Video.Gamma=bright"}, "setup: Video.Gamma takes a number from 0.5 to 3, not \"bright\"" + unchanged},
      {{"Render.DetailScale=12x"}, "setup: Render.DetailScale takes a number, not \"12x\"" + unchanged},
      {{"Render.Coronas=maybe"},
       "setup: Render.Coronas takes 0 or 1 (or yes, no, true, false, on, off), not \"maybe\"" + unchanged},
      {{"Video.ColorDepth=17"}, "setup: Video.ColorDepth takes one of 16, 24, 32, not \"17\"" + unchanged},
      {{"Render.TexResolution=2"},
       "setup: Render.TexResolution takes one of 0 (Low), 1 (High), not \"2\"" + unchanged},
      {{"Sound.SFXVolume=1.5"}, "setup: Sound.SFXVolume takes a number from 0 to 1, not \"1.5\"" + unchanged},
      // A driver after the dot that names nothing.
      {{"Engine.RenderDevice=KorGL."},
       "setup: Engine.RenderDevice takes KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto, not \"KorGL.\"" +
           unchanged},
      {{"Engine.RenderDevice=KorGL. "},
       "setup: Engine.RenderDevice takes KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto, not \"KorGL. \"" +
           unchanged},
      {{"Engine.RenderDevice=KorD3D8.\t"},
       "setup: Engine.RenderDevice takes KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto, not \"KorD3D8.\t\"" +
           unchanged},
      {{"Engine.RenderDevice=KorD3D8. HAL"},
       "setup: Engine.RenderDevice takes KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto, not \"KorD3D8. HAL\"" +
           unchanged},
      {{"Engine.RenderDevice=KorXYZ"},
       "setup: Engine.RenderDevice takes KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto, not \"KorXYZ\"" +
           unchanged},
      {{"Direct3D.DeviceIID=Fast"},
       "setup: Direct3D.DeviceIID takes one of Best, HAL, TnLHAL, RGB, MMX, REF, not \"Fast\"" + unchanged},
      // One bad setting among good ones stores none of them.
      {{"Render.Coronas=0", "Video.Height=abc"},
       "setup: Video.Height takes a whole number from 200 to 2048, not \"abc\"" + unchanged},
  };
  for (auto &c : cases) {
    ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(kIni, kIni + sizeof(kIni) - 1)));
    std::vector<std::string> args = {"--ini", path};
    for (const std::string &s : c.sets)
      args.insert(args.end(), {"--set", s});
    args.push_back("--print");
    SToolRun run = gfRunTool("setup", args);
    EXPECT_EQ(2, run.mExit) << c.sets.back();
    EXPECT_EQ(c.error, run.mErr) << c.sets.back();
    EXPECT_EQ("", run.mOut) << c.sets.back();
    EXPECT_EQ(kIni, gfReadText(path)) << c.sets.back();
  }
}

TEST(SetupTool, ValuesOfEachKindAreStoredAndReadBack)
{
  CScratch dir;
  std::string path = dir / "Druvo.ini";
  ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(kIni, kIni + sizeof(kIni) - 1)));
  SToolRun run = gfRunTool("setup", {"--ini", path, "--set", "Video.Width=1024", "--set", "Video.Gamma=1.5", "--set",
                                     "Render.Coronas=off", "--set", "Video.ColorDepth=32", "--set",
                                     "Engine.RenderDevice=KorD3D8.auto", "--set", "opengl.texturefilter=gl_linear_mipmap_linear",
                                     "--print"});
  EXPECT_EQ(0, run.mExit);
  EXPECT_EQ("", run.mErr);
  for (const char *line : {"Video.Width=1024\n", "Video.Gamma=1.500\n", "Render.Coronas=0\n", "Video.ColorDepth=32\n",
                           "Engine.RenderDevice=KorD3D8.auto\n", "OpenGL.TextureFilter=GL_LINEAR_MIPMAP_LINEAR\n"})
    EXPECT_NE(std::string::npos, run.mOut.find(line)) << line;
  std::string file = gfReadText(path);
  EXPECT_EQ(0u, file.find("; mine\n[Video]\nWidth = 1024\n"));
  EXPECT_NE(std::string::npos, file.find("[OpenGL]\nTextureFilter = gl_linear_mipmap_linear\n")) << file;
}

TEST(SetupTool, AFileItCannotReadIsNamed)
{
  CScratch dir;
  std::string path = dir / "Druvo.ini";
  const char garbage[] = "[Video]\n\x01\x02garbage\nWidth = 1024\nno equals here\n";
  ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(garbage, garbage + sizeof(garbage) - 1)));
  SToolRun bad = gfRunTool("setup", {"--ini", path, "--print"});
  EXPECT_EQ(0, bad.mExit);
  EXPECT_EQ("setup: warning: " + path + ": line 2 is no section, key or comment: \"\\x01\\x02garbage\"\n" +
                "setup: warning: " + path + ": line 4 is no section, key or comment: \"no equals here\"\n",
            bad.mErr);
  EXPECT_NE(std::string::npos, bad.mOut.find("Video.Width=1024\n"));
  EXPECT_EQ(garbage, gfReadText(path));

  SToolRun missing = gfRunTool("setup", {"--ini", dir / "none.ini", "--print"});
  EXPECT_EQ(0, missing.mExit);
  EXPECT_EQ("setup: warning: " + dir / "none.ini" + ": cannot open the file for reading; the defaults are shown\n",
            missing.mErr);
  EXPECT_NE(std::string::npos, missing.mOut.find("Video.Width=640\n"));
  EXPECT_FALSE(gfExists(dir / "none.ini"));
}

// A file with lines the ini reader cannot read (a program copied over it) is
// named line by line and left byte for byte, unless --force is given; then
// those lines are written back exactly as they stood.
TEST(SetupTool, AFileWithLinesItCannotReadIsNotRewritten)
{
  CScratch dir;
  std::string path = dir / "Druvo.ini";
  const std::string file = std::string("\x7f" "ELF\x02\x01\x00\x00\r\n[Video]\r\nWidth = 640\r\n\x90\x91 tail\x01\r\n", 42) +
                           "more\r\n" + "lines\n" + "of\n" + "text\n" + "[Render]\nCoronas = 1";
  ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(file.begin(), file.end())));
  SToolRun run = gfRunTool("setup", {"--ini", path, "--set", "Video.Width=800"});
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("setup: " + path + ": line 1 is no section, key or comment: \"\\x7FELF\\x02\\x01\\x00\\x00\\x0D\"\n" +
                "setup: " + path + ": line 4 is no section, key or comment: \"\\x90\\x91 tail\\x01\\x0D\"\n" +
                "setup: " + path + ": line 5 is no section, key or comment: \"more\\x0D\"\n" + "setup: " + path +
                ": line 6 is no section, key or comment: \"lines\"\n" + "setup: " + path +
                ": line 7 is no section, key or comment: \"of\"\n" + "setup: " + path +
                ": and 1 more such lines\n" + "setup: " + path +
                " not changed: it is not all sections, keys and comments (--force sets the keys, keeping those "
                "lines as they stand)\n",
            run.mErr);
  EXPECT_EQ("", run.mOut);
  EXPECT_EQ(file, gfReadText(path));

  SToolRun forced = gfRunTool("setup", {"--ini", path, "--set", "Video.Width=800", "--force"});
  EXPECT_EQ(0, forced.mExit) << forced.mErr;
  std::string written = gfReadText(path);
  // The lines it could not read come back as they stood, line ends and all.
  for (const std::string &kept : {std::string("\x7f" "ELF\x02\x01\x00\x00\r\n", 10), std::string("\x90\x91 tail\x01\r\n"),
                                  std::string("more\r\n"), std::string("\nlines\nof\ntext\n")})
    EXPECT_NE(std::string::npos, written.find(kept)) << written;
  EXPECT_NE(std::string::npos, written.find("Width = 800\n")) << written;
}

// A stored value the pages cannot read as it stands is said, with what is
// shown in its place.
TEST(SetupTool, PrintSaysWhichStoredValuesAreNotValid)
{
  CScratch dir;
  std::string path = dir / "Druvo.ini";
  const char text[] = "[Video]\nWidth = abc\nHeight = 600\nColorDepth = 20\n[Engine]\nRenderDevice = KorGL.\n"
                      "[Render]\nCoronas = maybe\nTexResolution = 7\n[Direct3D]\nDeviceIID = Fast\n"
                      "[Sound]\nSFXVolume = 2\nChannels = 12x\n";
  ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(text, text + sizeof(text) - 1)));
  SToolRun run = gfRunTool("setup", {"--ini", path, "--print"});
  EXPECT_EQ(0, run.mExit);
  const std::string w = "setup: warning: " + path + ": ";
  EXPECT_EQ(w + "Video.Width holds \"abc\", not a whole number; 640 is shown in its place\n" + w +
                "Engine.RenderDevice holds \"KorGL.\", not KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto; "
                "KorGL is shown in its place\n" +
                w + "Video.ColorDepth = 20 is not one of 16, 24, 32; the page shows 24\n" +
                w + "Render.Coronas holds \"maybe\", not 0 or 1 (or yes, no, true, false, on, off); 0 is shown in its "
                    "place\n" +
                w + "Render.TexResolution holds \"7\", not one of 0 (Low), 1 (High); no choice is shown (applied, 0 "
                    "is written)\n" +
                w + "Direct3D.DeviceIID holds \"Fast\", not one of Best, HAL, TnLHAL, RGB, MMX, REF; no choice is "
                    "shown (applied, Best is written)\n" +
                w + "Sound.SFXVolume holds \"2\", not a number from 0 to 1; 1.000 is shown in its place\n" + w +
                "Sound.Channels holds \"12x\", not a whole number; 12 is shown in its place\n",
            run.mErr);
  for (const char *line : {"Video.Width=640\n", "Video.Height=600\n", "Video.ColorDepth=24\n",
                           "Engine.RenderDevice=KorGL\n", "Render.Coronas=0\n", "Sound.SFXVolume=1.000\n"})
    EXPECT_NE(std::string::npos, run.mOut.find(line)) << line;
  EXPECT_EQ(text, gfReadText(path));
}

// A read-only file (by its mode, for root too) is not replaced unless
// --force is given; then it is, keeping its mode. Reading it is no write.
TEST(SetupTool, AReadOnlyFileIsKeptUnlessForced)
{
  CScratch dir;
  std::string path = dir / "Druvo.ini";
  const struct
  {
    std::vector<std::string> mArgs;
    int mExit;
    std::string mErr, mFile;
  } cases[] = {
      {{"--set", "Video.Width=1024"}, 1, "setup: " + path + " is read-only; not replaced (--force to replace it)\n",
       kIni},
      {{"--set", "Video.Width=1024", "--print"}, 1,
       "setup: " + path + " is read-only; not replaced (--force to replace it)\n", kIni},
      {{"--print"}, 0, "", kIni},
      {{"--set", "Video.Width=1024", "--force"}, 0, "", "; mine\n[Video]\nWidth = 1024\n"},
  };
  for (const auto &c : cases) {
    remove(path.c_str());
    ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(kIni, kIni + sizeof(kIni) - 1)));
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    struct stat before, after;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    std::vector<std::string> args = {"--ini", path};
    args.insert(args.end(), c.mArgs.begin(), c.mArgs.end());
    SToolRun run = gfRunTool("setup", args);
    EXPECT_EQ(c.mExit, run.mExit) << c.mArgs.back();
    EXPECT_EQ(c.mErr, run.mErr) << c.mArgs.back();
    EXPECT_EQ(c.mFile, gfReadText(path)) << c.mArgs.back();
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(0444u, after.st_mode & 07777) << c.mArgs.back();
    EXPECT_EQ(c.mFile == kIni, before.st_ino == after.st_ino) << c.mArgs.back() << ": replaced or not";
    chmod(path.c_str(), 0644);
  }
}

// No key of the pages holds a line break: one typed is refused, shown in
// escapes, and the file left as it was.
TEST(SetupTool, AValueWithALineBreakIsRefused)
{
  CScratch dir;
  std::string path = dir / "Druvo.ini";
  std::string unchanged = "; " + path + " not changed\n";
  const struct
  {
    std::string mSet, mErr;
  } cases[] = {
      {"Render.DetailDefault=a\nb", "setup: Render.DetailDefault takes a single line, not \"a\\x0Ab\"" + unchanged},
      {"Render.DetailDefault=Detail/Rock\r\n",
       "setup: Render.DetailDefault takes a single line, not \"Detail/Rock\\x0D\\x0A\"" + unchanged},
      {"Video.Width=800\n", "setup: Video.Width takes a single line, not \"800\\x0A\"" + unchanged},
      {"Engine.RenderDevice=KorGL.\rx", "setup: Engine.RenderDevice takes a single line, not \"KorGL.\\x0Dx\"" +
                                           unchanged},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(kIni, kIni + sizeof(kIni) - 1)));
    struct stat before, after;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    SToolRun run = gfRunTool("setup", {"--ini", path, "--set", c.mSet, "--print"});
    EXPECT_EQ(2, run.mExit) << c.mSet;
    EXPECT_EQ(c.mErr, run.mErr) << c.mSet;
    EXPECT_EQ("", run.mOut) << c.mSet;
    EXPECT_EQ(kIni, gfReadText(path)) << c.mSet;
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << c.mSet;
  }
  // One stored by hand, as an encoded block ("a\nb"), is listed as it is
  // stored, on its key's one line.
  const char stored[] = "[Render]\nDetailDefault = \nYQpi\n;/DetailDefault\n";
  ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(stored, stored + sizeof(stored) - 1)));
  SToolRun run = gfRunTool("setup", {"--ini", path, "--print"});
  EXPECT_EQ(0, run.mExit);
  EXPECT_NE(std::string::npos, run.mOut.find("\nRender.DetailDefault=a\\x0Ab\nRender.")) << run.mOut;
  EXPECT_EQ(stored, gfReadText(path));
}

// A key of the pages given more than once in its section is said, as a
// second section is: the first is read and the first is written, the others
// stay as they stand.
TEST(SetupTool, AKeyGivenTwiceInASectionIsSaid)
{
  CScratch dir;
  std::string path = dir / "Druvo.ini";
  const std::string text = "[Video]\nWidth = 800\nwidth = 1024\n[Render]\nCoronas = 0\nCORONAS = 1\nCoronas = 1\n"
                           "[Video]\nHeight = 300\nHeight = 400\n";
  const std::string w = "setup: warning: " + path + ": ";
  const std::string said = w + "a second [Video] section is ignored; the first is read and written\n" + w +
                           "a second Video.Width key is ignored; the first is read and written\n" + w +
                           "2 more Render.Coronas keys are ignored; the first is read and written\n";
  const struct
  {
    std::vector<std::string> mArgs;
    std::string mFile;
  } cases[] = {
      {{"--print"}, text},
      {{"--set", "Video.Width=640", "--set", "Render.Coronas=1", "--print"},
       "[Video]\nWidth = 640\nwidth = 1024\n[Render]\nCoronas = 1\nCORONAS = 1\nCoronas = 1\n"
       "[Video]\nHeight = 300\nHeight = 400\n"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(gfWriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end())));
    std::vector<std::string> args = {"--ini", path};
    args.insert(args.end(), c.mArgs.begin(), c.mArgs.end());
    SToolRun run = gfRunTool("setup", args);
    EXPECT_EQ(0, run.mExit) << c.mArgs[0];
    EXPECT_EQ(said, run.mErr) << c.mArgs[0];
    bool set = c.mArgs.size() > 1;
    for (const char *line : {set ? "Video.Width=640\n" : "Video.Width=800\n", set ? "Render.Coronas=1\n" : "Render.Coronas=0\n",
                             "Video.Height=480\n"})
      EXPECT_NE(std::string::npos, run.mOut.find(line)) << c.mArgs[0] << ": " << line;
    EXPECT_EQ(c.mFile, gfReadText(path)) << c.mArgs[0];
  }
}
