// A new device's set-up: the texture formats it takes and the order they
// are tried in, the capability lines and feature bits, the card lines, the
// texture limits left for the texture code, and the initial render and
// stage states in call order.
#include "D3DTestSupport.h"

#include <algorithm>

#include "D3DConsoleVars.h"
#include "TexPic.h"
#include "TexturesD3D.h"

namespace {

// Gives the tests a way to edit the test device and build the renderer's device again. Edits made
// through mfCaps or mfTextureFormats show up only after mfRemake, because capabilities and formats
// are read during set-up.
class DeviceSetupTest : public D3DTest
{
protected:
  void SetUp() override
  {
    // The base set-up comes first, before a variable is set. A colour depth of 32 is the starting
    // point; tests that need another depth set it themselves.
    D3DTest::SetUp();
    mfSetVar("vid_colordepth", "32");
  }
  // A fresh device after the fixture or the variables changed.
  void mfRemake()
  {
    // The old device has to go first so that the set-up runs again in full. The log is emptied
    // between the two steps, so that mfLines later returns the lines of the new set-up alone.
    mpR->mfUnSetRes();
    host().mLog.mEntries.clear();
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on to its own
    // checks.
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
  }
  // The level-4 lines that begin with the prefix, in order.
  std::vector<std::string> mfLines(const std::string &prefix)
  {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the rest of the line.
    for (const std::string &s : mfLogLevel(4))
      if (s.rfind(prefix, 0) == 0)
        out.push_back(s);
    return out;
  }
  // Returns a reference into the test device, so assignments change what the next set-up reads.
  D3DCAPS8 &mfCaps() { return mfAdapter().devices[0].caps; }
  void mfTextureFormats(const std::vector<D3DFORMAT> &formats)
  {
    // Replaces the whole list and does not add to it; an empty vector would leave a device without
    // any texture format.
    KorD3DDeviceFixture &d = mfAdapter().devices[0];
    d.numTextureFormats = 0;
    for (D3DFORMAT f : formats)
      d.textureFormats[d.numTextureFormats++] = f;
  }
};

TEST_F(DeviceSetupTest, TextureFormatsAreTriedInTheirOrder)
{
  // The eleven records: format, bits and name as the device set-up fills them.
  const struct
  {
    // The records are indexed with the PF_ values, so their order here must match that of the
    // enumeration.
    D3DFORMAT mFormat;
    int mBits;
    const char *mName;
  } kRecords[PF_Count] = {
      {D3DFMT_A8R8G8B8, 32, "8888"},     {D3DFMT_A1R5G5B5, 16, "1555"},     {D3DFMT_A4R4G4B4, 16, "4444"},
      {D3DFMT_R5G6B5, 16, "0565"},       {D3DFMT_X1R5G5B5, 16, "0555"},     {D3DFMT_V8U8, 16, "BumpU8V8"},
      {D3DFMT_L6V5U5, 16, "BumpU5V5L6"}, {D3DFMT_P8, 8, "Paletted8"},       {D3DFMT_DXT1, 8, "DXT1"},
      {D3DFMT_DXT3, 8, "DXT3"},          {D3DFMT_DXT5, 8, "DXT5"},
  };
  // Below 24 bits, or without 8888, the set-up goes to the 16-bit formats. There 0555 is a
  // substitute: the case without 8888 accepts both 0565 and 0555, and only 0565 is taken. A bit
  // count of 0 in r_TextureBits leaves the choice to the colour depth.
  struct Case
  {
    const char *what;
    // An empty list here means that the device keeps its default formats.
    std::vector<D3DFORMAT> accepted;
    const char *colourDepth, *textureBits, *paletted, *compressed;
    std::vector<int> recognised; // in the order the set-up recognises them
    // A colour depth of 24 stays 24 although the format taken has 32 bits, while a wish of 23 ends
    // as 16.
    int textureBitsAfter;
    int features; // of 0x8 and 0x40
  } cases[] = {
      {"32 bits", {}, "32", "0", "1", "1",
       {PF_8888, PF_BumpU8V8, PF_BumpU5V5L6, PF_Paletted8, PF_DXT1, PF_DXT3, PF_DXT5}, 32, 0x48},
      {"24 bits take 8888 too", {}, "24", "0", "1", "1",
       {PF_8888, PF_BumpU8V8, PF_BumpU5V5L6, PF_Paletted8, PF_DXT1, PF_DXT3, PF_DXT5}, 24, 0x48},
      {"r_TextureBits 23 is below 24", {}, "32", "23", "1", "1",
       {PF_1555, PF_4444, PF_0565, PF_BumpU8V8, PF_BumpU5V5L6, PF_Paletted8, PF_DXT1, PF_DXT3, PF_DXT5}, 16, 0x48},
      {"16 bits", {}, "16", "0", "0", "0", {PF_1555, PF_4444, PF_0565, PF_BumpU8V8, PF_BumpU5V5L6}, 16, 0},
      {"no 8888 falls to 16 bits",
       {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_DXT3},
       "32", "0", "1", "1", {PF_1555, PF_4444, PF_0565, PF_DXT3}, 16, 0x40},
      {"no 0565 takes 0555", {D3DFMT_A4R4G4B4, D3DFMT_X1R5G5B5, D3DFMT_L6V5U5, D3DFMT_P8}, "16", "0", "1", "0",
       {PF_4444, PF_0555, PF_BumpU5V5L6, PF_Paletted8}, 16, 0x8},
      {"8888 only", {D3DFMT_A8R8G8B8, D3DFMT_DXT5}, "32", "0", "0", "1", {PF_8888, PF_DXT5}, 32, 0x40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KorD3DReset();
    KorD3DSetDrawing(0);
    if (!c.accepted.empty())
      mfTextureFormats(c.accepted);
    mfSetVar("vid_colordepth", c.colourDepth);
    mfSetVar("r_TextureBits", c.textureBits);
    mfSetVar("r_PalettedTextures", c.paletted);
    mfSetVar("r_CompressTextures", c.compressed);
    mfRemake();
    // The expected lines are built in order of recognition, so comparing the vectors checks the
    // order as well as the set.
    std::vector<std::string> expectLines;
    for (int i : c.recognised)
      expectLines.push_back(std::string("  Using '") + kRecords[i].mName + "' pixel texture format\n");
    EXPECT_EQ(mfLines("  Using '"), expectLines);
    for (int i = 0; i < PF_Count; i++) {
      SCOPED_TRACE(kRecords[i].mName);
      const SPixelFormatD3D &r = mpR->mPixelFormats[i];
      bool taken = false;
      for (int k : c.recognised)
        taken = taken || k == i;
      if (!taken) {
        // Zero bits mark a record as not taken. Its other fields are not compared, so nothing may
        // be read from them.
        EXPECT_EQ(r.mBitsPerPixel, 0);
        continue;
      }
      EXPECT_EQ(r.mFormat, kRecords[i].mFormat);
      EXPECT_EQ(r.mBitsPerPixel, kRecords[i].mBits);
      EXPECT_STREQ(r.mName, kRecords[i].mName);
    }
    // The list runs from the last recognised back to the first.
    std::vector<int> listed;
    // The list nodes are elements of mPixelFormats, which is why subtracting the array gives the
    // record's index. The limit of 20 ends the walk if the links should form a ring; with at most
    // eleven records a sound list never reaches it.
    for (const SPixelFormatD3D *p = mpR->mpFirstPixelFormat; p && listed.size() < 20; p = p->mpNext)
      listed.push_back((int)(p - mpR->mPixelFormats));
    // Each recognised format is put at the head, so the chain is the recognition order reversed:
    // 1555, 4444, 0565 is walked as 0565, 4444, 1555.
    EXPECT_EQ(listed, std::vector<int>(c.recognised.rbegin(), c.recognised.rend()));
    EXPECT_EQ(mpR->mTextureBits, c.textureBitsAfter);
    EXPECT_EQ(mpR->mFeatures & 0x48, c.features);
  }
}

// A device that lists only some texture formats: every kind of texture the
// package binds (opaque, with alpha, blended) gets a device texture, and in
// a format of the list, since the device makes no other.
TEST_F(DeviceSetupTest, TexturesAreMadeInTheFormatsTheDeviceLists)
{
  const struct
  {
    const char *what;
    const char *colourDepth;
    std::vector<D3DFORMAT> accepted;
  } cases[] = {
      {"8888 only", "32", {D3DFMT_A8R8G8B8}},
      {"16 bits, 0565 and 4444", "16", {D3DFMT_R5G6B5, D3DFMT_A4R4G4B4}},
      // No 4444: textures with alpha take 1555, the others 0555.
      {"16 bits, 0555 and 1555", "16", {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}},
  };
  std::vector<uint8_t> texels;
  // An 8x8 picture has 64 texels of four bytes. The last byte climbs from 0 to 252 in steps of 4,
  // so the alpha covers nearly the whole range.
  for (int i = 0; i < 64; i++)
    texels.insert(texels.end(), {40, 80, 160, (uint8_t)(i * 4)});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    KorD3DReset();
    KorD3DSetDrawing(0);
    // The list is cut down before the device is remade, since that is when the pixel format
    // records are filled.
    mfTextureFormats(c.accepted);
    mfSetVar("vid_colordepth", c.colourDepth);
    mfRemake();
    gfInitTexColumns();
    // The last two kinds are created alike and differ only in the flags given when binding.
    const struct
    {
      const char *name;
      uint32_t flags;
      int bindFlags;
    } kinds[] = {{"Test/Opaque", 0, 0}, {"Test/Alpha", FT_ALPHA, 0}, {"Test/Blended", FT_ALPHA, 0x65}};
    for (const auto &k : kinds) {
      SCOPED_TRACE(k.name);
      // The data is passed through a writable pointer, so each texture gets its own copy and
      // cannot affect the next one.
      std::vector<uint8_t> t = texels;
      STexPic *pic = D3D_CreateTexture(k.name, 8, 8, k.flags, t.data(), 0);
      ASSERT_TRUE(pic);
      // Binding goes to the current stage, and the check below looks at texture slot 0.
      mpR->mCurStage = 0;
      mpR->mfBindTexture(pic->mAPIName, k.bindFlags);
      IDirect3DBaseTexture8 *shown = KorD3DGetState(mpR->mpDevice)->textures[0];
      ASSERT_NE(shown, nullptr) << host().mLog.mfAll();
      D3DSURFACE_DESC d;
      // The slot holds the base interface, which cannot describe a level; the cast is right
      // because the textures made here are plain two-dimensional ones.
      ASSERT_EQ(static_cast<IDirect3DTexture8 *>(shown)->GetLevelDesc(0, &d), D3D_OK);
      EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), d.Format), c.accepted.end()) << d.Format;
    }
    EXPECT_FALSE(mfLogHas("Could not create")) << host().mLog.mfAll();
    // A bound texture is held by the device, so the binding is dropped before the surfaces and
    // textures are released. This must be finished before the next case resets the test device.
    mpR->mfBindTexture(0, 0);
    mpR->mfReleaseTexSurfs();
    gfFreeD3DTextures();
  }
}

