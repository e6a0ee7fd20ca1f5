// Pack entries decoded for looking at, and the textool that lists a pack
// and extracts one texture as PNG.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BinDir.h"
#include "HostMemory.h"
#include "ImageFile.h"
#include "PipeAndDeviceFiles.h"
#include "RunProgram.h"
#include "TestHost.h"
#include "TexImage.h"
#include "TexPackWriter.h"
#include "TexPic.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Entry i: (i, 255 - i, 2i, 255), entry 3 half transparent.
TBytes sPalette()
{
  // Products are cut to a byte, so the blue of entry 200 is 400 - 256 = 144. Entry 3 comes out as
  // (3, 252, 6, 128), the one alpha below 255 that the expected texels below can show.
  TBytes p(1024);
  for (int i = 0; i < 256; i++) {
    p[4 * i] = (uint8_t)i;
    p[4 * i + 1] = (uint8_t)(255 - i);
    p[4 * i + 2] = (uint8_t)(2 * i);
    p[4 * i + 3] = i == 3 ? 128 : 255;
  }
  return p;
}

// The data goes in as given, with no check here against w, h and format, so the tests can build
// entries that are too short.
STexEntryDesc sEntry(int w, int h, int format, TBytes data) { return gfTexEntryDesc(w, h, format, std::move(data)); }

