// The Direct3D package's console variables: the common r_ records first,
// then its own 27 d3d8_ records, each with its default and host flag, taken
// back in the same order at destruction.
#include "D3DTestSupport.h"

#include "BinDir.h"
#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "HostServices.h"
#include "PackageLoader.h"

namespace {

// One expected row of the table below; the test compares mName and mDefault as text and mHostFlag
// with the record's flags once CVF_Modified is masked off.
struct SVarRow
{
  const char *mName, *mDefault;
  int mHostFlag;
};
// Every d3d8_ record, in registration order (name, default text, host flag).
const SVarRow kD3DVars[] = {
    {"d3d8_AllowSoftware", "0", 0x20},
    {"d3d8_Log", "0", 0},
    {"d3d8_LightmapOnly", "0", 0},
    {"d3d8_Round_Down", "0", 0x10},
    {"d3d8_Clear", "0", 0},
    {"d3d8_SquareTextures", "1", 0x10},
    {"d3d8_MaxTextureSize", "0", 0x20},
    {"d3d8_RB_Verts", "1024", 0x20},
    {"d3d8_RB_Tris", "2048", 0x20},
    {"d3d8_UseVSync", "0", 0},
    {"d3d8_NoHWfog", "0", 0},
    {"d3d8_MipProcedures", "0", 0},
    {"d3d8_MipBump", "0", 0},
    {"d3d8_DecalOffset", "15", 0},
    {"d3d8_DeviceIID", "HAL", 0x20},
    {"d3d8_3DFXAllowWindow", "1", 0},
    {"d3d8_Certified", "1", 0},
    {"d3d8_LowDetailWorld", "0", 0},
    {"d3d8_LowDetailSkins", "0", 0},
    {"d3d8_UseTriplebuffering", "0", 0},
    {"d3d8_UseTrilinear", "0", 0},
    {"d3d8_ForceSoftwareVP", "0", 0},
    {"d3d8_NoDeviceID", "0", 0},
    {"d3d8_UseMipmapping", "1", 0},
    {"d3d8_BumpMode", "2", 0},
    {"d3d8_BumpType", "0", 0x20},
    {"d3d8_PrebuildGeometry", "1", 0},
};
const size_t kNumD3DVars = sizeof(kD3DVars) / sizeof(kD3DVars[0]);
// The renderer's common records come first in both packages.
const size_t kNumCommonVars = 82;

// Holds std::string copies rather than record pointers, because the common rows are still compared
// after the package and host they came from are gone.
struct SSeenRow
{
  std::string mName, mDefault;
  int mFlags;
};
// Copies at most count records from the front, in registration order. A shorter list gives fewer
// rows, so callers check the size before indexing. CVF_Modified is dropped because it tells of a
// value set by the host, not of how the record was declared.
std::vector<SSeenRow> sRows(const std::vector<SConsoleVar *> &records, size_t count)
{
  std::vector<SSeenRow> out;
  for (size_t i = 0; i < count && i < records.size(); i++)
    out.push_back({records[i]->mVarName, records[i]->mVarDefault, records[i]->mVarFlags & ~CVF_Modified});
  return out;
}

TEST(D3DConsoleVars, PackageRegistersEveryRecordAfterTheCommonOnes)
{
  // The OpenGL package's test checks the common rows whole; here they must
  // be the same rows in the same order.
  std::vector<SSeenRow> common;
  {
    // This host lives only in the inner block, so the second package below registers into an empty
    // console.
    CHost host;
    CPackage gl(host);
    ASSERT_TRUE(gl.mfLoad("KorGL")) << gl.mError;
    common = sRows(host.mConsole.mRegistered, kNumCommonVars);
    gl.mfUnload();
  }
  ASSERT_EQ(common.size(), kNumCommonVars);
  for (const SSeenRow &r : common)
    EXPECT_EQ(r.mName.compare(0, 2, "r_"), 0) << r.mName;

  CHost host;
  host.mConsole.mfSet("d3d8_DecalOffset", "7"); // set before the package exists
  // The second round loads the package again into the same host, which shows that the first
  // round's destruction left no records behind.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    CPackage pkg(host);
    ASSERT_TRUE(pkg.mfLoad("KorD3D8")) << pkg.mError;
    const std::vector<SConsoleVar *> reg = host.mConsole.mRegistered;
    ASSERT_EQ(reg.size(), kNumCommonVars + kNumD3DVars);
    std::vector<SSeenRow> seen = sRows(reg, reg.size());
    for (size_t i = 0; i < kNumCommonVars; i++) {
      EXPECT_EQ(seen[i].mName, common[i].mName) << "row " << i + 1;
      EXPECT_EQ(seen[i].mDefault, common[i].mDefault) << common[i].mName;
      EXPECT_EQ(seen[i].mFlags, common[i].mFlags) << common[i].mName;
    }
    for (size_t i = 0; i < kNumD3DVars; i++) {
      // The package's own rows start right after the common ones: i = 0 is index 82, reported as
      // row 83.
      const SSeenRow &s = seen[kNumCommonVars + i];
      EXPECT_EQ(s.mName, kD3DVars[i].mName) << "row " << kNumCommonVars + i + 1;
      EXPECT_EQ(s.mDefault, kD3DVars[i].mDefault) << kD3DVars[i].mName;
      EXPECT_EQ(s.mFlags, kD3DVars[i].mHostFlag) << kD3DVars[i].mName;
    }
    // Equal rows could still come from one record handed over twice, so every pair of pointers is
    // compared as well.
    for (size_t i = 0; i < reg.size(); i++)
      for (size_t j = i + 1; j < reg.size(); j++)
        ASSERT_NE(reg[i], reg[j]);
    // The host's value reaches the record, marked modified.
    SConsoleVar *offset = host.mConsole.mfFind("d3d8_decaloffset");
    ASSERT_NE(offset, nullptr);
    // The value set beforehand serves the first registration only; in the second round the record
    // is back at its default, 15.
    EXPECT_EQ(offset->mVarInt, round == 0 ? 7 : 15);
    // Destroying the renderer must by itself take back every record; the count is checked before
    // mfUnload, while the package is still loaded.
    pkg.mfDestroyRenderer();
    EXPECT_EQ(host.mConsole.mfNumRegistered(), 0u);
    pkg.mfUnload();
  }
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
}

