// "Direct3D.log": the d3d8_Log switch that opens and closes the shared
// backend log under the Direct3D name.
#include "D3DLog.h"

#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "HostCalls.h"
#include "Render3DD3D.h"

void CRender3DD3D::mfApplyLogSwitch()
{
  if (!gfTakeVariableModified(CV_d3d8_Log))
    return;
  if (CV_d3d8_Log.mVarInt && !mLogFile)
    gfRenderLogOpen(this, D3D_LOG_FILE_NAME, D3D_LOG_MAX_SIZE, "Direct3D");
  else if (!CV_d3d8_Log.mVarInt && mLogFile)
    gfRenderLogClose(this, "\n", "Direct3D");
}

void CRender3DD3D::mfCloseLogFile()
{
  gfRenderLogClose(this, "\n\n", "Direct3D");
}
