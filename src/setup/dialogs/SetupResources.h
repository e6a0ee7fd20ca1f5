// The setup program's resources: its dialogs, strings and icon.
#pragma once

#include "Dialogs.h"

enum
{
  IDD_ABOUTBOX = 100,
  IDS_ABOUTBOX = 101,
  IDD_VIDEO = 102,
  IDD_SOUND = 103,
  IDD_RENDER = 104,
  IDR_MAINFRAME = 128,
  IDM_ABOUTBOX = 0x0010,
  IDC_DRIVER = 1006, // the Video page's driver edit beside the subsystem list
};

const SDialogTemplate &gfSetupDialog(int id); // one of the IDD_ numbers
// Registers the strings and the icon; safe to call more than once.
void gfAddSetupResources();
