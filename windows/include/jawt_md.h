// jawt_md.h — the Windows record behind JAWT_DrawingSurfaceInfo::platformInfo, for the Windows
// build only.
//
// A build on Windows takes the JDK's own include/win32/jawt_md.h; the Linux JDK on this machine
// carries the X11 form under that name. Declarations only; the record is valid between
// GetDrawingSurfaceInfo and FreeDrawingSurfaceInfo of a locked drawing surface.
#ifndef ZEL_WINDOWS_JAWT_MD_H
#define ZEL_WINDOWS_JAWT_MD_H

#include <windows.h>

#include <jawt.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct jawt_Win32DrawingSurfaceInfo {
  union {
    HWND hwnd;  // a component's window: what AWT hands out for a heavyweight component
    HBITMAP hbitmap;
    void* pbits;
  };
  HDC hdc;  // draw with this DC, not one from BeginPaint or GetDC
  HPALETTE hpalette;
} JAWT_Win32DrawingSurfaceInfo;

#ifdef __cplusplus
}
#endif

#endif
