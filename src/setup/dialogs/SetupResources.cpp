// The dialog templates of the setup program. The pages are long lists of
// labelled controls, so their templates are laid out here in rows and two
// columns rather than by hand; texts, ids and list items are the program's own.
#include "SetupResources.h"

#include <vector>

namespace
{

const char *const kDepths[] = {"16", "24", "32", nullptr};
const char *const kAlphaDepths[] = {"0", "8", nullptr};
const char *const kStencilDepths[] = {"0", "4", "8", nullptr};
const char *const kSubsystems[] = {"OpenGL", "Direct3D8", "Auto", nullptr};
const char *const kFrequencies[] = {"11025", "22050", "44100", nullptr};
const char *const kBits[] = {"8", "16", nullptr};
const char *const kQuality[] = {"Low", "High", nullptr};
const char *const kFilters[] = {"Bilinear", "Trilinear", nullptr};
const char *const kDevices[] = {"Best", "HAL", "TnLHAL", "RGB", "MMX", "REF", nullptr};

const int kCheckHeight = 9;
const int kFieldHeight = 10;

// Places labelled controls in rows of one or two columns.
class CLayout
{
public:
  // Check boxes are checkWidth wide, their box at the right end; 0: beside the controls.
  CLayout(int left, int columnWidth, int labelWidth, int controlWidth, int columns, int checkWidth = 0)
      : mLeft(left), mColumnWidth(columnWidth), mLabelWidth(labelWidth), mControlWidth(controlWidth),
        mColumns(columns), mCheckWidth(checkWidth ? checkWidth : labelWidth + 12)
  {}

  void Check(int id, const char *text, int step = kCheckHeight)
  {
    int x = fX();
    mControls.push_back({CTL_CHECK, id, text, x, mY, mCheckWidth, kCheckHeight - 1, CS_LEFTTEXT, nullptr});
    fNext(step);
  }

  void Field(EControlKind kind, int id, const char *label, uint32_t style = 0,
             const char *const *items = nullptr, int width = 0, int step = kFieldHeight + 1)
  {
    int x = fX();
    mControls.push_back({CTL_LABEL, IDC_STATIC, label, x, mY, mLabelWidth, kFieldHeight, 0, nullptr});
    mControls.push_back(
        {kind, id, "", x + mLabelWidth + 2, mY, width ? width : mControlWidth, kFieldHeight, style, items});
    fNext(step);
  }

  // A check box at the column's right end beside a label of its own.
  void LabelledCheck(int id, const char *label)
  {
    int x = fX();
    int labelWidth = mCheckWidth - 12;
    mControls.push_back({CTL_LABEL, IDC_STATIC, label, x, mY, labelWidth, kCheckHeight - 1, 0, nullptr});
    mControls.push_back({CTL_CHECK, id, "", x + labelWidth + 2, mY, 10, kCheckHeight - 1, 0, nullptr});
    fNext(kCheckHeight);
  }

  // Ends a row that is half full.
  void EndRow()
  {
    if (mColumn != 0) {
      mColumn = 0;
      mY += mRowStep;
      mRowStep = 0;
    }
  }

  int Y() const { return mY; }
  void SetY(int y) { mY = y; }
  void Add(const SControlTemplate &c) { mControls.push_back(c); }

  std::vector<SControlTemplate> mControls;

private:
  int fX() const { return mLeft + mColumn * mColumnWidth; }
  void fNext(int step)
  {
    mRowStep = step > mRowStep ? step : mRowStep;
    if (++mColumn >= mColumns)
      EndRow();
  }

