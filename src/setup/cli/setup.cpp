// Command-line setup: sets keys of Druvo.ini and prints what the setup pages
// would show and write, keeping every other line of the file as it stands.
//   setup [--ini FILE] [--set Section.Key=value]... [--print]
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

int Usage()
{
  fprintf(stderr, "usage: setup [--ini FILE] [--set Section.Key=value]... [--print]\n"
                  "  --ini FILE                the settings file (Druvo.ini)\n"
                  "  --set Section.Key=value   set one of the setup pages' keys (again for more)\n"
                  "  --print                   print every key as the setup pages read it\n");
  return 2;
}

// Counts the lines the file could not be read as; the first is named.
class CCheckedIni : public CIniFile
{
public:
  CCheckedIni() : CIniFile(nullptr, ';') {}
  int OnParseError(int lineNumber, const char *, int) override
  {
    if (!mBadLines++)
      mFirstLine = lineNumber;
    return 0;
  }
  int mBadLines = 0, mFirstLine = 0;
};

void Print(CIniFile &ini)
{
  std::vector<SSetupValue> values;
  SDriverTexts drivers;
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND})
    gfSetupRead(ini, page, values, drivers);
  for (int i = 0; i < gNumSetupKeys; ++i)
    printf("%s.%s=%s\n", gSetupKeys[i].mSection, gSetupKeys[i].mKey,
           gfSetupText(gSetupKeys[i], values[size_t(i)]).c_str());
}

bool ReadNumber(const std::string &text, bool integer, double *out)
{
  const char *s = text.c_str();
  char *end = nullptr;
  errno = 0;
  double v = integer ? double(strtol(s, &end, 10)) : strtod(s, &end);
  if (errno || end == s || *end || !std::isfinite(v) || (integer && (v < -2147483648.0 || v > 2147483647.0)))
    return false;
  *out = v;
  return true;
}

std::string Choices(const SSetupKey &key)
{
  std::string list;
  for (int c = 0; c < 6 && key.mChoices[c]; ++c)
    list += std::string(list.empty() ? "" : ", ") + key.mChoices[c];
  return list;
}

// Why the value does not fit the key, empty when it does: the kind the
// pages read it as, and the range they check before they write.
std::string BadValue(const SSetupKey &key, const std::string &value)
{
  double v = 0;
  char range[96];
  snprintf(range, sizeof range, " from %g to %g", key.mMin, key.mMax);
  switch (key.mKind) {
  case SK_INT:
  case SK_FLOAT:
    if (!ReadNumber(value, key.mKind == SK_INT, &v) || (key.mbRange && (v < key.mMin || v > key.mMax)))
      return std::string(key.mKind == SK_INT ? "a whole number" : "a number") + (key.mbRange ? range : "");
    return "";
  case SK_CHECK:
  case SK_CHECK_FLOAT:
    for (const char *word : {"yes", "no", "true", "false", "on", "off"})
      if (!strcasecmp(value.c_str(), word))
        return "";
    if (ReadNumber(value, false, &v) && (v == 0 || v == 1))
      return "";
    return "0 or 1 (or yes, no, true, false, on, off)";
  case SK_LIMITS:
  case SK_NAMES:
    for (int c = 0; c < 6 && key.mChoices[c]; ++c)
      if (!strcasecmp(value.c_str(), key.mChoices[c]))
        return "";
    return "one of " + Choices(key);
  case SK_POSITION: {
    int count = 0;
    std::string list;
    for (; count < 6 && key.mChoices[count]; ++count)
      list += std::string(count ? ", " : "") + std::to_string(count) + " (" + key.mChoices[count] + ")";
    if (ReadNumber(value, true, &v) && v >= 0 && v < count)
      return "";
    return "one of " + list;
  }
  case SK_VOLUME:
    if (ReadNumber(value, false, &v) && v >= 0 && v <= 1)
      return "";
    return "a number from 0 to 1";
  case SK_DEVICE: {
    std::string package = value.substr(0, value.find('.'));
    bool driver = value.find('.') != std::string::npos;
    if ((!strcasecmp(package.c_str(), "KorGL") || !strcasecmp(package.c_str(), "KorD3D8")) &&
        (!driver || value.size() > package.size() + 1))
      return "";
    if (!strcasecmp(value.c_str(), "Auto"))
      return "";
    return "KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto";
  }
  case SK_TEXT:
    return "";
  }
  return "";
}

} // namespace

int main(int argc, char **argv)
{
  // Numbers are read with a point, as the engine writes them.
  setlocale(LC_NUMERIC, "C");
  if (argc < 2)
    return Usage();
  const char *path = "Druvo.ini";
  std::vector<std::string> sets;
  bool print = false;
  for (int a = 1; a < argc; ++a) {
    if (!strcmp(argv[a], "--ini") && a + 1 < argc)
      path = argv[++a];
    else if (!strcmp(argv[a], "--set") && a + 1 < argc)
      sets.push_back(argv[++a]);
    else if (!strcmp(argv[a], "--print"))
      print = true;
    else
      return Usage();
  }
  CCheckedIni ini;
  if (!ini.Load(path)) {
    if (ini.LoadRefused()) {
      fprintf(stderr, "setup: %s: %s; not changed\n", path, ini.LastError());
      return 1;
    }
    // Setting keys of a missing file makes it, as the pages do.
    if (sets.empty())
      fprintf(stderr, "setup: warning: %s: %s; the defaults are shown\n", path, ini.LastError());
  } else if (ini.mBadLines) {
    fprintf(stderr,
            "setup: warning: %s does not parse: line %d is no section, key or comment (%d such line%s, kept as "
            "%s)\n",
            path, ini.mFirstLine, ini.mBadLines, ini.mBadLines > 1 ? "s" : "", ini.mBadLines > 1 ? "they stand" : "it stands");
  }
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
    std::string why = BadValue(gSetupKeys[index], set.substr(equals + 1));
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
    if (!ini.SetString(k.mSection, k.mKey, set.c_str() + equals + 1)) {
      fprintf(stderr, "setup: cannot store the key \"%s\"; %s not changed\n", set.substr(0, equals).c_str(), path);
      return 2;
    }
  }
  if (!sets.empty() && !ini.Save(path)) {
    fprintf(stderr, "setup: cannot write %s; the old file is unchanged\n", path);
    return 1;
  }
  if (print)
    Print(ini);
  return 0;
}
