// The light styles a level animates, as the host engine drives them: the
// "lightstyle N KIND" lines of the level's object block name a style and
// how its brightness moves ("flicker": an uneven step every tenth of a
// second; "pulse": a smooth swell once a second).
#pragma once

#include <string>
#include <vector>

struct SViewLightStyle
{
  int mStyle = 0;
  std::string mKind;
};

// The animated styles of an object block; other lines and unknown kinds
// are skipped, styles outside 1..255 too.
std::vector<SViewLightStyle> gfParseViewLightStyles(const char *text, int size);
// The brightness (0..1) of a style of that kind at the time in seconds.
float gfViewLightStyleValue(const std::string &kind, float time);
