// Command-line setup: sets keys of Druvo.ini and prints what the setup pages
// would show and write, keeping every other line of the file as it stands.
//   setup [--ini FILE] [--set Section.Key=value]... [--print] [--force]
// A read-only file is replaced only with --force.
// Only the pages' keys are set, each with a value of its kind; anything else
// is refused before the file is touched.
#include "IniFile.h"
#include "SetupKeys.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

const char kUsage[] = "usage: setup [--ini FILE] [--set Section.Key=value]... [--print] [--force]\n"
                      "  --ini FILE                the settings file (Druvo.ini)\n"
                      "  --set Section.Key=value   set one of the setup pages' keys (again for more)\n"
                      "  --print                   print every key as the setup pages read it\n"
                      "  --force                   set keys even in a file with lines that are no section,\n"
                      "                            key or comment (kept as they stand), or in a read-only\n"
                      "                            file (replaced, keeping its mode); without it such a\n"
                      "                            file is named and left as it is\n";

int Usage(FILE *to)
{
  fputs(kUsage, to);
  return to == stdout ? 0 : 2;
}

// Counts the lines the file could not be read as and keeps the first few
// to be named.
class CCheckedIni : public CIniFile
{
public:
  enum { kNamed = 5 };
  CCheckedIni() : CIniFile(nullptr, ';') {}
  int OnParseError(int lineNumber, const char *line, int) override
  {
    if (mBadLines++ < kNamed)
      mNamed.push_back({lineNumber, line});
    return 0;
  }
  int mBadLines = 0;
  struct SBad
  {
    int mLine;
    std::string mText;
  };
  std::vector<SBad> mNamed;
};

// A line as it can be shown on a terminal: bytes outside printable text as
// \xNN, cut after 60 characters.
std::string Shown(const std::string &line)
{
  std::string out;
  for (size_t i = 0; i < line.size() && out.size() < 60; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out.size() >= 60 ? out + "..." : out;
}

// The lines are shown as the file holds them: the reader's copy of a line
// ends at its first NUL byte.
void NameBadLines(const CCheckedIni &ini, const char *path, const char *lead)
{
  std::string data;
  if (FILE *f = fopen(path, "rb")) {
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
      data.append(chunk, got);
    fclose(f);
  }
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] == '\n')
      starts.push_back(i + 1);
  for (const CCheckedIni::SBad &b : ini.mNamed) {
    std::string text = b.mText;
    size_t n = size_t(b.mLine);
    if (n >= 1 && n <= starts.size()) {
      size_t end = n < starts.size() ? starts[n] - 1 : data.size();
      text = data.substr(starts[n - 1], end - starts[n - 1]);
    }
    fprintf(stderr, "setup: %s%s: line %d is no section, key or comment: \"%s\"\n", lead, path, b.mLine,
            Shown(text).c_str());
  }
  if (ini.mBadLines > int(ini.mNamed.size()))
    fprintf(stderr, "setup: %s%s: and %d more such lines\n", lead, path, ini.mBadLines - int(ini.mNamed.size()));
}

void Print(CIniFile &ini, const char *path)
{
  std::vector<SSetupValue> values;
  SDriverTexts drivers;
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND}) {
    gfSetupRead(ini, page, values, drivers);
    for (const std::string &note : gfSetupStoredNotes(ini, page, values))
      fprintf(stderr, "setup: warning: %s: %s\n", path, note.c_str());
  }
  for (int i = 0; i < gNumSetupKeys; ++i) {
    // A line break stored by hand is shown as escapes, so that the listing
    // keeps one key a line.
    std::string text;
    for (char c : gfSetupText(gSetupKeys[i], values[size_t(i)]))
      text += c == '\n' ? "\\x0A" : c == '\r' ? "\\x0D" : std::string(1, c);
    printf("%s.%s=%s\n", gSetupKeys[i].mSection, gSetupKeys[i].mKey, text.c_str());
  }
}

} // namespace

