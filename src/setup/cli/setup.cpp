// Command-line setup: sets keys of Druvo.ini and prints what the setup pages
// would show and write, keeping every other line of the file as it stands.
//   setup [--ini FILE] [--set Section.Key=value]... [--print]
#include "IniFile.h"
#include "SetupKeys.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

int Usage()
{
  fprintf(stderr, "usage: setup [--ini FILE] [--set Section.Key=value]... [--print]\n");
  return 2;
}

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

} // namespace

int main(int argc, char **argv)
{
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
  CIniFile ini(path, ';');
  if (ini.LoadRefused()) {
    fprintf(stderr, "setup: %s: %s; not changed\n", path, ini.LastError());
    return 1;
  }
  for (const std::string &set : sets) {
    size_t dot = set.find('.');
    size_t equals = set.find('=');
    if (dot == std::string::npos || equals == std::string::npos || dot > equals) {
      fprintf(stderr, "setup: expected Section.Key=value, got \"%s\"\n", set.c_str());
      return 2;
    }
    std::string section = set.substr(0, dot), key = set.substr(dot + 1, equals - dot - 1);
    if (!ini.SetString(section.c_str(), key.c_str(), set.c_str() + equals + 1)) {
      fprintf(stderr, "setup: cannot store the key \"%s\"\n", set.substr(0, equals).c_str());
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
