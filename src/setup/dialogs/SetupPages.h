// The three pages of the setup sheet over the key tables: each reads its
// keys when first shown, exchanges them with its controls and, applied,
// writes them all and saves the file.
#pragma once

#include "Dialogs.h"
#include "SetupKeys.h"

#include <string>
#include <vector>

class CIniFile;

class CSetupPage : public CPropertyPage
{
public:
  CSetupPage(ESetupPage page, int dialog, CIniFile *ini, const char *path, SDriverTexts *drivers);

  void DoDataExchange(CDataExchange &dx) override;
  bool OnInitDialog() override;
  bool OnApply() override;

  // The page's values, one per key of the table (only this page's are used).
  std::vector<SSetupValue> mValues;

protected:
  void OnChange(int id) { SetModified(true); }

  ESetupPage mPage;
  CIniFile *mpIni;
  std::string mPath;
  SDriverTexts *mpDrivers;
};

class CVideoCtrlPage : public CSetupPage
{
public:
  CVideoCtrlPage(CIniFile *ini, const char *path, SDriverTexts *drivers);
  bool OnCommand(int code, int id) override;
  void OnSubsystemChange(int id);
};

class CRenderCtrlPage : public CSetupPage
{
public:
  CRenderCtrlPage(CIniFile *ini, const char *path);
  bool OnCommand(int code, int id) override;
};

class CSoundCtrlPage : public CSetupPage
{
public:
  CSoundCtrlPage(CIniFile *ini, const char *path);
  bool OnCommand(int code, int id) override;
};
