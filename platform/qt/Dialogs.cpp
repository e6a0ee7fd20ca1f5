// Dialogs, property pages and the property sheet over Qt Widgets.
#include "Dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Builds dialogs, property pages and a tabbed sheet from control templates as Qt widgets and moves
// values between their controls and a window's members. mfBuildControls creates the widgets and
// routes their signals through mfNotify to OnCommand; UpdateData runs DoDataExchange over the same
// controls, to them or from them, and silences notifications while it fills them. CDialog builds
// its controls in DoModal, while a sheet's pages are built when first shown. The widgets belong to
// their Qt parent, and the windows keep bare pointers that mfDestroyControls must clear.
std::map<int, HICON> &fIcons()
{
  // Local statics are built on first use, so other files may register resources from their own
  // static initialisers, whatever the order.
  static std::map<int, HICON> icons;
  return icons;
}

std::map<int, std::string> &fStrings()
{
  static std::map<int, std::string> strings;
  return strings;
}

PFNMESSAGEBOX gMessageBoxHook = nullptr;
CWinApp *gpApp = nullptr;

QPixmap fIconPixmap(HICON icon)
{
  if (!icon || icon->mWidth <= 0 || icon->mHeight <= 0 || !icon->mPixels)
    return QPixmap();
  QImage image(reinterpret_cast<const uchar *>(icon->mPixels), icon->mWidth, icon->mHeight, icon->mWidth * 4,
               QImage::Format_ARGB32);
  // The QImage only wraps the icon's memory; copy() gives the pixmap pixels of its own.
  return QPixmap::fromImage(image.copy());
}

// Numbers in the controls are C-locale text whatever the desktop's locale.
QString fFloatText(float v) { return QString::number(double(v), 'g', 6); }

} // namespace

// Only the pointer is stored, so the image must outlive its use; the same id again replaces the
// earlier image.
void gfAddIconResource(int id, const SIconImage *image) { fIcons()[id] = image; }

HICON gfLoadIcon(int id)
{
  auto it = fIcons().find(id);
  return it == fIcons().end() ? nullptr : it->second;
}

void gfAddStringResource(int id, const char *text) { fStrings()[id] = text ? text : ""; }

bool gfLoadString(int id, std::string &text)
{
  auto it = fStrings().find(id);
  if (it == fStrings().end())
    return false;
  text = it->second;
  return true;
}

PFNMESSAGEBOX gfSetMessageBoxHook(PFNMESSAGEBOX hook)
{
  PFNMESSAGEBOX old = gMessageBoxHook;
  gMessageBoxHook = hook;
  return old;
}

int AfxMessageBox(const std::string &text, uint32_t type)
{
  // With a hook set no window opens, and the hook's result is the answer; it sees the text but not
  // the type.
  if (gMessageBoxHook)
    return gMessageBoxHook(text.c_str());
  QWidget *parent = QApplication::activeModalWidget();
  QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  box.exec();
  return IDOK;
}

// ---------------------------------------------------------------------------
// Controls

struct SWindowParts
{
  QWidget *mpWidget = nullptr;
  std::map<int, QWidget *> mControls;
  std::map<int, EControlKind> mKinds;
  std::map<int, QButtonGroup *> mRadioGroups; // by first id of the group
  std::map<int, int> mRadioFirst;             // radio id -> first id of its group
  bool mbPushing = false;                     // our own pushes notify nobody
};

CWindow::CWindow(const SDialogTemplate &dialog) : mTemplate(dialog), mpParts(new SWindowParts) {}

CWindow::~CWindow() { delete mpParts; }

QWidget *CWindow::GetSafeWidget() const { return mpParts->mpWidget; }

QWidget *CWindow::GetDlgItem(int id) const
{
  auto it = mpParts->mControls.find(id);
  return it == mpParts->mControls.end() ? nullptr : it->second;
}

// Reads the template, not the widgets, so it works before they are built. An unknown id gives
// CTL_LABEL.
EControlKind CWindow::GetControlKind(int id) const
{
  for (int i = 0; i < mTemplate.mNumControls; ++i)
    if (mTemplate.mControls[i].mId == id)
      return mTemplate.mControls[i].mKind;
  return CTL_LABEL;
}

void CWindow::mfNotify(int code, int id)
{
  // Qt signals text, index and slider changes made by code as well as by the user; mbPushing is
  // how a fill through UpdateData avoids calling OnCommand.
  if (!mpParts->mbPushing)
    OnCommand(code, id);
}

