// Reading, editing and writing the ini file. Lines we cannot read are kept and
// written back as they stood, so a save never drops what a user typed.
#include "IniFile.h"
#include "FileNames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ReplaceFile.h"

namespace
{

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const int kBase64LineLength = 76;

char *fDup(const char *text, size_t length)
{
  char *copy = static_cast<char *>(malloc(length + 1));
  if (!copy)
    return nullptr;
  if (length)
    memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

bool fIsBlank(char c) { return c == ' ' || c == '\t'; }

SIniItem *fNewItem(uint8_t kind, const char *name, size_t nameLength)
{
  SIniItem *item = new SIniItem;
  item->kind = kind;
  if (name)
    item->name = fDup(name, nameLength);
  return item;
}

SIniItem *fItemAt(const CItemArray *list, int i) { return static_cast<SIniItem *>(list->items[i]); }

// A data line of a base64 block: alphabet characters, then only "=" padding.
bool fIsBase64Line(const std::string &line, size_t from)
{
  size_t end = line.size();
  while (end > from && line[end - 1] == '=')
    --end;
  for (size_t i = from; i < end; ++i)
    if (gfBase64Value(line[i]) < 0)
      return false;
  return true;
}

size_t fSkipBlanks(const std::string &line)
{
  size_t i = 0;
  while (i < line.size() && fIsBlank(line[i]))
    ++i;
  return i;
}

} // namespace

int gfBase64Value(char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

void gfBase64Encode(const unsigned char *bytes, int length, char *out)
{
  int o = 0;
  for (int i = 0; i < length; i += 3) {
    unsigned v = unsigned(bytes[i]) << 16;
    if (i + 1 < length)
      v |= unsigned(bytes[i + 1]) << 8;
    if (i + 2 < length)
      v |= bytes[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < length ? kAlphabet[v & 63] : '=';
  }
  out[o] = 0;
}

// ---------------------------------------------------------------------------
// CItemArray

CItemArray::CItemArray() : growStep(64)
{
  items = static_cast<void **>(malloc(64 * sizeof(void *)));
  capacity = items ? 64 : 0;
}

CItemArray::~CItemArray() { free(items); }

void CItemArray::FreeItem(void *) {}

int CItemArray::SetSize(int n)
{
  if (n < 0)
    return 0;
  if (n > capacity || (capacity > growStep && n < capacity - growStep)) {
    long long steps = (static_cast<long long>(n) + growStep - 1) / growStep;
    long long wanted = steps * growStep;
    if (wanted == 0)
      wanted = growStep;
    if (wanted > INT_MAX / static_cast<long long>(sizeof(void *)))
      return 0;
    void **grown = static_cast<void **>(realloc(items, size_t(wanted) * sizeof(void *)));
    if (!grown) {
      if (n > capacity)
        return 0; // keep the old array; shrinking may fail harmlessly
    } else {
      items = grown;
      capacity = int(wanted);
    }
  }
  count = n;
  return 1;
}

int CItemArray::Add(void *item)
{
  if (count == INT_MAX || !SetSize(count + 1))
    return 0;
  items[count - 1] = item;
  return 1;
}

int CItemArray::RemoveAt(int index)
{
  if (index < 0 || index >= count)
    return 0;
  FreeItem(items[index]);
  memmove(items + index, items + index + 1, size_t(count - index - 1) * sizeof(void *));
  SetSize(count - 1);
  return 1;
}

void CItemArray::RemoveAll()
{
  for (int i = 0; i < count; ++i)
    FreeItem(items[i]);
  SetSize(0);
}

CIniItemList::~CIniItemList() {}

void CIniItemList::FreeItem(void *pointer)
{
  SIniItem *item = static_cast<SIniItem *>(pointer);
  if (!item)
    return;
  // A removed key takes its comments with it; they described that key.
  if (item->comments) {
    item->comments->RemoveAll();
    delete item->comments;
  }
  if (item->keys) {
    item->keys->RemoveAll();
    delete item->keys;
  }
  free(item->name);
  free(item->value);
  delete item;
}

// ---------------------------------------------------------------------------
// CIniFile: loading

CIniFile::CIniFile(const char *path, char commentChar) : mCommentChar(commentChar) { Load(path); }

CIniFile::~CIniFile() { mRoot.RemoveAll(); }

int CIniFile::OnParseError(int, const char *, int) { return 0; }

// Only a file that is not there reads as empty: one that is there but cannot
// be read is refused, so that saving cannot put a few keys in its place.
int CIniFile::Load(const char *path)
{
  mLastError.clear();
  mbLoadRefused = false;
  mLoadedPath = path ? path : "";
  mCutLines.clear();
  mbCrlf = mbByteOrderMark = false;
  // Opened without waiting: a pipe would hold the open until someone wrote.
  int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) {
    if (path && errno != ENOENT) {
      mLastError = strerror(errno);
      mbLoadRefused = true;
    } else {
      mLastError = "cannot open the file for reading";
    }
    return 0;
  }
  std::string data;
  struct stat st;
  if (fstat(fd, &st) != 0)
    mLastError = strerror(errno);
  else if (S_ISDIR(st.st_mode))
    mLastError = strerror(EISDIR);
  else if (!S_ISREG(st.st_mode))
    mLastError = std::string("not a regular file: ") + gfFileKind(st.st_mode);
  else if (st.st_size < 0 || (unsigned long long)st.st_size > (unsigned long long)kMaxFileSize)
    mLastError = "the file is larger than " + std::to_string(kMaxFileSize) + " bytes";
  else
    data.reserve(size_t(st.st_size));
  char chunk[65536];
  // A file still growing is held to the same limit as it is read.
  while (mLastError.empty()) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      mLastError = strerror(errno);
    else if (got == 0)
      break;
    else if (data.size() + size_t(got) > size_t(kMaxFileSize))
      mLastError = "the file is larger than " + std::to_string(kMaxFileSize) + " bytes";
    else
      data.append(chunk, size_t(got));
  }
  close(fd);
  if (!mLastError.empty()) {
    mbLoadRefused = true;
    return 0;
  }
  mfParse(data.data(), long(data.size()));
  return 1;
}

namespace
{

struct SParser
{
  CIniFile *ini;
  char cc;
  CItemArray *section = nullptr; // key list of the current section
  CIniItemList *pending = nullptr;

