// Storage of the entry points the window code calls (see WindowEntryPoints.h).
#include "WindowEntryPoints.h"

PFN_wglCreateContext wglCreateContext;
PFN_wglDeleteContext wglDeleteContext;
PFN_wglMakeCurrent wglMakeCurrent;
PFN_wglChoosePixelFormat wglChoosePixelFormat;
PFN_wglDescribePixelFormat wglDescribePixelFormat;
PFN_wglSetPixelFormat wglSetPixelFormat;
PFN_wglGetDeviceGammaRamp3DFX wglGetDeviceGammaRamp3DFX;
PFN_wglSetDeviceGammaRamp3DFX wglSetDeviceGammaRamp3DFX;
PFN_glGetString glGetString;
HMODULE gGdiLibrary;