// The parent gets its font and a fixed size first, because all positions are dialog units scaled
// by that font. Controls are made in template order, which also sets the radio groups and the tab
// order.
void CWindow::mfBuildControls(QWidget *parent)
{
  mpParts->mpWidget = parent;
  QFont font(QString::fromLatin1(mTemplate.mFontName ? mTemplate.mFontName : "Sans Serif"));
  font.setPointSize(mTemplate.mFontPoints > 0 ? mTemplate.mFontPoints : 8);
  parent->setFont(font);
  // Dialog units: a quarter of the font's average letter width, an eighth of its height.
  QFontMetrics metrics(font);
  // The + 1 before halving rounds: an alphabet 364 pixels wide gives 14, then 15 / 2 = 7. With
  // baseX 7, 50 units become 50 * 7 / 4 = 87 pixels.
  int baseX =
      (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
           26 +
       1) /
      2;
  int baseY = metrics.height();
  auto px = [&](int dlu) { return dlu * baseX / 4; };
  auto py = [&](int dlu) { return dlu * baseY / 8; };
  parent->setFixedSize(px(mTemplate.mWidth), py(mTemplate.mHeight));

  int group = 0;
  for (int i = 0; i < mTemplate.mNumControls; ++i) {
    const SControlTemplate &c = mTemplate.mControls[i];
    QString text = QString::fromLatin1(c.mText ? c.mText : "");
    QWidget *w = nullptr;
    int id = c.mId;
    switch (c.mKind) {
    case CTL_LABEL: {
      QLabel *label = new QLabel(text, parent);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      w = label;
      break;
    }
    case CTL_GROUP:
      w = new QGroupBox(text, parent);
      break;
    case CTL_EDIT: {
      QLineEdit *edit = new QLineEdit(parent);
      // The patterns also accept an empty field; the numeric DDX_Text refuses that on saving.
      if (c.mStyle & CS_NUMBER)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      else if (c.mStyle & CS_DECIMAL)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), edit));
      QObject::connect(edit, &QLineEdit::textChanged, [this, id] { mfNotify(EN_CHANGE, id); });
      w = edit;
      break;
    }
    case CTL_CHECK: {
      QCheckBox *check = new QCheckBox(text, parent);
      if (c.mStyle & CS_LEFTTEXT)
        check->setLayoutDirection(Qt::RightToLeft);
      QObject::connect(check, &QAbstractButton::clicked, [this, id] { mfNotify(BN_CLICKED, id); });
      w = check;
      break;
    }
    case CTL_RADIO: {
      QRadioButton *radio = new QRadioButton(text, parent);
      // Qt would make all radio buttons of one parent exclusive together; the button groups
      // replace that, so one parent can hold several choices.
      radio->setAutoExclusive(false);
      if ((c.mStyle & CS_GROUP) || !group) {
        group = id;
        QButtonGroup *buttons = new QButtonGroup(parent);
        buttons->setExclusive(true);
        mpParts->mRadioGroups[group] = buttons;
      }
      mpParts->mRadioGroups[group]->addButton(radio, id);
      mpParts->mRadioFirst[id] = group;
      QObject::connect(radio, &QAbstractButton::clicked, [this, id] { mfNotify(BN_CLICKED, id); });
      w = radio;
      break;
    }
    case CTL_DROPLIST: {
      QComboBox *combo = new QComboBox(parent);
      combo->setEditable(false);
      for (const char *const *item = c.mItems; item && *item; ++item)
        combo->addItem(QString::fromLatin1(*item));
      // Qt selects the first item added to an empty box. Clearing that before the signal is
      // connected keeps OnCommand quiet.
      combo->setCurrentIndex(-1);
      QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged),
                       [this, id] { mfNotify(CBN_SELCHANGE, id); });
      w = combo;
      break;
    }
    case CTL_TRACKBAR: {
      QSlider *slider = new QSlider(Qt::Horizontal, parent);
      // A drag marks the change when the mouse lets go; keys and clicks at once.
      QObject::connect(slider, &QSlider::sliderReleased, [this, id] { mfNotify(NM_RELEASEDCAPTURE, id); });
      QObject::connect(slider, &QSlider::valueChanged, [this, id, slider] {
        if (!slider->isSliderDown())
          mfNotify(NM_RELEASEDCAPTURE, id);
      });
      w = slider;
      break;
    }
    case CTL_BUTTON: {
      QPushButton *button = new QPushButton(text, parent);
      button->setDefault((c.mStyle & CS_DEFAULT) != 0);
      QObject::connect(button, &QAbstractButton::clicked, [this, id] { mfNotify(BN_CLICKED, id); });
      w = button;
      break;
    }
    case CTL_ICON: {
      QLabel *label = new QLabel(parent);
      label->setPixmap(fIconPixmap(gfLoadIcon(text.toInt())));
      w = label;
      break;
    }
    }
    w->setGeometry(px(c.mX), py(c.mY), px(c.mW), py(c.mH));
    // A group box goes behind its siblings, or it could cover the controls inside its frame and
    // take their clicks.
    if (c.mKind == CTL_GROUP)
      w->lower();
    // IDC_STATIC is shared by controls nobody looks up, so they get no entry in the maps.
    if (id != IDC_STATIC) {
      w->setObjectName(QString::number(id));
      mpParts->mControls[id] = w;
      mpParts->mKinds[id] = c.mKind;
    }
  }
}

