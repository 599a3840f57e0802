// jawt_state.h — the platform's JAWT: one window per Java component and the locks taken on
// its drawing surfaces.
//
// Owned by platform/jawt. The implementation lives in libplatform.so (jawt_state.cpp), so that
// the control surface can report on it; libplatform_jawt.so, the library that Java programs and
// zel load by path, only forwards JAWT_GetAWT to it. One mutex inside jawt_state.cpp guards the
// component table and every lock count; JNI and window calls are made outside it.
#pragma once

#include <jawt.h>
#include <windef.h>

#include <vector>

// The entry that libplatform_jawt.so forwards JAWT_GetAWT to.
extern "C" __attribute__((visibility("default"))) jboolean ZelPlatformJawtGetAWT(JNIEnv* env, JAWT* awt);

namespace zel_platform {

struct JawtComponentState {
  HWND window = nullptr;
  int lockCount = 0;          // Lock calls not yet matched by Unlock, over all drawing surfaces
  DWORD lockHolder = 0;       // the thread of the latest Lock still held; 0 when none
  int openSurfaces = 0;       // GetDrawingSurface not yet freed
  int openInfos = 0;          // GetDrawingSurfaceInfo not yet freed
  int foreignUnlocks = 0;     // Unlock on a thread other than the one that locked
  int unbalancedUnlocks = 0;  // Unlock with no Lock to match
};

std::vector<JawtComponentState> JawtComponents();

// Faults the JAWT answers with until cleared (0): no drawing surface, a failing lock, no
// surface information.
enum JawtFault { kJawtNoFault = 0, kJawtNoSurface = 1, kJawtLockError = 2, kJawtNoInfo = 3 };
void SetJawtFault(int fault);

}  // namespace zel_platform
