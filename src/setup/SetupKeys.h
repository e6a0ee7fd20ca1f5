// The setup pages' keys of Druvo.ini as tables, and the mapping between the
// stored texts and the page values (check states, list positions, numbers).
#pragma once

#include <string>
#include <vector>

class CIniFile;

enum ESetupPage
{
  PAGE_VIDEO,
  PAGE_RENDER,
  PAGE_SOUND,
  PAGE_COUNT
};

enum ESetupKind
{
  SK_INT,         // int edit, written as decimal
  SK_FLOAT,       // float edit, written "%.3f"
  SK_CHECK,       // bool read, written 0 or 1
  SK_CHECK_FLOAT, // bool read, written 1.000 or 0.000
  SK_TEXT,        // text edit
  SK_LIMITS,      // int read, position = count of limits the value exceeds; written as the choice text
  SK_POSITION,    // int = list position; no selection writes 0
  SK_NAMES,       // text matched against the choices without regard to case
  SK_VOLUME,      // float 0..1 shown as a 0..255 track bar position
  SK_DEVICE,      // Engine/RenderDevice: package[.driver]
};

struct SSetupKey
{
  ESetupPage mPage;
  const char *mSection;
  const char *mKey;
  ESetupKind mKind;
  int mControl;
  double mDefault;          // number kinds
  const char *mDefaultText; // text kinds
  const char *mChoices[6];  // list kinds: the written texts in list order
  int mLimits[2];           // SK_LIMITS
  int mFallback;            // SK_NAMES: position when nothing matches (-1: none)
  bool mbInverted;          // checked when the stored value is 0
  bool mbRange;
  double mMin, mMax; // range checked before anything is written
  bool mbNonZero;    // SK_LIMITS: any value but 0 gives position 1
};

extern const SSetupKey gSetupKeys[];
extern const int gNumSetupKeys;

// One page value per key of the table.
struct SSetupValue
{
  int mInt = 0; // check state, list position, track bar position, int edit
  float mFloat = 0;
  std::string mText; // text edits; the driver text of Engine/RenderDevice
};

// The driver text remembered per render-subsystem position (OpenGL, Direct3D8, Auto).
struct SDriverTexts
{
  bool mbFilled = false;
  std::string mText[3];
};

// Reads every key of a page into values (sized to the table); a number
// outside its page's range is held at the nearer end.
void gfSetupRead(CIniFile &ini, ESetupPage page, std::vector<SSetupValue> &values, SDriverTexts &drivers);
// The written text of one key for its value.
std::string gfSetupText(const SSetupKey &key, const SSetupValue &value);
// Index of the first key of the page whose value is out of its range, or -1.
int gfSetupCheckRanges(ESetupPage page, const std::vector<SSetupValue> &values);
// Range check, then every key of the page written in table order, then the
// file saved. 0 when a range fails (nothing written) or the save fails.
int gfSetupApply(CIniFile &ini, ESetupPage page, const std::vector<SSetupValue> &values, const char *path);
// The subsystem change of the Video page: the driver edit takes the remembered text.
void gfSetupSelectDevice(SSetupValue &device, int position, const SDriverTexts &drivers);
// Index of a key in the table (case-insensitive), or -1.
int gfSetupFindKey(const char *section, const char *key);

// Why a text does not fit the key, empty when it does: the kind of value it
// takes ("a whole number from 320 to 2048"). For writing, ranges and the
// written choices hold; for reading, what the pages read as itself.
std::string gfSetupValueWhy(const SSetupKey &key, const std::string &text, bool forWriting);
// The lines of the loaded file that are no section, key or comment (kept to
// be written back as they stood), in file order.
std::vector<std::string> gfSetupUnreadLines(CIniFile &ini);
// A driver name the Engine/RenderDevice key can hold after its dot.
bool gfSetupDriverOk(const std::string &driver);
// The stored values of a page's keys that the pages cannot read as they
// stand, each said with what is shown in its place: "Video.Width holds
// "abc", not a whole number; 640 is shown in its place". values: as read by
// gfSetupRead. So are the values read but not shown as stored: a number
// outside its page's range, shown at the nearer end ("Video.Width = 100000
// is outside 320 to 2048; the page shows 2048"), and a number no choice of
// its list is ("Video.ColorDepth = 20 is not one of 16, 24, 32; the page
// shows 24").
std::vector<std::string> gfSetupStoredNotes(CIniFile &ini, ESetupPage page, const std::vector<SSetupValue> &values);
// A section of the pages' that the file holds more than once: the first is
// read and written, the others are said to be ignored; so is a key of the
// pages' given more than once in the section read.
std::vector<std::string> gfSetupSectionNotes(CIniFile &ini);
// A text without the blanks and tabs around it, as the file's reader takes a value.
std::string gfSetupTrimmed(const std::string &text);
