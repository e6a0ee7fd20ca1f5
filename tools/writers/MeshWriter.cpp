#include "MeshWriter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void sPutF(std::vector<uint8_t> &out, float f)
{
  uint32_t u;
  memcpy(&u, &f, 4);
  gfPut32(out, u);
}

std::vector<uint8_t> sHeader(const SDmmModel &m)
{
  std::vector<uint8_t> h(68, 0);
  int verts = m.mfNumVerts();
  gfSet32(h, 0, (uint32_t)m.mIdent);
  gfSet32(h, DMM_VERSION, (uint32_t)m.mVersion);
  gfSet32(h, 8, (uint32_t)m.mSkinWidth);
  gfSet32(h, 12, (uint32_t)m.mSkinHeight);
  gfSet32(h, DMM_FRAME_SIZE, (uint32_t)(40 + 4 * verts));
  gfSet32(h, DMM_NUM_SKINS, (uint32_t)m.mSkins.size());
  gfSet32(h, DMM_NUM_VERTS, (uint32_t)verts);
  gfSet32(h, DMM_NUM_ST, (uint32_t)(m.mSt.size() / 2));
  gfSet32(h, DMM_NUM_TRIS, (uint32_t)m.mTris.size());
  gfSet32(h, DMM_NUM_FRAMES, (uint32_t)m.mFrames.size());
  return h;
}

} // namespace

std::vector<SPackMember> gfDmmMembers(const SDmmModel &m)
{
  std::vector<SPackMember> members;
  members.push_back({"DMMHeader", sHeader(m), 0});
  std::vector<uint8_t> st, tris, frames, skins;
  for (int16_t v : m.mSt)
    gfPut16(st, (uint16_t)v);
  for (const SDmmTri &t : m.mTris) {
    for (int16_t v : t.mVerts)
      gfPut16(tris, (uint16_t)v);
    for (int16_t v : t.mSt)
      gfPut16(tris, (uint16_t)v);
  }
  size_t verts = (size_t)m.mfNumVerts() * 4;
  for (const SDmmFrame &f : m.mFrames) {
    for (float v : f.mScale)
      sPutF(frames, v);
    for (float v : f.mTranslate)
      sPutF(frames, v);
    char name[16] = {};
    strncpy(name, f.mName.c_str(), sizeof(name) - 1);
    frames.insert(frames.end(), name, name + sizeof(name));
    // Every frame has the first frame's vertex count.
    std::vector<uint8_t> packed = f.mVerts;
    packed.resize(verts, 0);
    frames.insert(frames.end(), packed.begin(), packed.end());
  }
  for (const std::string &s : m.mSkins) {
    char name[64] = {};
    strncpy(name, s.c_str(), sizeof(name) - 1);
    skins.insert(skins.end(), name, name + sizeof(name));
  }
  members.push_back({"DMMSt", st, 0});
  members.push_back({"DMMTris", tris, 0});
  members.push_back({"DMMFrames", frames, 0});
  members.push_back({"DMMSkins", skins, 0});
  return members;
}

std::vector<uint8_t> gfBuildDmm(const SDmmModel &model) { return gfBuildPack(gfDmmMembers(model)); }

SDmmModel gfPyramidMesh(float size, int frames, const std::string &skin)
{
  SDmmModel m;
  // Base corners counter-clockwise seen from above, then the apex.
  const uint8_t packed[5][3] = {{0, 0, 0}, {128, 0, 0}, {128, 128, 0}, {0, 128, 0}, {64, 64, 192}};
  for (int f = 0; f < frames; f++) {
    SDmmFrame fr;
    float s = size / 128.0f;
    float apex = 1.5f * size + 0.2f * size * (float)f;
    fr.mScale[0] = fr.mScale[1] = s;
    fr.mScale[2] = apex / 192.0f;
    fr.mTranslate[0] = fr.mTranslate[1] = -size / 2;
    fr.mName = "rise" + std::to_string(f);
    for (auto &p : packed)
      fr.mVerts.insert(fr.mVerts.end(), {p[0], p[1], p[2], 0});
    m.mFrames.push_back(fr);
  }
  // Sides: base edge bottom left and right, apex top middle; the base has
  // its own corners. Triangles are clockwise seen from outside, as the
  // renderer's front faces are.
  m.mSt = {0, 64, 64, 64, 32, 0, 0, 0, 64, 0};
  for (int16_t i = 0; i < 4; i++)
    m.mTris.push_back({{i, 4, (int16_t)((i + 1) % 4)}, {0, 2, 1}});
  // The base faces down.
  m.mTris.push_back({{0, 1, 2}, {3, 4, 1}});
  m.mTris.push_back({{0, 2, 3}, {3, 1, 0}});
  m.mSkins = {skin};
  return m;
}

