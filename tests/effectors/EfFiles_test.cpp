// Finding, reading and indexing effector script files.
#include "EfTestSupport.h"

#include <set>

using Files = EffectorTest;

// Binary mode keeps line ends as they are on disk, so the result can be compared byte for byte
// with a loaded text. A file that cannot be opened gives an empty string.
static std::string sRead(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The extension is matched without regard to case. Names starting with a dot are passed over,
// files and folders alike, and so are other extensions and names with none.
TEST_F(Files, ScanFindsScriptsAtAnyDepthAndKeepsTheirText)
{
  const std::string water = gfScript({{"Water", "Layer { Map = textures/water }"}});
  mfWrite("common/water.DES", water);
  mfWrite("common/deep/er/Rock.des", gfScript({{"Rock", "Params { Sort = Opaque }"}}));
  mfWrite("common/.hidden.des", gfScript({{"Hidden", ""}}));
  mfWrite("common/.folder/x.des", gfScript({{"InDotFolder", ""}}));
  mfWrite("common/empty.des", "");
  mfWrite("common/notes.txt", gfScript({{"NotAScript", ""}}));
  mfWrite("common/desert", gfScript({{"NoExtension", ""}}));

  CEffector::mfLoadAll(0);

  // Seven files are written and two count: the empty script is left out of the number as well as
  // the index. The assertion stops the test here, before the entries below are read.
  ASSERT_EQ(CEffector::mNumFiles[0], 2);
  // Name order: "deep" before "water.DES"; names are relative to the root.
  EXPECT_STREQ(CEffector::mFileNames[0][0], "deep/er/Rock.des");
  EXPECT_STREQ(CEffector::mFileNames[0][1], "water.DES");
  EXPECT_EQ(std::string(CEffector::mFileTexts[0][1]), water);
  EXPECT_EQ(std::string(CEffector::mFileTexts[0][0]), sRead(mRoot + "/common/deep/er/Rock.des"));
  EXPECT_TRUE(mfLogged(4, "\n  Load all common effectors (scanning directory '" + mRoot + "/common/')...\n"));
  EXPECT_TRUE(mfLogged(4, "  2 Effector files found.\n\n"));
  // The empty script is passed over, and named: its effectors take defaults.
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Effector script '" + mRoot + "/common/empty.des' is empty"))
      << host().mLog.mfAll();
  // The empty script is the one error; the dot names and the files with other extensions are
  // passed over without a report.
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 1) << host().mLog.mfAll();

  // Names are looked up without regard to case. The text is what stands between the braces,
  // including the line breaks next to them.
  EXPECT_EQ(mfGetScript("water"), "\nLayer { Map = textures/water }\n");
  EXPECT_EQ(mfGetScript("ROCK"), "\nParams { Sort = Opaque }\n");
  for (const char *none : {"Hidden", "InDotFolder", "NotAScript", "NoExtension"})
    EXPECT_EQ(mfGetScript(none), "<null>") << none;
}

// A fault the tokenizer meets in a file, while its blocks are indexed or
// when an effector of it is compiled, is told once for the file: its path
// and the line of the first fault, counted in the file. The tokenizer's own
// lines stay in the log.
TEST_F(Files, AScriptsFirstFaultIsToldOnceWithItsLine)
{
  mfWrite("common/a.des", ".StartScript\nVersion = 1.0\n\n.Effector 'Good'\n{\n  Layer { Map = x }\n}\n"
                          ".Effector 'Bad'\n{\n  Params { Sort = Opaque }\n  Bogus here\n  Worse\n}\n"
                          ".Effector 'Bad2'\n{\n  Nope\n}\n.EndScript\n");
  mfWrite("common/b.des", ".StartScript\nVersion = 1.0\nWhat is this\n.Effector 'B' { Params { Sort = Opaque } }\n");
  // Indexing finds where the blocks lie but does not read their bodies, so the faults inside a.des
  // stay unnoticed until compilation.
  CEffector::mfLoadAll(0);
  const std::string a = "Effector script '" + mRoot + "/common/a.des' has errors: the first at line 11";
  const std::string b = "Effector script '" + mRoot + "/common/b.des' has errors: the first at line 3";
  // b's fault is outside any block: told as the files are indexed.
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, b)) << host().mLog.mfAll();
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 1) << host().mLog.mfAll();
  // a's faults lie in the bodies of 'Bad' and 'Bad2': told when the first is
  // compiled, and not again for the second.
  EXPECT_NE(CEffector::mfForName("Good", -1, EEF_World, 0), nullptr);
  // Compiling a sound effector reports nothing, even though other blocks of its file are faulty.
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 1) << host().mLog.mfAll();
  CEffector::mfForName("Bad", -1, EEF_World, 0);
  CEffector::mfForName("Bad2", -1, EEF_World, 0);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, a)) << host().mLog.mfAll();
  EXPECT_TRUE(mfLogged(3, "Found token 'Bogus here' which was not one of the list (Skipping).\n"));
  EXPECT_TRUE(mfLogged(3, "Found token 'Nope' which was not one of the list (Skipping).\n"));
  // Two in all: one for b.des from indexing and one for a.des from 'Bad'. The tokenizer's lines
  // for 'Bogus here' and 'Nope' are both logged, but at level 3 and not as errors.
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 2) << host().mLog.mfAll();
}

