// The two per-texel passes that carry the procedural textures' cost: the
// water's wave step and the sparks' heat diffusion. They work on raw buffers
// and the tables handed to them; every product, bias and clamp lives in the
// tables, so the sweeps are loads, adds and stores.
#pragma once

#include <cstdint>

// One wave step: the field the parity names takes its next value and the
// output gets the other field's slope through t1. heights holds height/2 rows
// of width bytes (field A left, field B right). width and height are powers
// of two of at least 8 (the caller checks).
void gfWaterStep(uint8_t *output, uint8_t *heights, const int8_t *t1, const uint8_t *t2, int width, int height,
                 int stepCount);
void gfWaterStepA();
void gfWaterStepB();

// The sparks pass's parameters, filled by the caller before each pass.
struct SSparksDiffuseParams
{
  uint8_t *mpImage;
  const uint8_t *mpTable; // 1024 entries
  int mWidth;
  int mHeight;
};
extern SSparksDiffuseParams gSparksDiffuse;

// Plain diffusion: left, self, right and below through the table.
void gfSparksDiffuse1();
// Rising diffusion: the same kernel one row lower, so the image moves up.
void gfSparksDiffuse2();
