// qedit.h — mingw-w64's qedit.h and the two class IDs it leaves out, for the Windows build only.
//
// The Windows SDK's qedit.h declares CLSID_SampleGrabber and CLSID_NullRenderer; mingw-w64's
// header does not, although its strmiids library defines both. A build with the Windows SDK
// takes the SDK's header and never sees this one. Declarations only, no state.
#ifndef ZEL_WINDOWS_QEDIT_H
#define ZEL_WINDOWS_QEDIT_H

#include_next <qedit.h>

#ifdef __cplusplus
extern "C" {
#endif
extern const CLSID CLSID_SampleGrabber;  // {C1F400A0-3F08-11D3-9F0B-006008039E37}
extern const CLSID CLSID_NullRenderer;   // {C1F400A4-3F08-11D3-9F0B-006008039E37}
#ifdef __cplusplus
}
#endif

#endif
