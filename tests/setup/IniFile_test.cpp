// The ini file: reading, lookups, changes and byte-exact writing.
#include "IniFile.h"
#include "PipeAndDeviceFiles.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/ini_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SaveText(CIniFile& ini) {
  std::string path = TempPath("save.ini");
  EXPECT_EQ(1, ini.Save(path.c_str()));
  std::string text = ReadFile(path);
  remove(path.c_str());
  return text;
}

struct SIni {
  std::string path;
  CIniFile* ini;
  explicit SIni(const std::string& text, char cc = ';') : path(TempPath("in.ini")) {
    WriteFile(path, text);
    ini = new CIniFile(path.c_str(), cc);
  }
  ~SIni() {
    delete ini;
    remove(path.c_str());
  }
};

class CRecordingIni : public CIniFile {
public:
  explicit CRecordingIni(char cc) : CIniFile(nullptr, cc) {}
  int OnParseError(int lineNumber, const char* line, int column) override {
    errors.push_back(std::to_string(lineNumber) + ":" + std::to_string(column) + ":" + line);
    return stopAt != 0 && lineNumber >= stopAt;
  }
  std::vector<std::string> errors;
  int stopAt = 0;
};

} // namespace

// A file already in the written form comes back byte for byte, with its
// comments, blank lines, key order, duplicates and keys nobody asked for.
// The save neither writes through a stale temporary name nor replaces a link
// with a plain file, and it keeps the file's mode.
TEST(IniFile, SaveKeepsLinksModesAndOtherFiles) {
  std::string ini = TempPath("linked.ini"), real = TempPath("real.ini"), victim = TempPath("victim.txt");
  for (const std::string& p : {ini, real, victim, ini + ".tmp", real + ".tmp"}) remove(p.c_str());
  WriteFile(victim, "keep me");
  WriteFile(real, "[Video]\nWidth = 640\n");
  chmod(real.c_str(), 0600);
  ASSERT_EQ(0, symlink(real.c_str(), ini.c_str()));
  // Stale temporary names left as links to someone else's file.
  ASSERT_EQ(0, symlink(victim.c_str(), (ini + ".tmp").c_str()));
  ASSERT_EQ(0, symlink(victim.c_str(), (real + ".tmp").c_str()));

  CIniFile file(ini.c_str(), ';');
  file.SetString("Video", "Width", "800");
  ASSERT_EQ(1, file.Save(ini.c_str()));

  EXPECT_EQ("keep me", ReadFile(victim));
  struct stat st;
  ASSERT_EQ(0, lstat(ini.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_EQ("[Video]\nWidth = 800\n", ReadFile(real));
  ASSERT_EQ(0, stat(real.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777u);

  // A new file gets the mode the process's mask allows.
  std::string fresh = TempPath("fresh.ini");
  remove(fresh.c_str());
  mode_t mask = umask(027);
  CIniFile made(fresh.c_str(), ';');
  made.SetString("Sound", "Bits", "16");
  EXPECT_EQ(1, made.Save(fresh.c_str()));
  umask(mask);
  ASSERT_EQ(0, stat(fresh.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777u);
  for (const std::string& p : {ini, real, victim, ini + ".tmp", real + ".tmp", fresh}) remove(p.c_str());
}

TEST(IniFile, CanonicalFileRoundTripsByteForByte) {
  const char* files[] = {
      "",
      "[Video]\nWidth = 640\n",
      ("; top comment\n\n[Video]\n; the width\nWidth = 640\nHeight = 480\nWidth = 800\n\n[Engine]\n"
       "RenderDevice = KorGL.auto\nUnknownKey = some text with blanks\nEmpty = \n"),
      "[S]\nKey = \nIEE=\n;/Key\n;/Other\n",
      "[S]\nA = x\n; trailing comment\n\n;another\n",
      "[S]\n; caf\xc3\xa9\nA = 1\n",
  };
  for (const char* text : files) {
    SIni in(text);
    EXPECT_EQ(text, SaveText(*in.ini)) << text;
  }
}

TEST(IniFile, ReadsLinesAsWritten) {
  SIni in("  [ Video ]  further text\nWidth = 640   \n\tHeight=480\nName =  a b \t\n[Video]\nWidth = 1\n");
  CIniFile& ini = *in.ini;
  const char* value = nullptr;
  int length = -1;
  ASSERT_EQ(1, ini.FindKey("video", "WIDTH", &value, &length));
  EXPECT_EQ(3, length);
  EXPECT_STREQ("640", value);
  EXPECT_EQ(480, ini.GetInt("Video", "Height", 0));
  EXPECT_STREQ("a b", ini.GetString("Video", "Name", nullptr));
  EXPECT_EQ(0, ini.FindKey("Video", "Missing", &value, &length));
  EXPECT_EQ(nullptr, value);
  EXPECT_EQ(0, ini.FindKey("Missing", "Width", &value, &length));
  EXPECT_EQ(nullptr, ini.FindSection("Nope"));
  EXPECT_EQ(&ini.mRoot, ini.FindSection(nullptr));
  // Duplicate sections are kept; the first one answers.
  std::vector<std::string> names;
  ini.EnumSections(nullptr, [](void* u, const char* n) { static_cast<std::vector<std::string>*>(u)->push_back(n); return 0; },
                   &names);
  EXPECT_EQ((std::vector<std::string>{"Video", "Video"}), names);
  EXPECT_EQ("[Video]\nWidth = 640\nHeight = 480\nName = a b\n[Video]\nWidth = 1\n", SaveText(ini));
}

TEST(IniFile, MissingFileLeavesItEmptyAndDefaultsAnswer) {
  std::string path = TempPath("missing.ini");
  remove(path.c_str());
  CIniFile ini(path.c_str(), ';');
  EXPECT_EQ(0, ini.Load(path.c_str()));
  EXPECT_EQ(0, ini.mRoot.count);
  EXPECT_STREQ("dflt", ini.GetString("Video", "Width", "dflt"));
  EXPECT_EQ(7, ini.GetInt("Video", "Width", 7));
  EXPECT_FLOAT_EQ(1.5f, ini.GetFloat("Video", "Gamma", 1.5f));
  EXPECT_EQ(1, ini.GetBool("Video", "FullScreen", 1));
  EXPECT_EQ(0, ini.EnumKeys("Video", [](void*, const char*, const char*, int) { return 0; }, nullptr));
  EXPECT_EQ(0, ini.AddComment("Video", nullptr, "x"));
  // Setting keys creates the file, with an empty line before every later section.
  ini.SetString("Video", "Width", "640");
  ini.SetString("Engine", "RenderDevice", "Auto");
  ini.SetString("Video", "Height", "480");
  EXPECT_EQ("[Video]\nWidth = 640\nHeight = 480\n\n[Engine]\nRenderDevice = Auto\n", SaveText(ini));
}

TEST(IniFile, GettersReadNumbersAndTruth) {
  SIni in("[S]\nYes = Yes\nOne = 1.000\nZero = 0.000\nNo = no\nTwo = 2\nOn = ON\nTrue = true\n"
          "Int = -42xyz\nWord = abc\nHuge = 99999999999999\nFloat = 1.200\nEmpty = \n");
  CIniFile& ini = *in.ini;
  struct { const char* key; int expected; } bools[] = {
      {"Yes", 1}, {"One", 1}, {"On", 1}, {"True", 1}, {"Zero", 0}, {"No", 0}, {"Two", 0}, {"Empty", 5}, {"Gone", 5}};
  for (auto& b : bools) EXPECT_EQ(b.expected, ini.GetBool("S", b.key, 5)) << b.key;
  EXPECT_EQ(-42, ini.GetInt("S", "Int", 0));
  EXPECT_EQ(9, ini.GetInt("S", "Word", 9));
  EXPECT_EQ(2147483647, ini.GetInt("S", "Huge", 0));
  EXPECT_FLOAT_EQ(1.2f, ini.GetFloat("S", "Float", 0));
  EXPECT_FLOAT_EQ(3.0f, ini.GetFloat("S", "Word", 3.0f));
  EXPECT_STREQ("d", ini.GetString("S", "Empty", "d"));
}

// Values that are not plain text go out as base64 and come back byte for byte.
TEST(IniFile, EncodedValuesRoundTrip) {
  CIniFile ini(nullptr, ';');
  const unsigned char tab[3] = {0x41, 0x09, 0x42};
  ini.SetValue("S", "Key", tab, 3);
  ini.SetValue("S", "Two", " x", 2);
  EXPECT_EQ("[S]\nKey = \nQQlC\n;/Key\nTwo = \nIHg=\n;/Two\n", SaveText(ini));

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  // The last n bytes of 0..255 as the text the save must hold: lines of 76
  // characters, the last one shorter with its padding (worked out apart from
  // this code).
  const struct {
    int n;
    const char* lines;
  } encoded[] = {
      {57, "x8jJysvMzc7P0NHS09TV1tfY2drb3N3e3+Dh4uPk5ebn6Onq6+zt7u/w8fLz9PX29/j5+vv8/f7/\n"},
      {58, "xsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+\n"
         "/w==\n"},
      {256, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n"
         "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx\n"
         "cnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmq\n"
         "q6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj\n"
         "5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==\n"},
  };
  const int lengths[] = {1, 2, 3, 57, 58, 76 * 3, 256};
  for (int n : lengths) {
    CIniFile out(nullptr, ';');
    out.SetString("A", "Before", "1");
    out.SetValue("A", "Bytes", all.data() + (256 - n), n);
    out.SetString("A", "After", "2");
    std::string path = TempPath("b64.ini");
    ASSERT_EQ(1, out.Save(path.c_str()));
    std::string text = ReadFile(path);
    for (auto& e : encoded) {
      if (e.n != n) continue;
      EXPECT_EQ(std::string("[A]\nBefore = 1\nBytes = \n") + e.lines + ";/Bytes\nAfter = 2\n", text) << n;
    }
    CIniFile back(path.c_str(), ';');
    const char* value = nullptr;
    int length = 0;
    ASSERT_EQ(1, back.FindKey("A", "Bytes", &value, &length)) << n;
    EXPECT_EQ(std::string(all.data() + (256 - n), size_t(n)), std::string(value, size_t(length))) << n;
    EXPECT_STREQ("2", back.GetString("A", "After", nullptr));
    EXPECT_EQ(text, SaveText(back)) << n;
    remove(path.c_str());
  }
}

// An empty value opens a block only when its exact closing line follows.
TEST(IniFile, EmptyValuesDoNotSwallowLaterLines) {
  SIni in("[S]\nWidth = \n; Width in pixels\nHeight=\nFullscreen\nDepth=\n\n[T]\nK = v\n");
  CIniFile& ini = *in.ini;
  EXPECT_STREQ("d", ini.GetString("S", "Width", "d"));
  EXPECT_EQ(1, ini.FindKey("S", "Height", nullptr, nullptr));
  EXPECT_EQ(1, ini.FindKey("S", "Depth", nullptr, nullptr));
  EXPECT_STREQ("v", ini.GetString("T", "K", nullptr));
  EXPECT_EQ("[S]\nWidth = \n; Width in pixels\nHeight = \nFullscreen\nDepth = \n\n[T]\nK = v\n", SaveText(ini));
}

TEST(IniFile, SetValueReplacesRemovesAndRefusesUnsafeNames) {
  SIni in("[S]\n; about A\nA = 1\nB = 2\n");
  CIniFile& ini = *in.ini;
  EXPECT_EQ(1, ini.SetString("s", "a", "9"));
  EXPECT_EQ(1, ini.SetValue("S", "B", "", 0));  // removes the key
  EXPECT_EQ(1, ini.SetValue("S", "C", nullptr, 0)); // a new key with an empty value
  EXPECT_EQ(1, ini.AddComment("S", "C", "about C"));
  EXPECT_EQ("[S]\n; about A\nA = 9\n;about C\nC = \n", SaveText(ini));
  const char* bad[][2] = {{"S", "a=b"}, {"S", ";x"}, {"S", "[x"}, {"S", " x"}, {"S", "x\n"}, {"S", ""},
                          {"a]b", "k"}, {nullptr, "k"}, {"S", nullptr}};
  for (auto& b : bad) EXPECT_EQ(0, ini.SetString(b[0], b[1], "v")) << (b[1] ? b[1] : "null");
  EXPECT_EQ(0, ini.AddComment("S", "A", "two\nlines"));
}

// Lines that are no comment, section or key are reported and written back as they stood.
TEST(IniFile, MalformedLinesAreReportedAndKept) {
  std::string path = TempPath("bad.ini");
  WriteFile(path, std::string("orphan = 1\n[S]\n  just words\n[broken\nA = 1\nx") + '\0' + "y\n[T]\nB = 2\n");
  CRecordingIni ini(';');
  ASSERT_EQ(1, ini.Load(path.c_str()));
  ASSERT_EQ(4u, ini.errors.size());
  EXPECT_EQ("1:0:orphan = 1", ini.errors[0]);
  EXPECT_EQ("3:2:  just words", ini.errors[1]);
  EXPECT_EQ("4:0:[broken", ini.errors[2]);
  EXPECT_STREQ("2", ini.GetString("T", "B", nullptr));
  EXPECT_EQ(ReadFile(path), SaveText(ini));

  CRecordingIni stop(';');
  stop.stopAt = 3;
  ASSERT_EQ(1, stop.Load(path.c_str()));
  EXPECT_EQ(2u, stop.errors.size());
  EXPECT_EQ(nullptr, stop.FindSection("T"));
  remove(path.c_str());
}

TEST(IniFile, VeryLongLinesAreReadWhole) {
  std::string value(5000, 'v');
  std::string comment(3000, 'c');
  SIni in("[S]\n;" + comment + "\nLong = " + value + "\n" + std::string(70000, ' ') + "\n");
  CIniFile& ini = *in.ini;
  EXPECT_EQ(value, ini.GetString("S", "Long", ""));
  EXPECT_EQ("[S]\n;" + comment + "\nLong = " + value + "\n\n", SaveText(ini));
}

TEST(IniFile, CarriageReturnsAndControlBytesAreStripped) {
  SIni in("[S]\r\nA = 1\r\n;c\r\x01\nB = 2");
  EXPECT_EQ("[S]\nA = 1\n;c\nB = 2\n", SaveText(*in.ini));
}

// A file that cannot be written changes nothing on disk, and no temporary is left.
TEST(IniFile, FailedSaveKeepsTheOldFile) {
  CIniFile ini(nullptr, ';');
  ini.SetString("S", "A", "1");
  EXPECT_EQ(0, ini.Save("/nonexistent-dir/Druvo.ini"));
  std::string dir = TempPath("dir.ini");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  EXPECT_EQ(0, ini.Save(dir.c_str())); // cannot replace a directory
  EXPECT_NE(0, access((dir + ".tmp").c_str(), F_OK));
  rmdir(dir.c_str());
}

// A pipe gets the text straight and stays a pipe; a device that refuses it
// fails the save and stays a device.
TEST(IniFile, SavesIntoPipesAndFailsOnRefusingDevices) {
  CIniFile ini(nullptr, ';');
  ini.SetString("S", "A", "1");
  std::string dir = TempPath("special");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  {
    CTestFifo fifo(dir + "/pipe.ini");
    ASSERT_TRUE(fifo.mfOpen());
    EXPECT_EQ(1, ini.Save(fifo.mPath.c_str()));
    EXPECT_TRUE(fifo.mfIsFifo());
    std::vector<uint8_t> text = fifo.mfDrain();
    EXPECT_EQ("[S]\nA = 1\n", std::string(text.begin(), text.end()));
  }
  const std::string full = gfFullDevice(dir);
  EXPECT_EQ(0, ini.Save(full.c_str()));
  EXPECT_TRUE(gfIsCharDevice(full));
  if (full != "/dev/full")
    remove(full.c_str());
  rmdir(dir.c_str());
}

TEST(IniFile, ItemArrayGrowsAndShrinksInSteps) {
  CItemArray a;
  EXPECT_EQ(64, a.capacity);
  int dummy = 0;
  for (int i = 0; i < 130; ++i) a.Add(&dummy);
  EXPECT_EQ(130, a.count);
  EXPECT_EQ(192, a.capacity);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(1, a.RemoveAt(0));
  EXPECT_EQ(60, a.count);
  EXPECT_EQ(64, a.capacity);
  EXPECT_EQ(0, a.RemoveAt(-1));
  EXPECT_EQ(0, a.RemoveAt(60));
  a.RemoveAll();
  EXPECT_EQ(0, a.count);
}

// A file too large to hold is refused, not half read.
TEST(IniFile, OversizedFileIsRefused) {
  std::string path = TempPath("huge.ini");
  WriteFile(path, "[S]\nA = 1\n");
  // The largest file held is read; one byte more is refused (a plain file
  // by its size, before anything is read).
  ASSERT_EQ(0, truncate(path.c_str(), CIniFile::kMaxFileSize));
  {
    CIniFile largest(path.c_str(), ';');
    EXPECT_FALSE(largest.LoadRefused());
    EXPECT_STREQ("1", largest.GetString("S", "A", nullptr));
  }
  ASSERT_EQ(0, truncate(path.c_str(), CIniFile::kMaxFileSize + 1));
  CIniFile ini(path.c_str(), ';');
  EXPECT_TRUE(ini.LoadRefused());
  EXPECT_EQ(0, ini.mRoot.count);
  EXPECT_STREQ("the file is larger than 67108864 bytes", ini.LastError());
  remove(path.c_str());
}

// The file's own form comes back: CR LF when every line has it (else LF, as
// a mixed file always was), a byte-order mark in front, no part of the first
// line; lines of control bytes only are kept as they stood and reported.
TEST(IniFile, LineEndsMarkAndControlByteLinesComeBack) {
  const std::string bom = "\xEF\xBB\xBF";
  struct {
    const char* what;
    std::string before;
    std::string after;  // with S/New = 1 set
    std::vector<std::string> errors;
  } cases[] = {
      {"crlf", "[S]\r\nA = 1\r\n\r\n;c\r\nB = \r\nAQI=\r\n;/B\r\n", "[S]\r\nA = 1\r\n\r\n;c\r\nB = \r\nAQI=\r\n;/B\r\nNew = 1\r\n", {}},
      {"crlf, new section", "[S]\r\nA = 1\r\n", "[S]\r\nA = 1\r\n\r\n[T]\r\nNew = 1\r\n", {}},
      {"mark", bom + "[S]\nA = 1\n", bom + "[S]\nA = 1\nNew = 1\n", {}},
      {"mark alone", bom, bom + "[S]\nNew = 1\n", {}},
      {"mixed", "[S]\r\nA = 1\n", "[S]\nA = 1\nNew = 1\n", {}},
      {"control bytes only", std::string("[S]\r\n\x01\x02\r\n\0\r\nA = 1\r\n", 19),
       std::string("[S]\r\n\x01\x02\r\n\0\r\nA = 1\r\nNew = 1\r\n", 28), {"2:0:", "3:0:"}},
      {"raw line last, crlf", "[S]\r\nA = 1\r\nodd", "[S]\r\nA = 1\r\nNew = 1\r\nodd\r\n", {"3:0:odd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = TempPath("form.ini");
    WriteFile(path, c.before);
    CRecordingIni ini(';');
    ASSERT_EQ(1, ini.Load(path.c_str()));
    EXPECT_EQ(c.errors, ini.errors);
    // The first line is read as the section it is, mark or not.
    if (c.before.find("A = 1") != std::string::npos) {
      EXPECT_STREQ("1", ini.GetString("S", "A", nullptr));
    }
    ini.SetString(c.what == std::string("crlf, new section") ? "T" : "S", "New", "1");
    EXPECT_EQ(c.after, SaveText(ini));
    remove(path.c_str());
  }
}

// A file that is there but cannot be read is refused with the system's
// reason, before anything is read (a pipe does not hold the reader); only a
// missing file reads as empty. An object so refused writes nothing.
TEST(IniFile, WhatCannotBeReadIsRefusedAndNeverWritten) {
  std::string dir = TempPath("unread");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  ASSERT_EQ(0, mkdir((dir + "/folder.ini").c_str(), 0700));
  CTestFifo fifo(dir + "/pipe.ini");
  ASSERT_TRUE(fifo.mfOpen());
  struct {
    std::string path;
    bool refused;
    const char* error;
  } cases[] = {
      {dir + "/folder.ini", true, "Is a directory"},
      {fifo.mPath, true, "not a regular file: a pipe"},
      {"/dev/null", true, "not a regular file: a character device"},
      {dir + "/none.ini", false, "cannot open the file for reading"},
      {dir + "/none/x.ini", false, "cannot open the file for reading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CIniFile ini(c.path.c_str(), ';');
    EXPECT_EQ(c.refused, ini.LoadRefused());
    EXPECT_STREQ(c.error, ini.LastError());
    ini.SetString("S", "A", "1");
    if (!c.refused) continue;
    EXPECT_EQ(0, ini.Save(c.path.c_str()));
    EXPECT_EQ("cannot read " + c.path + ": " + c.error, std::string(ini.SaveError()));
    EXPECT_TRUE(ini.SaveHadOldFile());
  }
  EXPECT_TRUE(fifo.mfIsFifo());
  EXPECT_TRUE(fifo.mfDrain().empty()) << "nothing written into the pipe";
  rmdir((dir + "/folder.ini").c_str());
  rmdir(dir.c_str());
}

// A save that cannot be made says why, and whether a file stood there.
TEST(IniFile, FailedSaveSaysWhy) {
  std::string dir = TempPath("why");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  ASSERT_EQ(0, mkdir((dir + "/sub.ini").c_str(), 0700));
  WriteFile(dir + "/file", "x");
  struct {
    std::string path;
    std::string error;
    bool hadOld;
  } cases[] = {
      {dir + "/nodir/x.ini", "cannot write " + dir + "/nodir/x.ini: no folder " + dir + "/nodir", false},
      {dir + "/file/x.ini", "cannot write " + dir + "/file/x.ini: " + dir + "/file is not a folder", false},
      {dir + "/sub.ini", "cannot write " + dir + "/sub.ini: Is a directory", true},
  };
  CIniFile ini(nullptr, ';');
  ini.SetString("S", "A", "1");
  for (const auto& c : cases) {
    EXPECT_EQ(0, ini.Save(c.path.c_str())) << c.path;
    EXPECT_EQ(c.error, std::string(ini.SaveError()));
    EXPECT_EQ(c.hadOld, ini.SaveHadOldFile()) << c.path;
  }
  EXPECT_EQ(1, ini.Save((dir + "/ok.ini").c_str()));
  EXPECT_STREQ("", ini.SaveError());
  EXPECT_EQ("x", ReadFile(dir + "/file"));
  EXPECT_TRUE(gfRemoveTree(dir));
}