  void mfPend(SIniItem *item)
  {
    if (!pending)
      pending = new CIniItemList;
    if (!pending->Add(item))
      CIniItemList().FreeItem(item);
  }
  CItemArray *mfTakePending()
  {
    CItemArray *list = pending;
    pending = nullptr;
    return list;
  }
};

// Splits the text into lines without their trailing control bytes (line ends);
// rawEnds: where each line ended before those were cut (its "\n" not counted).
void fSplitLines(const char *data, long size, std::string *lines, long *rawEnds, long *count, bool countOnly)
{
  long n = 0;
  long start = 0;
  for (long i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n')
      continue;
    if (i == size && start == size)
      break;
    if (!countOnly) {
      long end = i;
      while (end > start && static_cast<unsigned char>(data[end - 1]) < 0x20)
        --end;
      lines[n].assign(data + start, size_t(end - start));
      rawEnds[n] = i;
    }
    ++n;
    start = i + 1;
  }
  *count = n;
}

// Decodes the data lines [from, to) into bytes. Bits carry over from line to
// line; a line with padding closes its group.
std::string fDecodeBlock(const std::string *lines, long from, long to)
{
  std::string bytes;
  unsigned accumulator = 0;
  int bits = 0;
  for (long l = from; l < to; ++l) {
    const std::string &line = lines[l];
    bool padded = false;
    for (size_t i = fSkipBlanks(line); i < line.size(); ++i) {
      int v = gfBase64Value(line[i]);
      if (v < 0) {
        padded = true;
        break;
      }
      accumulator = ((accumulator << 6) | unsigned(v)) & 0xFFFFFF;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes.push_back(char((accumulator >> bits) & 0xFF));
      }
    }
    if (padded)
      bits = 0;
  }
  return bytes;
}

} // namespace