TEST_F(Files, LinksToFoldersAreNotFollowed)
{
  mfWrite("common/a.des", gfScript({{"A", "a"}}));
  mfWrite("other/b.des", gfScript({{"B", "b"}}));
  mfWrite("other/deep/c.des", gfScript({{"C", "c"}}));
  const std::string common = mRoot + "/common/";
  // Two links back up the tree made the walk exponential; one loaded a.des
  // once per level.
  std::filesystem::create_directory_symlink(".", common + "self");
  // A relative target is resolved from the folder holding the link, so this one leads to the root,
  // which contains common again.
  std::filesystem::create_directory_symlink("..", common + "up");
  std::filesystem::create_directory_symlink("../other", common + "other");
  // A link to a file is a file like any other.
  std::filesystem::create_symlink("../other/b.des", common + "linked.des");

  CEffector::mfLoadAll(0);

  // The real file and the linked file. Following the folder links would add b.des and deep/c.des
  // from the other folder, and a.des again through self and up.
  ASSERT_EQ(CEffector::mNumFiles[0], 2);
  EXPECT_STREQ(CEffector::mFileNames[0][0], "a.des");
  EXPECT_STREQ(CEffector::mFileNames[0][1], "linked.des");
  EXPECT_EQ(mfGetScript("B"), "\nb\n");
  // c.des can be reached only through the folder link, so its absence shows that the link was not
  // entered; 'B' is found because its file is linked directly.
  EXPECT_EQ(mfGetScript("C"), "<null>");
}

TEST_F(Files, MissingOrEmptyTreeHasNoIndex)
{
  // A folder that does not exist and one without scripts must end the same way: no files, no
  // index, the same message, and lookups that still work without an index.
  for (const char *tree : {"nowhere", "emptytree"}) {
    // The other name is never created, which is what makes it the missing tree.
    if (std::string(tree) == "emptytree")
      mfWrite("emptytree/readme.txt", "no scripts here");
    mfSetFolders(mRoot + "/" + tree, mRoot + "/hw");
    host().mLog.mEntries.clear();
    CEffector::mfLoadAll(0);
    EXPECT_EQ(CEffector::mNumFiles[0], 0) << tree;
    EXPECT_EQ(CEffector::mScriptIndex[0], nullptr) << tree;
    EXPECT_TRUE(mfLogged(4, "Effectors couldn't be found (assume defaults)\n\n")) << tree;
    EXPECT_EQ(mfGetScript("Anything"), "<null>");
  }
}

// Order ignores case: a plain byte comparison would put the capital C before the small b and keep
// the wrong text.
TEST_F(Files, DuplicatesKeepTheFirstInNameOrder)
{
  // «b.des» is listed before «C.des» whatever the file system's own order.
  mfWrite("common/C.des", gfScript({{"ROCK", "second"}}));
  // This gives both kinds of duplicate: 'rock' repeats a name within its own file, and 'ROCK' in
  // C.des repeats it across files.
  mfWrite("common/b.des", gfScript({{"Rock", "first"}, {"rock", "same file"}}));
  CEffector::mfLoadAll(0);
  EXPECT_EQ(mfGetScript("rOcK"), "\nfirst\n");
  // The message carries the spelling of the block being dropped, so the two duplicates can be told
  // apart.
  EXPECT_EQ(mfLogCount(3, "Effector 'rock' is duplicated\n"), 1);
  EXPECT_EQ(mfLogCount(3, "Effector 'ROCK' is duplicated\n"), 1);
}