SDmmModel gfFacetedMesh(const SDmmModel &model)
{
  SDmmModel out = model;
  out.mTris.clear();
  for (SDmmFrame &f : out.mFrames)
    f.mVerts.clear();
  for (const SDmmTri &t : model.mTris) {
    SDmmTri n = t;
    for (int c = 0; c < 3; c++) {
      n.mVerts[c] = (int16_t)(out.mFrames.empty() ? 0 : out.mFrames[0].mVerts.size() / 4);
      for (size_t f = 0; f < model.mFrames.size(); f++) {
        const uint8_t *v = &model.mFrames[f].mVerts[4 * (size_t)t.mVerts[c]];
        out.mFrames[f].mVerts.insert(out.mFrames[f].mVerts.end(), v, v + 4);
      }
    }
    out.mTris.push_back(n);
  }
  return out;
}

const uint8_t kPyramidStone[3] = {70, 150, 140}, kPyramidMortar[3] = {30, 50, 45};

SPicture gfPyramidSkin()
{
  return gfPaintPicture(64, 64, [](int x, int y, uint8_t *p) {
    int shift = (y / 8 % 2) * 8;
    bool mortar = y % 8 == 7 || (x + shift) % 16 == 15;
    memcpy(p, mortar ? kPyramidMortar : kPyramidStone, 3);
  });
}

// A disc of alpha falling from a at the centre to nothing at radius r
// (pixels), with the given fall-off, over a colour.
static void sDisc(uint8_t *p, float dx, float dy, float r, bool squared, float a, const uint8_t rgb[3])
{
  float d = sqrtf(dx * dx + dy * dy) / r;
  float f = d >= 1 ? 0 : squared ? (1 - d) * (1 - d) : 1 - d * d;
  memcpy(p, rgb, 3);
  p[3] = (uint8_t)(a * f);
}

SPicture gfDropSprite()
{
  static const uint8_t blue[3] = {160, 200, 255};
  return gfPaintPicture(32, 32, [](int x, int y, uint8_t *p) {
    sDisc(p, (float)x - 15.5f, (float)y - 15.5f, 16.0f, true, 255.0f, blue);
  });
}

SPicture gfScorchMark()
{
  return gfPaintPicture(64, 64, [](int x, int y, uint8_t *p) {
    float dx = (float)x - 31.5f, dy = (float)y - 31.5f;
    // A ragged rim: the radius wobbles with the angle; soot black inside,
    // browner towards the rim.
    static const uint8_t black[3] = {0, 0, 0};
    sDisc(p, dx, dy, 28.0f + 2.0f * sinf(7.0f * atan2f(dy, dx)), false, 230.0f, black);
    float a = (float)p[3] / 230.0f;
    p[0] = (uint8_t)(40 * (1 - a)), p[1] = (uint8_t)(30 * (1 - a)), p[2] = (uint8_t)(20 * (1 - a));
  });
}

const uint8_t kBannerField[3] = {30, 60, 170}, kBannerCross[3] = {240, 200, 40};

SPicture gfBanner()
{
  return gfPaintPicture(64, 64, [](int x, int y, uint8_t *p) {
    bool cross = abs(x - 31) < 5 || abs(y - 31) < 5;
    memcpy(p, cross ? kBannerCross : kBannerField, 3);
  });
}
