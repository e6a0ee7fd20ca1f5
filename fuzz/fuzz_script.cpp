// Feeds arbitrary text to the script tokenizer the way the script readers do:
// keywords, their names and values, nested blocks read again as scripts, and
// every value through the value readers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Script.h"
#include "TestHost.h"

namespace {

const SKeywordDesc kTables[][8] = {
  {{1, "Layer"}, {2, "Map"}, {3, "Color"}, {4, "Alpha"}, {5, "Blend"}, {6, "BlendFunc"}, {7, "Params"}, {0, nullptr}},
  {{1, "Origin"}, {2, "Normal"}, {3, "Scale"}, {4, "Speed"}, {5, "Count"}, {6, "Enabled"}, {7, "Sprite"}, {0, nullptr}},
  {{0, nullptr}},
};

void gfUseValue(const char *text)
{
  volatile float sink = gfGetFloat(text);
  sink = sink + (float)gfGetInt(text) + (float)gfGetBool(text);
  SVector3 v(0, 0, 0);
  gfGetVector(text, &v);
  SColorF c(0, 0, 0, 0);
  gfGetColor(text, &c);
  (void)sink;
}

void gfReadBlock(char *text, const SKeywordDesc *table, int depth)
{
  size_t budget = strlen(text) + 2;
  char *cursor = text;
  for (;;) {
    char *name = nullptr, *value = nullptr;
    int id = gfGetKeyword(&cursor, table, &name, &value);
    if (id == KW_END)
      return;
    // Every call has to make progress through the text.
    if (budget-- == 0)
      abort();
    if (id <= 0)
      continue;
    if (name)
      gfUseValue(name);
    if (value) {
      gfUseValue(value);
      if (depth < 4)
        gfReadBlock(value, table, depth + 1);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static CTestHost *host = new CTestHost;
  if (size == 0)
    return 0;
  const SKeywordDesc *table = kTables[data[0] % 3];
  gScriptContext = (data[0] & 4) ? "Effector '%s%n' (fuzz)\n" : nullptr;
  // An exactly sized copy: any read past the NUL is caught.
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  gfReadBlock(text.data(), table, 0);
  SColorF c(0, 0, 0, 0);
  std::vector<char> raw(data, data + size);
  raw.push_back(0);
  gfGetColor(raw.data() + 1, &c);
  host->mLog.mEntries.clear();
  return 0;
}
