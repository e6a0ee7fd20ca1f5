// The setup sheet with its pages, driven through its own widgets without a
// display: what the controls show, what Apply and OK write, what Cancel and
// refused values leave alone, and the about box.
#include "../AsUser.h"
#include "../SetupTestFiles.h"
#include "IniFile.h"
#include "SetupApp.h"
#include "SetupResources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> gMessages;
int RecordMessage(const char* text) {
  gMessages.push_back(text);
  return IDOK;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadFile(const std::string& path) { return gfSetupTestRead(path); }
void WriteFile(const std::string& path, const std::string& text) { gfSetupTestWrite(path, text); }
// A fresh folder per test, so no test sees another's file.
std::string NewFolder() { return gfSetupTestFolder("setupdlg"); }

// A sheet on a file, as the program opens it, but not modal.
struct SSheet {
  explicit SSheet(const std::string& path)
      : ini(path.c_str(), ';'), sheet("Quorvane Setup", &ini, path.c_str(), &drivers) {
    gMessages.clear();
    gfSetMessageBoxHook(RecordMessage);
    sheet.Create(0);
  }
  ~SSheet() { gfSetMessageBoxHook(nullptr); }

  QWidget* Item(int page, int id) {
    if (!sheet.SetActivePage(page)) ADD_FAILURE() << "page " << page << " refused to show";
    QWidget* w = sheet.GetPage(page)->GetDlgItem(id);
    if (!w) ADD_FAILURE() << "no control " << id << " on page " << page;
    return w;
  }
  void Click(int page, int id) { qobject_cast<QAbstractButton*>(Item(page, id))->click(); }
  void Choose(int page, int id, int index) { qobject_cast<QComboBox*>(Item(page, id))->setCurrentIndex(index); }
  // As typing does: the edit's own filter applies.
  void Type(int page, int id, const char* text) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(Item(page, id));
    edit->selectAll();
    edit->insert(QString::fromLatin1(text));
  }
  void Slide(int page, int id, int position) { qobject_cast<QSlider*>(Item(page, id))->setValue(position); }
  // What a control shows, as text.
  std::string Shown(int page, int id) {
    QWidget* w = Item(page, id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(w))
      return combo->currentIndex() < 0 ? "(none)" : combo->currentText().toStdString();
    if (auto* slider = qobject_cast<QSlider*>(w)) return std::to_string(slider->value());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->isChecked() ? "on" : "off";
    return "?";
  }
  bool ApplyEnabled() { return sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled(); }

  SDriverTexts drivers;
  CIniFile ini;
  CAllControlsSheet sheet;
};

enum { VIDEO = 0, RENDER = 1, SOUND = 2 };

// What OK writes for a file that is missing, with only the Video page shown.
const char kVideoDefaults[] =
    "[Video]\n"
    "Width = 640\n"
    "Height = 480\n"
    "FullScreen = 0\n"
    "ColorDepth = 16\n"
    "ZDepth = 16\n"
    "AlphaDepth = 0\n"
    "StencilDepth = 8\n"
    "Gamma = 1.200\n"
    "\n"
    "[Engine]\n"
    "RenderDevice = Auto\n"
    "\n"
    "[Host]\n"
    "Viewsize = 100\n";

// Every page shown once and OK pressed on a missing file: every key at its default.
std::string WriteDefaults(const std::string& path) {
  SSheet s(path);
  s.sheet.SetActivePage(RENDER);
  s.sheet.SetActivePage(SOUND);
  EXPECT_TRUE(s.sheet.PressButton(PSBTN_OK));
  return ReadFile(path);
}

std::string ReplaceLine(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find("\n" + from + "\n");
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at + 1, from.size(), to);
  return text;
}

}  // namespace

