// The models a level places, as the host engine spawns them: the "model"
// lines of the level's object block ("model x y z NAME YAW [ACTION]") become
// render objects of the frame, meshes get their first skin, and a model with
// an action plays it in a loop from the first frame drawn. A name "*n" is the
// level's own sub-model n (a door): the host fills its box and surfaces from
// the level, and the action "Slide" moves it up and down again. Any other
// name without a model's extension is an effector whose client effect the
// host spawns there (a particle spray, a blended polygon), or, for an
// effector without one, a client polygon the host hands over every frame:
// a 64-unit square standing on that point, facing the yaw.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CCObject;
class CModel;
class CRender3D;

struct SViewModel
{
  std::string mName;
  float mOrigin[3] = {0, 0, 0};
  float mYaw = 0;
  std::string mAction;
};

// The placements of an object block; lines of other kinds are skipped.
std::vector<SViewModel> gfParseViewModels(const char *text, int size);
// Whether a placed name is an effect rather than a model.
bool gfIsViewEffect(const std::string &name);

class CViewScene
{
public:
  CViewScene();
  ~CViewScene();
  CViewScene(const CViewScene &) = delete;
  CViewScene &operator=(const CViewScene &) = delete;

  // Loads the level's placed models through the renderer and makes their
  // objects; models that do not load are left out (their count is returned
  // through *missing).
  void mfPlace(CRender3D *renderer, CModel *level, int *missing);
  // Queues the frame's client polygons (before the frame is rendered).
  void mfQueuePolys(CRender3D *renderer) const;
  // Starts or moves on the actions for the frame at that time.
  void mfAnimate(float time);
  // The objects of the frame after the world's.
  const std::vector<CCObject *> &mfObjects() const { return mObjects; }
  // Forgets every object (the renderer's models go with the device).
  void mfClear();

private:
  struct SPlaced;
  void mfPlaceEffect(CRender3D *renderer, const SViewModel &v, int *missing);
  std::vector<std::unique_ptr<SPlaced>> mPlaced, mPolys;
  std::vector<CCObject *> mObjects;
};
