// Where the parts of a vertex go in the render buffer for its vertex type:
// colour and texture coordinates interleaved, into the separate arrays, or
// nowhere. Shared by the elements that write vertices themselves.
#pragma once

#include <cstdint>
#include <cstring>

#include "EfRecords.h"
#include "Frame.h"
#include "RenderBuffer.h"

struct SVertPlaces
{
  bool mColorInterleaved, mColorArray, mTCInterleaved, mTCArray;
};

// The places for a vertex type (the normals bit ignored); types outside the
// five known ones get positions only.
inline SVertPlaces gfVertPlaces(int vertexType)
{
  switch (vertexType & ~EVT_NORMALS) {
  case 1:
    return {false, true, true, false};
  case 2:
    return {true, false, false, false};
  case 3:
    return {true, false, true, false};
  case 8:
    return {false, true, false, true};
  case 10:
    return {true, false, false, true};
  default:
    return {false, false, false, false};
  }
}

// One vertex's colour (red in the lowest byte) and coordinates at the places
// its type asks for; colorAt and tcAt are the interleaved byte offsets and
// number the vertex's place in the separate arrays.
inline void gfWriteVertParts(uint8_t *vert, int number, const SVertPlaces &p, int colorAt, int tcAt, uint32_t color,
                             float s, float t)
{
  if (p.mColorInterleaved) {
    uint8_t c[4];
    memcpy(c, &color, 4);
    // Colours the device reads interleaved are in its byte order.
    if (gbBGRA) {
      uint8_t r = c[0];
      c[0] = c[2];
      c[2] = r;
    }
    memcpy(vert + colorAt, c, 4);
  }
  if (p.mColorArray && gRB.mpColors)
    memcpy(gRB.mpColors + 4 * (size_t)number, &color, 4);
  if (p.mTCInterleaved) {
    float tc[2] = {s, t};
    memcpy(vert + tcAt, tc, sizeof(tc));
  }
  if (p.mTCArray && gRB.mpTexCoords0) {
    gRB.mpTexCoords0[2 * (size_t)number] = s;
    gRB.mpTexCoords0[2 * (size_t)number + 1] = t;
  }
}
