#include "Effector.h"

TArray<SEffector *> CEffector::mEffectorTable;