TEST(SetupSheet, CaptionTabsStyleAndMenu) {
  std::string path = NewFolder() + "/Druvo.ini";
  SSheet s(path);
  EXPECT_EQ("Quorvane Setup", s.sheet.GetSafeWidget()->windowTitle().toStdString());
  ASSERT_EQ(3, s.sheet.GetPageCount());
  const char* tabs[] = {"Video Properties", "Render Properties", "Sound Properties"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tabs[i], s.sheet.GetTabText(i));
  // Asked for no style at all, the sheet is still the visible modal-frame popup.
  EXPECT_EQ(0x90C80080u, s.sheet.GetStyle());
  EXPECT_TRUE(s.sheet.GetSafeWidget()->isVisible());
  EXPECT_EQ(nullptr, s.sheet.GetDlgItem(IDHELP));
  EXPECT_FALSE(s.sheet.GetSafeWidget()->windowIcon().isNull());
  EXPECT_FALSE(s.ApplyEnabled());
  // Pages are made when first shown.
  EXPECT_TRUE(s.sheet.GetPage(VIDEO)->IsCreated());
  EXPECT_FALSE(s.sheet.GetPage(RENDER)->IsCreated());
  EXPECT_FALSE(s.sheet.GetPage(SOUND)->IsCreated());
  const std::vector<CMenu::SItem>& menu = s.sheet.GetSystemMenu()->mItems;
  ASSERT_GE(menu.size(), 2u);
  EXPECT_EQ(MF_SEPARATOR, menu[menu.size() - 2].mFlags & MF_SEPARATOR);
  EXPECT_EQ("&About Setup...", menu.back().mText);
  EXPECT_EQ(0x10, menu.back().mId);
  EXPECT_FALSE(Exists(path));
}

