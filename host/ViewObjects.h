// The level's object block as the viewer reads it: lines of words, the
// first naming what the line places or drives.
#pragma once

#include <cstring>
#include <sstream>
#include <string>

// Calls take(words) for every line of the block whose first word is the
// keyword, with the words after it still to be read; a block without its
// terminator ends at its size.
template <typename Take> void gfForEachObjectLine(const char *text, int size, const char *keyword, Take take)
{
  if (!text || size <= 0)
    return;
  std::istringstream in(std::string(text, strnlen(text, (size_t)size)));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if ((words >> first) && first == keyword)
      take(words);
  }
}
