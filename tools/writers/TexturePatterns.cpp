// The sample world's texture patterns, made from value noise and shapes,
// and their stores in every image format the loaders read.
#include "TexturePatterns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace
{
typedef std::function<void(int x, int y, float rgba[4])> TShader;

// Integer hash of a lattice point: the same picture on every run and
// machine (no library random generator).
float sHash(int x, int y, int seed)
{
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Value noise that tiles with the periods (in lattice cells) across x and
// down y: a picture whose side spans whole periods repeats without a seam.
float sNoise(float x, float y, int periodX, int periodY, int seed)
{
  int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
  float fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto at = [&](int i, int j) {
    return sHash(((i % periodX) + periodX) % periodX, ((j % periodY) + periodY) % periodY, seed);
  };
  float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
  float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
  return a + (b - a) * fy;
}

float sNoise(float x, float y, int period, int seed) { return sNoise(x, y, period, period, seed); }

const float kTurn = 6.28318531f;

// Octaves of noise over a picture of `size` texels, tiling; 0..1.
float sFractal(int x, int y, int size, int cells, int octaves, int seed)
{
  float sum = 0, amp = 0.5f, total = 0;
  for (int o = 0; o < octaves; o++) {
    float f = (float)cells / size;
    sum += amp * sNoise(x * f, y * f, cells, seed + o);
    total += amp;
    amp *= 0.5f;
    cells *= 2;
  }
  return sum / total;
}

void sMix(float out[4], const float a[3], const float b[3], float t)
{
  for (int k = 0; k < 3; k++)
    out[k] = a[k] + (b[k] - a[k]) * t;
  out[3] = 1;
}

SPicture sMake(int w, int h, const TShader &shade)
{
  SPicture pic;
  pic.mWidth = w;
  pic.mHeight = h;
  pic.mRGBA.resize((size_t)w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float c[4] = {0, 0, 0, 1};
      shade(x, y, c);
      for (int k = 0; k < 4; k++)
        pic.mfAt(x, y)[k] = (uint8_t)std::lround(std::min(1.0f, std::max(0.0f, c[k])) * 255);
    }
  return pic;
}

SPicture sBrick()
{
  return sMake(128, 128, [](int x, int y, float c[4]) {
    int row = y / 16, bx = (x + (row & 1) * 16) % 32, by = y % 16;
    int brick = ((x + (row & 1) * 16) / 32) + row * 7;
    float n = sFractal(x, y, 128, 16, 3, 1);
    if (bx < 2 || by < 2) {
      const float mortar[3] = {0.62f, 0.6f, 0.55f};
      for (int k = 0; k < 3; k++)
        c[k] = mortar[k] * (0.85f + 0.3f * n);
      return;
    }
    float tone = 0.75f + 0.35f * sHash(brick, 3, 2);
    const float dark[3] = {0.45f, 0.16f, 0.1f}, light[3] = {0.78f, 0.36f, 0.22f};
    sMix(c, dark, light, n);
    for (int k = 0; k < 3; k++)
      c[k] *= tone;
  });
}

SPicture sStone()
{
  return sMake(128, 128, [](int x, int y, float c[4]) {
    // Four stones a row, each row shifted: a row's last stone goes on
    // across the picture's edge into its first, as the picture repeats, and
    // no joint stands on the edge itself.
    static const int kShift[4] = {8, 24, 14, 30};
    int row = y / 32, shift = kShift[row];
    int bx = (x + shift) % 32, by = y % 32;
    float n = sFractal(x, y, 128, 8, 4, 5);
    float edge = (bx < 2 || by < 2) ? 0.55f : 1.0f;
    float tone = 0.8f + 0.3f * sHash((x + shift) / 32 % 4, row, 6);
    const float a[3] = {0.35f, 0.35f, 0.37f}, b[3] = {0.72f, 0.7f, 0.66f};
    sMix(c, a, b, n);
    for (int k = 0; k < 3; k++)
      c[k] *= edge * tone;
  });
}

SPicture sPlanks()
{
  return sMake(128, 128, [](int x, int y, float c[4]) {
    int plank = x / 32, px = x % 32;
    // The grain runs on down the plank into the next repeat of the picture.
    float grain = sNoise(px * 0.35f + plank * 9, y * (5 / 128.0f), 1 << 20, 5, 7 + plank);
    float rings = 0.5f + 0.5f * std::sin((px + 8 * grain) * 1.3f + plank);
    float n = sFractal(x, y, 128, 16, 2, 8);
    const float a[3] = {0.38f, 0.22f, 0.1f}, b[3] = {0.7f, 0.48f, 0.26f};
    sMix(c, a, b, 0.6f * rings + 0.4f * n);
    if (px < 1 || (y + plank * 37) % 128 < 1)
      for (int k = 0; k < 3; k++)
        c[k] *= 0.35f;
  });
}

SPicture sMetal()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float brushed = sNoise(x * 1.0f, y * (4 / 64.0f), 64, 4, 11);
    float v = 0.5f + 0.25f * brushed + 0.1f * sFractal(x, y, 64, 8, 2, 12);
    int rx = x % 32 - 4, ry = y % 32 - 4;
    if (rx * rx + ry * ry <= 4)
      v = 0.85f - 0.1f * (rx + ry);
    const float tint[3] = {0.92f, 0.95f, 1.0f};
    for (int k = 0; k < 3; k++)
      c[k] = v * tint[k];
  });
}