bool CIniFile::mfParse(const char *data, long size)
{
  // The mark is no part of the first line; it goes back in front on saving.
  if (size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    mbByteOrderMark = true;
    data += 3;
    size -= 3;
  }
  long lineCount = 0;
  fSplitLines(data, size, nullptr, nullptr, &lineCount, true);
  std::string *lines = new std::string[size_t(lineCount) + 1];
  long *rawEnds = new long[size_t(lineCount) + 1];
  fSplitLines(data, size, lines, rawEnds, &lineCount, false);
  // A file whose every line ends in CR LF is written back so.
  long breaks = 0, crlfBreaks = 0;
  for (long l = 0; l < lineCount; ++l)
    if (rawEnds[l] < size) {
      ++breaks;
      crlfBreaks += rawEnds[l] > 0 && data[rawEnds[l] - 1] == '\r';
    }
  mbCrlf = breaks > 0 && crlfBreaks == breaks;
  // Per line: the control bytes cut from its end are more than its line
  // end (cut), or all it held (junk: no empty line, kept as it stood).
  std::vector<char> cut(size_t(lineCount) + 1, 0), junk(size_t(lineCount) + 1, 0);
  for (long l = 0; l < lineCount; ++l) {
    long start = l ? rawEnds[l - 1] + 1 : 0;
    long tail = rawEnds[l] - start - long(lines[l].size());
    bool lineEnd = tail == 0 || (tail == 1 && data[rawEnds[l] - 1] == '\r');
    cut[size_t(l)] = !lineEnd && !lines[l].empty();
    junk[size_t(l)] = !lineEnd && lines[l].empty();
  }

  // For each line, the first line from there on that is no base64 data line,
  // so finding a block's end stays linear however the file looks.
  long *nextNonData = new long[size_t(lineCount) + 2];
  nextNonData[lineCount] = lineCount;
  nextNonData[lineCount + 1] = lineCount;
  for (long k = lineCount - 1; k >= 0; --k) {
    size_t from = fSkipBlanks(lines[k]);
    bool data = !junk[size_t(k)] && (from == lines[k].size() || lines[k][from] != mCommentChar) &&
                fIsBase64Line(lines[k], from);
    nextNonData[k] = data ? nextNonData[k + 1] : k;
  }

  SParser parser{this, mCommentChar};
  long parsed = lineCount;
  for (long l = 0; l < lineCount; ++l) {
    const std::string &line = lines[l];
    size_t p = fSkipBlanks(line);
    const char *text = line.c_str() + p;
    size_t rest = line.size() - p;
    bool hasNul = memchr(line.data(), 0, line.size()) != nullptr;

    if (!hasNul && !junk[size_t(l)] && (rest == 0 || text[0] == mCommentChar)) {
      parser.mfPend(rest == 0 ? fNewItem(INI_COMMENT, nullptr, 0)
                              : fNewItem(INI_COMMENT, text + 1, rest - 1));
      continue;
    }
    const char *equals = hasNul ? nullptr : static_cast<const char *>(memchr(text, '=', rest));
    const char *close =
        !hasNul && text[0] == '[' ? static_cast<const char *>(memchr(text, ']', rest)) : nullptr;
    if (close) {
      const char *name = text + 1;
      while (name < close && fIsBlank(*name))
        ++name;
      const char *end = close;
      while (end > name && fIsBlank(end[-1]))
        --end;
      SIniItem *item = fNewItem(INI_SECTION, name, size_t(end - name));
      item->comments = parser.mfTakePending();
      item->keys = new CIniItemList;
      if (!mRoot.Add(item)) {
        mRoot.FreeItem(item);
        parser.section = nullptr;
        continue;
      }
      parser.section = item->keys;
      continue;
    }
    if (equals && text[0] != '[' && parser.section) {
      const char *end = equals;
      while (end > text && fIsBlank(end[-1]))
        --end;
      SIniItem *item = fNewItem(INI_KEY, text, size_t(end - text));
      const char *value = equals + 1;
      const char *valueEnd = text + rest;
      while (value < valueEnd && fIsBlank(*value))
        ++value;
      while (valueEnd > value && fIsBlank(valueEnd[-1]))
        --valueEnd;
      if (valueEnd > value) {
        item->length = int(valueEnd - value);
        item->value = fDup(value, size_t(item->length));
      } else {
        // An empty value may open a base64 block; it does only when the block
        // is closed by exactly the comment character, "/" and the key name.
        std::string closing = std::string(1, mCommentChar) + "/" + item->name;
        long k = nextNonData[l + 1];
        if (k < lineCount && lines[k].compare(fSkipBlanks(lines[k]), std::string::npos, closing) == 0) {
          std::string bytes = fDecodeBlock(lines, l + 1, k);
          if (!bytes.empty()) {
            item->length = int(bytes.size());
            item->value = fDup(bytes.data(), bytes.size());
          }
          l = k;
        }
      }
      item->comments = parser.mfTakePending();
      if (!parser.section->Add(item))
        mRoot.FreeItem(item);
      continue;
    }
    // Neither comment, section nor key: reported, and kept to be written back
    // byte for byte, with the control bytes at its end that lines lose.
    long rawStart = l ? rawEnds[l - 1] + 1 : 0;
    SIniItem *raw = fNewItem(INI_RAW, data + rawStart, size_t(rawEnds[l] - rawStart));
    raw->length = int(rawEnds[l] - rawStart);
    cut[size_t(l)] = 0;
    parser.mfPend(raw);
    if (OnParseError(int(l + 1 > INT_MAX ? INT_MAX : l + 1), line.c_str(), int(p))) {
      parsed = l + 1;
      break;
    }
  }
  // Comments after the last key stay at the end of the file.
  if (parser.pending) {
    for (int i = 0; i < parser.pending->count; ++i)
      if (!mRoot.Add(parser.pending->items[i]))
        mRoot.FreeItem(parser.pending->items[i]);
    parser.pending->SetSize(0);
    delete parser.pending;
  }
  for (long l = 0; l < parsed; ++l)
    if (cut[size_t(l)])
      mCutLines.push_back(l + 1);
  delete[] nextNonData;
  delete[] rawEnds;
  delete[] lines;
  return true;
}

