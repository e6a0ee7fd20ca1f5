// The setup program's ini file: the whole text held in memory as sections,
// keys and the comment lines in front of them, written back in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A growable array of pointers; the items belong to whoever put them in,
// except that RemoveAt and RemoveAll hand them to FreeItem.
class CItemArray
{
public:
  CItemArray();
  virtual ~CItemArray();
  virtual void FreeItem(void *item);

  int SetSize(int n);      // 0 when the pointer array cannot grow
  int RemoveAt(int index); // 0 for an index outside the array
  void RemoveAll();
  int Add(void *item); // 0 when the pointer array cannot grow

  void **items = nullptr;
  int count = 0;
  int capacity = 0;
  int growStep = 64;

  CItemArray(const CItemArray &) = delete;
  CItemArray &operator=(const CItemArray &) = delete;
};

// The list kind of the ini file: removing an item releases it.
class CIniItemList : public CItemArray
{
public:
  ~CIniItemList() override;
  void FreeItem(void *item) override;
};

enum : uint8_t
{
  INI_SECTION = 1,
  INI_KEY = 2,
  INI_COMMENT = 3,
  INI_RAW = 4, // a line we could not read, written back as it stood
};

struct SIniItem
{
  uint8_t kind = 0;
  CItemArray *comments = nullptr; // comment (and raw) items in front of this one
  char *name = nullptr;           // section/key name, comment text, raw line
  CItemArray *keys = nullptr;     // sections: their keys in file order
  int length = 0;                 // keys: value bytes; raw lines: line bytes
  char *value = nullptr;          // keys: length bytes and a NUL, or null
};

class CIniFile
{
public:
  // Files above this size are refused rather than half read.
  static const long kMaxFileSize = 64L * 1024 * 1024;

  CIniFile(const char *path, char commentChar);
  virtual ~CIniFile();
  virtual int OnParseError(int lineNumber, const char *line, int column);

  int Load(const char *path);
  int Save(const char *path);

  int EnumSections(const char *section, int (*callback)(void *user, const char *name), void *user);
  int EnumKeys(const char *section,
               int (*callback)(void *user, const char *name, const char *value, int length), void *user);
  int EnumComments(const char *section, const char *key, int (*callback)(void *user, const char *text),
                   void *user);

  CItemArray *FindSection(const char *name);
  int FindKey(const char *section, const char *key, const char **value, int *length);

  int SetValue(const char *section, const char *key, const void *bytes, int length);
  int SetString(const char *section, const char *key, const char *text);
  int AddComment(const char *section, const char *key, const char *text);

  const char *GetString(const char *section, const char *key, const char *def);
  float GetFloat(const char *section, const char *key, float def);
  int GetInt(const char *section, const char *key, int def);
  int GetBool(const char *section, const char *key, int def);

  // Why the last Load returned 0, in words or the system's reason (empty
  // after a success).
  const char *LastError() const { return mLastError.c_str(); }
  // Whether the last Load found a file that it then refused or failed to
  // read; such an object does not hold the file, and Save writes nothing.
  bool LoadRefused() const { return mbLoadRefused; }
  // Why the last Save returned 0, said whole ("cannot write a/b.ini: no
  // folder a", "b.ini is read-only"), and whether a file stood there then.
  const char *SaveError() const { return mSaveError.c_str(); }
  bool SaveHadOldFile() const { return mbSaveHadOld; }
  // Whether the last Save refused the file as read-only: one whose mode
  // gives the user no write permission (for root: nobody any) is not
  // replaced unless mbReplaceReadOnly.
  bool SaveReadOnly() const { return mbSaveReadOnly; }
  bool mbReplaceReadOnly = false;
  // The lines (from 1) whose end held control bytes besides the line end:
  // read, and written back, without them.
  const std::vector<long> &CutLines() const { return mCutLines; }
  // The file's own form, kept when it is written: every line ended by
  // CR LF, and a leading UTF-8 byte-order mark.
  bool mbCrlf = false;
  bool mbByteOrderMark = false;

  CIniItemList mRoot;
  char mCommentChar;

  CIniFile(const CIniFile &) = delete;
  CIniFile &operator=(const CIniFile &) = delete;

private:
  SIniItem *mfFindSectionItem(const char *name);
  SIniItem *mfFindKeyItem(const char *section, const char *key);
  bool mfParse(const char *data, long size);
  std::string mfWhyNotWritable(const char *path);

  std::string mLastError, mLoadedPath, mSaveError;
  bool mbLoadRefused = false, mbSaveHadOld = false, mbSaveReadOnly = false;
  std::vector<long> mCutLines;
};

// Standard base64 (with "=" padding); exposed for the tests.
void gfBase64Encode(const unsigned char *bytes, int length, char *out); // out: 4*((length+2)/3)+1
int gfBase64Value(char c);                                              // -1 outside the alphabet