SPicture sGrass()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float n = sFractal(x, y, 64, 8, 4, 21);
    float blade = sHash(x, y, 22);
    const float a[3] = {0.12f, 0.35f, 0.08f}, b[3] = {0.4f, 0.72f, 0.2f};
    sMix(c, a, b, 0.7f * n + 0.3f * blade);
  });
}

SPicture sRock()
{
  return sMake(128, 128, [](int x, int y, float c[4]) {
    float n = sFractal(x, y, 128, 4, 5, 31);
    float crack = std::fabs(sFractal(x, y, 128, 8, 3, 32) - 0.5f);
    const float a[3] = {0.28f, 0.25f, 0.22f}, b[3] = {0.62f, 0.58f, 0.52f};
    sMix(c, a, b, n);
    if (crack < 0.02f)
      for (int k = 0; k < 3; k++)
        c[k] *= 0.45f;
  });
}

SPicture sClouds()
{
  // The clouds are added over the sky box's top: black air, which adds
  // nothing, and white clouds.
  return sMake(128, 128, [](int x, int y, float c[4]) {
    float n = sFractal(x, y, 128, 4, 5, 41);
    float v = std::min(1.0f, std::max(0.0f, (n - 0.5f) * 2.5f));
    const float air[3] = {0, 0, 0}, cloud[3] = {0.95f, 0.95f, 0.97f};
    sMix(c, air, cloud, v);
  });
}

// Value noise in space, for pictures that meet at their edges.
float sNoise3(float x, float y, float z, int seed)
{
  int x0 = (int)std::floor(x), y0 = (int)std::floor(y), z0 = (int)std::floor(z);
  float f[3] = {x - x0, y - y0, z - z0};
  for (float &v : f)
    v = v * v * (3 - 2 * v);
  float layer[2];
  for (int k = 0; k < 2; k++) {
    int s = seed + (z0 + k) * 7919;
    float a = sHash(x0, y0, s) + (sHash(x0 + 1, y0, s) - sHash(x0, y0, s)) * f[0];
    float b = sHash(x0, y0 + 1, s) + (sHash(x0 + 1, y0 + 1, s) - sHash(x0, y0 + 1, s)) * f[0];
    layer[k] = a + (b - a) * f[1];
  }
  return layer[0] + (layer[1] - layer[0]) * f[2];
}

// The point of the sky box (x and y from -1 to 1 on the sides, z from -0.25
// to 0.75) that texel (x, y) of a face shows. A side's corner (s, t) stands at
// its axes' selection of (s, t, 1), low below the eye and high above, and
// shows its picture at ((s + 1) / 2, (1 - t) / 2) pulled in to [0.0125,
// 0.9875]; the clouds' first layer lays the top's picture flat across the
// box's top, (x + 1) / 2 and (y + 1) / 2. The texel's centre is taken.
void sSkyPoint(const std::string &face, int x, int y, float p[3])
{
  const float edge = 0.0125f;
  float u = (x + 0.5f) / 128, v = (y + 0.5f) / 128;
  if (face == "up") {
    p[0] = 2 * u - 1;
    p[1] = 2 * v - 1;
    p[2] = 0.75f;
    return;
  }
  float s = 2 * (u - edge) / (1 - 2 * edge) - 1, t = 2 * (1 - v - edge) / (1 - 2 * edge) - 1;
  float z = 0.25f + 0.5f * t;
  if (face == "rt")
    p[0] = 1, p[1] = -s, p[2] = z;
  else if (face == "lf")
    p[0] = -1, p[1] = s, p[2] = z;
  else if (face == "bk")
    p[0] = s, p[1] = 1, p[2] = z;
  else
    p[0] = -s, p[1] = -1, p[2] = z;
}

