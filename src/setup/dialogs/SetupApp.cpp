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
      mRenderPage(ini, path), mpIni(ini), mPath(path ? path : "")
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
  // A file that is there but could not be read is said, and never written:
  // the pages show the defaults, not what it holds.
  if (mpIni && mpIni->LoadRefused())
    AfxMessageBox("Cannot read " + mPath + ": " + mpIni->LastError() +
                  "; the pages show the defaults, and OK and Apply write nothing.");
  std::vector<std::string> sections = mpIni ? gfSetupSectionNotes(*mpIni) : std::vector<std::string>();
  if (!sections.empty()) {
    std::string text = mPath + ":";
    for (const std::string &note : sections)
      text += "\n" + note + ".";
    AfxMessageBox(text);
  }
  // Lines the file holds that are no setting are said before anything is
  // changed: applying keeps them as they stand.
  std::vector<std::string> unread = mpIni ? gfSetupUnreadLines(*mpIni) : std::vector<std::string>();
  if (!unread.empty()) {
    std::string text = mPath + " holds lines that are no section, key or comment; applying keeps them as they "
                               "stand, Cancel leaves the file as it is:";
    for (size_t i = 0; i < unread.size() && i < 5; ++i) {
      std::string line;
      for (char c : unread[i].substr(0, 60))
        line += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F ? '?' : c;
      text += "\n\"" + line + (unread[i].size() > 60 ? "...\"" : "\"");
    }
    if (unread.size() > 5)
      text += "\nand " + std::to_string(unread.size() - 5) + " more such lines";
    AfxMessageBox(text);
  }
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
  // A file that is there but cannot be read is said by the sheet, which
  // then writes nothing.
  gIniFile = new CIniFile("Druvo.ini", ';');
  CAllControlsSheet sheet("Quorvane Setup", gIniFile, "Druvo.ini", &gDriverTexts, nullptr, 0);
  m_pMainWnd = &sheet;
  sheet.DoModal();
  m_pMainWnd = nullptr;
  return false;
}
