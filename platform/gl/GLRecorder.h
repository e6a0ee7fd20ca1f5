// The recording OpenGL driver's control interface, for tests (through dlsym
// on "GLRecorder.so"). The driver records every call it receives with its
// arguments, forwards to Mesa what Mesa has, keeps the state of the vendor
// extensions Mesa lacks, and lets a test script what it offers.
#pragma once

extern "C" {
// Forgets the recorded calls and every scripted answer.
void KorRecReset();
// The extension names the driver offers; null for the default (Mesa's
// names, then the vendor extensions the recorder keeps). They are answered
// as a WGL driver answers them: glGetString(GL_EXTENSIONS) names the GL ones
// and WGL_EXT_swap_control, the WGL extension text (wglGetExtensionsStringARB
// and ...EXT, from wglGetProcAddress) every WGL one.
void KorRecSetExtensions(const char *text);
// Hides an entry point: where 1 from the library's exports, 2 from
// wglGetProcAddress, 3 from both; 0 shows it again. The two extension-text
// functions, which only wglGetProcAddress hands out, hide with 2.
void KorRecSetMissing(const char *name, int where);
// The next count calls of the entry point fail (return zero, reach nothing);
// -1 fails every call, 0 ends the failures.
void KorRecFailCall(const char *name, int count);
// The error position program loads report (GL_PROGRAM_ERROR_POSITION_NV);
// -1, the default, for none.
void KorRecSetProgramError(int position);
// Marks every pixel buffer lost, as a display-mode change would: the lost
// query answers 1 until the buffer is destroyed.
void KorRecLosePbuffers();
// Recording on (the default) or off.
void KorRecSetRecording(int on);
// Forwarding to Mesa on (the default) or off. Off, the driver is a null
// device: window-system calls, queries, object names and the vendor state
// still answer; drawing, state changes and uploads reach nothing.
void KorRecSetForwarding(int on);
// Recorded calls, oldest first, as "name(arg, arg)": unsigned values in
// hexadecimal, signed ones in decimal, floats with %g, pointers as "p" or "0",
// texts in quotes.
int KorRecNumCalls();
const char *KorRecCall(int index);
void KorRecClearCalls();
// Calls of that entry point recorded so far.
int KorRecCountCalls(const char *name);
// A private pixel buffer with a DC of its own (a window stand-in).
void *KorDrvCreateSurface(int width, int height, int depthBits, int stencilBits);
void KorDrvDestroySurface(void *dc);
void *KorDrvSurfacePixels(void *dc);
}
