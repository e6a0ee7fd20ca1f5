// The in-memory records of the stand-ins (the host's log, the window
// system's call journal) keep their newest entries only, so that a host
// running for hours stays flat.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Appends value. Once the list holds keep + keep/4 entries the oldest are
// dropped down to keep in one move (an append stays cheap on average);
// dropped counts what went.
template <class T>
void gfKeepLast(std::vector<T> &list, T value, size_t keep, size_t &dropped)
{
  list.push_back(std::move(value));
  if (list.size() >= keep + keep / 4 + 1) {
    size_t n = list.size() - keep;
    list.erase(list.begin(), list.begin() + (std::ptrdiff_t)n);
    dropped += n;
  }
}
