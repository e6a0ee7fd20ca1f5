#include "CycleCounts.h"

std::vector<std::string> gfCycleCountGrowth(const std::vector<SHeld> &held, size_t from)
{
  static const struct
  {
    const char *mName;
    int SHeld::*mField;
    bool mbKept; // any one still held after the package closed is left behind
  } kCounts[] = {{"GDI objects", &SHeld::mGdi, false},    {"USER objects", &SHeld::mUser, false},
                 {"windows", &SHeld::mWindows, true},     {"window classes", &SHeld::mClasses, true},
                 {"device contexts", &SHeld::mDCs, true}, {"GL contexts", &SHeld::mContexts, true},
                 {"Direct3D objects", &SHeld::mD3D, true}};
  std::vector<std::string> lines;
  if (held.empty() || from >= held.size())
    return lines;
  for (auto &k : kCounts) {
    int before = held[0].*k.mField, at = held[from].*k.mField, last = held.back().*k.mField, most = at;
    if (at < 0 || last < 0)
      continue;
    for (size_t c = from; c < held.size(); c++)
      most = held[c].*k.mField > most ? held[c].*k.mField : most;
    if (last > at || (k.mbKept && before >= 0 && last > before))
      lines.push_back(std::string(k.mName) + " grow: " + std::to_string(before) +
                      " before the first cycle, " + std::to_string(at) + " after cycle " +
                      std::to_string(from) + ", up to " + std::to_string(most) + ", " + std::to_string(last) +
                      " after the last");
  }
  return lines;
}
