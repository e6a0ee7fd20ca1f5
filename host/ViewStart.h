// Where the viewer stands when it is given no camera: where the level says a
// player starts, else inside the level's first open space, looking along it.
#pragma once

#include <string>

#include "Viewer.h"

class CModel;

// Sets the camera's place and angles for the level and says where they came
// from; false (camera untouched) when the level gives no place at all.
bool gfViewStartCamera(const CModel *level, SViewCamera *camera, std::string *from);
