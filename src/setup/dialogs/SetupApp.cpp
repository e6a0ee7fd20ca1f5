// The setup application: opens Druvo.ini, runs the sheet and ends with it.
#include "SetupApp.h"

#include "IniFile.h"
#include "SetupResources.h"

CIniFile *gIniFile = nullptr;
SDriverTexts gDriverTexts;

CAboutBox::CAboutBox() : CDialog(gfSetupDialog(IDD_ABOUTBOX)) {}

CAllControlsSheet::CAllControlsSheet(const char *caption, CIniFile *ini, const char *path,
                                     SDriverTexts *drivers, QWidget *parent, int selectPage)
    : CPropertySheet(caption, parent, selectPage), mVideoPage(ini, path, drivers), mSoundPage(ini, path),
      mRenderPage(ini, path)
{
  gfAddSetupResources();
  mIcon = gfLoadIcon(IDR_MAINFRAME);
  m_psh.dwFlags |= PSH_USEHICON;
  m_psh.dwFlags &= ~PSH_HASHELP;
  m_psh.hIcon = mIcon;
  AddPage(&mVideoPage);
  AddPage(&mRenderPage);
  AddPage(&mSoundPage);
}

// The sheet is always a visible modal-frame popup with a caption and a system
// menu, whatever style it is asked for.
bool CAllControlsSheet::Create(uint32_t style)
{
  return CPropertySheet::Create(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
}

bool CAllControlsSheet::OnInitDialog()
{
  std::string about;
  if (gfLoadString(IDS_ABOUTBOX, about) && !about.empty()) {
    CMenu *menu = GetSystemMenu();
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
  }
  SetIcon(mIcon, true);
  SetIcon(mIcon, false);
  return CPropertySheet::OnInitDialog();
}

void CAllControlsSheet::OnSysCommand(int id)
{
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutBox about;
    about.DoModal();
  } else {
    CPropertySheet::OnSysCommand(id);
  }
}

bool CSetupApp::InitInstance()
{
  gIniFile = new CIniFile("Druvo.ini", ';');
  // A file that is there but could not be read is not overwritten.
  if (gIniFile->LoadRefused()) {
    AfxMessageBox(std::string("Druvo.ini: ") + gIniFile->LastError() + "; not changed.");
    return false;
  }
  CAllControlsSheet sheet("Quorvane Setup", gIniFile, "Druvo.ini", &gDriverTexts, nullptr, 0);
  m_pMainWnd = &sheet;
  sheet.DoModal();
  m_pMainWnd = nullptr;
  return false;
}