// A sky-box face: light near the horizon (the picture's bottom for the four
// sides), deep blue above, with soft clouds; the bottom face is ground. The
// clouds are taken from the direction each texel shows, so that they go on
// across the faces' edges into the next face.
SPicture sSky(const std::string &face)
{
  return sMake(128, 128, [face](int x, int y, float c[4]) {
    int seed = (int)face[0] * 7 + face[1];
    if (face == "dn") {
      float n = sFractal(x, y, 128, 4, 4, seed);
      const float a[3] = {0.25f, 0.3f, 0.15f}, b[3] = {0.4f, 0.45f, 0.25f};
      sMix(c, a, b, n);
      return;
    }
    float h = face == "up" ? 0.0f : y / 127.0f;
    const float top[3] = {0.15f, 0.35f, 0.8f}, horizon[3] = {0.7f, 0.82f, 0.95f};
    sMix(c, top, horizon, h * h);
    float p[3];
    sSkyPoint(face, x, y, p);
    float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), n = 0, amp = 0.5f, total = 0;
    for (int o = 0, cells = 3; o < 4; o++, cells *= 2, amp *= 0.5f) {
      n += amp * sNoise3(p[0] / len * cells, p[1] / len * cells, p[2] / len * cells, 41 + o);
      total += amp;
    }
    n /= total;
    float cloud = std::max(0.0f, n - 0.55f) * 2;
    for (int k = 0; k < 3; k++)
      c[k] += (1 - c[k]) * cloud;
  });
}

// Flames rising from the bottom; each frame moves the noise up.
SPicture sFire(int frame)
{
  return sMake(64, 64, [frame](int x, int y, float c[4]) {
    float up = 63 - y;
    float n = sFractal(x, y + frame * 8, 64, 8, 3, 51);
    float width = 1 - std::fabs(x - 32) / 32.0f;
    float heat = width * 1.6f - up / 64.0f - 0.2f + 0.5f * (n - 0.5f);
    // The tongues thin out over the top rows and are gone at the top edge,
    // so no frame shows its flames cut by the picture's edge.
    heat *= std::min(1.0f, y / 24.0f);
    heat = std::max(0.0f, std::min(1.0f, heat * 1.4f));
    c[0] = std::min(1.0f, heat * 2.2f);
    c[1] = std::max(0.0f, heat * 1.6f - 0.4f);
    c[2] = std::max(0.0f, heat * 2.0f - 1.5f);
  });
}

SPicture sGlow()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float dx = (x - 31.5f) / 32, dy = (y - 31.5f) / 32, r = std::sqrt(dx * dx + dy * dy);
    float a = std::max(0.0f, 1 - r);
    // A round glow whose four broad, soft petals make the spin visible;
    // narrow rays, or petals that reach into the middle, where the angle
    // turns fast, read as a cross rather than a glow.
    float petals = std::pow(std::fabs(std::cos(2 * std::atan2(dy, dx))), 2.0f);
    float rays = 1 - 0.3f * std::min(1.0f, r * 1.2f) * (1 - petals);
    c[0] = c[1] = c[2] = 1;
    c[3] = a * std::sqrt(a) * rays;
  });
}

SPicture sGrate()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    // Five bars each way, 4 texels wide and 11 apart: the last stands on
    // the picture's far edge, so the frame closes on all four sides.
    bool bar = x % 15 < 4 || y % 15 < 4;
    float v = 0.45f + 0.3f * sFractal(x, y, 64, 8, 2, 61);
    c[0] = v;
    c[1] = v * 0.95f;
    c[2] = v * 0.85f;
    c[3] = bar ? 1 : 0;
  });
}

// A pale moon with darker seas, cut round by its alpha.
SPicture sMoon()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float dx = (x - 31.5f) / 30, dy = (y - 31.5f) / 30;
    float sea = sFractal(x, y, 64, 4, 3, 141) > 0.58f ? 0.8f : 1.0f;
    c[0] = 0.92f * sea;
    c[1] = 0.88f * sea;
    c[2] = 0.7f * sea;
    c[3] = dx * dx + dy * dy <= 1 ? 1 : 0;
  });
}

// The sun: a pale yellow disc, cut out by its alpha (the colour runs on
// outside it, so that no filtered edge darkens).
SPicture sSun()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float dx = (x - 31.5f) / 30, dy = (y - 31.5f) / 30;
    c[0] = 1.0f;
    c[1] = 0.95f;
    c[2] = 0.75f;
    c[3] = dx * dx + dy * dy <= 1 ? 1 : 0;
  });
}

SPicture sPanel()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    bool frame = x < 4 || y < 4 || x > 59 || y > 59;
    bool slot = y > 40 && y < 48 && x > 12 && x < 52;
    float v = frame ? 0.3f : 0.55f + 0.1f * sFractal(x, y, 64, 8, 2, 71);
    c[0] = v * 0.8f;
    c[1] = v * 0.85f;
    c[2] = v;
    if (slot) {
      c[0] = 0.1f;
      c[1] = 0.8f;
      c[2] = 0.3f;
    }
  });
}

