// Feeds arbitrary text to the pixel-shader program parser as a static
// program is parsed: recorded into a list, which is then replayed. The
// program's calls reach entry points that do nothing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "GLLibrary.h"
#include "NVParse.h"
#include "PShaderGL.h"
#include "TestHost.h"

namespace {

void sTexEnvi(GLenum, GLenum, GLint) {}
void sTexEnvf(GLenum, GLenum, GLfloat) {}
void sTexEnvfv(GLenum, GLenum, const GLfloat *v) { volatile float f = v[0] + v[3]; (void)f; }
void sActiveTexture(GLenum) {}
void sCombinerInput(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum) {}
void sCombinerOutput(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLboolean, GLboolean, GLboolean) {}
void sCombinerParameterfv(GLenum, const GLfloat *v) { volatile float f = v[0] + v[3]; (void)f; }
void sCombinerParameteri(GLenum, GLint) {}
void sFinalCombinerInput(GLenum, GLenum, GLenum, GLenum) {}
void sCombinerStageParameterfv(GLenum, GLenum, const GLfloat *v) { volatile float f = v[0] + v[3]; (void)f; }
void sCap(GLenum) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static CTestHost *host = new CTestHost;
  glTexEnvi = sTexEnvi;
  glTexEnvf = sTexEnvf;
  glTexEnvfv = sTexEnvfv;
  glActiveTextureARB = sActiveTexture;
  glCombinerInputNV = sCombinerInput;
  glCombinerOutputNV = sCombinerOutput;
  glCombinerParameterfvNV = sCombinerParameterfv;
  glCombinerParameteriNV = sCombinerParameteri;
  glFinalCombinerInputNV = sFinalCombinerInput;
  glCombinerStageParameterfvNV = sCombinerStageParameterfv;
  glDisable = sCap;
  glEnable = sCap;
  if (size == 0)
    return 0;
  // The first byte picks the header, so that both parsers see the rest.
  const char *header = (data[0] & 1) ? "!!RC1.0" : "!!TS1.0";
  std::vector<char> text(header, header + 7);
  text.insert(text.end(), data + 1, data + size);
  text.push_back(0);
  // The texture-shader check passes once a device had the feature.
  gfNVResetChecks();
  TArray<uint8_t> list;
  if (data[0] & 1) {
    gfNVParse(text.data(), &list);
  } else {
    // Straight to the parser: the package's check needs a renderer.
    gNVRecordList = &list;
    SNVParseCalls calls = {&glTexEnvi, &glTexEnvf, &glTexEnvfv, &glActiveTextureARB, &glCombinerInputNV,
                           &glCombinerOutputNV, &glCombinerParameterfvNV, &glCombinerParameteriNV,
                           &glFinalCombinerInputNV, &glCombinerStageParameterfvNV, &glDisable, &glEnable};
    PFN_glTexEnvi ti = gfRec_glTexEnvi;
    PFN_glTexEnvf tf = gfRec_glTexEnvf;
    PFN_glTexEnvfv tfv = gfRec_glTexEnvfv;
    PFN_glActiveTextureARB at = gfRec_glActiveTextureARB;
    calls.mppTexEnvi = &ti;
    calls.mppTexEnvf = &tf;
    calls.mppTexEnvfv = &tfv;
    calls.mppActiveTexture = &at;
    gfNVParseSetCalls(&calls);
    gfNVParseClearErrors();
    gfNVParseTexShaders(text.data() + 7, 1);
    gNVRecordList = nullptr;
    gfNVParseSetCalls(nullptr);
  }
  bool errors = gfNVParseErrors()[0] != nullptr;
  if (!errors && list.Num() > 0) {
    list.Add(0);
    if (!gfNVReplay(&list[0]))
      __builtin_trap(); // a recorded list always replays whole
  }
  list.Free();
  host->mLog.mEntries.clear();
  return 0;
}
