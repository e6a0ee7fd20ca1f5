// Pack members from a fuzz input: records of {member index, 16-bit length,
// bytes}, so that mutations change the members' contents and sizes rather
// than break the pack around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PackWriter.h"

// Decodes records in input order and keeps repeated names as separate members. numNames must be
// above zero, as it divides the index byte.
inline std::vector<SPackMember> gfFuzzMembers(const uint8_t *data, size_t size, const char *const *names, int numNames)
{
  std::vector<SPackMember> members;
  size_t pos = 0;
  // A record needs its three header bytes; one or two leftover bytes are ignored, and at most 32
  // members are made.
  while (pos + 3 <= size && members.size() < 32) {
    int id = data[pos] % numNames;
    // Low byte first: 0x34, 0x12 gives 0x1234, or 4660.
    size_t len = data[pos + 1] | (size_t)data[pos + 2] << 8;
    pos += 3;
    // A length past the end is cut to what remains. The loop condition keeps pos within size, so
    // the subtraction cannot wrap.
    if (len > size - pos)
      len = size - pos;
    members.push_back({names[id], std::vector<uint8_t>(data + pos, data + pos + len), 0});
    pos += len;
  }
  return members;
}

// The inverse, for the seeds.
inline std::vector<uint8_t> gfFuzzEncodeMembers(const std::vector<SPackMember> &members, const char *const *names,
                                                int numNames)
{
  // Reading this back needs the same name table and count, since only a name's position is stored.
  std::vector<uint8_t> out;
  for (const SPackMember &m : members) {
    int id = 0;
    while (id < numNames && m.mName != names[id])
      id++;
    out.push_back((uint8_t)id);
    out.push_back((uint8_t)m.mData.size());
    out.push_back((uint8_t)(m.mData.size() >> 8));
    out.insert(out.end(), m.mData.begin(), m.mData.end());
  }
  return out;
}

// Inputs refer to these names by position, so reordering them changes what a stored input means.
// Callers pass the count as a literal, here 13.
static const char *const kFuzzDmdNames[] = {"MModelInfo", "MVertexes", "MTexCoords", "MBones", "MBoneEffectors",
                                            "MNameEffectors", "MFaces", "MChilds", "MParents", "MWeights",
                                            "MJoints", "MRendCmds", "MDepends"};
static const char *const kFuzzDmaNames[] = {"MAHeader", "MAActions", "MABones", "MAKeyFrames", "MABoneNames",
                                            "MAParams", "MAParamData", "MAAliases", "MAAliasGroups"};
static const char *const kFuzzDmmNames[] = {"DMMHeader", "DMMSt", "DMMTris", "DMMFrames", "DMMSkins"};