SPicture sPulse()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float dx = (x - 31.5f) / 32, dy = (y - 31.5f) / 32, r = std::sqrt(dx * dx + dy * dy);
    float ring = std::max(0.0f, 1 - std::fabs(r - 0.6f) * 6) + std::max(0.0f, 0.6f - r);
    c[0] = 0.2f * ring;
    c[1] = 0.6f * ring;
    c[2] = 1.0f * ring;
  });
}

// A chrome face: the sky above, the dark ground below, the horizon
// between; the up and down faces are all sky or all ground. The face is
// added over the lit metal, so even its sky leaves the metal room below
// white.
SPicture sChrome(const std::string &face)
{
  return sMake(64, 64, [face](int x, int y, float c[4]) {
    float h = face == "zpos" ? 0.0f : face == "zneg" ? 1.0f : y / 63.0f;
    float n = sFractal(x, y, 64, 4, 2, 81 + face[0] + face[3]);
    const float sky[3] = {0.38f, 0.44f, 0.55f}, ground[3] = {0.1f, 0.08f, 0.06f};
    sMix(c, sky, ground, h < 0.5f ? h * 0.6f : 0.7f + 0.3f * h);
    for (int k = 0; k < 3; k++)
      c[k] *= 0.85f + 0.3f * n;
  });
}

SPicture sBark()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float streak = sNoise(x * 0.5f, y * (4 / 64.0f), 32, 4, 91);
    float n = sFractal(x, y, 64, 8, 3, 92);
    const float a[3] = {0.18f, 0.11f, 0.06f}, b[3] = {0.48f, 0.33f, 0.2f};
    sMix(c, a, b, 0.6f * streak + 0.4f * n);
  });
}

SPicture sLeaves()
{
  // Leaf blobs on a transparent ground, each whole inside the picture: a
  // blob the edge cuts ends in the card's straight edge.
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float best = 9;
    int which = 0;
    for (int k = 0; k < 9; k++) {
      float cx = 11 + 20 * (k % 3) + 2 * sHash(k, 1, 93), cy = 8 + 23 * (k / 3) + 2 * sHash(k, 2, 93);
      float dx = (x - cx) / 10, dy = (y - cy) / 7;
      float d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        which = k;
      }
    }
    float tone = 0.7f + 0.4f * sHash(which, 3, 94);
    const float a[3] = {0.1f, 0.35f, 0.05f}, b[3] = {0.35f, 0.65f, 0.15f};
    sMix(c, a, b, std::max(0.0f, 1 - best));
    for (int k = 0; k < 3; k++)
      c[k] *= tone;
    c[3] = best < 1 ? 1 : 0;
  });
}

SPicture sWater()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float n = sFractal(x, y, 64, 4, 4, 101);
    // Deep water between the ripples, pale crests on them.
    float ripple = 0.5f + 0.5f * std::sin((x + y) * kTurn / 32 + n * 6);
    const float a[3] = {0.02f, 0.16f, 0.3f}, b[3] = {0.45f, 0.78f, 0.9f};
    sMix(c, a, b, 0.35f * n + 0.65f * ripple * ripple * ripple);
  });
}

// The drops' pool: still, deep green water under two spreading rings, so
// the drops' panel never reads as the ripples' crests beside it.
SPicture sPool()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float n = sFractal(x, y, 64, 4, 3, 131);
    const float a[3] = {0.02f, 0.16f, 0.07f}, b[3] = {0.08f, 0.4f, 0.2f};
    sMix(c, a, b, n);
    // Rings about two points, wrapped: the picture tiles.
    const int centres[2][3] = {{20, 22, 14}, {46, 44, 9}};
    for (const auto &o : centres) {
      float dx = (float)std::min(std::abs(x - o[0]), 64 - std::abs(x - o[0]));
      float dy = (float)std::min(std::abs(y - o[1]), 64 - std::abs(y - o[1]));
      float d = std::sqrt(dx * dx + dy * dy);
      for (float r = (float)o[2]; r > 0; r -= 5) {
        float on = std::max(0.0f, 1 - std::fabs(d - r) / 1.2f) * (r / o[2]);
        for (int k = 0; k < 3; k++)
          c[k] += on * (0.5f - c[k]) * 0.8f;
      }
    }
  });
}