TEST_F(Files, BlockRules)
{
  // Reading starts at .StartScript and stops at .EndScript, so the blocks outside them are not
  // indexed. 'Nested' checks that inner braces are paired before the block is closed, and 'NoBody'
  // that a name followed directly by the next .Effector yields nothing.
  mfWrite("common/a.des",
          "junk before the start is passed over\n"
          ".Effector 'BeforeStart' { x }\n"
          ".StartScript\n"
          "Version = 1.0\n"
          "// a comment\n"
          ".Effector 'Nested' { Layer { Sequence { Maps = a } } // note\n }\n"
          ".Effector 'NoBody'\n"
          ".Effector 'None' { reserved }\n"
          ".Effector '' { empty name }\n"
          ".EndScript\n"
          ".Effector 'AfterEnd' { x }\n");
  // The wrong version comes before the block, so the file gives no effector at all.
  mfWrite("common/b.des", ".StartScript\nVersion = 2.0\n.Effector 'Late' { x }\n.EndScript\n");
  // The version is checked where it stands: 'Early' comes before the line and is kept, while the
  // wrong version ends the reading and 'Later' is lost. The file has no .EndScript, which does not
  // stop 'Early' from being indexed.
  mfWrite("common/c.des", ".StartScript\n.Effector 'Early' { e }\nVersion = 1.5\n.Effector 'Later' { x }\n");
  CEffector::mfLoadAll(0);
  // The text runs to the brace that matches the opening one and keeps the comment and line break
  // inside it.
  EXPECT_EQ(mfGetScript("Nested"), " Layer { Sequence { Maps = a } } // note\n ");
  for (const char *none : {"BeforeStart", "NoBody", "AfterEnd", "Late", "Later", "None", ""})
    EXPECT_EQ(mfGetScript(none), "<null>") << none;
  EXPECT_EQ(mfGetScript("Early"), " e ");
  EXPECT_TRUE(mfLogged(3, "Effector Script version (2.000000) must be 1.000000\n"));
  EXPECT_TRUE(mfLogged(3, "Effector Script version (1.500000) must be 1.000000\n"));
  // The reserved name is passed over with a message, not reported as a duplicate.
  EXPECT_EQ(mfLogCount(3, "Effector 'None' has a reserved name (skipping)\n"), 1);
  EXPECT_EQ(mfLogCount(3, "Effector '' has a reserved name (skipping)\n"), 1);
  // A line before the start is no keyword: the tokenizer's own message.
  EXPECT_EQ(mfLogCount(3, "Found token 'junk before the start is passed over' which was not one of the list (Skipping).\n"), 1);
  EXPECT_FALSE(host().mLog.mfHas(CHostLog::LK_Log, "is duplicated"));
  // Texts are put back whole after the tokenizer has cut them up.
  EXPECT_EQ(std::string(CEffector::mFileTexts[0][0]), sRead(mRoot + "/common/a.des"));
}

TEST_F(Files, UnknownNameIsNotAddedToTheNameTable)
{
  mfWrite("common/a.des", gfScript({{"Known", "k"}}));
  CEffector::mfLoadAll(0);
  // Taken after loading, when the names of the scripts are already in the table, so a later change
  // could come only from the lookup.
  int names = mNames.Num();
  EXPECT_EQ(mfGetScript("NeverDeclared"), "<null>");
  EXPECT_EQ(mNames.Num(), names);
  // Asked with 0, the constructor does not add the name, and one that is not in the table gets
  // index 0.
  EXPECT_EQ(CName("NeverDeclared", 0).mNameIndex, 0);
}

