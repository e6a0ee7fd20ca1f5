// The setup program with its dialogs: edits Druvo.ini in the current folder.
#include "IniFile.h"
#include "SetupApp.h"

namespace
{

CSetupApp gApp;
// Read at start like the engine's map settings; nothing uses it yet.
CIniFile gMapIniFile("DruvoMap.ini", ';');

} // namespace

int main(int argc, char **argv) { return gfAppMain(argc, argv); }
