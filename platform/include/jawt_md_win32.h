// jawt_md_win32.h — the Windows flavour of the Java AWT native interface's platform record.
//
// The JDK's own <jawt.h> (on the JNI include path) defines the JAWT structures; on Windows,
// JAWT_DrawingSurfaceInfo::platformInfo points to this record. zel is Windows code, so the
// platform's JAWT (platform/jawt, libplatform_jawt.so) hands out this record on Linux too:
// the window made for the Java component and a DC of that window.
//
// Header only. The record is valid between GetDrawingSurfaceInfo and FreeDrawingSurfaceInfo
// of a locked drawing surface, on any thread.
#pragma once

#include <jawt.h>
#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct jawt_Win32DrawingSurfaceInfo {
  // Native window, DDB, or DIB handle; a component is always a window here.
  union {
    HWND hwnd;
    HBITMAP hbitmap;
    void* pbits;
  };
  // Use this DC rather than one from BeginPaint or GetDC.
  HDC hdc;
  HPALETTE hpalette;
} JAWT_Win32DrawingSurfaceInfo;

#ifdef __cplusplus
}
#endif