void CWindow::mfDestroyControls()
{
  // Deletes no widget: those go with their parent. Clearing the pointers here makes GetDlgItem
  // return null and UpdateData return false instead of reaching dead widgets.
  mpParts->mControls.clear();
  mpParts->mKinds.clear();
  mpParts->mRadioGroups.clear();
  mpParts->mRadioFirst.clear();
  mpParts->mpWidget = nullptr;
}

// False fills the controls, true reads them back. Returns false when there are no widgets or when
// an exchange failed; values read before the failing one have been stored by then.
bool CWindow::UpdateData(bool saveAndValidate)
{
  if (!GetSafeWidget())
    return false;
  CDataExchange dx(this, saveAndValidate);
  bool wasPushing = mpParts->mbPushing;
  mpParts->mbPushing = !saveAndValidate;
  DoDataExchange(dx);
  mpParts->mbPushing = wasPushing;
  return !dx.mbFailed;
}

// Notifications stay on here: changing an edit's text raises EN_CHANGE unless a fill is under way.
// Push buttons, check boxes and radio buttons share the QAbstractButton branch; kinds without a
// branch are ignored.
void CWindow::SetDlgItemText(int id, const std::string &text)
{
  QWidget *w = GetDlgItem(id);
  if (QLineEdit *edit = qobject_cast<QLineEdit *>(w))
    edit->setText(QString::fromStdString(text));
  else if (QAbstractButton *button = qobject_cast<QAbstractButton *>(w))
    button->setText(QString::fromStdString(text));
  else if (QLabel *label = qobject_cast<QLabel *>(w))
    label->setText(QString::fromStdString(text));
}

std::string CWindow::GetDlgItemText(int id) const
{
  QWidget *w = GetDlgItem(id);
  if (QLineEdit *edit = qobject_cast<QLineEdit *>(w))
    return edit->text().toStdString();
  if (QAbstractButton *button = qobject_cast<QAbstractButton *>(w))
    return button->text().toStdString();
  if (QLabel *label = qobject_cast<QLabel *>(w))
    return label->text().toStdString();
  if (QComboBox *combo = qobject_cast<QComboBox *>(w))
    return combo->currentText().toStdString();
  return std::string();
}

int CWindow::GetCurSel(int id) const
{
  QComboBox *combo = qobject_cast<QComboBox *>(GetDlgItem(id));
  return combo ? combo->currentIndex() : -1;
}

void CWindow::SetSliderRange(int id, int minValue, int maxValue)
{
  if (QSlider *slider = qobject_cast<QSlider *>(GetDlgItem(id))) {
    // A new range can move the slider's value into it and so signal a change; that is not the
    // user's, so it stays quiet.
    bool was = mpParts->mbPushing;
    mpParts->mbPushing = true;
    slider->setRange(minValue, maxValue);
    mpParts->mbPushing = was;
  }
}

// ---------------------------------------------------------------------------
// Data exchange

void CDataExchange::Fail()
{
  // From here on fExchangeControl returns null, so the remaining exchanges do nothing and the
  // message is shown once.
  mbFailed = true;
  if (QWidget *w = m_pDlgWnd->GetDlgItem(mLastControl)) {
    w->setFocus();
    if (QLineEdit *edit = qobject_cast<QLineEdit *>(w))
      edit->selectAll();
  }
}