TEST_F(Files, FileLimit)
{
  // The message comes when the 256th file is reached, not when one is left out: with exactly 256
  // files all are loaded and it is still logged. With 257 one file is dropped.
  struct { int files; int loaded; bool limitLogged; } cases[] = {{255, 255, false}, {256, 256, true}, {257, 256, true}};
  for (auto &c : cases) {
    // Each case has its own folder, so the files of the case before are not counted again.
    std::string dir = "lim" + std::to_string(c.files);
    for (int i = 0; i < c.files; i++) {
      char name[32];
      // Padding to three digits makes name order the same as number order; without it f10 would
      // sort before f2 and the last file loaded would not be the one expected below.
      snprintf(name, sizeof(name), "f%03d.des", i);
      mfWrite(dir + "/" + name, gfScript({{"E" + std::to_string(i), "b"}}));
    }
    mfSetFolders(mRoot + "/" + dir, mRoot + "/hw");
    host().mLog.mEntries.clear();
    CEffector::mfLoadAll(0);
    EXPECT_EQ(CEffector::mNumFiles[0], c.loaded) << c.files;
    EXPECT_EQ(mfLogged(4, "MAX_EF_FILES were hit (skipping)\n"), c.limitLogged) << c.files;
    EXPECT_TRUE(mfLogged(4, "  " + std::to_string(c.loaded) + " Effector files found.\n\n"));
    // The files left out are the last in name order.
    char last[32];
    snprintf(last, sizeof(last), "f%03d.des", c.loaded - 1);
    EXPECT_STREQ(CEffector::mFileNames[0][c.loaded - 1], last);
    EXPECT_EQ(mfGetScript(("E" + std::to_string(c.loaded - 1)).c_str()), "\nb\n");
    // For 255 and 256 files this effector was never written; for 257 it is the one in the file
    // left out.
    EXPECT_EQ(mfGetScript(("E" + std::to_string(c.loaded)).c_str()), "<null>");
  }
}

// Folder a sorts before b.des and fills the limit on its own, so the scan must also stop in the
// folder above it.
TEST_F(Files, LimitReachedInsideASubFolderEndsTheScan)
{
  for (int i = 0; i < 256; i++)
    mfWrite("common/a/" + std::to_string(1000 + i) + ".des", gfScript({{"A" + std::to_string(i), "a"}}));
  mfWrite("common/b.des", gfScript({{"B", "b"}}));
  CEffector::mfLoadAll(0);
  EXPECT_EQ(CEffector::mNumFiles[0], 256);
  // b.des is in the scanned folder itself, yet its turn comes after the limit.
  EXPECT_EQ(mfGetScript("B"), "<null>");
  EXPECT_EQ(mfGetScript("A255"), "\na\n");
}

// The device chooses the first folder and the feature bits the second. With both class bits set
// the GF2 folder wins, and with neither there is no folder to scan.
TEST_F(Files, HardwareTreeByDeviceAndClass)
{
  mfWrite("hw/OpenGL/GF3/Water.des", gfScript({{"Water", "gl gf3"}}));
  mfWrite("hw/OpenGL/GF2/Water.des", gfScript({{"Water", "gl gf2"}}));
  mfWrite("hw/Direct3D/GF3/Water.des", gfScript({{"Water", "d3d gf3"}}));
  struct { int type; int features; const char *body; const char *file; } cases[] = {
      {RENDER_OPENGL, RFT_HW_GF3, "gl gf3", "OpenGL/GF3/Water.des"},
      {RENDER_OPENGL, RFT_HW_GF2 | RFT_HW_GF3, "gl gf2", "OpenGL/GF2/Water.des"},
      {RENDER_D3D, RFT_HW_GF3, "d3d gf3", "Direct3D/GF3/Water.des"},
      {RENDER_OPENGL, 0, nullptr, nullptr},
  };
  for (auto &c : cases) {
    gRenderType = c.type;
    mpRenderer->mFeatures = c.features;
    host().mLog.mEntries.clear();
    CEffector::mfLoadAll(1);
    // The pass is made current even when no class folder applies and nothing is loaded.
    EXPECT_EQ(CEffector::mCurPass, 1);
    if (!c.body) {
      EXPECT_EQ(CEffector::mNumFiles[1], 0);
      EXPECT_EQ(CEffector::mScriptIndex[1], nullptr);
      // With no class the scan is not announced either, so the log has no line about hardware
      // effectors.
      EXPECT_FALSE(host().mLog.mfHas(CHostLog::LK_Log, "hardware effectors"));
      continue;
    }
    // Still one file after several loads of the same pass: each load replaces the files of the one
    // before.
    ASSERT_EQ(CEffector::mNumFiles[1], 1) << c.file;
    EXPECT_STREQ(CEffector::mFileNames[1][0], c.file);
    EXPECT_EQ(mfGetScript("water"), std::string("\n") + c.body + "\n");
    // Cuts the name after its last slash, so OpenGL/GF3/Water.des gives OpenGL/GF3/ with the slash
    // that the message shows.
    std::string folder = std::string(c.file).substr(0, std::string(c.file).rfind('/') + 1);
    EXPECT_TRUE(mfLogged(4, "\n  Load all hardware effectors (scanning directory '" + mRoot + "/hw/" + folder +
                                "')...\n"));
  }
}