  int mLeft, mColumnWidth, mLabelWidth, mControlWidth, mColumns, mCheckWidth;
  int mColumn = 0;
  int mRowStep = 0;
  int mY = 0;
};

// A group box around what the function adds; returns the y below it.
template <class F> int fGroup(CLayout &layout, const char *text, int x, int y, int width, F add)
{
  size_t at = layout.mControls.size();
  layout.SetY(y + 10);
  add();
  layout.EndRow();
  int bottom = layout.Y() + 2;
  layout.mControls.insert(layout.mControls.begin() + long(at),
                          {CTL_GROUP, IDC_STATIC, text, x, y, width, bottom - y, 0, nullptr});
  return bottom + 2;
}

std::vector<SControlTemplate> fVideoControls()
{
  CLayout l(10, 0, 78, 64, 1);
  const int step = 17;
  l.SetY(10);
  l.Field(CTL_EDIT, 1002, "Width:", CS_NUMBER, nullptr, 0, step);
  l.Field(CTL_EDIT, 1003, "Height:", CS_NUMBER, nullptr, 0, step);
  l.Check(1000, "Full screen:", step);
  l.Field(CTL_DROPLIST, 1005, "Render subsystem:", 0, kSubsystems, 0, step);
  l.Field(CTL_EDIT, 1006, "Render driver:", 0, nullptr, 0, step);
  l.Field(CTL_DROPLIST, 1004, "Color depth:", 0, kDepths, 0, step);
  l.Field(CTL_DROPLIST, 1007, "Z depth:", 0, kDepths, 0, step);
  l.Field(CTL_DROPLIST, 1009, "Alpha depth:", 0, kAlphaDepths, 0, step);
  l.Field(CTL_DROPLIST, 1010, "Stencil depth:", 0, kStencilDepths, 0, step);
  l.Field(CTL_EDIT, 1008, "Gamma:", CS_DECIMAL, nullptr, 0, step);
  l.Field(CTL_EDIT, 1011, "Viewport size (in %):", CS_NUMBER, nullptr, 0, step);
  return l.mControls;
}

std::vector<SControlTemplate> fSoundControls()
{
  CLayout l(8, 116, 72, 34, 2);
  int y = fGroup(l, "Common:", 4, 2, 235, [&] {
    // The subsystem radio group on the left, the rest in a column beside it.
    l.Add({CTL_GROUP, IDC_STATIC, "Subsystem:", 10, 12, 76, 64, 0, nullptr});
    const int radios[] = {1038, 1039, 1040, 1041, 1042};
    const char *names[] = {"Auto", "DirectSound3D", "A3D", "DirectSound", "WaveMap"};
    for (int i = 0; i < 5; ++i)
      l.Add({CTL_RADIO, radios[i], names[i], 16, 22 + 10 * i, 66, 9, i == 0 ? CS_GROUP : 0u, nullptr});
    CLayout right(94, 0, 58, 80, 1);
    right.SetY(l.Y());
    right.Field(CTL_TRACKBAR, 1007, "Sound Volume:");
    right.Field(CTL_TRACKBAR, 1008, "CD volume:");
    right.Field(CTL_DROPLIST, 1009, "Frequency:", 0, kFrequencies, 50);
    right.Field(CTL_DROPLIST, 1010, "Bits:", 0, kBits, 50);
    right.Field(CTL_EDIT, 1011, "Channels:", CS_NUMBER, nullptr, 40);
    right.Check(1012, "Sound Disable:");
    for (const SControlTemplate &c : right.mControls)
      l.Add(c);
    l.SetY(right.Y());
  });
  y = fGroup(l, "DirectSound3D:", 4, y, 235, [&] {
    l.Field(CTL_EDIT, 1013, "Doppler Factor:");
    l.Field(CTL_EDIT, 1017, "Max Distance:");
    l.Field(CTL_EDIT, 1014, "Rolloff Factor:");
    l.Check(1018, "Use  EAX 2.0 interface:");
    l.Field(CTL_EDIT, 1015, "Distance Factor:");
    l.Check(1030, "EAX 2.0 Envir. Sound:");
    l.Field(CTL_EDIT, 1016, "Min Distance:");
  });
  fGroup(l, "A3D:", 4, y, 235, [&] {
    l.Field(CTL_EDIT, 1019, "Doppler Factor:");
    l.Check(1025, "Use geometry:", kFieldHeight + 1);
    l.Field(CTL_EDIT, 1020, "Rolloff Factor:");
    l.Check(1021, "Reflections:", kFieldHeight + 1);
    l.Field(CTL_EDIT, 1031, "Distance Factor:", CS_DECIMAL);
    l.Check(1022, "Occlusions:", kFieldHeight + 1);
    l.Field(CTL_EDIT, 1023, "Min Distance:");
    l.Field(CTL_EDIT, 1032, "Mat. Transm. Gain:", CS_DECIMAL);
    l.Field(CTL_EDIT, 1024, "Max Distance:");
    l.Field(CTL_EDIT, 1033, "Mat. Transm. Freq:", CS_DECIMAL);
    l.Field(CTL_EDIT, 1026, "Ref delay:");
    l.Field(CTL_EDIT, 1034, "Poly size (Geom):", CS_NUMBER);
    l.Field(CTL_EDIT, 1027, "Ref gain:");
    l.Field(CTL_EDIT, 1035, "Poly reflect size:", CS_NUMBER);
    l.Field(CTL_EDIT, 1028, "Num polygons:", CS_NUMBER);
    l.Field(CTL_EDIT, 1036, "Fog equalization:", CS_DECIMAL);
    l.Field(CTL_EDIT, 1029, "Bloat Factor:", CS_DECIMAL);
    l.Field(CTL_EDIT, 1037, "Water equalization:", CS_DECIMAL);
  });
  return l.mControls;
}

std::vector<SControlTemplate> fRenderControls()
{
  CLayout l(8, 121, 78, 38, 2, 115);
  int y = fGroup(l, "Common render options:", 4, 2, 246, [&] {
    l.Check(1012, "Light coronas:");
    l.Check(1013, "Detail textures:");
    l.Check(1014, "Textured sky:");
    l.Check(1015, "Sun flares:");
    l.Check(1016, "Use multitexture:");
    l.Check(1017, "Use bumpmapping:");
    l.Check(1018, "Use portals:");
    l.Check(1019, "Use volume fog:");
    l.Check(1066, "Fog without tesselation:");
    l.Check(1020, "Dynamic lights:");
    l.Check(1034, "Simple mipmaps:");
    l.Check(1021, "Curved surfaces:");
    l.Check(1022, "Procedural textures:");
    l.EndRow();
    l.Field(CTL_DROPLIST, 1009, "Textures quality:", 0, kQuality, 40);
    l.Field(CTL_DROPLIST, 1010, "Sky quality:", 0, kQuality, 40);
    l.Field(CTL_EDIT, 1011, "Models LOD Bias:", CS_NUMBER);
    l.Field(CTL_EDIT, 1023, "Curves LOD Bias:", CS_NUMBER);
    l.Field(CTL_EDIT, 1024, "Curves tesselation:");
    l.Field(CTL_EDIT, 1025, "Detail distance:", CS_NUMBER);
    l.Field(CTL_EDIT, 1026, "Detail scale:");
    l.Field(CTL_EDIT, 1027, "Detail overlays:", CS_NUMBER);
    // A texture name, so not digits only.
    l.Field(CTL_EDIT, 1054, "Def. detail texture:", 0, nullptr, 100);
    l.EndRow();
    l.Check(1065, "Compressed textures:");
    l.Check(1068, "Paletted textures:");
    l.Check(1064, "Vertex lighting:");
    l.Check(1063, "Anisotropic texture filtering:");
    l.Check(1062, "Use particle effects:");
    l.Check(1061, "Stencil shadows:");
    l.Check(1060, "Procedural trees:");
    l.Check(1059, "Hardware lights:");
    l.Check(1067, "Light styles:");
    l.Check(1058, "Light styles for coronas:");
  });
  y = fGroup(l, "OpenGL render options:", 4, y, 246, [&] {
    l.Check(1028, "Allow software rendering:");
    l.Check(1029, "Use OpenGL extensions");
    l.Field(CTL_DROPLIST, 1035, "Texture filter:", 0, kFilters, 40);
    l.EndRow();
    l.Check(1036, "Force Square textures:");
    l.Check(1041, "Mipmapping for proc. textures:");
    int top = l.Y();
    int bottom = fGroup(l, "OpenGL extensions:", 8, top, 238, [&] {
      l.LabelledCheck(1030, "EXT_compiled_vertex_array");
      l.LabelledCheck(1048, "EXT_swapcontrol");
      l.LabelledCheck(1069, "EXT_texture_env_add");
      l.LabelledCheck(1049, "EXT_texture_filter_anisotropic");
      l.LabelledCheck(1050, "EXT_texture_cube_map");
      l.LabelledCheck(1052, "EXT_paletted_texture");
      l.LabelledCheck(1053, "EXT_separate_specular_color");
      l.LabelledCheck(1055, "EXT_secondary_color");
      l.LabelledCheck(1056, "EXT_bgra");
      l.LabelledCheck(1057, "3DFX_gamma_control");
      l.LabelledCheck(1031, "ARB_texture_compression");
      l.LabelledCheck(1032, "ARB_multitexture");
      l.LabelledCheck(1033, "NV_texture_env_combine4");
      l.LabelledCheck(1046, "NV_vertex_array_range");
      l.LabelledCheck(1047, "NV_fence");
      l.LabelledCheck(1051, "NV_register_combiners");
    });
    l.SetY(bottom - 2);
  });
  fGroup(l, "Direct3D render options:", 4, y, 246, [&] {
    l.Field(CTL_DROPLIST, 1038, "Device IID:", 0, kDevices, 40);
    l.Field(CTL_DROPLIST, 1043, "Texture filter:", 0, kFilters, 40);
    l.Check(1037, "Mipmapping for bump. textures:");
    l.Check(1039, "Force Square textures:");
    l.Check(1040, "Mipmapping for proc. textures:");
    l.Check(1042, "Use vertical sync.:");
    l.Check(1044, "Use mipmapping:");
    l.Check(1045, "Use triple buffering:");
  });
  return l.mControls;
}

const SControlTemplate kAboutControls[] = {
    {CTL_ICON, IDC_STATIC, "128", 11, 17, 20, 20, 0, nullptr},
    {CTL_LABEL, IDC_STATIC, "Setup Version 1.0", 40, 25, 119, 8, 0, nullptr},
    {CTL_BUTTON, IDOK, "OK", 178, 7, 50, 14, CS_DEFAULT, nullptr},
};

SDialogTemplate fMake(int id, const char *caption, int w, int h,
                      const std::vector<SControlTemplate> &controls)
{
  return {id, caption, w, h, 8, "Sans Serif", controls.data(), int(controls.size())};
}

} // namespace