namespace
{

// Records the control for Fail, so a DDV check must directly follow the DDX call of its control.
// An id that is missing or of another widget type gives null, and the exchange is skipped without
// failing.
template <class T> T *fExchangeControl(CDataExchange &dx, int id)
{
  if (dx.mbFailed)
    return nullptr;
  dx.mLastControl = id;
  return qobject_cast<T *>(dx.m_pDlgWnd->GetDlgItem(id));
}

} // namespace

void DDX_Text(CDataExchange &dx, int id, int &value)
{
  QLineEdit *edit = fExchangeControl<QLineEdit>(dx, id);
  if (!edit)
    return;
  if (!dx.m_bSaveAndValidate) {
    edit->setText(QString::number(value));
    return;
  }
  bool ok = false;
  // Empty text, stray letters and values outside int all clear ok; blanks around the number are
  // accepted.
  int v = edit->text().trimmed().toInt(&ok);
  if (!ok) {
    // The message comes before Fail, so the focus is set after the box has closed.
    AfxMessageBox("Please enter an integer.");
    dx.Fail();
    return;
  }
  value = v;
}

void DDX_Text(CDataExchange &dx, int id, float &value)
{
  QLineEdit *edit = fExchangeControl<QLineEdit>(dx, id);
  if (!edit)
    return;
  if (!dx.m_bSaveAndValidate) {
    edit->setText(fFloatText(value));
    return;
  }
  bool ok = false;
  double v = edit->text().trimmed().toDouble(&ok);
  // The test is made on the float: 1e39 is a valid double but infinite as a float, and is refused.
  if (!ok || !std::isfinite(float(v))) {
    AfxMessageBox("Please enter a number.");
    dx.Fail();
    return;
  }
  value = float(v);
}

void DDX_Text(CDataExchange &dx, int id, std::string &value)
{
  QLineEdit *edit = fExchangeControl<QLineEdit>(dx, id);
  if (!edit)
    return;
  if (dx.m_bSaveAndValidate)
    value = edit->text().toStdString();
  else
    edit->setText(QString::fromStdString(value));
}

void DDX_Check(CDataExchange &dx, int id, int &value)
{
  QCheckBox *check = fExchangeControl<QCheckBox>(dx, id);
  if (!check)
    return;
  if (dx.m_bSaveAndValidate)
    value = check->isChecked() ? 1 : 0;
  else
    check->setChecked(value != 0);
}

void DDX_Radio(CDataExchange &dx, int firstId, int &value)
{
  QRadioButton *first = fExchangeControl<QRadioButton>(dx, firstId);
  if (!first || !first->group())
    return;
  QButtonGroup *group = first->group();
  // Buttons come in the order they were added, which is template order, so value counts from 0
  // within the group and -1 means none.
  QList<QAbstractButton *> buttons = group->buttons();
  if (dx.m_bSaveAndValidate) {
    value = -1;
    for (int i = 0; i < buttons.size(); ++i)
      if (buttons[i]->isChecked())
        value = i;
    return;
  }
  // With no choice every button is cleared, which an exclusive group refuses.
  group->setExclusive(false);
  for (int i = 0; i < buttons.size(); ++i)
    buttons[i]->setChecked(i == value);
  group->setExclusive(true);
}

// An index outside the list, such as 5 of 3 items, selects nothing instead of failing; no
// selection is saved as -1.
void DDX_CBIndex(CDataExchange &dx, int id, int &value)
{
  QComboBox *combo = fExchangeControl<QComboBox>(dx, id);
  if (!combo)
    return;
  if (dx.m_bSaveAndValidate)
    value = combo->currentIndex();
  else
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
}

// The slider clamps to its range when filled, so SetSliderRange must come first: with Qt's default
// 0 to 99 a value of 150 would become 99.
void DDX_Slider(CDataExchange &dx, int id, int &value)
{
  QSlider *slider = fExchangeControl<QSlider>(dx, id);
  if (!slider)
    return;
  if (dx.m_bSaveAndValidate)
    value = slider->value();
  else
    slider->setValue(value);
}

