// A renderer whose effector lookup keeps one effector per name for its whole
// life, as a host's effector table does between level loads; nothing is
// ever given back. For fuzz targets and benchmarks that load levels.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "EfRecords.h"
#include "FakeRender.h"

class CEfTableRender : public CFakeRender3D
{
public:
  std::map<std::string, SEffector *> mEffectors;
  SEffector *mfEfForName(const char *name, int, int, int) override
  {
    SEffector *&ef = mEffectors[name];
    if (!ef) {
      ef = new SEffector();
      snprintf(ef->mName, sizeof(ef->mName), "%s", name);
      ef->mIndex = (int)mEffectors.size();
      ef->mSortKey = (uint32_t)ef->mIndex << 7;
      mfSetup(ef);
    }
    return ef;
  }
  void mfEfDelete(SEffector *) override {}
  // Flags of a new effector.
  virtual void mfSetup(SEffector *ef) { ef->mFlags = EF_LIGHTMAPPED; }
  ~CEfTableRender() override
  {
    for (auto &e : mEffectors)
      delete e.second;
  }
};