TEST(SetupSheet, ControlsShowTheStoredValues) {
  std::string path = NewFolder() + "/Druvo.ini";
  WriteFile(path,
            "[Video]\nWidth = 800\nFullScreen = 1\nColorDepth = 20\nStencilDepth = 1\nAlphaDepth = 8\n"
            "Gamma = 1.500\n[Host]\nViewsize = 90\n[Engine]\nRenderDevice = KorD3D8.TnL Card\n"
            "AudioDevice = a3d\n[Render]\nSkyFlat = 1\nCoronas = 0\nTexResolution = 0\n"
            "DetailDefault = Detail/Rock\nCurveSubdivisions = 2.500\nNoLightStyles = 0\n"
            "[OpenGL]\nTextureFilter = gl_linear_mipmap_linear\n[Direct3D]\nDeviceIID = hal\nUseTrilinear = 0\n"
            "[Sound]\nSFXVolume = 0.5\nFrequency = 30000\nBits = 12\nChannels = 32\n"
            "[DirectSound3D]\nUseEAX = 0.000\n[A3D]\nOccFactor = 0.750\n");
  SSheet s(path);
  struct {
    int page, id;
    const char* shown;
  } cases[] = {
      {VIDEO, 1002, "800"},        {VIDEO, 1003, "480"},       {VIDEO, 1000, "on"},
      {VIDEO, 1005, "Direct3D8"},  {VIDEO, 1006, "TnL Card"},  {VIDEO, 1004, "24"},
      {VIDEO, 1007, "16"},         {VIDEO, 1009, "8"},         {VIDEO, 1010, "4"},
      {VIDEO, 1008, "1.5"},        {VIDEO, 1011, "90"},        {RENDER, 1014, "off"},
      {RENDER, 1012, "off"},       {RENDER, 1013, "on"},       {RENDER, 1009, "Low"},
      {RENDER, 1010, "High"},      {RENDER, 1054, "Detail/Rock"}, {RENDER, 1024, "2.5"},
      {RENDER, 1026, "12"},        {RENDER, 1067, "on"},       {RENDER, 1058, "off"},
      {RENDER, 1035, "Trilinear"}, {RENDER, 1038, "HAL"},      {RENDER, 1043, "Bilinear"},
      {SOUND, 1040, "on"},         {SOUND, 1038, "off"},       {SOUND, 1007, "128"},
      {SOUND, 1008, "255"},        {SOUND, 1009, "44100"},     {SOUND, 1010, "16"},
      {SOUND, 1011, "32"},         {SOUND, 1018, "off"},       {SOUND, 1030, "on"},
      {SOUND, 1032, "0.75"},       {SOUND, 1016, "400"},       {SOUND, 1027, "0.4"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, s.Shown(c.page, c.id)) << "page " << c.page << " id " << c.id;
  // Showing the pages is no change.
  EXPECT_FALSE(s.ApplyEnabled());
}

TEST(SetupSheet, MissingFileShowsDefaultsAndOkCreatesIt) {
  std::string folder = NewFolder();
  std::string path = folder + "/Druvo.ini";
  {
    SSheet s(path);
    const struct {
      int id;
      const char* shown;
    } cases[] = {{1002, "640"}, {1003, "480"}, {1000, "off"}, {1005, "Auto"}, {1006, ""},
                 {1004, "16"},  {1007, "16"},  {1009, "0"},   {1010, "8"},    {1008, "1.2"}, {1011, "100"}};
    for (const auto& c : cases) EXPECT_EQ(c.shown, s.Shown(VIDEO, c.id)) << c.id;
    EXPECT_TRUE(s.sheet.PressButton(PSBTN_OK));
    EXPECT_FALSE(s.sheet.GetSafeWidget()->isVisible());
  }
  // Only the page that was shown wrote its keys.
  EXPECT_EQ(kVideoDefaults, ReadFile(path));

  // With every page shown, the sections follow the order of the first writes.
  std::string all = WriteDefaults(folder + "/All.ini");
  const char* sections[] = {"[Video]",  "[Engine]", "[Host]",          "[Render]", "[OpenGL]",
                            "[Direct3D]", "[Sound]", "[DirectSound3D]", "[A3D]"};
  size_t at = 0;
  for (const char* section : sections) {
    size_t found = all.find(std::string(section) + "\n", at);
    ASSERT_NE(std::string::npos, found) << section;
    at = found;
  }
  EXPECT_NE(std::string::npos, all.find("\nAudioDevice = Auto\n"));
  EXPECT_NE(std::string::npos, all.find("\nDetailDefault = Detail/Dirty\n"));
  EXPECT_NE(std::string::npos, all.find("\nUseEAX = 1.000\n"));
}

// One change at a time: Apply turns on, and applying rewrites only that key.
TEST(SetupSheet, ChangeEnablesApplyAndApplyWritesThatKey) {
  std::string folder = NewFolder();
  std::string defaults = WriteDefaults(folder + "/Defaults.ini");
  struct SChange {
    const char* what;
    void (*change)(SSheet&);
    const char* from;
    const char* to;
  } changes[] = {
      {"width", [](SSheet& s) { s.Type(VIDEO, 1002, "1024"); }, "Width = 640", "Width = 1024"},
      {"full screen", [](SSheet& s) { s.Click(VIDEO, 1000); }, "FullScreen = 0", "FullScreen = 1"},
      {"colour depth", [](SSheet& s) { s.Choose(VIDEO, 1004, 2); }, "ColorDepth = 16", "ColorDepth = 32"},
      {"gamma", [](SSheet& s) { s.Type(VIDEO, 1008, "2.25"); }, "Gamma = 1.200", "Gamma = 2.250"},
      {"coronas", [](SSheet& s) { s.Click(RENDER, 1012); }, "Coronas = 1", "Coronas = 0"},
      {"textured sky", [](SSheet& s) { s.Click(RENDER, 1014); }, "SkyFlat = 0", "SkyFlat = 1"},
      {"light styles", [](SSheet& s) { s.Click(RENDER, 1067); }, "NoLightStyles = 1", "NoLightStyles = 0"},
      {"device", [](SSheet& s) { s.Choose(RENDER, 1038, 5); }, "DeviceIID = Best", "DeviceIID = REF"},
      {"gl filter", [](SSheet& s) { s.Choose(RENDER, 1035, 1); }, "TextureFilter = GL_LINEAR_MIPMAP_NEAREST",
       "TextureFilter = GL_LINEAR_MIPMAP_LINEAR"},
      {"detail texture", [](SSheet& s) { s.Type(RENDER, 1054, "Detail/Sand"); }, "DetailDefault = Detail/Dirty",
       "DetailDefault = Detail/Sand"},
      {"audio device", [](SSheet& s) { s.Click(SOUND, 1041); }, "AudioDevice = Auto", "AudioDevice = DirectSound"},
      {"volume", [](SSheet& s) { s.Slide(SOUND, 1007, 51); }, "SFXVolume = 1.000", "SFXVolume = 0.200"},
      {"eax", [](SSheet& s) { s.Click(SOUND, 1018); }, "UseEAX = 1.000", "UseEAX = 0.000"},
      {"frequency", [](SSheet& s) { s.Choose(SOUND, 1009, 0); }, "Frequency = 22050", "Frequency = 11025"},
      {"occlusion gain", [](SSheet& s) { s.Type(SOUND, 1032, "0.5"); }, "OccFactor = 0.250", "OccFactor = 0.500"},
  };
  for (const SChange& c : changes) {
    SCOPED_TRACE(c.what);
    std::string path = folder + "/Druvo.ini";
    WriteFile(path, defaults);
    SSheet s(path);
    for (int page : {VIDEO, RENDER, SOUND}) s.sheet.SetActivePage(page);
    EXPECT_FALSE(s.ApplyEnabled());
    c.change(s);
    EXPECT_TRUE(s.ApplyEnabled());
    EXPECT_TRUE(s.sheet.PressButton(PSBTN_APPLYNOW));
    EXPECT_FALSE(s.ApplyEnabled());
    EXPECT_EQ(ReplaceLine(defaults, c.from, c.to), ReadFile(path));
    EXPECT_TRUE(s.sheet.GetSafeWidget()->isVisible());
    EXPECT_TRUE(gMessages.empty()) << gMessages.front();
  }
}

TEST(SetupSheet, CancelLeavesTheFileAsItWas) {
  std::string path = NewFolder() + "/Druvo.ini";
  const std::string original =
      "; written by hand\n[Video]\n  Width=1280   \nOdd line here\nGamma = 0.900\n\n"
      "[Render]\n; a remark\nCoronas = yes\n[Sound]\nSFXVolume = 0.5\nExtra = kept\n";
  WriteFile(path, original);
  for (bool bySystemMenu : {false, true}) {
    SSheet s(path);
    s.Type(VIDEO, 1002, "1600");
    s.Click(RENDER, 1012);
    s.Slide(SOUND, 1008, 3);
    EXPECT_TRUE(s.ApplyEnabled());
    if (bySystemMenu)
      s.sheet.SysCommand(SC_CLOSE);
    else
      EXPECT_TRUE(s.sheet.PressButton(PSBTN_CANCEL));
    EXPECT_FALSE(s.sheet.GetSafeWidget()->isVisible());
    EXPECT_EQ(original, ReadFile(path));
  }
}

// A value out of its range keeps the page, says so, and nothing is written.
TEST(SetupSheet, RefusedValuesKeepThePageAndWriteNothing) {
  std::string folder = NewFolder();
  std::string defaults = WriteDefaults(folder + "/Defaults.ini");
  struct {
    int page, id;
    const char* text;
    const char* message;
  } cases[] = {
      {VIDEO, 1002, "100", "Please enter an integer between 320 and 2048."},
      {VIDEO, 1002, "4096", "Please enter an integer between 320 and 2048."},
      {VIDEO, 1003, "199", "Please enter an integer between 200 and 2048."},
      {VIDEO, 1002, "", "Please enter an integer."},
      {VIDEO, 1008, "0.4", "Please enter a number between 0.5 and 3."},
      {VIDEO, 1008, "3.01", "Please enter a number between 0.5 and 3."},
      {VIDEO, 1011, "3", "Please enter an integer between 4 and 100."},
      {SOUND, 1011, "257", "Please enter an integer between 8 and 256."},
      {SOUND, 1032, "1.5", "Please enter a number between 0 and 1."},
      {SOUND, 1033, "2", "Please enter a number between 0 and 1."},
      {SOUND, 1013, "fast", "Please enter a number."},
      {RENDER, 1024, "", "Please enter a number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " = \"" + c.text + "\"");
    std::string path = folder + "/Druvo.ini";
    WriteFile(path, defaults);
    SSheet s(path);
    s.Type(c.page, c.id, c.text);
    int other = c.page == VIDEO ? RENDER : VIDEO;
    EXPECT_FALSE(s.sheet.SetActivePage(other));
    EXPECT_EQ(c.page, s.sheet.GetActiveIndex());
    ASSERT_EQ(1u, gMessages.size());
    EXPECT_EQ(c.message, gMessages[0]);
    EXPECT_FALSE(s.sheet.PressButton(PSBTN_APPLYNOW));
    EXPECT_FALSE(s.sheet.PressButton(PSBTN_OK));
    EXPECT_TRUE(s.sheet.GetSafeWidget()->isVisible());
    EXPECT_EQ(defaults, ReadFile(path));
  }
}

// Integer edits take digits only; real-number edits also take a point.
TEST(SetupSheet, EditsTakeWhatTheirKeysCanHold) {
  SSheet s(NewFolder() + "/Druvo.ini");
  const struct {
    int page, id;
    const char* typed;
    const char* shown;
  } cases[] = {
      {VIDEO, 1002, "1.5", "640"}, {VIDEO, 1002, "12a", "640"},  {VIDEO, 1008, "1.75", "1.75"},
      {SOUND, 1032, "0.3", "0.3"}, {SOUND, 1036, "0.95", "0.95"}, {SOUND, 1028, "-5", "400"},
      {SOUND, 1013, "-1.5", "-1.5"},
  };
  for (const auto& c : cases) {
    s.Type(c.page, c.id, c.typed);
    EXPECT_EQ(c.shown, s.Shown(c.page, c.id)) << c.id << " typed " << c.typed;
  }
}

TEST(SetupSheet, RenderDeviceChoiceAndDriverText) {
  std::string folder = NewFolder();
  struct {
    const char* stored;
    const char* subsystem;  // shown at first
    const char* driver;
    int choose;             // -1: leave the list
    const char* driverAfter;
    const char* typed;      // null: leave the edit
    const char* written;
  } cases[] = {
      {"KorD3D8.TnL Card", "Direct3D8", "TnL Card", -1, "TnL Card", nullptr, "KorD3D8.TnL Card"},
      {"KorGL", "OpenGL", "auto", -1, "auto", nullptr, "KorGL.auto"},
      {"Auto", "Auto", "", 0, "Auto", nullptr, "KorGL.Auto"},
      {"KorGL.mesa", "OpenGL", "mesa", 1, "Auto", nullptr, "KorD3D8.Auto"},
      {"KorGL.mesa", "OpenGL", "mesa", 2, "", "typed", "Auto"},
      {"kord3d8", "Direct3D8", "auto", 0, "Auto", "", "KorGL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string path = folder + "/Druvo.ini";
    WriteFile(path, std::string("[Engine]\nRenderDevice = ") + c.stored + "\n");
    SSheet s(path);
    EXPECT_EQ(c.subsystem, s.Shown(VIDEO, 1005));
    EXPECT_EQ(c.driver, s.Shown(VIDEO, 1006));
    if (c.choose >= 0) s.Choose(VIDEO, 1005, c.choose);
    EXPECT_EQ(c.driverAfter, s.Shown(VIDEO, 1006));
    if (c.typed) s.Type(VIDEO, 1006, c.typed);
    EXPECT_TRUE(s.sheet.PressButton(PSBTN_OK));
    CIniFile written(path.c_str(), ';');
    EXPECT_STREQ(c.written, written.GetString("Engine", "RenderDevice", "(missing)"));
  }
}

// A driver that names nothing (blanks only, or blanks at its ends) is refused
// as a value out of range is: the page stays and the file is not written.
TEST(SetupSheet, BlankDriverIsRefused) {
  std::string folder = NewFolder();
  for (const char* typed : {" ", "  mesa", "mesa "}) {
    SCOPED_TRACE(std::string("\"") + typed + "\"");
    std::string path = folder + "/Druvo.ini";
    const std::string original = "[Engine]\nRenderDevice = KorGL.mesa\n";
    WriteFile(path, original);
    SSheet s(path);
    s.Type(VIDEO, 1006, typed);
    EXPECT_FALSE(s.sheet.PressButton(PSBTN_OK));
    ASSERT_EQ(1u, gMessages.size());
    EXPECT_EQ("Please enter a driver name without blanks at its ends, or leave it empty.", gMessages[0]);
    EXPECT_TRUE(s.sheet.GetSafeWidget()->isVisible());
    EXPECT_EQ(original, ReadFile(path));
  }
}

// Lines that are no setting are said when the sheet opens; OK writes them
// back as they stood, line ends and all.
TEST(SetupSheet, LinesThatAreNoSettingAreSaidAndKept) {
  std::string path = NewFolder() + "/Druvo.ini";
  const std::string original = std::string("\x7f" "ELF\x01\r\n[Video]\nWidth = 800\nOdd line here\r\n", 42);
  WriteFile(path, original);
  {
    SSheet s(path);
    ASSERT_EQ(1u, gMessages.size());
    EXPECT_EQ(path + " holds lines that are no section, key or comment; applying keeps them as they stand, Cancel "
                     "leaves the file as it is:\n\"?ELF??\"\n\"Odd line here?\"",
              gMessages[0]);
    EXPECT_EQ("800", s.Shown(VIDEO, 1002));
    EXPECT_TRUE(s.sheet.PressButton(PSBTN_CANCEL));
  }
  EXPECT_EQ(original, ReadFile(path));
  {
    SSheet s(path);
    s.Type(VIDEO, 1002, "1024");
    EXPECT_TRUE(s.sheet.PressButton(PSBTN_OK));
  }
  std::string written = ReadFile(path);
  EXPECT_EQ(0u, written.find(std::string("\x7f" "ELF\x01\r\n[Video]\nWidth = 1024\n"))) << written;
  EXPECT_NE(std::string::npos, written.find("\nOdd line here\r\n")) << written;
}

// A stored value a page cannot show as it stands is said when the page is
// first shown, with what it shows instead.
TEST(SetupSheet, StoredValuesThatAreNotValidAreSaid) {
  std::string path = NewFolder() + "/Druvo.ini";
  WriteFile(path, "[Video]\nWidth = abc\nHeight = 600\n[Engine]\nRenderDevice = KorGL.\n"
                  "[Render]\nCoronas = maybe\n[Sound]\nBits = 16\n");
  SSheet s(path);
  EXPECT_EQ("640", s.Shown(VIDEO, 1002));
  EXPECT_EQ("600", s.Shown(VIDEO, 1003));
  ASSERT_EQ(1u, gMessages.size());
  EXPECT_EQ(path + ":\nVideo.Width holds \"abc\", not a whole number; 640 is shown in its place.\n"
                   "Engine.RenderDevice holds \"KorGL.\", not KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto; "
                   "KorGL is shown in its place.",
            gMessages[0]);
  EXPECT_EQ("off", s.Shown(RENDER, 1012));
  ASSERT_EQ(2u, gMessages.size());
  EXPECT_EQ(path + ":\nRender.Coronas holds \"maybe\", not 0 or 1 (or yes, no, true, false, on, off); 0 is shown in "
                   "its place.",
            gMessages[1]);
  // A page whose values are all sound says nothing.
  EXPECT_EQ("16", s.Shown(SOUND, 1010));
  EXPECT_EQ(2u, gMessages.size());
}

TEST(SetupSheet, FailedWriteIsReportedAndTheSheetStays) {
  std::string path = NewFolder() + "/missing-folder/Druvo.ini";
  SSheet s(path);
  s.Type(VIDEO, 1002, "800");
  EXPECT_FALSE(s.sheet.PressButton(PSBTN_OK));
  ASSERT_EQ(1u, gMessages.size());
  // No file was there: none is said to be unchanged.
  EXPECT_EQ("Cannot write " + path + ": no folder " + path.substr(0, path.rfind('/')) + ".", gMessages[0]);
  EXPECT_TRUE(s.sheet.GetSafeWidget()->isVisible());
  EXPECT_TRUE(s.ApplyEnabled());
}

// A file that is there but cannot be read is said when the sheet opens, and
// OK writes nothing, whatever was changed: the pages showed the defaults.
// A read-only file is read and shown, and OK says it is read-only. Both as a
// user the system refuses them to.
TEST(SetupSheet, UnreadableAndReadOnlyFilesAreSaidAndNotWritten) {
  CTestUser user;
  if (!user.mfSkip().empty()) GTEST_SKIP() << user.mfSkip();
  const std::string original = "[Video]\nWidth = 800\n";
  struct {
    const char* what;
    mode_t mode;
    int access;
    const char* shown;  // the width shown
    std::string said;   // the messages, from the opening to OK
  } cases[] = {
      {"unreadable", 0200, R_OK, "640",
       "Cannot read %: Permission denied; the pages show the defaults, and OK and Apply write nothing.|"
       "Cannot read %: Permission denied; the file on disk is unchanged."},
      {"read-only", 0444, W_OK, "800", "% is read-only; the file on disk is unchanged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = NewFolder();
    std::string path = folder + "/Druvo.ini";
    WriteFile(path, original);
    std::string skip = user.mfHandOver(folder, path, c.mode, c.access);
    if (!skip.empty()) GTEST_SKIP() << skip;
    std::string answer;
    ASSERT_TRUE(user.mfRun(
        [&] {
          SSheet s(path);
          std::string shown = s.Shown(VIDEO, 1002);
          s.Type(VIDEO, 1002, "1024");
          bool closed = s.sheet.PressButton(PSBTN_OK);
          std::string said;
          for (const std::string& m : gMessages) said += (said.empty() ? "" : "|") + m;
          return shown + (closed ? " closed " : " open ") + said;
        },
        answer));
    std::string said = c.said;
    for (size_t at; (at = said.find('%')) != std::string::npos;) said.replace(at, 1, path);
    EXPECT_EQ(std::string(c.shown) + " open " + said, answer);
    EXPECT_EQ(original, CTestUser::sReadAnyMode(path));
  }
}

// A folder in the file's place is read as nothing and written as nothing.
TEST(SetupSheet, FolderInTheFilesPlaceIsSaidAndNotWritten) {
  std::string path = NewFolder() + "/Druvo.ini";
  ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  SSheet s(path);
  ASSERT_EQ(1u, gMessages.size());
  EXPECT_EQ("Cannot read " + path + ": Is a directory; the pages show the defaults, and OK and Apply write nothing.",
            gMessages[0]);
  s.Type(VIDEO, 1002, "1024");
  EXPECT_FALSE(s.sheet.PressButton(PSBTN_APPLYNOW));
  ASSERT_EQ(2u, gMessages.size());
  EXPECT_EQ("Cannot read " + path + ": Is a directory; the file on disk is unchanged.", gMessages[1]);
  struct stat st;
  EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// A read-only file, as the user who owns it and as root alike, is read and
// shown; OK says it is read-only and writes nothing. A key given twice in
// its section is said when the sheet opens, as a second section is, and
// the first is the one shown.
TEST(SetupSheet, ReadOnlyFilesAndKeysGivenTwiceAreSaid) {
  std::string path = NewFolder() + "/Druvo.ini";
  const std::string original = "[Video]\nWidth = 800\nWidth = 1024\n";
  WriteFile(path, original);
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  struct stat before, after;
  ASSERT_EQ(0, stat(path.c_str(), &before));
  {
    SSheet s(path);
    ASSERT_EQ(1u, gMessages.size());
    EXPECT_EQ(path + ":\na second Video.Width key is ignored; the first is read and written.", gMessages[0]);
    EXPECT_EQ("800", s.Shown(VIDEO, 1002));
    s.Type(VIDEO, 1002, "640");
    EXPECT_FALSE(s.sheet.PressButton(PSBTN_OK));
    ASSERT_EQ(2u, gMessages.size());
    EXPECT_EQ(path + " is read-only; the file on disk is unchanged.", gMessages[1]);
  }
  EXPECT_EQ(original, ReadFile(path));
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(0444u, after.st_mode & 07777);
  chmod(path.c_str(), 0644);
}

// Stored numbers outside a page's range or its list's choices are said, with
// what the page shows; a second section of the pages' is said to be ignored;
// OK keeps the file's CR LF line ends.
TEST(SetupSheet, ValuesShownOtherwiseAndIgnoredSectionsAreSaid) {
  std::string path = NewFolder() + "/Druvo.ini";
  WriteFile(path, "[Video]\r\nWidth = 100000\r\nColorDepth = 7\r\nGamma = 0.1\r\n[Video]\r\nWidth = 800\r\n"
                  "[Sound]\r\nChannels = 4\r\n");
  SSheet s(path);
  ASSERT_EQ(2u, gMessages.size());
  EXPECT_EQ(path + ":\na second [Video] section is ignored; the first is read and written.", gMessages[0]);
  EXPECT_EQ(path + ":\nVideo.Width = 100000 is outside 320 to 2048; the page shows 2048.\n"
                   "Video.ColorDepth = 7 is not one of 16, 24, 32; the page shows 16.\n"
                   "Video.Gamma = 0.1 is outside 0.5 to 3; the page shows 0.500.",
            gMessages[1]);
  EXPECT_EQ("2048", s.Shown(VIDEO, 1002));
  EXPECT_EQ("16", s.Shown(VIDEO, 1004));
  EXPECT_EQ("8", s.Shown(SOUND, 1011));
  ASSERT_EQ(3u, gMessages.size());
  EXPECT_EQ(path + ":\nSound.Channels = 4 is outside 8 to 256; the page shows 8.", gMessages[2]);
  s.sheet.SetActivePage(VIDEO);
  EXPECT_TRUE(s.sheet.PressButton(PSBTN_OK));
  std::string written = ReadFile(path);
  EXPECT_EQ(0u, written.find("[Video]\r\nWidth = 2048\r\nColorDepth = 16\r\nGamma = 0.500\r\nHeight = 480\r\n"))
      << written;
  EXPECT_NE(std::string::npos, written.find("\r\n[Video]\r\nWidth = 800\r\n[Sound]\r\nChannels = 8\r\n")) << written;
  EXPECT_EQ(std::string::npos, written.find(std::string("\n\n"))) << "every line end is CR LF";
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < written.size(); ++i)
    if (written[i] == '\n') {
      ++lf;
      crlf += i > 0 && written[i - 1] == '\r';
    }
  EXPECT_EQ(lf, crlf) << written;
}

TEST(SetupSheet, AboutBoxOpensFromTheSystemMenuAndCloses) {
  SSheet s(NewFolder() + "/Druvo.ini");
  std::string title;
  std::set<std::string> labels;
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    title = box->windowTitle().toStdString();
    for (QLabel* label : box->findChildren<QLabel*>())
      if (!label->text().isEmpty()) labels.insert(label->text().toStdString());
    for (QPushButton* button : box->findChildren<QPushButton*>())
      if (button->text() == "OK") {
        button->click();
        clicked = true;
      }
  });
  // Should the box not close, the test fails instead of hanging.
  QTimer::singleShot(3000, [] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
  });
  s.sheet.SysCommand(s.sheet.GetSystemMenu()->mItems.back().mId);
  EXPECT_TRUE(clicked);
  EXPECT_EQ("About Setup", title);
  EXPECT_EQ(std::set<std::string>{"Setup Version 1.0"}, labels);
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
  EXPECT_TRUE(s.sheet.GetSafeWidget()->isVisible());
}

