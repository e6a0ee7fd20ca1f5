// The demo's list of views (data/views.txt): one view a line, read by the
// demo script, the contact-sheet tool and the host checks, so that a view is
// added in one place.
//   name  x y z  pitch yaw roll  frames  [korview options]  : what it shows
// '#' starts a comment line.
#pragma once

#include <string>
#include <vector>

struct SViewLine
{
  std::string mName;
  float mPos[3] = {0, 0, 0};
  float mAngles[3] = {0, 0, 0};
  int mFrames = 1;
  std::vector<std::string> mOptions; // passed to korview as they stand
  std::string mWhat;                 // the words after ':'
};

// False with the line and its fault in *error for a line that does not read.
bool gfParseViewList(const std::string &text, std::vector<SViewLine> *views, std::string *error);
// The view of that name, or null.
const SViewLine *gfFindView(const std::vector<SViewLine> &views, const std::string &name);
// The value after option (e.g. "--status"), or "" when the line has none.
std::string gfViewOption(const SViewLine &view, const std::string &option);
