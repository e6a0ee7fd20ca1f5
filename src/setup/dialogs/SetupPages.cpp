// The Video, Render and Sound pages: one data exchange per key of the
// tables, the message maps that mark a page changed, and the Video page's
// render-device choice.
#include "SetupPages.h"

#include "IniFile.h"
#include "SetupResources.h"

CSetupPage::CSetupPage(ESetupPage page, int dialog, CIniFile *ini, const char *path, SDriverTexts *drivers)
    : CPropertyPage(gfSetupDialog(dialog)), mPage(page), mpIni(ini), mPath(path ? path : ""),
      mpDrivers(drivers)
{
  // Values cleared, list positions on no selection.
  mValues.resize(size_t(gNumSetupKeys));
  for (int i = 0; i < gNumSetupKeys; ++i) {
    ESetupKind kind = gSetupKeys[i].mKind;
    if (kind == SK_LIMITS || kind == SK_POSITION || kind == SK_NAMES || kind == SK_DEVICE)
      mValues[size_t(i)].mInt = -1;
  }
}

void CSetupPage::DoDataExchange(CDataExchange &dx)
{
  CPropertyPage::DoDataExchange(dx);
  for (int i = 0; i < gNumSetupKeys; ++i) {
    const SSetupKey &key = gSetupKeys[i];
    if (key.mPage != mPage)
      continue;
    SSetupValue &v = mValues[size_t(i)];
    int id = key.mControl;
    switch (key.mKind) {
    case SK_INT:
      DDX_Text(dx, id, v.mInt);
      if (key.mbRange)
        DDV_MinMaxInt(dx, v.mInt, int(key.mMin), int(key.mMax));
      break;
    case SK_FLOAT:
      DDX_Text(dx, id, v.mFloat);
      if (key.mbRange)
        DDV_MinMaxFloat(dx, v.mFloat, float(key.mMin), float(key.mMax));
      break;
    case SK_CHECK:
    case SK_CHECK_FLOAT:
      DDX_Check(dx, id, v.mInt);
      break;
    case SK_TEXT:
      DDX_Text(dx, id, v.mText);
      break;
    case SK_LIMITS:
    case SK_POSITION:
      DDX_CBIndex(dx, id, v.mInt);
      break;
    case SK_NAMES:
      if (GetControlKind(id) == CTL_RADIO)
        DDX_Radio(dx, id, v.mInt);
      else
        DDX_CBIndex(dx, id, v.mInt);
      break;
    case SK_VOLUME:
      DDX_Slider(dx, id, v.mInt);
      break;
    case SK_DEVICE:
      DDX_CBIndex(dx, id, v.mInt);
      DDX_Text(dx, IDC_DRIVER, v.mText);
      // A driver the host could not name a library or device by is refused
      // as a value out of range is; "Auto" takes no driver.
      if (dx.m_bSaveAndValidate && !dx.mbFailed && (v.mInt == 0 || v.mInt == 1) && !v.mText.empty() &&
          !gfSetupDriverOk(v.mText)) {
        AfxMessageBox("Please enter a driver name without blanks at its ends, or leave it empty.");
        dx.Fail();
      }
      break;
    }
  }
}

bool CSetupPage::OnInitDialog()
{
  CPropertyPage::OnInitDialog();
  for (int i = 0; i < gNumSetupKeys; ++i)
    if (gSetupKeys[i].mPage == mPage && gSetupKeys[i].mKind == SK_VOLUME)
      SetSliderRange(gSetupKeys[i].mControl, 0, 255);
  SDriverTexts unused;
  gfSetupRead(*mpIni, mPage, mValues, mpDrivers ? *mpDrivers : unused);
  UpdateData(false);
  // A stored value the page cannot show as it stands is said, with what the
  // page shows instead.
  std::vector<std::string> notes = gfSetupStoredNotes(*mpIni, mPage, mValues);
  if (!notes.empty()) {
    std::string text = mPath + ":";
    for (const std::string &note : notes)
      text += "\n" + note + ".";
    AfxMessageBox(text);
  }
  return true;
}

bool CSetupPage::OnApply()
{
  // A file that cannot be written is said so, with why, and the sheet
  // stays open. The values are in range here: the page was checked first.
  if (!gfSetupApply(*mpIni, mPage, mValues, mPath.c_str())) {
    std::string why = *mpIni->SaveError() ? mpIni->SaveError() : "cannot write " + mPath;
    // A sentence starts with a capital, but a file name stays as it is.
    if (why.compare(0, mPath.size(), mPath) != 0 && !why.empty() && why[0] >= 'a' && why[0] <= 'z')
      why[0] = char(why[0] - 'a' + 'A');
    AfxMessageBox(why + (mpIni->SaveHadOldFile() ? "; the file on disk is unchanged." : "."));
    return false;
  }
  return CPropertyPage::OnApply();
}