// Both limits are allowed. Checks run on saving only, so a value outside them is still shown when
// filling. The DDX call has already stored the value by now; a failure here makes UpdateData
// return false.
void DDV_MinMaxInt(CDataExchange &dx, int value, int minValue, int maxValue)
{
  if (dx.mbFailed || !dx.m_bSaveAndValidate || (value >= minValue && value <= maxValue))
    return;
  char text[128];
  snprintf(text, sizeof text, "Please enter an integer between %d and %d.", minValue, maxValue);
  AfxMessageBox(text);
  dx.Fail();
}

void DDV_MinMaxFloat(CDataExchange &dx, float value, float minValue, float maxValue)
{
  if (dx.mbFailed || !dx.m_bSaveAndValidate || (value >= minValue && value <= maxValue))
    return;
  std::string text = "Please enter a number between " + fFloatText(minValue).toStdString() + " and " +
                     fFloatText(maxValue).toStdString() + ".";
  AfxMessageBox(text);
  dx.Fail();
}

// ---------------------------------------------------------------------------
// Dialogs

bool CDialog::OnInitDialog()
{
  UpdateData(false);
  return true;
}

void CDialog::OnOK()
{
  if (UpdateData(true))
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result)
{
  mResult = result;
  if (mpDialog)
    mpDialog->done(result);
}

int CDialog::DoModal()
{
  QDialog dialog(QApplication::activeModalWidget());
  dialog.setWindowTitle(QString::fromLatin1(GetTemplate().mCaption));
  dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  mpDialog = &dialog;
  // Escape and the window's close button end exec() without EndDialog, so Cancel is the result
  // unless something else was chosen.
  mResult = IDCANCEL;
  mfBuildControls(&dialog);
  // These two already report BN_CLICKED to OnCommand; this second connection, called after the
  // first, runs OnOK or OnCancel.
  for (int id : {IDOK, IDCANCEL})
    if (QAbstractButton *button = qobject_cast<QAbstractButton *>(GetDlgItem(id)))
      QObject::connect(button, &QAbstractButton::clicked, [this, id] { id == IDOK ? OnOK() : OnCancel(); });
  // Last step before the dialog shows: controls exist and buttons are connected, so an override
  // can reach them.
  OnInitDialog();
  dialog.exec();
  // dialog is a local that takes the widgets with it on return, so the pointers to it and to them
  // are dropped first.
  mpDialog = nullptr;
  mfDestroyControls();
  return mResult;
}

// ---------------------------------------------------------------------------
// Property pages and the sheet

CPropertyPage::~CPropertyPage()
{
  // Calls back into the sheet, so a sheet object must outlive the pages added to it.
  if (mpSheet)
    mpSheet->mfRemovePage(this);
}

bool CPropertyPage::OnInitDialog()
{
  UpdateData(false);
  return true;
}

// Reads and checks the page; false keeps the user on it and also stops OK and Apply.
bool CPropertyPage::OnKillActive() { return UpdateData(true); }

bool CPropertyPage::OnApply() { return true; }

void CPropertyPage::SetModified(bool changed)
{
  // The sheet looks at all pages' marks, so clearing this one leaves Apply on while another page
  // is still changed.
  mbModified = changed;
  if (mpSheet)
    mpSheet->mfPageModified();
}

bool CMenu::AppendMenu(uint32_t flags, int id, const char *text)
{
  mItems.push_back({flags, id, text ? text : ""});
  return true;
}

struct SSheetParts
{
  QDialog *mpDialog = nullptr;
  QTabBar *mpTabs = nullptr;
  QStackedWidget *mpStack = nullptr;
  std::vector<QWidget *> mFrames;
  QPushButton *mpOk = nullptr, *mpCancel = nullptr, *mpApply = nullptr, *mpHelp = nullptr;
  int mResult = IDCANCEL;
};

CPropertySheet::CPropertySheet(const char *caption, QWidget *parent, int selectPage)
    : mCaption(caption ? caption : ""), mpParent(parent), mSelect(selectPage)
{
  m_psh.dwFlags = PSH_HASHELP;
  m_psh.hIcon = nullptr;
  // The system menu of a dialog frame.
  mSystemMenu.AppendMenu(MF_STRING, SC_MOVE, "&Move");
  mSystemMenu.AppendMenu(MF_SEPARATOR);
  mSystemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close");
}

CPropertySheet::~CPropertySheet() { DestroyWindow(); }

// Pages are not owned here. Create makes one tab and frame for each page known at that time, so
// pages are added before it.
void CPropertySheet::AddPage(CPropertyPage *page)
{
  page->mpSheet = this;
  mPages.push_back(page);
}

