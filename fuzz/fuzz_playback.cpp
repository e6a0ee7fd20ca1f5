// Fuzz target: playback of a fuzzed compiled animation on the tools' figure,
// driven by a fuzzed run of host calls. The input is a count of calls, eight
// bytes a call (start, advance, timed advance, stop, parameter, poses), then
// the members of the animation file. Each input gets a fresh set and state.
#include <cstring>
#include <string>

#include "AnimState.h"
#include "Animation.h"
#include "FuzzHost.h"
#include "FuzzMembers.h"
#include "FuzzTemp.h"
#include "Model.h"
#include "ModelWriter.h"
#include "MotionModel.h"
#include "ResFile.h"

namespace {

CRModelMotion *sFigure(const std::string &dir)
{
  static CRModelMotion *sModel = nullptr;
  if (!sModel) {
    gfWriteFileBytes(dir + "/figure.dmd", gfBuildDmd(gfFigureModel()));
    sModel = dynamic_cast<CRModelMotion *>(CModel::mfForName("figure.dmd", 0));
  }
  return sModel;
}

// The host's callbacks; an event may stop its own layers.
struct SHost
{
  CRModelMotion *mpModel;
  SAnimState *mpState;
  int mStopOnEvent;
  int mCalls;
  uint8_t mObject[1024]; // the timed advance writes into the object
};
SHost *gpHost;

void sMove(void *, float *delta) { gpHost->mCalls += delta[0] == delta[0]; }
void sEvent(void *)
{
  if (++gpHost->mCalls < 64 && gpHost->mStopOnEvent)
    gpHost->mpModel->mfStopAction(gpHost->mpState, gpHost->mStopOnEvent);
}
void sEnd(void *) { gpHost->mCalls++; }

int8_t sI8(uint8_t b) { return (int8_t)b; }

void sCall(CRModelMotion *m, SAnimState *state, const uint8_t *c, float *time, SAnimEvent *events)
{
  CMAnimation *set = m->mpAnimation;
  switch (c[0] % 7) {
  case 0: {
    const char *name = set->mActions[c[1] % set->mActions.Num()]->mName;
    m->mfStartAction(state, name, c[2], sI8(c[3]), sI8(c[4]), sI8(c[5]), sI8(c[6]), (c[7] & 8) ? events : nullptr,
                     (c[7] & 16) ? (void *)sEnd : nullptr, *time, (c[7] & 7) - 1);
    break;
  }
  case 1:
    *time += (float)sI8(c[1]) / 64.0f;
    m->mfAnimate(state, gpHost->mObject, *time);
    break;
  case 2:
    *time += (float)c[1] / 16.0f;
    m->mfAnimateTimed(state, gpHost->mObject, *time);
    break;
  case 3:
    m->mfStopAction(state, sI8(c[1]));
    break;
  case 4: {
    static const char *const kParams[] = {"FrameTime", "Speed", "Sound", "Unknown"};
    uint8_t value[4] = {c[3], c[4], c[5], c[6]};
    m->mfSetActionParam(state, sI8(c[1]), kParams[c[2] % 4], value);
    break;
  }
  case 5:
    m->mfApplyFullPose(state, c[1] & 1, *time);
    m->mfApplyPose(state, c[2] & 1);
    break;
  default:
    m->mfRefreshLayers(state, *time + (float)c[1] / 32.0f);
    gpHost->mStopOnEvent = sI8(c[2]);
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string &dir = gfFuzzDataHost();
  CRModelMotion *model = sFigure(dir);
  if (!model || !model->mbLoaded || size < 1 || size > (1u << 20))
    return 0;
  size_t calls = data[0] % 32;
  if (1 + 8 * calls > size)
    return 0;
  const uint8_t *run = data + 1;
  CMAnimation *set = new CMAnimation;
  set->mpModel = model;
  std::string path = dir + "/anim.dma";
  if (gfWriteFileBytes(path, gfBuildPack(gfFuzzMembers(run + 8 * calls, size - 1 - 8 * calls, kFuzzDmaNames, 9))))
    set->mfReadCompiled(path.c_str());
  CResFile::mfCloseAll();
  gfResCacheReset();
  if (set->mActions.Num() > 0) {
    SAnimState *state = new SAnimState;
    memset(state, 0, sizeof(*state));
    SHost host = {model, state, 0, 0, {}};
    gpHost = &host;
    SAnimEvent events[3] = {{0, 2, sMove, sEvent}, {1, 100, nullptr, sEvent}, {-1, 0, nullptr, nullptr}};
    CMAnimation *saved = model->mpAnimation;
    model->mpAnimation = set;
    float time = 0;
    for (size_t i = 0; i < calls; i++)
      sCall(model, state, run + 8 * i, &time, events);
    model->mpAnimation = saved;
    gpHost = nullptr;
    delete state;
  }
  delete set;
  return 0;
}
