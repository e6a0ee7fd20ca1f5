// The demo's view list reader.
#include "ViewList.h"

#include <cmath>
#include <sstream>

bool gfParseViewList(const std::string &text, std::vector<SViewLine> *views, std::string *error)
{
  views->clear();
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    size_t colon = line.find(':');
    std::string what = colon == std::string::npos ? "" : line.substr(colon + 1);
    std::istringstream words(line.substr(0, colon));
    SViewLine v;
    if (!(words >> v.mName) || v.mName[0] == '#')
      continue;
    bool ok = true;
    for (float &f : v.mPos)
      ok = ok && (words >> f) && std::isfinite(f);
    for (float &f : v.mAngles)
      ok = ok && (words >> f) && std::isfinite(f);
    ok = ok && (words >> v.mFrames) && v.mFrames >= 1 && v.mFrames <= 1000;
    for (std::string w; ok && words >> w;)
      v.mOptions.push_back(w);
    // A name becomes file names: plain letters, digits and '-' only.
    for (char c : v.mName)
      ok = ok && (isalnum((unsigned char)c) || c == '-');
    if (!ok || gfFindView(*views, v.mName)) {
      *error = "line " + std::to_string(number) + ": " + (ok ? "a second view named " + v.mName : "not a view: " + line);
      return false;
    }
    size_t first = what.find_first_not_of(" \t");
    v.mWhat = first == std::string::npos ? "" : what.substr(first);
    views->push_back(v);
  }
  return true;
}

const SViewLine *gfFindView(const std::vector<SViewLine> &views, const std::string &name)
{
  for (const SViewLine &v : views)
    if (v.mName == name)
      return &v;
  return nullptr;
}

std::string gfViewOption(const SViewLine &view, const std::string &option)
{
  for (size_t i = 0; i + 1 < view.mOptions.size(); i++)
    if (view.mOptions[i] == option)
      return view.mOptions[i + 1];
  return "";
}
