// crossbar_seam.h — where the capture kind reaches the code that knows crossbars, TV tuners,
// TV audio and the Video for Windows capture dialogs (which declares those interfaces): a
// table of functions filled when that code is linked in. An empty entry means the devices have
// none of it: no crossbar is brought in, no such dialog bit is reported or opened, and the
// enumeration lists no crossbar or tuner record.
//
// Written once while the library loads (static initialisation), read afterwards by the
// capture natives on Java threads; no lock.
#pragma once

#include <dshow.h>
#include <jni.h>
#include <windows.h>

struct CaptureDeviceExtras {
  // A crossbar upstream of the device brought into the graph (ICaptureGraphBuilder2's upstream
  // FindInterface for IAMCrossbar), released again at once.
  void (*bringCrossbar)(ICaptureGraphBuilder2* builder, IBaseFilter* device) = nullptr;
  // The Video for Windows dialog bits (1 source, 2 format, 4 display) the device's capture pin
  // has; the selector as GetDialogCaps has it.
  int (*vfwDialogMask)(ICaptureGraphBuilder2* builder, IBaseFilter* device, int selector) = nullptr;
  // Opens Video for Windows dialog 1, 2 or 4: the lookup's failure or the dialog's result.
  HRESULT (*showVfwDialog)(ICaptureGraphBuilder2* builder, IBaseFilter* device, int selector, int code,
                           HWND owner) = nullptr;
  // The object behind dialog code 64, 128, 256 or 512 (crossbar, second crossbar, TV tuner, TV
  // audio), found the way the mask (forMask) or the opening looks for it; a reference for the
  // caller, or the failure of the lookup.
  HRESULT (*findDialogObject)(ICaptureGraphBuilder2* builder, IBaseFilter* device, int code, bool forMask,
                              IUnknown** found) = nullptr;
  // Appends the device's crossbar record and tuner record (when it has them) to the list of the
  // device enumeration.
  void (*appendCrossbarAndTuner)(JNIEnv* env, jobject list, jmethodID add, ICaptureGraphBuilder2* builder,
                                 IBaseFilter* device) = nullptr;
};

CaptureDeviceExtras& CaptureExtras();

inline void BringCrossbarUpstream(ICaptureGraphBuilder2* builder, IBaseFilter* device) {
  if (CaptureExtras().bringCrossbar != nullptr) CaptureExtras().bringCrossbar(builder, device);
}
