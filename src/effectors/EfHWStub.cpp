// Stand-in for the hardware section, which each backend compiles itself; the
// backend's definition takes the place of this one (this object is only
// linked where no backend is).
#include "Effector.h"

SEfTechnique *CEffector::mfCompileHW(SEffector *, char *) { return nullptr; }