SPicture sDoor()
{
  return sMake(64, 128, [](int x, int y, float c[4]) {
    float grain = sNoise(x * (19 / 64.0f), y * (6 / 128.0f), 19, 6, 111);
    const float a[3] = {0.3f, 0.16f, 0.06f}, b[3] = {0.55f, 0.32f, 0.14f};
    sMix(c, a, b, grain);
    // Plank joints between the picture's edges, so that a door a picture
    // wide has whole planks at its middle.
    if (x % 16 == 8)
      for (int k = 0; k < 3; k++)
        c[k] *= 0.4f;
    if ((y > 20 && y < 28) || (y > 100 && y < 108)) {
      float v = 0.35f + 0.2f * sHash(x, y, 112);
      c[0] = c[1] = v;
      c[2] = v * 1.1f;
    }
  });
}

SPicture sDetail()
{
  // Grey about one half: a detail layer that darkens and lightens.
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float v = 0.3f + 0.4f * sFractal(x, y, 64, 16, 3, 121);
    c[0] = c[1] = c[2] = v;
  });
}

SPicture sFlare()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float dx = (x - 31.5f) / 32, dy = (y - 31.5f) / 32, r = std::sqrt(dx * dx + dy * dy);
    float v = std::max(0.0f, 1 - r * 1.2f);
    float ring = std::max(0.0f, 1 - std::fabs(r - 0.8f) * 10) * 0.5f;
    c[0] = v * v + ring;
    c[1] = v * v * 0.9f + ring * 0.8f;
    c[2] = v * v * 0.6f + ring;
  });
}

// A lamp's corona: the flare's glow and ring in grey alone, so that the
// corona shows in its lamp's colour.
SPicture sCorona()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float dx = (x - 31.5f) / 32, dy = (y - 31.5f) / 32, r = std::sqrt(dx * dx + dy * dy);
    float v = std::max(0.0f, 1 - r * 1.2f);
    float ring = std::max(0.0f, 1 - std::fabs(r - 0.8f) * 10) * 0.4f;
    c[0] = c[1] = c[2] = v * v + ring;
  });
}

// The dynamic lights' spot: white in the middle, falling off to black at
// the square's inscribed circle.
SPicture sDot()
{
  return sMake(32, 32, [](int x, int y, float c[4]) {
    float dx = (x - 15.5f) / 16, dy = (y - 15.5f) / 16, r = std::sqrt(dx * dx + dy * dy);
    float v = std::max(0.0f, 1 - r);
    c[0] = c[1] = c[2] = v * v;
  });
}

SPicture sRipple()
{
  // Wavy bands for the glass to bend the view with. The glass shifts each
  // texel sideways by its palette index: stored over a ramp ("pcxramp"),
  // the red is that shift, up to 6 texels, and changes a texel at a time,
  // so the view through it bends smoothly instead of breaking up.
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float v = 0.5f + 0.5f * std::sin((x + 6 * std::sin(y * kTurn / 32)) * kTurn * 2 / 64);
    c[0] = std::round(6 * v) / 255;
    c[1] = 0.6f + 0.35f * v;
    c[2] = 0.7f + 0.3f * v;
  });
}

SPicture sMirror()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float v = 0.6f + 0.1f * sFractal(x, y, 64, 4, 2, 131);
    c[0] = c[1] = v;
    c[2] = v * 1.05f;
  });
}

// The picture view's emblem: a round badge, a yellow five-pointed star on
// a blue field inside a white rim, cut round by its alpha (the rim's edge a
// texel soft). The transparent texels keep the rim's white, so filtering
// leaves no dark fringe where the badge is blended.
SPicture sEmblem()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float dx = x - 31.5f, dy = y - 31.5f, d = std::sqrt(dx * dx + dy * dy);
    c[0] = c[1] = c[2] = 1;
    c[3] = std::min(1.0f, std::max(0.0f, 30.5f - d));
    if (d >= 25.5f)
      return;
    // Inside the star: inside the edge from one of its points to the next
    // inner corner, in the tenth of the turn the texel lies in.
    const float kPi = 3.14159265f, outer = 20, inner = 8;
    float a = std::atan2(dx, -dy); // from straight up, clockwise
    float tenth = 2 * kPi / 10;
    float k = std::floor(a / tenth), a0 = k * tenth, a1 = a0 + tenth;
    bool odd = ((int)k & 1) != 0; // an odd tenth runs from an inner corner to a point
    float r0 = odd ? inner : outer, r1 = odd ? outer : inner;
    float px0 = r0 * std::sin(a0), py0 = -r0 * std::cos(a0), px1 = r1 * std::sin(a1), py1 = -r1 * std::cos(a1);
    // The centre and the texel on the same side of the edge.
    float side = (px1 - px0) * (dy - py0) - (py1 - py0) * (dx - px0);
    float centre = (px1 - px0) * (0 - py0) - (py1 - py0) * (0 - px0);
    bool star = side * centre > 0;
    c[0] = star ? 1.0f : 0.1f;
    c[1] = star ? 0.85f : 0.2f;
    c[2] = star ? 0.1f : 0.6f;
  });
}