// The window manager's menu is not ours: a right click on the sheet shows
// the system menu, and its entries reach the sheet.
TEST(SetupSheet, RightClickShowsTheSystemMenu) {
  SSheet s(NewFolder() + "/Druvo.ini");
  std::vector<std::string> entries;
  QTimer::singleShot(0, [&] {
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions())
      entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    // Close, as the last plain entry before the about entry.
    for (QAction* action : menu->actions())
      if (action->text() == "&Close") action->trigger();
    menu->close();
  });
  QTimer::singleShot(3000, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  QWidget* sheet = s.sheet.GetSafeWidget();
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), sheet->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(sheet, &click);
  EXPECT_EQ((std::vector<std::string>{"&Move", "-", "&Close", "-", "&About Setup..."}), entries);
  EXPECT_FALSE(sheet->isVisible());
}

// A desktop whose numbers use a decimal comma changes nothing in the file.
TEST(SetupSheet, DecimalCommaLocaleWritesPoints) {
  std::string folder = NewFolder();
  WriteFile(folder + "/comma.src",
            "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
            "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n");
  // localedef fails for the categories left out, and makes the rest.
  SProgramRun made = gfRunProgram(
      {"localedef", "-c", "-f", "ANSI_X3.4-1968", "-i", folder + "/comma.src", folder + "/comma"});
  if (made.mExit == -1 || !Exists(folder + "/comma/LC_NUMERIC"))
    GTEST_SKIP() << "no decimal-comma locale could be made here";
  setenv("LOCPATH", folder.c_str(), 1);
  if (!setlocale(LC_ALL, "comma")) GTEST_SKIP() << "the decimal-comma locale did not load";
  char probe[16];
  snprintf(probe, sizeof probe, "%.3f", 1.5);
  EXPECT_STREQ("1,500", probe);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

  std::string path = folder + "/Druvo.ini";
  WriteFile(path, "[Video]\nGamma = 2.250\n[A3D]\nRefGain = 0.650\n");
  {
    SSheet s(path);
    EXPECT_EQ("2.25", s.Shown(VIDEO, 1008));
    EXPECT_EQ("0.65", s.Shown(SOUND, 1027));
    s.Type(VIDEO, 1008, "1.75");
    s.Slide(SOUND, 1007, 51);
    EXPECT_TRUE(s.sheet.PressButton(PSBTN_OK));
  }
  setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());
  unsetenv("LOCPATH");
  std::string text = ReadFile(path);
  for (const char* line : {"\nGamma = 1.750\n", "\nRefGain = 0.650\n", "\nSFXVolume = 0.200\n",
                           "\nCDVolume = 1.000\n", "\nMinDistance = 400.000\n"})
    EXPECT_NE(std::string::npos, text.find(line)) << line;
  EXPECT_EQ(std::string::npos, text.find(',')) << text;
}

// A picture of each page, for a person to look at; each must show something.
TEST(SetupSheet, EachPageIsDrawnToAPicture) {
  // A folder of their own: the program folder is listed by other tests.
  std::string folder = KOR_SCREENS;
  mkdir(folder.c_str(), 0777);
  SSheet s(NewFolder() + "/Druvo.ini");
  const char* names[] = {"video", "render", "sound"};
  for (int page : {VIDEO, RENDER, SOUND}) {
    ASSERT_TRUE(s.sheet.SetActivePage(page));
    QImage image = s.sheet.GetSafeWidget()->grab().toImage();
    const SDialogTemplate& t = s.sheet.GetPage(page)->GetTemplate();
    EXPECT_GT(image.width(), t.mWidth) << names[page];
    EXPECT_GT(image.height(), t.mHeight) << names[page];
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4u) << names[page];
    std::string file = folder + "/setup-" + names[page] + ".png";
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
  }
}

int main(int argc, char** argv) {
  // No display needed unless one is asked for.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  static int qtArgc = 1;
  static char name[] = "setup_dialog_tests";
  static char* qtArgv[] = {name, nullptr};
  gfInitToolkit(qtArgc, qtArgv);
  return RUN_ALL_TESTS();
}
