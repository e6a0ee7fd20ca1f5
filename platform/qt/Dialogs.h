// A small dialog layer over Qt Widgets, shaped after the calls a dialog
// program of the old desktop makes: dialogs and property pages built from
// control tables in dialog units, data exchange between controls and members
// with range checks, message maps from control notifications to handlers,
// and a property sheet with OK, Cancel and Apply whose pages are created
// when first shown. No Qt type shows here, so the pages need no Qt headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;
class QDialog;

// Window styles, as the sheet's creation passes them.
enum : uint32_t
{
  WS_POPUP = 0x80000000u,
  WS_VISIBLE = 0x10000000u,
  WS_CAPTION = 0x00C00000u,
  WS_SYSMENU = 0x00080000u,
  DS_MODALFRAME = 0x00000080u,
};

enum
{
  IDC_STATIC = -1,
  IDOK = 1,
  IDCANCEL = 2,
  IDHELP = 9,
  ID_APPLY_NOW = 0x3021,
};

// Sheet buttons for PressButton.
enum
{
  PSBTN_OK = 3,
  PSBTN_APPLYNOW = 4,
  PSBTN_CANCEL = 5,
};

// Sheet header flags.
enum : uint32_t
{
  PSH_USEHICON = 0x0002,
  PSH_HASHELP = 0x0200,
};

// Control notifications delivered to the message maps.
enum
{
  BN_CLICKED = 0,
  CBN_SELCHANGE = 1,
  EN_CHANGE = 0x0300,
  NM_RELEASEDCAPTURE = -16,
};

// System commands and menu flags.
enum
{
  SC_MOVE = 0xF010,
  SC_CLOSE = 0xF060,
};
enum : uint32_t
{
  MF_STRING = 0x0000,
  MF_SEPARATOR = 0x0800,
};
enum : uint32_t
{
  MB_OK = 0x0000,
  MB_ICONEXCLAMATION = 0x0030,
};

enum EControlKind
{
  CTL_LABEL,
  CTL_GROUP,
  CTL_EDIT,
  CTL_CHECK,
  CTL_RADIO,
  CTL_DROPLIST,
  CTL_TRACKBAR,
  CTL_BUTTON,
  CTL_ICON,
};

// Control styles.
enum : uint32_t
{
  CS_NUMBER = 0x01,   // edit: digits only
  CS_DECIMAL = 0x02,  // edit: digits and one decimal point
  CS_GROUP = 0x04,    // first radio button of a group
  CS_LEFTTEXT = 0x08, // check box: the text stands left of the box
  CS_DEFAULT = 0x10,  // button: the default button
};

// One control of a dialog template; positions and sizes in dialog units.
struct SControlTemplate
{
  EControlKind mKind;
  int mId;
  const char *mText; // label text; icon controls: the icon id as text
  int mX, mY, mW, mH;
  uint32_t mStyle;
  const char *const *mItems; // drop lists: the items, ended by a null
};

struct SDialogTemplate
{
  int mId;
  const char *mCaption;
  int mWidth, mHeight; // dialog units
  int mFontPoints;
  const char *mFontName;
  const SControlTemplate *mControls;
  int mNumControls;
};

// Icons and strings are resources by number, registered by the program.
struct SIconImage
{
  int mWidth, mHeight;
  const uint32_t *mPixels; // 0xAARRGGBB, rows top to bottom
};
typedef const SIconImage *HICON;

void gfAddIconResource(int id, const SIconImage *image);
HICON gfLoadIcon(int id); // null when there is none
void gfAddStringResource(int id, const char *text);
bool gfLoadString(int id, std::string &text); // false when there is none

// The message box; a program or a test may take the texts instead.
int AfxMessageBox(const std::string &text, uint32_t type = MB_OK | MB_ICONEXCLAMATION);
typedef int (*PFNMESSAGEBOX)(const char *text);
PFNMESSAGEBOX gfSetMessageBoxHook(PFNMESSAGEBOX hook); // returns the previous hook

class CWindow;

class CDataExchange
{
public:
  CDataExchange(CWindow *window, bool saveAndValidate)
      : m_pDlgWnd(window), m_bSaveAndValidate(saveAndValidate)
  {}
  void Fail(); // the last control takes the focus; later exchanges do nothing

  CWindow *m_pDlgWnd;
  bool m_bSaveAndValidate;
  bool mbFailed = false;
  int mLastControl = 0;
};

void DDX_Text(CDataExchange &dx, int id, int &value);
void DDX_Text(CDataExchange &dx, int id, float &value);
void DDX_Text(CDataExchange &dx, int id, std::string &value);
void DDX_Check(CDataExchange &dx, int id, int &value);
void DDX_Radio(CDataExchange &dx, int firstId, int &value); // index in the group, -1 none
void DDX_CBIndex(CDataExchange &dx, int id, int &value);    // -1 none
void DDX_Slider(CDataExchange &dx, int id, int &value);
void DDV_MinMaxInt(CDataExchange &dx, int value, int minValue, int maxValue);
void DDV_MinMaxFloat(CDataExchange &dx, float value, float minValue, float maxValue);

// A message map entry: notification code, control id range, handler.
template <class T> struct TMessageEntry
{
  int mCode;
  int mFirst, mLast;
  void (T::*mHandler)(int id);
};