CPropertyPage *CPropertySheet::GetPage(int index) const
{
  return index >= 0 && index < GetPageCount() ? mPages[size_t(index)] : nullptr;
}

QWidget *CPropertySheet::GetSafeWidget() const { return mpParts ? mpParts->mpDialog : nullptr; }

CMenu *CPropertySheet::GetSystemMenu() { return &mSystemMenu; }

std::string CPropertySheet::GetTabText(int index) const
{
  return mpParts && index >= 0 && index < mpParts->mpTabs->count()
             ? mpParts->mpTabs->tabText(index).toStdString()
             : std::string();
}

QWidget *CPropertySheet::GetDlgItem(int id) const
{
  if (!mpParts)
    return nullptr;
  switch (id) {
  case IDOK:
    return mpParts->mpOk;
  case IDCANCEL:
    return mpParts->mpCancel;
  case ID_APPLY_NOW:
    return mpParts->mpApply;
  case IDHELP:
    return mpParts->mpHelp;
  }
  return nullptr;
}

void CPropertySheet::SetIcon(HICON icon, bool big)
{
  if (mpParts && icon)
    mpParts->mpDialog->setWindowIcon(QIcon(fIconPixmap(icon)));
}

bool CPropertySheet::Create(uint32_t style)
{
  if (mpParts)
    return false;
  mStyle = style;
  mpParts = new SSheetParts;
  QDialog *dialog = new QDialog(mpParent);
  mpParts->mpDialog = dialog;
  dialog->setWindowTitle(QString::fromStdString(mCaption));
  Qt::WindowFlags flags = Qt::Dialog;
  if (style & WS_CAPTION)
    flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  dialog->setWindowFlags(flags);
  if (m_psh.dwFlags & PSH_USEHICON)
    SetIcon(m_psh.hIcon, true);

  QVBoxLayout *layout = new QVBoxLayout(dialog);
  // The dialog takes its size from its contents and cannot be resized; it can grow when a later
  // page fixes the size of its frame.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  mpParts->mpTabs = new QTabBar(dialog);
  mpParts->mpStack = new QStackedWidget(dialog);
  layout->addWidget(mpParts->mpTabs);
  layout->addWidget(mpParts->mpStack);
  for (CPropertyPage *page : mPages) {
    mpParts->mpTabs->addTab(QString::fromLatin1(page->GetTemplate().mCaption));
    QWidget *frame = new QWidget(mpParts->mpStack);
    mpParts->mFrames.push_back(frame);
    mpParts->mpStack->addWidget(frame);
  }
  QHBoxLayout *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  mpParts->mpOk = new QPushButton(QStringLiteral("OK"), dialog);
  mpParts->mpOk->setDefault(true);
  mpParts->mpCancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  mpParts->mpApply = new QPushButton(QStringLiteral("&Apply"), dialog);
  mpParts->mpApply->setEnabled(false);
  buttons->addWidget(mpParts->mpOk);
  buttons->addWidget(mpParts->mpCancel);
  buttons->addWidget(mpParts->mpApply);
  if (m_psh.dwFlags & PSH_HASHELP) {
    mpParts->mpHelp = new QPushButton(QStringLiteral("Help"), dialog);
    buttons->addWidget(mpParts->mpHelp);
  }
  layout->addLayout(buttons);

  // Connected after the tabs are added, because QTabBar signals a change for its first tab, before
  // any page should be shown.
  QObject::connect(mpParts->mpTabs, &QTabBar::currentChanged, [this](int index) { mfTabChanged(index); });
  QObject::connect(mpParts->mpOk, &QAbstractButton::clicked, [this] { PressButton(PSBTN_OK); });
  QObject::connect(mpParts->mpCancel, &QAbstractButton::clicked, [this] { PressButton(PSBTN_CANCEL); });
  QObject::connect(mpParts->mpApply, &QAbstractButton::clicked, [this] { PressButton(PSBTN_APPLYNOW); });
  // Closing the window is Cancel.
  QObject::connect(dialog, &QDialog::rejected, [this] {
    if (mpParts)
      mpParts->mResult = IDCANCEL;
  });
  // The system menu: the window manager's menu is not ours to extend, so
  // the sheet shows its own on a right click and on Alt+Space.
  dialog->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(dialog, &QWidget::customContextMenuRequested,
                   [this](const QPoint &at) { mfShowSystemMenu(at.x(), at.y()); });
  QShortcut *shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), dialog);
  QObject::connect(shortcut, &QShortcut::activated, [this] { mfShowSystemMenu(0, 0); });

  OnInitDialog();
  if (style & WS_VISIBLE)
    dialog->show();
  return true;
}