// A red DXT1 block (c0 red > c1 blue: four colours, every index 0).
TBytes sRedBlocks(int n)
{
  const int zero[16] = {};
  TBytes out;
  // A 4 x 4 texture needs one 8-byte block for each of its levels 4x4, 2x2 and 1x1, so n = 3 gives
  // its whole chain in 24 bytes.
  for (int i = 0; i < n; i++) {
    TBytes b = gfDXT1Block(0xF800, 0x001F, zero);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Cutting three blocks to 20 bytes leaves two whole ones and half of the third, so two levels
// count.
TBytes sCut(TBytes b, size_t n)
{
  b.resize(n);
  return b;
}

class TexPackViewTest : public HostTest
{
};

TEST_F(TexPackViewTest, EntriesDecodeToRGBAOrGiveTheirReason)
{
  TBytes own(1024);
  // All 256 entries are alike, so the indices 0 and 200 must both give (10, 20, 30, 40).
  for (int i = 0; i < 256; i++) {
    own[4 * i] = 10, own[4 * i + 1] = 20, own[4 * i + 2] = 30, own[4 * i + 3] = 40;
  }
  STexEntryDesc ownPal = sEntry(2, 1, TPF_Indexed, {0, 200});
  ownPal.mOwnPalette = own;
  // An entry whose data offset points past its member.
  TBytes far = gfTexEntryBytes(sEntry(1, 1, TPF_RGB, {1, 2, 3}));
  // Bytes 40 on hold the data offset. The member is 108 header bytes and 3 of texels, 111 in all,
  // so 200 lies outside it.
  gfSet32(far, 40, 200);
  struct
  {
    const char *name;
    TBytes member;
    bool shared;
    // Compared only for members long enough to hold a header.
    int levels;
    // DXT1 rows with at least one level leave this empty too, yet must decode: they are compared
    // with plain red instead.
    TBytes texels; // empty: refused
  } table[] = {
      {"8-bit, shared palette", gfTexEntryBytes(sEntry(2, 2, TPF_Indexed, {0, 1, 2, 3})), true, 1,
       {0, 255, 0, 255, 1, 254, 2, 255, 2, 253, 4, 255, 3, 252, 6, 128}},
      {"8-bit, own palette", gfTexEntryBytes(ownPal), false, 1, {10, 20, 30, 40, 10, 20, 30, 40}},
      {"8-bit without a palette", gfTexEntryBytes(sEntry(2, 2, TPF_Indexed, {0, 1, 2, 3})), false, 1, {}},
      {"RGB", gfTexEntryBytes(sEntry(2, 1, TPF_RGB, {1, 2, 3, 4, 5, 6})), false, 1, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"RGBA", gfTexEntryBytes(sEntry(1, 1, TPF_RGBA, {9, 8, 7, 6})), false, 1, {9, 8, 7, 6}},
      {"DXT1, three levels", gfTexEntryBytes(sEntry(4, 4, TPF_DXT1, sRedBlocks(3))), false, 3, {}},
      {"DXT1, a level cut short", gfTexEntryBytes(sEntry(4, 4, TPF_DXT1, sCut(sRedBlocks(3), 20))), false, 2, {}},
      {"DXT1 without level 0", gfTexEntryBytes(sEntry(4, 4, TPF_DXT1, TBytes(7))), false, 0, {}},
      {"too wide", gfTexEntryBytes(sEntry(9000, 1, TPF_RGB, TBytes(27000))), false, 0, {}},
      {"data past the member", far, false, 0, {}},
      {"short header", TBytes(60), false, 0, {}},
  };
  TBytes palette = sPalette();
  for (auto &t : table) {
    SCOPED_TRACE(t.name);
    STexPackHeader h;
    // The 60-byte member skips the direct header checks and goes to the decoder alone, which has
    // to refuse it.
    if (t.member.size() >= 108) {
      ASSERT_TRUE(gfReadTexPackHeader(t.member.data(), (int)t.member.size(), h));
      EXPECT_EQ(gfTexPackLevels(h, (int)t.member.size()), t.levels);
    }
    // Starts null for each row, so a refusal passes only if the decoder itself sets a reason.
    const char *why = nullptr;
    uint32_t *out = gfDecodeTexPackEntry(t.member.data(), (int)t.member.size(), t.shared ? palette.data() : nullptr,
                                         t.shared ? 1024 : 0, h, &why);
    // The level count is tested first, so the format is not read for the short member, whose
    // header was never read here.
    bool dxt = t.levels > 0 && h.mFormat == TPF_DXT1;
    if (dxt) {
      ASSERT_NE(out, nullptr);
      for (int i = 0; i < 16; i++)
        EXPECT_EQ(out[i], 0xFF0000FFu) << i; // bytes 255, 0, 0, 255
    } else if (t.texels.empty()) {
      EXPECT_EQ(out, nullptr);
      EXPECT_NE(why, nullptr);
    } else {
      ASSERT_NE(out, nullptr) << (why ? why : "");
      EXPECT_EQ(memcmp(out, t.texels.data(), t.texels.size()), 0);
    }
    gfHostFree(out);
  }
}

TEST_F(TexPackViewTest, TextoolListsAPackAndExtractsATextureAsPNG)
{
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/kortextoolXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string pack = dir + "/t.dtx";
  ASSERT_TRUE(gfWriteFileBytes(pack, gfBuildPack({gfTexPalette(sPalette()),
                                                  gfTexEntry("wall", sEntry(2, 2, TPF_Indexed, {0, 1, 2, 3})),
                                                  gfTexEntry("wall_tc", sEntry(4, 4, TPF_DXT1, sRedBlocks(3))),
                                                  gfTexEntry("broken", sEntry(4, 4, TPF_RGB, TBytes(5)))})));
  std::string tool = gfBinDir() + "/textool";
  // The exit status; said: its output and error streams together.
  std::string said;
  // Each call overwrites said, so output needed after a later run has to be copied first.
  auto run = [&](const SArgs &args) {
    SProgramWay way;
    way.mbErrToOut = true;
    SProgramRun ran = gfRunProgram(SArgs{tool} + args, way);
    said = ran.mOut;
    return ran.mExit;
  };
  // The broken entry is named on the error stream and fails the listing; the
  // others are listed.
  ASSERT_EQ(run({"list", pack}), 1);
  std::string text = said;
  // The newline before the name and the space after it keep "wall" from matching "wall_tc". A name
  // with no line gives an empty string.
  auto line = [&](const std::string &name) {
    size_t at = text.find("\n" + name + " ");
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  // substr throws when the line is shorter than 49 characters, so an unlisted texture fails here
  // as well.
  EXPECT_EQ(line("wall").substr(49), "        2x2 8-bit   1");
  EXPECT_EQ(line("wall_tc").substr(49), "        4x4 DXT1    3");
  EXPECT_EQ(line("broken"), "");
  // The texels need 4 * 4 * 3 = 48 bytes, but only 113 - 108 = 5 follow the header.
  EXPECT_NE(text.find("textool: " + pack + ": texture <broken>: its 4 x 4 RGB texels at offset 108 run past the end "
                      "of its 113 bytes\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Palette"), std::string::npos);

  ASSERT_EQ(run({"extract", pack, "wall", dir + "/wall.png"}), 0);
  CImageFile *img = gfImageLoad((dir + "/wall.png").c_str());
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->mWidth, 2);
  ASSERT_EQ(img->mHeight, 2);
  // Indices 0 to 3 looked up in sPalette; the last alpha, 128, shows that the PNG keeps
  // transparency.
  const uint8_t want[16] = {0, 255, 0, 255, 1, 254, 2, 255, 2, 253, 4, 255, 3, 252, 6, 128};
  EXPECT_EQ(memcmp(img->mRGBA, want, 16), 0);
  delete img;
  // Each refusal says why, on the error stream alone.
  // Into a pipe the picture goes straight, the pipe staying one.
  {
    // The pipe is opened before the tool starts, as opening a FIFO for writing normally waits for
    // a reader.
    CTestFifo fifo(dir + "/pipe.png");
    ASSERT_TRUE(fifo.mfOpen());
    ASSERT_EQ(run({"extract", pack, "wall", fifo.mPath}), 0);
    EXPECT_TRUE(fifo.mfIsFifo());
    TBytes png;
    // The file extracted earlier is the reference: the same texture must give the same bytes
    // through the pipe.
    ASSERT_TRUE(gfReadFileBytes(dir + "/wall.png", png));
    EXPECT_EQ(fifo.mfDrain(), png);
  }
  const std::string full = gfFullDevice(dir);
  const struct
  {
    SArgs args;
    std::string message;
  } refused[] = {
      {{"extract", pack, "wall", full}, "textool: cannot write " + full + ": No space left on device\n"},
      {{"extract", pack, "broken", dir + "/b.png"},
       "textool: " + pack +
           ": texture <broken>: its 4 x 4 RGB texels at offset 108 run past the end of its 113 bytes\n"},
      {{"extract", pack, "nothing", dir + "/n.png"}, "textool: " + pack + ": no texture <nothing>\n"},
      {{"list", dir + "/missing.dtx"},
       "textool: " + dir + "/missing.dtx: cannot open: No such file or directory\n"},
  };
  for (auto &r : refused) {
    EXPECT_NE(run(r.args), 0) << gfJoined(r.args);
    // The whole output is compared, so one extra line fails the case.
    EXPECT_EQ(said, r.message) << gfJoined(r.args);
  }
  // The refused extraction must not leave a file behind.
  EXPECT_NE(access((dir + "/b.png").c_str(), F_OK), 0);
  // The failed write must leave the device node in place, not replace it with a regular file.
  EXPECT_TRUE(gfIsCharDevice(full));
  gfRemoveTree(dir);
}

} // namespace
