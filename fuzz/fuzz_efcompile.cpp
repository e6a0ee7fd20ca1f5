// Feeds arbitrary text to the effector compiler as an effector body: every
// section, layer, modifier and sequence reader runs on it. Fixed fields,
// frame counts and formats must hold whatever the text says.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "../tests/effectors/EfTestSupport.h"
#include "EfCompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static CTestHost *host = new CTestHost;
  if (size > (1u << 16))
    return 0;
  std::vector<char> text(data, data + size);
  text.push_back(0);

  // A fresh texture manager per input, with bump and palette support so the
  // bump and procedure paths run too.
  CRecordingRenderer *renderer = ::new CRecordingRenderer();
  renderer->mFeatures = RFT_BUMP_DOT3 | RFT_PALETTED_TEXTURES;
  renderer->mpWhiteTexture = renderer->mfTexture("T00/white");
  renderer->mpNoTexture = renderer->mfTexture("T00/notex");
  gRenderer = renderer;

  void *p = gfAllocZero(sizeof(SEffector), "new SEffector");
  SEffector *ef = new (p) SEffector;
  ef->mType = size ? data[0] % 10 : 0;
  strcpy(ef->mName, "Fuzz");
  CEffector::mfCompile(ef, text.data());
  for (int i = 0; i < ef->mLayers.Num(); i++)
    for (int u = 0; u < ef->mLayers[i].mTexLayers.Num(); u++) {
      STexLayer *unit = ef->mLayers[i].mTexLayers[u];
      // Sequences never ask for more frames than the limit.
      if (unit->mpSequence && unit->mpSequence->mNumFrames > EF_MAX_SEQUENCE_FRAMES)
        __builtin_trap();
    }
  ef->~SEffector();
  gfHostFree(ef);
  CEffector::mbSkyBoxPending = 0;
  memset(CEffector::mSkyBox, 0, sizeof(CEffector::mSkyBox));
  gRenderer = nullptr;
  renderer->~CRecordingRenderer();
  ::operator delete(renderer);
  host->mLog.mEntries.clear();
  return 0;
}