bool CPropertySheet::OnInitDialog()
{
  int select = mSelect >= 0 && mSelect < GetPageCount() ? mSelect : 0;
  if (GetPageCount() == 0)
    return true;
  // The first tab is already current and would give no signal, so the page is shown by a direct
  // call; blocking keeps another index from showing it twice.
  QSignalBlocker block(mpParts->mpTabs);
  mpParts->mpTabs->setCurrentIndex(select);
  mfShowPage(select);
  return true;
}

void CPropertySheet::mfShowPage(int index)
{
  CPropertyPage *page = mPages[size_t(index)];
  // Built once and kept, so going back to a page finds its controls as they were. It happens while
  // the frame is hidden, since Qt does not show children added to a visible parent.
  if (!page->IsCreated()) {
    page->mfBuildControls(mpParts->mFrames[size_t(index)]);
    page->OnInitDialog();
  }
  mActive = index;
  mpParts->mpStack->setCurrentIndex(index);
  page->OnSetActive();
}

void CPropertySheet::mfTabChanged(int index)
{
  if (index == mActive || index < 0 || index >= GetPageCount())
    return;
  if (mActive >= 0 && !mPages[size_t(mActive)]->OnKillActive()) {
    // The tab bar has already moved when this is called, so a refusal moves it back to the page
    // that still shows.
    QSignalBlocker block(mpParts->mpTabs);
    mpParts->mpTabs->setCurrentIndex(mActive);
    return;
  }
  mfShowPage(index);
}

bool CPropertySheet::SetActivePage(int index)
{
  if (!mpParts || index < 0 || index >= GetPageCount())
    return false;
  // Goes through mfTabChanged, so the page being left may refuse; the comparison tells whether it
  // did.
  mpParts->mpTabs->setCurrentIndex(index);
  return mActive == index;
}

// A page that goes before its sheet (members die before the base) is
// forgotten, controls and all.
void CPropertySheet::mfRemovePage(CPropertyPage *page)
{
  for (size_t i = 0; i < mPages.size(); ++i)
    if (mPages[i] == page) {
      page->mfDestroyControls();
      page->mpSheet = nullptr;
      mPages.erase(mPages.begin() + long(i));
      if (mpParts && i < mpParts->mFrames.size())
        mpParts->mFrames.erase(mpParts->mFrames.begin() + long(i));
      if (mActive == int(i))
        mActive = -1;
      else if (mActive > int(i))
        --mActive;
      return;
    }
}

void CPropertySheet::mfPageModified()
{
  if (!mpParts)
    return;
  bool any = false;
  for (CPropertyPage *page : mPages)
    any = any || page->mbModified;
  mpParts->mpApply->setEnabled(any);
}

// The current page is checked first; then every page that was shown applies,
// in page order. Apply turns off again once all of them took their values.
bool CPropertySheet::mfApply()
{
  if (mActive >= 0 && !mPages[size_t(mActive)]->OnKillActive())
    return false;
  // Pages never shown have no controls to read and are passed over. When one refuses, earlier
  // pages have applied, but all marks stay as they were.
  for (CPropertyPage *page : mPages)
    if (page->IsCreated() && !page->OnApply())
      return false;
  for (CPropertyPage *page : mPages)
    page->mbModified = false;
  mfPageModified();
  return true;
}

bool CPropertySheet::PressButton(int button)
{
  if (!mpParts)
    return false;
  switch (button) {
  case PSBTN_APPLYNOW:
    return mfApply();
  case PSBTN_OK:
    if (!mfApply())
      return false;
    // Reached only when all shown pages applied; a refusal keeps the sheet open. done() hides the
    // window, and mpParts lives until DestroyWindow.
    mpParts->mResult = IDOK;
    mpParts->mpDialog->done(IDOK);
    return true;
  case PSBTN_CANCEL:
    for (CPropertyPage *page : mPages)
      if (page->IsCreated())
        page->OnCancel();
    mpParts->mResult = IDCANCEL;
    mpParts->mpDialog->done(IDCANCEL);
    return true;
  }
  return false;
}