TEST_F(Files, ListInScript)
{
  std::string text = gfScript({{"One", "a"}, {"Two", "b { c }"}, {"Three", ""}});
  // The function takes a writable buffer, so each script is held in a string of its own and passed
  // by its first character.
  char **list = CEffector::mfListInScript(&text[0]);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0], "One");
  EXPECT_STREQ(list[1], "Two");
  EXPECT_STREQ(list[2], "Three");
  // A null pointer ends the list; callers get no count.
  EXPECT_EQ(list[3], nullptr);

  // A shorter list leaves no name of the longer one behind its end.
  std::string shorter = gfScript({{"Only", "x"}});
  list = CEffector::mfListInScript(&shorter[0]);
  EXPECT_STREQ(list[0], "Only");
  EXPECT_EQ(list[1], nullptr);
  // This slot held 'Three' in the first call, so checking the end alone at index 1 would miss an
  // old name behind it.
  EXPECT_EQ(list[2], nullptr);

  std::string bad = gfScript({{"X", "x"}}, "3");
  // A wrong version gives no list at all, which is different from a list without names.
  EXPECT_EQ(CEffector::mfListInScript(&bad[0]), nullptr);
  EXPECT_TRUE(mfLogged(3, "Effector Script version (3.000000) must be 1.000000\n"));

  // At most 256 names, and the slot after them stays null.
  std::vector<std::pair<std::string, std::string>> many;
  // 300 names are more than fit: N0 to N255 are kept, and the rest are dropped.
  for (int i = 0; i < 300; i++)
    many.push_back({"N" + std::to_string(i), ""});
  std::string big = gfScript(many);
  list = CEffector::mfListInScript(&big[0]);
  EXPECT_STREQ(list[255], "N255");
  EXPECT_EQ(list[256], nullptr);
}

TEST_F(Files, ReloadGivesBackThePreviousPass)
{
  mfWrite("common/a.des", gfScript({{"A", "a"}, {"B", "b"}}));
  CEffector::mfLoadAll(0);
  // The baseline is taken after the first load, when the names are already in the table; the later
  // loads bring no new names, so the number of blocks must stay the same.
  size_t once = host().mMemory.mfLiveBlocks();
  for (int i = 0; i < 3; i++)
    CEffector::mfLoadAll(0);
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), once);
  // Freeing the pass gives back its files and index, but the names belong to a table of their own
  // and are freed separately. Only after both can the count be zero.
  CEffector::mfFreePass(0);
  CName::mfFreeTable();
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
}

TEST_F(Files, FolderLoopEnds)
{
  mfWrite("common/a.des", gfScript({{"A", "a"}}));
  // Unlike the relative links in the test above, this one gives the whole path of the folder that
  // contains it.
  std::filesystem::create_directory_symlink(mRoot + "/common", mRoot + "/common/loop");
  CEffector::mfLoadAll(0);
  // The bounds require that the scan ends within the file limit and finds something; the exact
  // number is left open here.
  EXPECT_GT(CEffector::mNumFiles[0], 0);
  EXPECT_LE(CEffector::mNumFiles[0], 256);
  EXPECT_EQ(mfGetScript("A"), "\na\n");
}