// ---------------------------------------------------------------------------
// CIniFile: saving

namespace
{

// How the text is written: the comment character and the line end.
struct SWriteForm
{
  char cc;
  const char *eol;
};

void fWriteComments(std::string &out, const CItemArray *comments, const SWriteForm &form)
{
  if (!comments)
    return;
  for (int i = 0; i < comments->count; ++i) {
    const SIniItem *c = fItemAt(comments, i);
    if (c->kind == INI_RAW) {
      // A kept line holds its own CR, if it had one.
      out.append(c->name, size_t(c->length));
      out.append(c->length > 0 && c->name[c->length - 1] == '\r' ? "\n" : form.eol);
      continue;
    }
    if (c->name) {
      out.push_back(form.cc);
      out.append(c->name);
    }
    out.append(form.eol);
  }
}

bool fIsPlain(const char *value, int length)
{
  if (length < 1)
    return false;
  auto printable = [](unsigned char b) { return b > 0x20 && b < 0x80; };
  if (!printable(static_cast<unsigned char>(value[0])) ||
      !printable(static_cast<unsigned char>(value[length - 1])))
    return false;
  for (int i = 0; i < length; ++i) {
    unsigned char b = static_cast<unsigned char>(value[i]);
    if (b < 0x20 || b > 0x7F)
      return false;
  }
  return true;
}

void fWriteKey(std::string &out, const SIniItem *key, const SWriteForm &form)
{
  fWriteComments(out, key->comments, form);
  out.append(key->name);
  out.append(" = ");
  if (!key->value || key->length < 1) {
    out.append(form.eol);
    return;
  }
  if (fIsPlain(key->value, key->length)) {
    out.append(key->value, size_t(key->length));
    out.append(form.eol);
    return;
  }
  std::string encoded(size_t(4) * ((size_t(key->length) + 2) / 3) + 1, '\0');
  gfBase64Encode(reinterpret_cast<const unsigned char *>(key->value), key->length, &encoded[0]);
  encoded.resize(strlen(encoded.c_str()));
  size_t data = encoded.size();
  while (data > 0 && encoded[data - 1] == '=')
    --data;
  out.append(form.eol);
  for (size_t at = 0; at < data; at += kBase64LineLength) {
    size_t n = data - at < size_t(kBase64LineLength) ? data - at : size_t(kBase64LineLength);
    out.append(encoded, at, n);
    if (at + n >= data)
      out.append(encoded, data, std::string::npos); // the padding
    out.append(form.eol);
  }
  out.push_back(form.cc);
  out.push_back('/');
  out.append(key->name);
  out.append(form.eol);
}

} // namespace

