// The setup program's ini reader and writer on arbitrary file contents: load,
// save, load the saved file again, and read every key on the way.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzTemp.h"
#include "IniFile.h"

static int sCountKey(void *user, const char *, const char *, int length)
{
  *(long *)user += length;
  return 1;
}

static int sVisitSection(void *user, const char *name)
{
  CIniFile *ini = (CIniFile *)user;
  long total = 0;
  ini->EnumKeys(name, sCountKey, &total);
  return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const std::string in = gfFuzzTempDir() + "/in.ini";
  static const std::string out = gfFuzzTempDir() + "/out.ini";
  FILE *f = fopen(in.c_str(), "wb");
  if (!f)
    return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  {
    CIniFile ini(in.c_str(), ';');
    ini.EnumSections(nullptr, sVisitSection, &ini);
    ini.GetInt("Video", "Width", 640);
    ini.GetFloat("Sound", "Volume", 1.0f);
    ini.SetString("Render", "Coronas", "1");
    if (ini.Save(out.c_str())) {
      CIniFile again(out.c_str(), ';');
      again.EnumSections(nullptr, sVisitSection, &again);
    }
  }
  remove(in.c_str());
  remove(out.c_str());
  return 0;
}
