// Feeds arbitrary text to the effector script indexer and name lister, then
// asks for every block found: offsets and lengths must stay inside the text.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Effector.h"
#include "TestHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static CTestHost *host = new CTestHost;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  std::vector<char> original = text;

  CEffector::mCurPass = 0;
  CEffector::mNumFiles[0] = 1;
  CEffector::mFileTexts[0][0] = text.data();
  CEffector::mScriptIndex[0] = new (gfAllocZero(sizeof(TMap), "new")) TMap();
  CEffector::mfScanScript(text.data(), 0);
  memcpy(text.data(), original.data(), original.size());

  std::vector<char> listed = original;
  if (char **names = CEffector::mfListInScript(listed.data()))
    for (int i = 0; names[i]; i++) {
      char *body = CEffector::mfGetScript(names[i]);
      if (body && strlen(body) > size)
        __builtin_trap();
      delete[] body;
    }
  // The text is not the pass's to free.
  CEffector::mFileTexts[0][0] = nullptr;
  CEffector::mfFreePass(0);
  CEffector::mfShutdown();
  CName::mfFreeTable();
  host->mLog.mEntries.clear();
  return 0;
}