template <class T, size_t N> bool gfDispatch(T *self, const TMessageEntry<T> (&map)[N], int code, int id)
{
  for (const TMessageEntry<T> &e : map)
    if (e.mCode == code && id >= e.mFirst && id <= e.mLast) {
      (self->*e.mHandler)(id);
      return true;
    }
  return false;
}

struct SWindowParts;

// What dialogs and pages share: controls built from a template, reached by id.
class CWindow
{
public:
  explicit CWindow(const SDialogTemplate &dialog);
  virtual ~CWindow();

  virtual void DoDataExchange(CDataExchange &dx) {}
  // A notification of a control; true when the message map handled it.
  virtual bool OnCommand(int code, int id) { return false; }

  bool UpdateData(bool saveAndValidate);
  QWidget *GetDlgItem(int id) const; // null before creation or for an unknown id
  EControlKind GetControlKind(int id) const;
  void SetDlgItemText(int id, const std::string &text);
  std::string GetDlgItemText(int id) const;
  int GetCurSel(int id) const; // drop lists, -1 none
  void SetSliderRange(int id, int minValue, int maxValue);
  QWidget *GetSafeWidget() const; // the window's own widget, null before creation
  const SDialogTemplate &GetTemplate() const { return mTemplate; }

  CWindow(const CWindow &) = delete;
  CWindow &operator=(const CWindow &) = delete;

protected:
  void mfBuildControls(QWidget *parent);
  void mfDestroyControls();
  void mfNotify(int code, int id);

private:
  const SDialogTemplate &mTemplate;
  SWindowParts *mpParts;
  friend struct SWindowParts;
};

class CDialog : public CWindow
{
public:
  explicit CDialog(const SDialogTemplate &dialog) : CWindow(dialog) {}
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  int DoModal(); // IDOK or IDCANCEL
  void EndDialog(int result);

private:
  QDialog *mpDialog = nullptr;
  int mResult = IDCANCEL;
};

class CPropertySheet;

class CPropertyPage : public CWindow
{
public:
  explicit CPropertyPage(const SDialogTemplate &dialog) : CWindow(dialog) {}
  ~CPropertyPage() override;   // leaves its sheet
  virtual bool OnInitDialog(); // pushes the members into the controls
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive(); // false keeps the page: its values did not pass
  virtual bool OnApply();      // false stops the apply
  virtual void OnCancel() {}
  void SetModified(bool changed = true);
  bool IsModified() const { return mbModified; }
  bool IsCreated() const { return GetSafeWidget() != nullptr; }

private:
  friend class CPropertySheet;
  CPropertySheet *mpSheet = nullptr;
  bool mbModified = false;
};

class CMenu
{
public:
  struct SItem
  {
    uint32_t mFlags;
    int mId;
    std::string mText;
  };
  bool AppendMenu(uint32_t flags, int id = 0, const char *text = nullptr);
  std::vector<SItem> mItems;
};

struct SSheetParts;

class CPropertySheet
{
public:
  explicit CPropertySheet(const char *caption, QWidget *parent = nullptr, int selectPage = 0);
  virtual ~CPropertySheet();

  void AddPage(CPropertyPage *page);
  int GetPageCount() const { return int(mPages.size()); }
  CPropertyPage *GetPage(int index) const;

  // The window is made here; the style the window really has is kept.
  virtual bool Create(uint32_t style);
  virtual bool OnInitDialog(); // shows the selected page
  virtual void OnSysCommand(int id);

  int DoModal(); // IDOK or IDCANCEL
  void DestroyWindow();
  bool SetActivePage(int index); // false when the current page keeps the focus
  int GetActiveIndex() const { return mActive; }
  bool PressButton(int button); // PSBTN_*; false when an apply was refused
  void SysCommand(int id);      // as the system menu does
  CMenu *GetSystemMenu();
  void SetIcon(HICON icon, bool big);
  QWidget *GetDlgItem(int id) const; // IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP
  QWidget *GetSafeWidget() const;
  uint32_t GetStyle() const { return mStyle; }
  std::string GetTabText(int index) const;

  struct
  {
    uint32_t dwFlags;
    HICON hIcon;
  } m_psh;

  CPropertySheet(const CPropertySheet &) = delete;
  CPropertySheet &operator=(const CPropertySheet &) = delete;

private:
  friend class CPropertyPage;
  void mfPageModified();
  void mfRemovePage(CPropertyPage *page);
  bool mfApply();
  void mfShowPage(int index);
  void mfTabChanged(int index);
  void mfShowSystemMenu(int x, int y);

  std::string mCaption;
  QWidget *mpParent;
  int mSelect;
  int mActive = -1;
  uint32_t mStyle = 0;
  std::vector<CPropertyPage *> mPages;
  CMenu mSystemMenu;
  SSheetParts *mpParts = nullptr;
};

// The application: one object, whose InitInstance runs inside gfAppMain.
class CWinApp
{
public:
  CWinApp();
  virtual ~CWinApp();
  virtual bool InitInstance() { return false; }
  CPropertySheet *m_pMainWnd = nullptr;
};

CWinApp *AfxGetApp();
// Starts the toolkit (numbers stay in the C locale whatever the desktop's
// locale), runs the application's InitInstance and returns the exit code.
// Where no display is there the program ends with exit 2, saying so and
// then withoutDisplay (what the user can do instead), if given.
int gfAppMain(int argc, char **argv, const char *withoutDisplay = nullptr);
// Starts the toolkit alone, for programs and tests that drive dialogs
// themselves; no display ends the program as in gfAppMain.
void gfInitToolkit(int &argc, char **argv);