const SDialogTemplate &gfSetupDialog(int id)
{
  static const std::vector<SControlTemplate> video = fVideoControls();
  static const std::vector<SControlTemplate> sound = fSoundControls();
  static const std::vector<SControlTemplate> render = fRenderControls();
  static const SDialogTemplate dialogs[] = {
      {IDD_ABOUTBOX, "About Setup", 235, 55, 8, "Sans Serif", kAboutControls,
       int(sizeof kAboutControls / sizeof kAboutControls[0])},
      fMake(IDD_VIDEO, "Video Properties", 164, 215, video),
      fMake(IDD_SOUND, "Sound Properties", 243, 258, sound),
      fMake(IDD_RENDER, "Render Properties", 254, 356, render),
  };
  for (const SDialogTemplate &d : dialogs)
    if (d.mId == id)
      return d;
  return dialogs[0];
}

namespace
{

// The program icon, drawn at start: a blue tile with a white frame and bar.
const SIconImage *fMainIcon()
{
  static uint32_t pixels[32 * 32];
  static const SIconImage icon = [] {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        bool frame = x < 3 || y < 3 || x > 28 || y > 28;
        bool bar = y >= 13 && y <= 18 && x >= 7 && x <= 24;
        pixels[y * 32 + x] = frame || bar ? 0xFFFFFFFFu : 0xFF2050A0u;
      }
    return SIconImage{32, 32, pixels};
  }();
  return &icon;
}

} // namespace

void gfAddSetupResources()
{
  gfAddStringResource(IDS_ABOUTBOX, "&About Setup...");
  gfAddIconResource(IDR_MAINFRAME, fMainIcon());
}