// Embers for the sparks panel: heat (in red, 0..1 for 0..255) of glowing
// coals, hottest at the bottom, so that the panel glows before the
// procedure's first step heats it.
SPicture sEmbers()
{
  return sMake(64, 64, [](int x, int y, float c[4]) {
    float coal = sFractal(x, y, 64, 8, 3, 151), depth = y / 63.0f;
    float h = std::min(1.0f, std::max(0.0f, (coal - 0.3f) * 2.5f)) * (0.15f + 0.5f * depth);
    c[0] = c[1] = c[2] = h;
  });
}

const char *const kSkyFaces[] = {"rt", "bk", "lf", "ft", "up", "dn"};
const char *const kCubeFaces[] = {"xpos", "xneg", "ypos", "yneg", "zpos", "zneg"};

std::map<std::string, std::function<SPicture()>> sPatterns()
{
  std::map<std::string, std::function<SPicture()>> m = {
      {"brick", sBrick},   {"stone", sStone},   {"planks", sPlanks}, {"metal", sMetal},   {"grass", sGrass},
      {"rock", sRock},     {"clouds", sClouds}, {"glow", sGlow},     {"grate", sGrate},   {"panel", sPanel},
      {"pulse", sPulse},   {"bark", sBark},     {"leaves", sLeaves}, {"water", sWater},   {"pool", sPool},     {"door", sDoor},
      {"detail", sDetail}, {"flare", sFlare},   {"mirror", sMirror}, {"ripple", sRipple}, {"moon", sMoon},
      {"dot", sDot},       {"sun", sSun},       {"corona", sCorona},
  };
  for (const char *f : kSkyFaces)
    m[std::string("sky_") + f] = [f] { return sSky(f); };
  for (const char *f : kCubeFaces)
    m[std::string("chrome_") + f] = [f] { return sChrome(f); };
  for (int i = 1; i <= 8; i++)
    m["fire" + std::to_string(i)] = [i] { return sFire(i); };
  m["emblem"] = sEmblem;
  m["embers"] = sEmbers;
  return m;
}

// "procN": N a power of two from 4 to 256.
int sProcSize(const std::string &name)
{
  if (name.compare(0, 4, "proc") != 0 || name.size() < 5 || name.size() > 7)
    return 0;
  for (size_t i = 4; i < name.size(); i++)
    if (name[i] < '0' || name[i] > '9')
      return 0;
  int n = std::stoi(name.substr(4));
  return n >= 4 && n <= 256 && !(n & (n - 1)) ? n : 0;
}

// The colour at 5 bits a channel, as a key.
int sKey(const uint8_t *p) { return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3); }

// The picture halved (2 x 2 box), at least 1 x 1.
SPicture sHalve(const SPicture &pic)
{
  SPicture out;
  out.mWidth = std::max(1, pic.mWidth / 2);
  out.mHeight = std::max(1, pic.mHeight / 2);
  out.mRGBA.resize((size_t)out.mWidth * out.mHeight * 4);
  SPicture &src = const_cast<SPicture &>(pic);
  for (int y = 0; y < out.mHeight; y++)
    for (int x = 0; x < out.mWidth; x++)
      for (int k = 0; k < 4; k++) {
        int sum = 0;
        for (int j = 0; j < 2; j++)
          for (int i = 0; i < 2; i++)
            sum += src.mfAt(std::min(2 * x + i, pic.mWidth - 1), std::min(2 * y + j, pic.mHeight - 1))[k];
        out.mfAt(x, y)[k] = (uint8_t)((sum + 2) / 4);
      }
  return out;
}

// The picture padded to whole 4 x 4 blocks by repeating its edge.
SPicture sPadToBlocks(const SPicture &pic)
{
  SPicture out;
  out.mWidth = (pic.mWidth + 3) / 4 * 4;
  out.mHeight = (pic.mHeight + 3) / 4 * 4;
  out.mRGBA.resize((size_t)out.mWidth * out.mHeight * 4);
  SPicture &src = const_cast<SPicture &>(pic);
  for (int y = 0; y < out.mHeight; y++)
    for (int x = 0; x < out.mWidth; x++)
      memcpy(out.mfAt(x, y), src.mfAt(std::min(x, pic.mWidth - 1), std::min(y, pic.mHeight - 1)), 4);
  return out;
}

uint16_t s565(const float c[3])
{
  auto q = [](float v, int bits) { return (int)std::lround(std::min(255.0f, std::max(0.0f, v)) * ((1 << bits) - 1) / 255); };
  return (uint16_t)(q(c[0], 5) << 11 | q(c[1], 6) << 5 | q(c[2], 5));
}

