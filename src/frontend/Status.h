// The status overlay's state and the animated frame choice of a texture layer.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Frame.h"
#include "SystemInfo.h"

class CRender3D;
struct SConsoleVar;
struct STexLayer;
struct STexSequence;

// The overlay's clock: the processor time-stamp counter (a test may swap it).
typedef uint64_t (*TStatusTicks)();
extern TStatusTicks gpfnStatusTicks;
// The host's "scr_printrenderstatus" variable, looked up once.
extern SConsoleVar *gStatusVar;
// Forgets the variable and the frame-rate measurement, and restores the clock.
void gfResetStatus();

// One status-page line at the overlay's left edge, through the renderer's
// text operation (bottom-aligned, drawn at once) in the given colour.
void gfStatusLineV(CRender3D *r, int colour, const char *format, va_list args);
// A kind's page line: through the package's renderer in colour -1; nothing
// without a renderer.
void gfStatusLine(const char *format, ...) KOR_PRINTF(1, 2);

// The frame of a sequence shown at the time, or -1 when the sequence does not
// animate (no sequence, no time per frame, no frames, or a time out of range).
int gfLayerFrameNumber(const STexSequence *sequence, float time);
// Points an animated unit at the frame of its sequence shown at the time; a
// chain shorter than the count, or no animation, keeps the unit's texture.
void gfShowLayerFrame(STexLayer *unit, float time);
