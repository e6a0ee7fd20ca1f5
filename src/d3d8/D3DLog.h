// The Direct3D package's log file "Direct3D.log": written while d3d8_Log is
// on, with CR LF line ends, opened and closed with dated banners.
#pragma once

#include "RenderLog.h"

#define D3D_LOG_FILE_NAME "Direct3D.log"
// Above this size an opened log file starts empty.
enum { D3D_LOG_MAX_SIZE = 0x10000 };