// Global because the host callback is a plain function pointer and can carry no state of its own.
std::vector<SConsoleVar *> gSeen;
// Notes the record without passing it on, so the host's own list stays as it was while this stands
// in for a callback.
void sCount(SConsoleVar *v) { gSeen.push_back(v); }

class D3DConsoleVarsTest : public D3DTest
{
};

TEST_F(D3DConsoleVarsTest, UnregisteringWalksTheSameRecordsOnce)
{
  ASSERT_EQ(host().mConsole.mfNumRegistered(), kNumCommonVars + kNumD3DVars);
  ASSERT_EQ(gNumD3DVars, (int)kNumD3DVars);
  // Registering again hands nothing over.
  gSeen.clear();
  // The host's callback is kept aside and put back once the repeated registration has been
  // observed.
  TRegisterVariable hostRegister = gSystemInfo.mpfnRegisterVariable;
  gSystemInfo.mpfnRegisterVariable = sCount;
  mpR->mfRegisterVariables();
  EXPECT_TRUE(gSeen.empty());
  gSystemInfo.mpfnRegisterVariable = hostRegister;

  // A copy, since the loop at the end unregisters from the host's list while walking this one.
  std::vector<SConsoleVar *> order = host().mConsole.mRegistered;
  gSeen.clear();
  TRegisterVariable hostUnregister = gSystemInfo.mpfnUnRegisterVariable;
  gSystemInfo.mpfnUnRegisterVariable = sCount;
  mpR->mfUnRegisterVariables();
  EXPECT_EQ(gSeen, order);
  EXPECT_EQ(gSystemInfo.mpfnRegisterVariable, hostRegister);
  gSeen.clear();
  // A second call finds nothing left to hand back.
  mpR->mfUnRegisterVariables();
  EXPECT_TRUE(gSeen.empty());
  gSystemInfo.mpfnUnRegisterVariable = hostUnregister;
  // sCount kept the unregistering from the host, which therefore still lists every record; they
  // are handed back here through the real callback to bring its count to zero.
  for (SConsoleVar *v : order)
    hostUnregister(v);
  EXPECT_EQ(host().mConsole.mfNumRegistered(), 0u);
}

} // namespace