void CPropertySheet::OnSysCommand(int id)
{
  // Windows uses the low four bits of a system command itself, so they are masked off: 0xF063
  // compares as 0xF060.
  if ((id & 0xFFF0) == SC_CLOSE)
    PressButton(PSBTN_CANCEL);
}

void CPropertySheet::SysCommand(int id) { OnSysCommand(id); }

void CPropertySheet::mfShowSystemMenu(int x, int y)
{
  // Built anew from mSystemMenu at each use, so entries appended at any time appear. exec() blocks
  // until the menu closes; x and y are relative to the dialog.
  QMenu menu(mpParts->mpDialog);
  for (const CMenu::SItem &item : mSystemMenu.mItems) {
    if (item.mFlags & MF_SEPARATOR) {
      menu.addSeparator();
      continue;
    }
    int id = item.mId;
    QAction *action = menu.addAction(QString::fromStdString(item.mText));
    QObject::connect(action, &QAction::triggered, [this, id] { SysCommand(id); });
  }
  menu.exec(mpParts->mpDialog->mapToGlobal(QPoint(x, y)));
}

int CPropertySheet::DoModal()
{
  if (!mpParts && !Create(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME))
    return IDCANCEL;
  mpParts->mResult = IDCANCEL;
  mpParts->mpDialog->exec();
  int result = mpParts->mResult;
  DestroyWindow();
  return result;
}

void CPropertySheet::DestroyWindow()
{
  if (!mpParts)
    return;
  // The pages forget their widgets first, because deleting the dialog deletes their frames and
  // controls too.
  for (CPropertyPage *page : mPages)
    page->mfDestroyControls();
  delete mpParts->mpDialog;
  delete mpParts;
  mpParts = nullptr;
  mActive = -1;
}

// ---------------------------------------------------------------------------
// The application

CWinApp::CWinApp() { gpApp = this; }

CWinApp::~CWinApp()
{
  if (gpApp == this)
    gpApp = nullptr;
}

CWinApp *AfxGetApp() { return gpApp; }

namespace
{

// While the toolkit starts: the program's name, what it says where no
// display is there, and the toolkit's own lines on the way.
std::string sProgram, sWithoutDisplay;
std::vector<std::string> sStartLines;

// Without a display the toolkit ends the program with its own words about
// plugins; the user is told instead that no display is there (a misuse).
void fStartMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
  if (type != QtFatalMsg) {
    sStartLines.push_back(text.toStdString());
    return;
  }
  const char *display = getenv("DISPLAY");
  std::string why = display && *display ? std::string("cannot open the display ") + display : "DISPLAY is not set";
  fprintf(stderr, "%s: no display is there (%s)%s%s\n", sProgram.c_str(), why.c_str(),
          sWithoutDisplay.empty() ? "" : "; ", sWithoutDisplay.c_str());
  // _exit runs no exit handlers and flushes nothing, so the line is flushed here; returning
  // instead would let Qt abort.
  fflush(stderr);
  _exit(2);
}

} // namespace

void gfInitToolkit(int &argc, char **argv)
{
  if (!QApplication::instance()) {
    std::string name = argc > 0 && argv && argv[0] ? argv[0] : "program";
    // /usr/bin/tool gives tool; without a slash rfind gives npos, and npos + 1 is 0, the whole
    // name.
    sProgram = name.substr(name.rfind('/') + 1);
    sStartLines.clear();
    QtMessageHandler previous = qInstallMessageHandler(fStartMessages);
    // Never deleted here, so it lasts to the end of the process. Qt keeps the reference to argc,
    // which must stay valid as long as the application object is used.
    new QApplication(argc, argv);
    qInstallMessageHandler(previous);
    // Started after all: what the toolkit said on the way is said as it would have been.
    for (const std::string &line : sStartLines)
      fprintf(stderr, "%s\n", line.c_str());
  }
  // The toolkit took the desktop's locale; numbers in files must not.
  setlocale(LC_NUMERIC, "C");
}

int gfAppMain(int argc, char **argv, const char *withoutDisplay)
{
  // Set first, because the message is needed while gfInitToolkit runs.
  sWithoutDisplay = withoutDisplay ? withoutDisplay : "";
  gfInitToolkit(argc, argv);
  // No event loop runs here: whatever the program does has to happen inside InitInstance, where a
  // modal window runs its own loop.
  if (gpApp)
    gpApp->InitInstance();
  return 0;
}
