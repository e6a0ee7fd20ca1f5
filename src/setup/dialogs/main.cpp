// The setup program with its dialogs: edits Druvo.ini in the current folder.
#include "IniFile.h"
#include "SetupApp.h"

#include <cstdio>
#include <cstring>

namespace
{

CSetupApp gApp;
// Read at start like the engine's map settings; nothing uses it yet.
CIniFile gMapIniFile("DruvoMap.ini", ';');

const char kUsage[] = "usage: setup-gui\n"
                      "  the setup sheet (Video, Render and Sound pages) on Druvo.ini in the current folder;\n"
                      "  it takes no arguments (setup edits the same keys from the command line)\n";

} // namespace

int main(int argc, char **argv)
{
  // It takes no arguments: --help and -h show the usage, anything else is a misuse.
  if (argc > 1) {
    bool help = !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h");
    if (!help)
      fprintf(stderr, "setup-gui: it takes no arguments, not \"%s\"\n", argv[1]);
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  return gfAppMain(argc, argv, "setup edits the same keys from the command line");
}
