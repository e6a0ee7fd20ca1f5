// Fuzz target: a mesh model whose members are the input's, loaded through
// the model registry, passed through the frustum test for an object and
// drawn into a small render buffer, then freed.
#include <cstring>
#include <string>

#include "CObject.h"
#include "FuzzHost.h"
#include "FuzzMembers.h"
#include "FuzzTemp.h"
#include "MeshModel.h"
#include "Model.h"
#include "RenderBuffer.h"
#include "ResFile.h"
#include "View.h"

namespace {

enum { kVerts = 2048, kStride = 40 };
uint8_t sVerts[kVerts * kStride];
uint32_t sIndices[3 * kVerts];
float sTC[2 * kVerts], sNormals[4 * kVerts];

// An empty batch of one of the vertex types the mesh writes (and one it does not).
void sInstallBuffer(int type)
{
  gfRB_Reset();
  gRB.mpVertBase = gRB.mpVerts = sVerts;
  gRB.mpIndices = sIndices;
  gRB.mpTexCoords0 = sTC;
  gRB.mpNormals = sNormals;
  gRB.mVertStride = kStride;
  gRB.mVertexType = type;
  MAX_RENDVERTS = kVerts;
  MAX_RENDTRIS = kVerts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string &dir = gfFuzzDataHost();
  if (size < 1 || size > (1u << 20))
    return 0;
  std::vector<uint8_t> pack = gfBuildPack(gfFuzzMembers(data + 1, size - 1, kFuzzDmmNames, 5));
  if (!gfWriteFileBytes(dir + "/m.dmm", pack))
    return 0;
  CModel *model = CModel::mfForName("m.dmm", 0);
  if (model && model->mType == EMT_Mesh && model->mbLoaded) {
    CRModelMesh *m = static_cast<CRModelMesh *>(model);
    CCObject object;
    memset((void *)&object, 0, sizeof(object));
    object.mAxes.m[0] = object.mAxes.m[4] = object.mAxes.m[8] = 1;
    object.mOrigin = SVector3(100, 0, 0);
    CRModelMesh::mfCullModel(m, &object);
    static const int kTypes[] = {0x1, 0x3, 0x8, 0xA, 0x21, 0x23, 0x28, 0x2A, 0x2, 0x0};
    sInstallBuffer(kTypes[data[0] % 10]);
    if (m->mpMeshElement)
      m->mpMeshElement->mfPrepare();
  }
  gfRB_Reset();
  CModel::mfClearAll();
  CResFile::mfCloseAll();
  gfResCacheReset();
  return 0;
}