namespace
{

// The folder a path names its file in ("." for a bare name).
std::string fFolderOf(const std::string &path)
{
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// What keeps the save from being made, said whole; empty when nothing does.
// A file that is there is refused as the system's own write would refuse it.
std::string CIniFile::mfWhyNotWritable(const char *path)
{
  std::string folder = fFolderOf(path);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0)
    return std::string("cannot write ") + path + ": " + (errno == ENOENT ? "no folder " + folder : strerror(errno));
  if (!S_ISDIR(st.st_mode))
    return std::string("cannot write ") + path + ": " + folder + " is not a folder";
  if (stat(path, &st) != 0)
    return errno == ENOENT ? std::string() : std::string("cannot write ") + path + ": " + strerror(errno);
  mbSaveHadOld = true;
  if (S_ISDIR(st.st_mode))
    return std::string("cannot write ") + path + ": " + strerror(EISDIR);
  // By its mode, for root too: the rename of a save would replace a file
  // its mode keeps from being written.
  if (!mbReplaceReadOnly && gfFileReadOnly(path)) {
    mbSaveReadOnly = true;
    return std::string(path) + " is read-only";
  }
  return std::string();
}

// The text replaces the real target (a link is written through, a device or
// pipe written into) only when all of it was written, so a full disk or a
// crash cannot leave half a file. The file keeps its owner and group where
// the system lets it.
int CIniFile::Save(const char *path)
{
  mSaveError.clear();
  mbSaveHadOld = mbSaveReadOnly = false;
  if (!path)
    return 0;
  if (mbLoadRefused) {
    // This object does not hold that file: writing it would lose it.
    mSaveError = "cannot read " + mLoadedPath + ": " + mLastError;
    mbSaveHadOld = true;
    return 0;
  }
  mSaveError = mfWhyNotWritable(path);
  if (!mSaveError.empty())
    return 0;
  struct stat old;
  bool hadRegular = stat(path, &old) == 0 && S_ISREG(old.st_mode);
  const SWriteForm form{mCommentChar, mbCrlf ? "\r\n" : "\n"};
  std::string out = mbByteOrderMark ? "\xEF\xBB\xBF" : "";
  for (int i = 0; i < mRoot.count; ++i) {
    const SIniItem *item = fItemAt(&mRoot, i);
    if (item->kind != INI_SECTION) {
      CItemArray single;
      single.Add(const_cast<SIniItem *>(item));
      fWriteComments(out, &single, form);
      continue;
    }
    fWriteComments(out, item->comments, form);
    out.push_back('[');
    out.append(item->name);
    out.push_back(']');
    out.append(form.eol);
    for (int k = 0; k < item->keys->count; ++k)
      fWriteKey(out, fItemAt(item->keys, k), form);
  }
  errno = 0;
  if (!gfReplaceFile(path, out.data(), out.size(), true)) {
    mSaveError = std::string("cannot write ") + path + (errno ? std::string(": ") + strerror(errno) : "");
    return 0;
  }
  struct stat now;
  if (hadRegular && stat(path, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
    if (chown(path, old.st_uid, old.st_gid) != 0 && chown(path, uid_t(-1), old.st_gid) != 0) {
      // Left to the user the system made it: nothing more can be done.
    }
  return 1;
}

// ---------------------------------------------------------------------------
// CIniFile: lookups and changes

SIniItem *CIniFile::mfFindSectionItem(const char *name)
{
  if (!name)
    return nullptr;
  for (int i = 0; i < mRoot.count; ++i) {
    SIniItem *item = fItemAt(&mRoot, i);
    if (item->kind == INI_SECTION && strcasecmp(item->name, name) == 0)
      return item;
  }
  return nullptr;
}

CItemArray *CIniFile::FindSection(const char *name)
{
  if (!name)
    return &mRoot;
  SIniItem *item = mfFindSectionItem(name);
  return item ? item->keys : nullptr;
}

SIniItem *CIniFile::mfFindKeyItem(const char *section, const char *key)
{
  CItemArray *keys = section && key ? FindSection(section) : nullptr;
  if (!keys)
    return nullptr;
  for (int i = 0; i < keys->count; ++i) {
    SIniItem *item = fItemAt(keys, i);
    if (item->kind == INI_KEY && strcasecmp(item->name, key) == 0)
      return item;
  }
  return nullptr;
}

int CIniFile::FindKey(const char *section, const char *key, const char **value, int *length)
{
  SIniItem *item = mfFindKeyItem(section, key);
  if (value)
    *value = item ? item->value : nullptr;
  if (length)
    *length = item ? item->length : 0;
  return item ? 1 : 0;
}

int CIniFile::EnumSections(const char *section, int (*callback)(void *, const char *), void *user)
{
  CItemArray *list = FindSection(section);
  if (!list || !callback)
    return 0;
  for (int i = 0; i < list->count; ++i) {
    const SIniItem *item = fItemAt(list, i);
    if (item->kind == INI_SECTION && callback(user, item->name))
      break;
  }
  return 1;
}

int CIniFile::EnumKeys(const char *section, int (*callback)(void *, const char *, const char *, int),
                       void *user)
{
  CItemArray *list = FindSection(section);
  if (!list || !callback)
    return 0;
  for (int i = 0; i < list->count; ++i) {
    const SIniItem *item = fItemAt(list, i);
    if (item->kind == INI_KEY && callback(user, item->name, item->value, item->length))
      break;
  }
  return 1;
}

int CIniFile::EnumComments(const char *section, const char *key, int (*callback)(void *, const char *),
                           void *user)
{
  SIniItem *item = key ? mfFindKeyItem(section, key) : mfFindSectionItem(section);
  if (!item || !item->comments || !callback)
    return 0;
  for (int i = 0; i < item->comments->count; ++i) {
    const SIniItem *c = fItemAt(item->comments, i);
    if (c->kind == INI_COMMENT && callback(user, c->name))
      break;
  }
  return 1;
}

namespace
{

// Names that would read back differently (or break the line structure) are
// refused instead of written.
bool fNameIsSafe(const char *name, bool isSection, char cc)
{
  if (!name || !name[0])
    return false;
  if (fIsBlank(name[0]) || fIsBlank(name[strlen(name) - 1]) || name[0] == '[' || name[0] == cc)
    return false;
  for (const char *p = name; *p; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20)
      return false;
    if (isSection ? *p == ']' : *p == '=')
      return false;
  }
  return true;
}

} // namespace

int CIniFile::SetValue(const char *section, const char *key, const void *bytes, int length)
{
  if (!fNameIsSafe(section, true, mCommentChar) || !fNameIsSafe(key, false, mCommentChar))
    return 0;
  if (!bytes || length < 0)
    length = 0;
  SIniItem *sec = mfFindSectionItem(section);
  if (!sec) {
    sec = fNewItem(INI_SECTION, section, strlen(section));
    sec->keys = new CIniItemList;
    if (!mRoot.Add(sec)) {
      mRoot.FreeItem(sec);
      return 0;
    }
    if (mRoot.count > 1)
      AddComment(section, nullptr, nullptr);
  }
  CItemArray *keys = sec->keys;
  for (int i = 0; i < keys->count; ++i) {
    SIniItem *item = fItemAt(keys, i);
    if (item->kind != INI_KEY || strcasecmp(item->name, key) != 0)
      continue;
    if (length > 0) {
      char *copy = fDup(static_cast<const char *>(bytes), size_t(length));
      if (!copy)
        return 0;
      free(item->value);
      item->value = copy;
      item->length = length;
    } else {
      keys->RemoveAt(i);
    }
    return 1;
  }
  SIniItem *item = fNewItem(INI_KEY, key, strlen(key));
  item->value = fDup(length ? static_cast<const char *>(bytes) : "", size_t(length));
  item->length = length;
  if (!keys->Add(item)) {
    keys->FreeItem(item);
    return 0;
  }
  return 1;
}

int CIniFile::SetString(const char *section, const char *key, const char *text)
{
  size_t n = text ? strlen(text) : 0;
  return SetValue(section, key, text, n > size_t(INT_MAX) ? INT_MAX : int(n));
}

int CIniFile::AddComment(const char *section, const char *key, const char *text)
{
  if (text)
    for (const char *p = text; *p; ++p)
      if (*p == '\n' || *p == '\r')
        return 0; // would split into lines that read back differently
  SIniItem *item = key ? mfFindKeyItem(section, key) : mfFindSectionItem(section);
  if (!item)
    return 0;
  if (!item->comments)
    item->comments = new CIniItemList;
  SIniItem *comment = fNewItem(INI_COMMENT, text, text ? strlen(text) : 0);
  if (!item->comments->Add(comment)) {
    item->comments->FreeItem(comment);
    return 0;
  }
  return 1;
}

const char *CIniFile::GetString(const char *section, const char *key, const char *def)
{
  SIniItem *item = mfFindKeyItem(section, key);
  return item && item->value ? item->value : def;
}

// Numbers are read in the C locale whatever the program's locale, since the
// engine reads this file with a point as the decimal mark.
float CIniFile::GetFloat(const char *section, const char *key, float def)
{
  SIniItem *item = mfFindKeyItem(section, key);
  if (!item || !item->value)
    return def;
  std::istringstream in(item->value);
  in.imbue(std::locale::classic());
  float v = 0;
  in >> v;
  return in.fail() ? def : v;
}

int CIniFile::GetInt(const char *section, const char *key, int def)
{
  SIniItem *item = mfFindKeyItem(section, key);
  if (!item || !item->value)
    return def;
  const char *p = item->value;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
    ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+')
    ++p;
  if (*p < '0' || *p > '9')
    return def; // no number: the default
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v <= INT_MAX)
      v = v * 10 + (*p - '0');
  if (negative)
    v = -v;
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return int(v);
}

int CIniFile::GetBool(const char *section, const char *key, int def)
{
  SIniItem *item = mfFindKeyItem(section, key);
  // An empty value is no value, as it reads back once saved.
  if (!item || !item->value || item->length < 1)
    return def;
  const char *v = item->value;
  if (!strcasecmp(v, "yes") || !strcasecmp(v, "true") || !strcasecmp(v, "on"))
    return 1;
  return v[0] == '1' ? 1 : 0;
}