void sFrom565(uint16_t v, float c[3])
{
  c[0] = (float)((v >> 11) & 31) * 255 / 31;
  c[1] = (float)((v >> 5) & 63) * 255 / 63;
  c[2] = (float)(v & 31) * 255 / 31;
}

// A four-colour block: the ends of the colours' box diagonal, each texel
// the nearest of the four.
void sColourBlock(const uint8_t texels[16][4], TBytes &out)
{
  float lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int i = 0; i < 16; i++)
    for (int k = 0; k < 3; k++) {
      lo[k] = std::min(lo[k], (float)texels[i][k]);
      hi[k] = std::max(hi[k], (float)texels[i][k]);
    }
  uint16_t c0 = s565(hi), c1 = s565(lo);
  if (c0 < c1)
    std::swap(c0, c1);
  uint32_t bits = 0;
  if (c0 != c1) {
    float e0[3], e1[3], pal[4][3];
    sFrom565(c0, e0);
    sFrom565(c1, e1);
    for (int k = 0; k < 3; k++) {
      pal[0][k] = e0[k];
      pal[1][k] = e1[k];
      pal[2][k] = (2 * e0[k] + e1[k]) / 3;
      pal[3][k] = (e0[k] + 2 * e1[k]) / 3;
    }
    for (int i = 0; i < 16; i++) {
      int best = 0;
      float bestD = 1e30f;
      for (int p = 0; p < 4; p++) {
        float d = 0;
        for (int k = 0; k < 3; k++)
          d += (pal[p][k] - texels[i][k]) * (pal[p][k] - texels[i][k]);
        if (d < bestD) {
          bestD = d;
          best = p;
        }
      }
      bits |= (uint32_t)best << (2 * i);
    }
  }
  gfPut16(out, c0);
  gfPut16(out, c1);
  gfPut32(out, bits);
}

// DXT5's alpha block: eight interpolated values between the extremes.
void sAlphaBlock(const uint8_t texels[16][4], TBytes &out)
{
  int lo = 255, hi = 0;
  for (int i = 0; i < 16; i++) {
    lo = std::min(lo, (int)texels[i][3]);
    hi = std::max(hi, (int)texels[i][3]);
  }
  if (hi == lo)
    hi = std::min(255, lo + 1);
  out.push_back((uint8_t)hi);
  out.push_back((uint8_t)lo);
  uint64_t bits = 0;
  for (int i = 0; i < 16; i++) {
    // Code 0 is hi, 1 lo, 2..7 the steps from hi towards lo.
    int step = (int)std::lround((hi - texels[i][3]) * 7.0 / (hi - lo));
    int code = step == 0 ? 0 : step == 7 ? 1 : step + 1;
    bits |= (uint64_t)code << (3 * i);
  }
  for (int k = 0; k < 6; k++)
    out.push_back((uint8_t)(bits >> (8 * k)));
}

TBytes sEncodeLevel(const SPicture &level, int dxt)
{
  SPicture pic = sPadToBlocks(level);
  TBytes out;
  for (int by = 0; by < pic.mHeight / 4; by++)
    for (int bx = 0; bx < pic.mWidth / 4; bx++) {
      uint8_t t[16][4];
      for (int i = 0; i < 16; i++)
        memcpy(t[i], pic.mfAt(4 * bx + i % 4, 4 * by + i / 4), 4);
      if (dxt == 3) {
        uint64_t bits = 0;
        for (int i = 0; i < 16; i++)
          bits |= (uint64_t)(t[i][3] >> 4) << (4 * i);
        for (int k = 0; k < 8; k++)
          out.push_back((uint8_t)(bits >> (8 * k)));
      } else if (dxt == 5) {
        sAlphaBlock(t, out);
      }
      sColourBlock(t, out);
    }
  return out;
}
} // namespace

bool gfIsTexturePattern(const std::string &name) { return sPatterns().count(name) || sProcSize(name); }

SPicture gfTexturePattern(const std::string &name)
{
  auto m = sPatterns();
  auto it = m.find(name);
  if (it != m.end())
    return it->second();
  if (int n = sProcSize(name))
    return sMake(n, n, [](int, int, float c[4]) { c[0] = c[1] = c[2] = 0.05f; });
  return SPicture();
}

bool gfIsTextureStore(const std::string &store)
{
  for (const char *s : {"dtx", "tga", "pcx", "pcxramp", "bmp", "gif", "jpg", "png", "tif", "dds1", "dds3", "dds5"})
    if (store == s)
      return true;
  return false;
}