int main(int argc, char **argv)
{
  // Numbers are read with a point, as the engine writes them.
  setlocale(LC_NUMERIC, "C");
  if (argc < 2)
    return Usage(stderr);
  const char *path = "Druvo.ini";
  std::vector<std::string> sets;
  bool print = false, force = false;
  for (int a = 1; a < argc; ++a) {
    if (!strcmp(argv[a], "--help") || !strcmp(argv[a], "-h"))
      return Usage(stdout);
  }
  for (int a = 1; a < argc; ++a) {
    if (!strcmp(argv[a], "--ini") && a + 1 < argc)
      path = argv[++a];
    else if (!strcmp(argv[a], "--set") && a + 1 < argc)
      sets.push_back(argv[++a]);
    else if (!strcmp(argv[a], "--print"))
      print = true;
    else if (!strcmp(argv[a], "--force"))
      force = true;
    else {
      if (argv[a][0] == '-' && strcmp(argv[a], "--ini") && strcmp(argv[a], "--set"))
        fprintf(stderr, "setup: unknown option \"%s\"\n", argv[a]);
      return Usage(stderr);
    }
  }
  CCheckedIni ini;
  ini.mbReplaceReadOnly = force;
  if (!ini.Load(path)) {
    // There but not readable (a folder, a pipe, no permission): never written.
    if (ini.LoadRefused()) {
      fprintf(stderr, "setup: cannot read %s: %s%s\n", path, ini.LastError(), sets.empty() ? "" : "; not changed");
      return 1;
    }
    // Setting keys of a missing file makes it, as the pages do.
    if (sets.empty())
      fprintf(stderr, "setup: warning: %s: %s; the defaults are shown\n", path, ini.LastError());
  } else if (ini.mBadLines && (sets.empty() || force)) {
    NameBadLines(ini, path, "warning: ");
  } else if (ini.mBadLines) {
    // Not what the ini reader can read (a program, a picture): it is not
    // rewritten unless asked.
    NameBadLines(ini, path, "");
    fprintf(stderr, "setup: %s not changed: it is not all sections, keys and comments (--force sets the keys, "
                    "keeping those lines as they stand)\n",
            path);
    return 1;
  }
  for (const std::string &note : gfSetupSectionNotes(ini))
    fprintf(stderr, "setup: warning: %s: %s\n", path, note.c_str());
  // Every setting is checked before the first is stored: a refused one
  // leaves the file as it was.
  for (const std::string &set : sets) {
    size_t dot = set.find('.');
    size_t equals = set.find('=');
    if (dot == std::string::npos || equals == std::string::npos || dot > equals) {
      fprintf(stderr, "setup: expected Section.Key=value, got \"%s\"\n", set.c_str());
      return 2;
    }
    std::string section = set.substr(0, dot), key = set.substr(dot + 1, equals - dot - 1);
    int index = gfSetupFindKey(section.c_str(), key.c_str());
    if (index < 0) {
      fprintf(stderr, "setup: unknown key \"%s\" (setup --print lists the keys); %s not changed\n",
              set.substr(0, equals).c_str(), path);
      return 2;
    }
    // A line break would be stored as an encoded block that the pages show
    // on one line as they cannot: no key of theirs holds one.
    std::string typed = set.substr(equals + 1);
    if (typed.find_first_of("\r\n") != std::string::npos) {
      fprintf(stderr, "setup: %s.%s takes a single line, not \"%s\"; %s not changed\n", gSetupKeys[index].mSection,
              gSetupKeys[index].mKey, Shown(typed).c_str(), path);
      return 2;
    }
    // A value is taken as the file's reader takes a stored one: the blanks
    // around it are no part of it.
    std::string why = gfSetupValueWhy(gSetupKeys[index], gfSetupTrimmed(set.substr(equals + 1)), true);
    if (!why.empty()) {
      fprintf(stderr, "setup: %s.%s takes %s, not \"%s\"; %s not changed\n", gSetupKeys[index].mSection,
              gSetupKeys[index].mKey, why.c_str(), set.c_str() + equals + 1, path);
      return 2;
    }
  }
  // Stored under the pages' own spelling of the section and key.
  for (const std::string &set : sets) {
    size_t dot = set.find('.');
    size_t equals = set.find('=');
    const SSetupKey &k =
        gSetupKeys[gfSetupFindKey(set.substr(0, dot).c_str(), set.substr(dot + 1, equals - dot - 1).c_str())];
    if (!ini.SetString(k.mSection, k.mKey, gfSetupTrimmed(set.substr(equals + 1)).c_str())) {
      fprintf(stderr, "setup: cannot store the key \"%s\"; %s not changed\n", set.substr(0, equals).c_str(), path);
      return 2;
    }
  }
  if (!sets.empty() && !ini.Save(path)) {
    fprintf(stderr, "setup: %s%s\n", ini.SaveError(),
            ini.SaveReadOnly()     ? "; not replaced (--force to replace it)"
            : ini.SaveHadOldFile() ? "; the old file is unchanged"
                                   : "");
    return 1;
  }
  if (!sets.empty())
    for (long line : ini.CutLines())
      fprintf(stderr, "setup: warning: %s: line %ld: the control bytes at its end were not kept\n", path, line);
  if (print)
    Print(ini, path);
  return 0;
}