TEST_F(DeviceSetupTest, CapabilitiesGiveTheirLinesFeaturesAndLimits)
{
  // The lines are compared as a whole vector, so a missing, extra or misplaced line fails. The
  // number in aspect is the limit left for the texture code and differs from the one in the last
  // texture line: the default card logs 2048 and leaves 2.
  struct Case
  {
    const char *what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(D3DCAPS8 &);
    std::vector<std::string> lines; // "D3D Driver: " lines in order
    int features;                   // the whole word
    // The largest size is the smaller of the two device limits: 1024x512 gives 512 and 256x4096
    // gives 256.
    int aspect, maxSize, anisotropy, stencilBits, calibrate;
    int mipmapping, trilinear; // the host's variables afterwards
  } cases[] = {
      {"the default two-texture card", [](D3DCAPS8 &) {},
       {"D3D Driver: MaxTextureBlendStages   = 2\n", "D3D Driver: MaxSimultaneousTextures = 2\n",
        "D3D Driver: Supports trilinear texture filtering\n", "D3D Driver: Supports LOD biasing\n",
        "D3D Driver: Supports Z biasing\n", "D3D Driver: Supports D3DTOP_DOTPRODUCT3 TextureOp\n",
        "D3D Driver: Supports D3DTOP_ADD TextureOp\n", "D3D Driver: Supports MaxAnisotropy level 2\n",
        "D3D Driver: Supports Stencil shadows\n", "D3D Driver: Textures (8x8)-(2048x2048), Max aspect 2048\n"},
       0x1 | 0x8 | 0x10 | 0x40 | 0x100 | 0x10000, 2, 2048, 2, 8, 0, 1, 1},
      {"every other capability",
       [](D3DCAPS8 &c) {
         // Leaving out the power-of-2 flag is what produces the line about non-power-of-2
         // textures. Square textures only means an aspect limit of 1.
         c.TextureCaps = D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_ALPHAPALETTE | D3DPTEXTURECAPS_SQUAREONLY;
         // The assignment replaces the whole word, so the lines for LOD bias and z bias vanish
         // along with their bits.
         c.RasterCaps = D3DPRASTERCAPS_WBUFFER;
         c.TextureOpCaps = D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE |
                           D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR |
                           D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA | D3DTEXOPCAPS_ADD;
         // No linear filtering between mip levels is left here, so d3d8_UseTrilinear goes from 1
         // to 0.
         c.TextureFilterCaps = D3DPTFILTERCAPS_MAGFAFLATCUBIC | D3DPTFILTERCAPS_MAGFGAUSSIANCUBIC;
         c.StencilCaps = 0x3E; // none of KEEP, INCR, DECR
         // Rendering in a window stays allowed, since the test runs in one.
         c.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_CANCALIBRATEGAMMA;
         c.MaxTextureWidth = 1024;
         c.MaxTextureHeight = 512;
         c.MaxSimultaneousTextures = 1;
       },
       {"D3D Driver: MaxTextureBlendStages   = 2\n", "D3D Driver: MaxSimultaneousTextures = 1\n",
        "D3D Driver: Supports alpha palettes\n", "D3D Driver: Requires square textures\n",
        "D3D Driver: Supports non-power-of-2 textures\n", "D3D Driver: Supports D3DTOP_ADDSIGNED2X TextureOp\n",
        "D3D Driver: Supports D3DTOP_BUMPENVMAP TextureOp\n",
        "D3D Driver: Supports D3DTOP_BUMPENVMAPLUMINANCE TextureOp\n",
        "D3D Driver: Supports D3DTOP_DOTPRODUCT3 TextureOp\n",
        "D3D Driver: Supports D3DTOP_MODULATEALPHA_ADDCOLOR TextureOp\n",
        "D3D Driver: Supports D3DTOP_MODULATECOLOR_ADDALPHA TextureOp\n", "D3D Driver: Supports D3DTOP_ADD TextureOp\n",
        "D3D Driver: Supports FlatCubic Filter\n", "D3D Driver: Supports GaussianCubic Filter\n",
        "D3D Driver: Textures (8x8)-(1024x512), Max aspect 1\n", "D3D Driver: Supports w-buffering\n"},
       0x8 | 0x40, 1, 512, 1, 0, 1, 1, 0},
      {"no mipmaps, no aspect given",
       [](D3DCAPS8 &c) {
         // Clears a single bit and keeps the others. Mipmapping is switched off by this, while the
         // trilinear variable stays 1 because the filter capabilities are untouched.
         c.TextureCaps &= ~(DWORD)D3DPTEXTURECAPS_MIPMAP;
         // With no ratio given, the logged aspect is the larger of the two size limits, here 4096.
         c.MaxTextureAspectRatio = 0;
         c.MaxTextureWidth = 256;
         c.MaxTextureHeight = 4096;
         c.RasterCaps = 0;
         c.TextureOpCaps = 0;
         // One of the three stencil operations is enough: DECR alone keeps the 8 stencil bits,
         // whereas 0x3E in the case before leaves 0.
         c.StencilCaps = D3DSTENCILCAPS_DECR;
         c.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
       },
       {"D3D Driver: MaxTextureBlendStages   = 2\n", "D3D Driver: MaxSimultaneousTextures = 2\n",
        "D3D Driver: Mipmapping not available with this driver\n", "D3D Driver: Supports Stencil shadows\n",
        "D3D Driver: Textures (8x8)-(256x4096), Max aspect 4096\n"},
       0x1 | 0x8 | 0x40 | 0x10000 | 0x2000000, 2, 256, 1, 8, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KorD3DReset();
    KorD3DSetDrawing(0);
    c.change(mfCaps());
    // Both variables start at 1, so a 0 found afterwards must have been written by the set-up.
    mfSetVar("d3d8_UseMipmapping", "1");
    mfSetVar("d3d8_UseTrilinear", "1");
    mfRemake();
    EXPECT_EQ(mfLines("D3D Driver: "), c.lines);
    // The whole word is compared, so a feature bit that should not be there fails too.
    EXPECT_EQ(mpR->mFeatures, c.features);
    EXPECT_EQ(gMaxTexAspect, c.aspect);
    EXPECT_EQ(gMaxTexSize, c.maxSize);
    EXPECT_EQ(gMinTexWidth, 8);
    EXPECT_EQ(gMinTexHeight, 8);
    EXPECT_EQ(mpR->mMaxAnisotropy, c.anisotropy);
    EXPECT_EQ(mpR->mMaxAnisotropyCopy, c.anisotropy);
    EXPECT_EQ(mpR->mStencilBits, c.stencilBits);
    EXPECT_EQ(mpR->mbCalibrateGamma, c.calibrate);
    EXPECT_EQ(mfVar("d3d8_UseMipmapping"), c.mipmapping);
    // Trilinear is taken back where the device cannot filter between levels.
    EXPECT_EQ(mfVar("d3d8_UseTrilinear"), c.trilinear);
  }
}

TEST_F(DeviceSetupTest, BumpKindsNeedTheirCapabilities)
{
  // Type 0 needs its texture operation and three blend stages and sets 0x4. Type 1 needs the dot
  // product, cube maps, the 8888 format and a cube texture that can really be created, and sets
  // 0x2. Each refusing case takes away one condition from a working one.
  struct Case
  {
    const char *what;
    const char *useBump, *bumpType, *multitexture;
    DWORD ops, stages, textureCaps;
    bool with8888;
    bool cubeFails;
    int bumpBits;
  } cases[] = {
      {"environment map, three stages", "1", "0", "1", D3DTEXOPCAPS_BUMPENVMAP, 3, 0, true, false, 0x4},
      {"environment map, two stages", "1", "0", "1", D3DTEXOPCAPS_BUMPENVMAP, 2, 0, true, false, 0},
      {"environment map without the op", "1", "0", "1", D3DTEXOPCAPS_DOTPRODUCT3, 8, 0, true, false, 0},
      {"environment map, bump off", "0", "0", "1", D3DTEXOPCAPS_BUMPENVMAP, 8, 0, true, false, 0},
      {"environment map, one texture", "1", "0", "0", D3DTEXOPCAPS_BUMPENVMAP, 8, 0, true, false, 0},
      {"dot3 with cube maps", "1", "1", "1", D3DTEXOPCAPS_DOTPRODUCT3, 2, D3DPTEXTURECAPS_CUBEMAP, true, false, 0x2},
      {"dot3 without cube maps", "1", "1", "1", D3DTEXOPCAPS_DOTPRODUCT3, 2, 0, true, false, 0},
      {"dot3 without 8888", "1", "1", "1", D3DTEXOPCAPS_DOTPRODUCT3, 2, D3DPTEXTURECAPS_CUBEMAP, false, false, 0},
      {"dot3 without the op", "1", "1", "1", D3DTEXOPCAPS_BUMPENVMAP, 8, D3DPTEXTURECAPS_CUBEMAP, true, false, 0},
      {"dot3, the cube refused", "1", "1", "1", D3DTEXOPCAPS_DOTPRODUCT3, 2, D3DPTEXTURECAPS_CUBEMAP, true, true, 0},
      {"type 2 is neither", "1", "2", "1", D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_DOTPRODUCT3, 8,
       D3DPTEXTURECAPS_CUBEMAP, true, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KorD3DReset();
    KorD3DSetDrawing(0);
    D3DCAPS8 &caps = mfCaps();
    // Assigned and not merged, so no default operation can stand in for the one a case leaves out.
    caps.TextureOpCaps = c.ops;
    caps.MaxTextureBlendStages = c.stages;
    caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP | c.textureCaps;
    // Only 16-bit formats remain, so the 8888 record stays empty.
    if (!c.with8888)
      mfTextureFormats({D3DFMT_A1R5G5B5, D3DFMT_R5G6B5});
    mfSetVar("r_UseBumpmap", c.useBump);
    mfSetVar("d3d8_BumpType", c.bumpType);
    mfSetVar("r_UseMultitexture", c.multitexture);
    // Armed before the device is remade, because the cube texture is requested during set-up. The
    // capability still says yes, so this case shows that the creation itself counts.
    if (c.cubeFails)
      KorD3DFailCall("CreateCubeTexture", D3DERR_OUTOFVIDEOMEMORY, -1);
    mfRemake();
    // The mask keeps the two bump bits; the formats and capabilities of a case also change others.
    EXPECT_EQ(mpR->mFeatures & 0x6, c.bumpBits);
    // Disarmed after every case, or the failure would carry over to the next device.
    KorD3DFailCall("CreateCubeTexture", D3D_OK, 0);
  }
  mfSetVar("r_UseBumpmap", "0");
  mfSetVar("d3d8_BumpType", "0");
}

TEST_F(DeviceSetupTest, AdapterAndCardLines)
{
  // The adapter lines are checked on the default adapter first, before the loop below changes its
  // numbers.
  mfRemake();
  // The default adapter: version words 6, 13, 10, 2180; the GUID's bytes 1 to 8.
  EXPECT_EQ(mfLines("D3D Adapter: "),
            (std::vector<std::string>{"D3D Adapter: Driver name: kord3d.dll\n",
                                      "D3D Adapter: Driver description: Kor Direct3D 8 Adapter\n",
                                      "D3D Adapter: Driver version: 6.13.10.2180\n",
                                      "D3D Adapter: Driver GUID: 12345678-9ABC-DEF0-0102030405060708\n",
                                      "D3D Adapter: VendorId = 4318\n", "D3D Adapter: DeviceId = 256\n",
                                      "D3D Adapter: SubSysId = 0\n", "D3D Adapter: Revision = 1\n"}));
  // A known vendor with an unknown device gives the vendor line alone, and an unknown vendor gives
  // the generic line. The device number counts only together with its vendor: 18242 is recognised
  // under 4098 but not under 4097.
  struct Case
  {
    // The GeForce256 line covers three ranges, 256 to 259, 272 to 275 and 336 to 339. The table
    // tries both ends of each and the numbers just outside, such as 255 and 260, so a shifted
    // bound is noticed.
    DWORD vendor, device;
    // With "1" the identification is left out entirely, so not even the vendor line appears for an
    // otherwise known card.
    const char *noId;
    std::vector<std::string> lines; // after "D3D Detected: ", without the line break
  } cases[] = {
      {4098, 18242, "0", {"ATI video card", "ATI Rage Pro"}},
      {4098, 21062, "0", {"ATI video card", "ATI Rage 128"}},
      {4098, 18243, "0", {"ATI video card"}},
      {4318, 32, "0", {"NVidia video card", "Riva TNT"}},
      {4318, 40, "0", {"NVidia video card", "Riva TNT2"}},
      {4318, 41, "0", {"NVidia video card", "Riva TNT2 Ultra"}},
      {4318, 255, "0", {"NVidia video card"}},
      {4318, 256, "0", {"NVidia video card", "GeForce256 (or higher)"}},
      {4318, 259, "0", {"NVidia video card", "GeForce256 (or higher)"}},
      {4318, 260, "0", {"NVidia video card"}},
      {4318, 271, "0", {"NVidia video card"}},
      {4318, 272, "0", {"NVidia video card", "GeForce256 (or higher)"}},
      {4318, 275, "0", {"NVidia video card", "GeForce256 (or higher)"}},
      {4318, 276, "0", {"NVidia video card"}},
      {4318, 335, "0", {"NVidia video card"}},
      {4318, 336, "0", {"NVidia video card", "GeForce256 (or higher)"}},
      {4318, 339, "0", {"NVidia video card", "GeForce256 (or higher)"}},
      {4318, 340, "0", {"NVidia video card"}},
      {4634, 1, "0", {"3dfx video card", "3dfx Voodoo"}},
      {4634, 2, "0", {"3dfx video card", "3dfx Voodoo2"}},
      {4634, 3, "0", {"3dfx video card", "3dfx Voodoo Banshee"}},
      {4634, 4, "0", {"3dfx video card"}},
      {4634, 5, "0", {"3dfx video card", "3dfx Voodoo3"}},
      {4818, 24, "0", {"NVidia video card", "Riva 128"}},
      {4818, 25, "0", {"NVidia video card", "Riva 128"}},
      {4818, 256, "0", {"NVidia video card"}},
      {32902, 30720, "0", {"Intel video card", "Intel i740"}},
      {32902, 7121, "0", {"Intel video card", "Intel 810L"}},
      {32902, 7123, "0", {"Intel video card", "Intel 810 DC100"}},
      {32902, 7125, "0", {"Intel video card", "Intel 810E"}},
      {32902, 7122, "0", {"Intel video card"}},
      {4139, 1313, "0", {"Matrox video card", "Matrox G200"}},
      {4139, 1317, "0", {"Matrox video card", "Matrox G400"}},
      {4139, 1318, "0", {"Matrox video card"}},
      {4097, 18242, "0", {"Generic 3D accelerator"}},
      {4318, 256, "1", {"-nodeviceid specified, 3D device identification skipped"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.vendor) + "/" + std::to_string(c.device));
    KorD3DReset();
    KorD3DSetDrawing(0);
    // The numbers belong to the adapter and not to one of its devices, and must be in place before
    // mfRemake reads them.
    mfAdapter().identifier.VendorId = c.vendor;
    mfAdapter().identifier.DeviceId = c.device;
    mfSetVar("d3d8_NoDeviceID", c.noId);
    mfRemake();
    std::vector<std::string> expect;
    for (const std::string &s : c.lines)
      expect.push_back("D3D Detected: " + s + "\n");
    EXPECT_EQ(mfLines("D3D Detected: "), expect);
  }
  mfSetVar("d3d8_NoDeviceID", "0");
}

TEST_F(DeviceSetupTest, InitialStatesInCallOrder)
{
  // Render state and stage numbers and values of the Direct3D 8 interface;
  // floats as their bit patterns (0.0, 65535.0, -0.5).
  const std::vector<std::string> kRenderStates = {
      "SetRenderState 153 0",        // software vertex processing off
      "SetRenderState 7 1",          // z enable, with the capability lines
      "SetRenderState 9 2",          // gouraud
      "SetRenderState 29 0",         // no specular
      "SetRenderState 26 1",         // dither
      "SetRenderState 22 1",         // cull none
      "SetRenderState 24 127",       // alpha reference
      "SetRenderState 25 5",         // alpha GREATER
      "SetRenderState 47 0",         // z bias
      "SetRenderState 8 3",          // solid
      "SetRenderState 23 4",         // LESSEQUAL
      "SetRenderState 14 1",         // z write
      "SetRenderState 7 0",          // z test off, as mState 0x10100 says
      "SetRenderState 34 0",         // fog colour
      "SetRenderState 35 3",         // fog table LINEAR
      "SetRenderState 36 0",         // fog start 0.0
      "SetRenderState 37 1199570688", // fog end 65535.0
      "SetRenderState 136 1",        // clipping
      "SetRenderState 137 0",        // no lighting
      "SetRenderState 28 0",         // no fog
      "SetRenderState 152 0",        // no clip planes
      "SetRenderState 151 0",        // no vertex blend
      "SetRenderState 167 0",        // no indexed vertex blend
  };
  // Switching mipmapping off outranks trilinear: with "0" and "1" the filter is NONE. With
  // mipmapping on, trilinear decides between POINT and LINEAR.
  struct Case
  {
    const char *mipmapping, *trilinear, *multitexture;
    int mipFilter; // 0 NONE, 1 POINT, 2 LINEAR
    // Without multitexturing no state of stage 1 is sent at all.
    bool secondStage;
  } cases[] = {
      {"1", "0", "1", 1, true},
      {"1", "1", "1", 2, true},
      {"0", "1", "1", 0, true},
      {"1", "0", "0", 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("mip ") + c.mipmapping + " trilinear " + c.trilinear + " multitexture " + c.multitexture);
    KorD3DReset();
    KorD3DSetDrawing(0);
    mfSetVar("d3d8_UseMipmapping", c.mipmapping);
    mfSetVar("d3d8_UseTrilinear", c.trilinear);
    mfSetVar("r_UseMultitexture", c.multitexture);
    // The old device is released before recording starts, so its release calls stay out of the
    // journal. mfRemake would do both in one go, which is why it is not used here.
    mpR->mfUnSetRes();
    KorD3DSetRecording(1);
    // The journal is emptied so that the first recorded state belongs to the new device.
    KorD3DClearCalls();
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    KorD3DSetRecording(0);
    std::vector<std::string> renderStates, stageStates;
    // The calls are sorted into two lists. Each keeps its own order, but how render states and
    // stage states are mixed with each other is not checked.
    for (const std::string &line : mfJournal()) {
      if (line.rfind("SetRenderState ", 0) == 0)
        renderStates.push_back(line);
      else if (line.rfind("SetTextureStageState ", 0) == 0)
        stageStates.push_back(line);
    }
    EXPECT_EQ(renderStates, kRenderStates);
    const std::string mip = std::to_string(c.mipFilter);
    // The LOD bias travels as the bits of a float: 3204448256 is 0xBF000000, which is -0.5. The
    // alpha operation comes last for this stage.
    std::vector<std::string> expect = {
        "SetTextureStageState 0 19 3204448256", // LOD bias -0.5
        "SetTextureStageState 0 13 1",          // wrap u
        "SetTextureStageState 0 14 1",          // wrap v
        "SetTextureStageState 0 2 2",           // colour: texture
        "SetTextureStageState 0 3 0",           //   times diffuse
        "SetTextureStageState 0 1 4",           //   MODULATE
        "SetTextureStageState 0 5 2",           // alpha: texture
        "SetTextureStageState 0 6 0",           //   and diffuse
        "SetTextureStageState 0 16 2",          // mag LINEAR
        "SetTextureStageState 0 17 2",          // min LINEAR
        "SetTextureStageState 0 18 " + mip,
        "SetTextureStageState 0 11 0",          // coordinates 0
        "SetTextureStageState 0 24 0",          // no transform
        "SetTextureStageState 0 4 4",           // alpha MODULATE
    };
    // The second stage is set after the first and in a slightly different order, with the alpha
    // operation before the filters. It combines with the current colour where stage 0 uses
    // diffuse, and reads the second set of coordinates.
    if (c.secondStage) {
      const std::vector<std::string> second = {
          "SetTextureStageState 1 19 3204448256", "SetTextureStageState 1 13 1", "SetTextureStageState 1 14 1",
          "SetTextureStageState 1 2 2",           "SetTextureStageState 1 3 1",  // texture, current
          "SetTextureStageState 1 5 2",           "SetTextureStageState 1 6 1",
          "SetTextureStageState 1 4 1", // alpha DISABLE
          "SetTextureStageState 1 16 2",          "SetTextureStageState 1 17 2", "SetTextureStageState 1 18 " + mip,
          "SetTextureStageState 1 11 1", // coordinates 1
      };
      expect.insert(expect.end(), second.begin(), second.end());
    }
    EXPECT_EQ(stageStates, expect);
    // The cached state word has to agree with the calls sent, since the renderer starts out from
    // it.
    EXPECT_EQ(mpR->mState, 0x10100u);
    // One byte for each of eight stages; only stage 0 has an operation noted after set-up, even
    // when the second stage was given its other states.
    const uint8_t ops[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(mpR->mStageColorOp, ops, 8), 0);
  }
  // Puts back the three variables that the cases changed.
  mfSetVar("d3d8_UseMipmapping", "1");
  mfSetVar("d3d8_UseTrilinear", "0");
  mfSetVar("r_UseMultitexture", "1");
}


TEST_F(DeviceSetupTest, WithoutVideoTheTextureSizeIsTheDefault)
{
  // No device: the largest texture size falls back to 256 and only the
  // effector system starts.
  host().mfSetDataFolder(gfBinDir() + "/../data");
  // Set to another value first, so that 256 afterwards can only come from the call.
  gMaxTexSize = 2048;
  // The flag is shared by the whole program, so it is saved and put back right after the call. The
  // EXPECT in between does not leave the test on failure, so the restoring line is reached.
  const int noVideo = gSystemInfo.mNoVideo;
  gSystemInfo.mNoVideo = 1;
  // Opening counts as a success even though no device is made.
  EXPECT_EQ(mpR->mfOpen("no video"), 1);
  gSystemInfo.mNoVideo = noVideo;
  EXPECT_EQ(gMaxTexSize, 256);
  EXPECT_TRUE(mfLogHas("\nInitializing Effectors...\n"));
  // Neither a device nor a window may exist in this mode.
  EXPECT_EQ(mpR->mpDevice, nullptr);
  EXPECT_EQ(mpR->mhWnd, nullptr);
  // Ends what mfOpen started, with no device to release.
  mpR->mfClose(0);
}

} // namespace