void gfQuantizePicture(const SPicture &pic, TBytes *indices, TBytes *paletteRGB)
{
  SPicture &p = const_cast<SPicture &>(pic);
  std::map<int, int> counts;
  for (int y = 0; y < pic.mHeight; y++)
    for (int x = 0; x < pic.mWidth; x++)
      if (p.mfAt(x, y)[3] >= 128)
        counts[sKey(p.mfAt(x, y))]++;
  std::vector<std::pair<int, int>> byUse;
  for (auto &c : counts)
    byUse.push_back({-c.second, c.first});
  std::sort(byUse.begin(), byUse.end());
  paletteRGB->assign(768, 0);
  int used = std::min<int>(255, (int)byUse.size());
  for (int i = 0; i < used; i++) {
    int k = byUse[i].second;
    (*paletteRGB)[3 * i] = (uint8_t)(((k >> 10) & 31) * 255 / 31);
    (*paletteRGB)[3 * i + 1] = (uint8_t)(((k >> 5) & 31) * 255 / 31);
    (*paletteRGB)[3 * i + 2] = (uint8_t)((k & 31) * 255 / 31);
  }
  std::map<int, int> nearest;
  indices->clear();
  for (int y = 0; y < pic.mHeight; y++)
    for (int x = 0; x < pic.mWidth; x++) {
      const uint8_t *c = p.mfAt(x, y);
      if (c[3] < 128) {
        indices->push_back(255);
        continue;
      }
      int key = sKey(c);
      auto it = nearest.find(key);
      if (it == nearest.end()) {
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < used; i++) {
          int d = 0;
          for (int k = 0; k < 3; k++)
            d += ((*paletteRGB)[3 * i + k] - c[k]) * ((*paletteRGB)[3 * i + k] - c[k]);
          if (d < bestD) {
            bestD = d;
            best = i;
          }
        }
        it = nearest.insert({key, best}).first;
      }
      indices->push_back((uint8_t)it->second);
    }
}

TBytes gfEncodeDXTChain(const SPicture &pic, int dxt, int *levels)
{
  TBytes out;
  SPicture level = pic;
  *levels = 0;
  for (;;) {
    TBytes b = sEncodeLevel(level, dxt);
    out.insert(out.end(), b.begin(), b.end());
    (*levels)++;
    if (level.mWidth == 1 && level.mHeight == 1)
      break;
    level = sHalve(level);
  }
  return out;
}

TBytes gfStoreTexture(const SPicture &pic, const std::string &store, std::string *extension)
{
  *extension = "." + store;
  if (store == "tga")
    return gfWriteTGA(pic, 32, true);
  if (store == "bmp") {
    bool alpha = false;
    for (size_t i = 3; i < pic.mRGBA.size() && !alpha; i += 4)
      alpha = pic.mRGBA[i] < 255;
    return gfWriteBMP(pic, alpha ? 32 : 24);
  }
  if (store == "png" || store == "tif") {
    *extension = ".png";
    return gfWritePNG(pic);
  }
  if (store == "jpg") {
    TBytes rgb;
    for (size_t i = 0; i < pic.mRGBA.size(); i += 4)
      rgb.insert(rgb.end(), &pic.mRGBA[i], &pic.mRGBA[i] + 3);
    return gfWriteJPEG(pic.mWidth, pic.mHeight, 3, rgb, 92);
  }
  if (store == "pcxramp") {
    // The picture's red as heat over a palette of heat, entry i the colour
    // of heat i: a sparks procedure paints its heat as palette indices, and
    // starts from the heat the texels hold.
    *extension = ".pcx";
    TBytes palette, heat;
    for (int i = 0; i < 256; i++)
      for (int k = 0; k < 3; k++)
        palette.push_back((uint8_t)std::max(0, std::min(255, 3 * i - 255 * k)));
    for (size_t i = 0; i < pic.mRGBA.size(); i += 4)
      heat.push_back(pic.mRGBA[i]);
    return gfWritePCX(pic.mWidth, pic.mHeight, heat, palette);
  }
  if (store == "pcx" || store == "gif") {
    TBytes indices, palette;
    gfQuantizePicture(pic, &indices, &palette);
    if (store == "pcx")
      return gfWritePCX(pic.mWidth, pic.mHeight, indices, palette);
    SGifSpec gif;
    bool holes = std::find(indices.begin(), indices.end(), 255) != indices.end();
    gif.mTransparent = holes ? 255 : -1;
    return gfWriteGIF(pic.mWidth, pic.mHeight, indices, palette, gif);
  }
  if (store.compare(0, 3, "dds") == 0 && store.size() == 4) {
    *extension = ".dds";
    int levels = 0;
    TBytes blocks = gfEncodeDXTChain(pic, store[3] - '0', &levels);
    return gfWriteDDS(std::string("DXT") + store[3], pic.mWidth, pic.mHeight, levels, blocks);
  }
  return TBytes();
}
