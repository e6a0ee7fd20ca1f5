#include "ViewLightStyles.h"
#include "ViewObjects.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

std::vector<SViewLightStyle> gfParseViewLightStyles(const char *text, int size)
{
  std::vector<SViewLightStyle> out;
  gfForEachObjectLine(text, size, "lightstyle", [&](std::istringstream &words) {
    SViewLightStyle s;
    if (!(words >> s.mStyle >> s.mKind))
      return;
    if (s.mStyle < 1 || s.mStyle > 255 || (s.mKind != "flicker" && s.mKind != "pulse"))
      return;
    out.push_back(s);
  });
  return out;
}

float gfViewLightStyleValue(const std::string &kind, float time)
{
  if (kind == "pulse")
    return 0.55f + 0.45f * sinf(time * 2 * (float)M_PI);
  if (kind == "flicker") {
    // A hash of the tenth of a second: the same flicker on every run.
    uint32_t h = (uint32_t)(int32_t)floorf(time * 10) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return 0.35f + 0.65f * (float)(h & 0x7fff) / 32767.0f;
  }
  return 1.0f;
}