CVideoCtrlPage::CVideoCtrlPage(CIniFile *ini, const char *path, SDriverTexts *drivers)
    : CSetupPage(PAGE_VIDEO, IDD_VIDEO, ini, path, drivers)
{}

bool CVideoCtrlPage::OnCommand(int code, int id)
{
  static const TMessageEntry<CVideoCtrlPage> map[] = {
      {CBN_SELCHANGE, 1005, 1005, &CVideoCtrlPage::OnSubsystemChange},
      {BN_CLICKED, 1000, 1000, &CVideoCtrlPage::OnChange},
      {CBN_SELCHANGE, 1004, 1004, &CVideoCtrlPage::OnChange},
      {CBN_SELCHANGE, 1007, 1007, &CVideoCtrlPage::OnChange},
      {CBN_SELCHANGE, 1009, 1010, &CVideoCtrlPage::OnChange},
      {EN_CHANGE, 1002, 1003, &CVideoCtrlPage::OnChange},
      {EN_CHANGE, 1006, 1006, &CVideoCtrlPage::OnChange},
      {EN_CHANGE, 1008, 1008, &CVideoCtrlPage::OnChange},
      {EN_CHANGE, 1011, 1011, &CVideoCtrlPage::OnChange},
  };
  return gfDispatch(this, map, code, id);
}

void CVideoCtrlPage::OnSubsystemChange(int id)
{
  int position = GetCurSel(id);
  if (mpDrivers && position >= 0 && position < 3)
    SetDlgItemText(IDC_DRIVER, mpDrivers->mText[position]);
  SetModified(true);
}

CRenderCtrlPage::CRenderCtrlPage(CIniFile *ini, const char *path)
    : CSetupPage(PAGE_RENDER, IDD_RENDER, ini, path, nullptr)
{}

bool CRenderCtrlPage::OnCommand(int code, int id)
{
  // Only check boxes click on this page, so one range holds them all.
  static const TMessageEntry<CRenderCtrlPage> map[] = {
      {BN_CLICKED, 1012, 1069, &CRenderCtrlPage::OnChange},
      {CBN_SELCHANGE, 1009, 1010, &CRenderCtrlPage::OnChange},
      {CBN_SELCHANGE, 1035, 1035, &CRenderCtrlPage::OnChange},
      {CBN_SELCHANGE, 1038, 1038, &CRenderCtrlPage::OnChange},
      {CBN_SELCHANGE, 1043, 1043, &CRenderCtrlPage::OnChange},
      {EN_CHANGE, 1011, 1011, &CRenderCtrlPage::OnChange},
      {EN_CHANGE, 1023, 1027, &CRenderCtrlPage::OnChange},
      {EN_CHANGE, 1054, 1054, &CRenderCtrlPage::OnChange},
  };
  return gfDispatch(this, map, code, id);
}

CSoundCtrlPage::CSoundCtrlPage(CIniFile *ini, const char *path)
    : CSetupPage(PAGE_SOUND, IDD_SOUND, ini, path, nullptr)
{}

bool CSoundCtrlPage::OnCommand(int code, int id)
{
  static const TMessageEntry<CSoundCtrlPage> map[] = {
      {BN_CLICKED, 1038, 1042, &CSoundCtrlPage::OnChange},
      {BN_CLICKED, 1012, 1012, &CSoundCtrlPage::OnChange},
      {BN_CLICKED, 1018, 1018, &CSoundCtrlPage::OnChange},
      {BN_CLICKED, 1021, 1022, &CSoundCtrlPage::OnChange},
      {BN_CLICKED, 1025, 1025, &CSoundCtrlPage::OnChange},
      {BN_CLICKED, 1030, 1030, &CSoundCtrlPage::OnChange},
      {CBN_SELCHANGE, 1009, 1010, &CSoundCtrlPage::OnChange},
      {EN_CHANGE, 1011, 1011, &CSoundCtrlPage::OnChange},
      {EN_CHANGE, 1013, 1017, &CSoundCtrlPage::OnChange},
      {EN_CHANGE, 1019, 1020, &CSoundCtrlPage::OnChange},
      {EN_CHANGE, 1023, 1024, &CSoundCtrlPage::OnChange},
      {EN_CHANGE, 1026, 1029, &CSoundCtrlPage::OnChange},
      {EN_CHANGE, 1031, 1037, &CSoundCtrlPage::OnChange},
      {NM_RELEASEDCAPTURE, 1007, 1008, &CSoundCtrlPage::OnChange},
  };
  return gfDispatch(this, map, code, id);
}
