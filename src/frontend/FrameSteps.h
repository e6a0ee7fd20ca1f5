// The steps of a frame and of its views that both backends take alike,
// written once. The device's part of each step stays with the renderer,
// behind the virtual operations of CRenderSteps, the renderers' second base:
// the host's operation table is CRender3D's alone and keeps its slots.
#pragma once

class CRender3D;
struct SRenderFrame;
struct SRenderView;
struct SDynLight;

class CRenderSteps
{
public:
  // One frame of the host's record (none while r_DrawWorld is off or there
  // is no device): the frame start, the view the record gives, and while
  // the device lasts the overlays and the frame's end; then the items go and
  // the record gets the frame's number and flags back. `frameNumber` is the
  // one the log shows.
  void mfRenderFrameSteps(CRender3D *r, SRenderFrame *frame, int frameNumber);
  // The glow of every dynamic light but the walk's detail light, which is no
  // light to see.
  void mfDrawSmoothDLights();

  // The device's parts.
  virtual bool mfHasDevice() const = 0;
  virtual void mfStartRenderFrame() = 0;
  virtual void mfRenderView(SRenderView *view) = 0;
  // What follows the view: sun flares, the full-screen tint, the 2D mode.
  virtual void mfDrawFrameOverlays() = 0;
  virtual void mfEndRenderFrame() = 0;
  virtual void mfDrawSmoothDLight(SDynLight *light) = 0;

protected:
  ~CRenderSteps() = default;
};

// The frame start's part of the walk: the sun, the world as the current
// model, the record's first object, no view prepared yet, the walk's
// counters, and the next frame number.
void gfStartFrameWalk();
// A view's start: it becomes the current view, and the main view unless its
// flags hold one of `nested`; the views' counters move on. Returns the
// view's first render item.
int gfBeginView(const SRenderView *view, int nested);
// The walk of the current view: its matrix, its frustum and its render
// items. Returns the end of the view's items.
int gfWalkView(CRender3D *r);
// The depth range of a view: the main view draws into the front half, each
// portal view into its own slice of the back half (`portalAware` 0: the
// front half alone); the sky zone lies behind everything of its view.
template <class T> void gfViewDepthRange(int portalAware, int groups, int drawn, T *zNear, T *zFar);
// True once when the current view's flags differ from the last view's: a
// mirrored view turns every face round, so culling is set afresh for it.
bool gfViewFlagsChanged();
