// The host's window procedure, which the packages give their window class.
// The engine handles no message of the render window itself: each goes on
// to the system's default, whose TRUE for WM_NCCREATE lets the window be made.
#pragma once

#include "Windows.h"

inline LRESULT CALLBACK gfHostWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
  return DefWindowProcA(wnd, msg, wParam, lParam);
}
