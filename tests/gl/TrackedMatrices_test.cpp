// Matrices a vertex program tracks, read back from the recording driver while
// each object's batch draws: they follow the object's transform and the
// view's projection through whole frames.
#include "BatchTestSupport.h"

#include <map>

#include "VProgramGL.h"
#include "WorldWalk.h"

namespace {

const float kBlack[4] = {0, 0, 0, 1};
const int kTrackedRegs = 12;

// Draws itself when its batch ends, with the program bound; it reads the
// tracked registers then, once per object.
class CRegisterReader : public CTestGeometry
{
public:
  CRegisterReader() { mFlags = REF_OBJECT_SPACE; }
  void mfPrepare() override { gRB.mpDrawElement = this; }
  void mfDraw(SEffector *, SEfLayer *) override
  {
    std::vector<float> &regs = mRead[gCurObject];
    regs.assign(4 * kTrackedRegs, -99.0f);
    for (int r = 0; r < kTrackedRegs; r++)
      glGetProgramParameterfvNV(GL_VERTEX_PROGRAM_NV, (GLuint)r, 0x8644 /* PROGRAM_PARAMETER */, &regs[4 * r]);
  }
  std::map<CCObject *, std::vector<float>> mRead;
};

class TrackedMatrices : public BatchTest
{
protected:
  void TearDown() override
  {
    CVProgram_GL::mfClearAll();
    BatchTest::TearDown();
  }
  CCObject *mfPlace(CCObject *o, SVector3 origin, SVector3 a0, SVector3 a1, SVector3 a2)
  {
    o->mOrigin = origin;
    const SVector3 axes[3] = {a0, a1, a2};
    memcpy(o->mAxes.m, axes, sizeof(axes));
    return o;
  }
};

// Two views (the second moved, turned by a yaw of 90 and with other fields
// of view), two objects (the second turned by 90 degrees about z). Rows by
// hand: the view matrix maps engine (x, y, z) to eye (-left, up, -forward);
// the projection with near 2 and far 1002 has rows (a, 0, 0, 0),
// (0, b, 0, 0), (0, 0, -1.004, -4.008), (0, 0, -1, 0) with a = 1 / tan(fovX / 2)
// and b = 1 / tan(fovY / 2). Cross-checked with an independent script.
TEST_F(TrackedMatrices, ParametersFollowEachObjectAndView)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder"));
  ASSERT_NE(glGetProgramParameterfvNV, nullptr);
  mfSetVar("r_ZNear", "2");
  mfSetVar("r_ZFar", "1002");
  ASSERT_EQ(CV_r_ZNear.mVarFloat, 2.0f);
  ASSERT_EQ(CV_r_ZFar.mVarFloat, 1002.0f);

  CVProgram_GL *program = CVProgram_GL::mfForName("Tracked", 0);
  std::string body = "Script ( !!VP1.0\nMOV o[HPOS], v[OPOS];\nEND )\n"
                     "TrackMatrix ( 0 GL_MODELVIEW_PROJECTION_NV GL_IDENTITY_NV )\n"
                     "TrackMatrix ( 4 GL_MODELVIEW GL_IDENTITY_NV )\n"
                     "TrackMatrix ( 8 GL_MODELVIEW GL_INVERSE_TRANSPOSE_NV )\n";
  std::vector<char> text(body.begin(), body.end());
  text.push_back(0);
  ASSERT_EQ(program->mfCompile(text.data(), nullptr), 1);
  ASSERT_EQ(program->mfCreate(), 1);

  SEffector *ef = mfEffector("tracked", {GS_DEPTHWRITE});
  SEfTechnique *tech = gfNewTechnique();
  tech->mpVProgram = program;
  ef->mTechniques.Add(tech);
  CRegisterReader *reader = new CRegisterReader;
  mElements.push_back(reader);
  CCObject *a = mfPlace(mfObject(ef, reader), {100, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  CCObject *b = mfPlace(mfObject(ef, reader), {50, -20, 10}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});

  struct SView
  {
    SVector3 mOrigin, mAngles;
    float mFovX, mFovY;
  } views[] = {
      {{0, 0, 0}, {0, 0, 0}, 90, 73.7398f}, // a = 1, b = 4 / 3
      {{10, 20, 30}, {0, 90, 0}, 60, 60},   // a = b = sqrt(3)
  };
  // Per view and object: the rows of MVP (registers 0-3), MV (4-7) and the
  // inverse transpose of MV (8-11).
  const float s3 = 1.7320508f;
  const float kWant[2][2][kTrackedRegs][4] = {
      {{{0, -1, 0, 0}, {0, 0, 4.0f / 3, 0}, {1.004f, 0, 0, 96.392f}, {1, 0, 0, 100},
        {0, -1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, -100}, {0, 0, 0, 1},
        {0, -1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}, {-100, 0, 0, 1}},
       {{-1, 0, 0, 20}, {0, 0, 4.0f / 3, 40.0f / 3}, {0, -1.004f, 0, 46.192f}, {0, -1, 0, 50},
        {-1, 0, 0, 20}, {0, 0, 1, 10}, {0, 1, 0, -50}, {0, 0, 0, 1},
        {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {20, 50, -10, 1}}},
      {{{s3, 0, 0, 90 * s3}, {0, 0, s3, -30 * s3}, {0, 1.004f, 0, -24.088f}, {0, 1, 0, -20},
        {1, 0, 0, 90}, {0, 0, 1, -30}, {0, -1, 0, 20}, {0, 0, 0, 1},
        {1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {-90, 20, 30, 1}},
       {{0, -s3, 0, 40 * s3}, {0, 0, s3, -20 * s3}, {1.004f, 0, 0, -44.168f}, {1, 0, 0, -40},
        {0, -1, 0, 40}, {0, 0, 1, -20}, {-1, 0, 0, 40}, {0, 0, 0, 1},
        {0, -1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}, {40, 40, 20, 1}}},
  };
  for (int v = 0; v < 2; v++) {
    mViewOrg = views[v].mOrigin;
    mViewAngles = views[v].mAngles;
    mFovX = views[v].mFovX;
    mFovY = views[v].mFovY;
    reader->mRead.clear();
    ef->mpClientEffect = reader; // each frame hands it back
    mfDrawFrame(kBlack);
    ASSERT_EQ(reader->mRead.size(), 2u) << "view " << v;
    CCObject *objects[2] = {a, b};
    for (int o = 0; o < 2; o++) {
      ASSERT_EQ(reader->mRead.count(objects[o]), 1u) << "view " << v << " object " << o;
      const std::vector<float> &got = reader->mRead[objects[o]];
      for (int r = 0; r < kTrackedRegs; r++)
        for (int c = 0; c < 4; c++)
          EXPECT_NEAR(got[(size_t)(4 * r + c)], kWant[v][o][r][c], 1e-3)
              << "view " << v << " object " << o << " register " << r << " component " << c;
    }
  }
}

} // namespace
