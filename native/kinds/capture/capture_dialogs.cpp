// The capture device dialogs, and CDSCapture's dialog methods and natives, which stop the
// graph around a dialog that can change the device's format and rebuild the branch after it.
#include "kinds/capture/capture_dialogs.h"

#include <atlbase.h>
#include <jni.h>
#include <ocidl.h>
#include <olectl.h>
#include <stdio.h>

#include <cstdlib>
#include <initializer_list>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "graph/graph_surgery.h"
#include "graph/pin_lookup.h"
#include "kinds/capture/capture.h"
#include "kinds/capture/crossbar_seam.h"

namespace {

using ATL::CComPtr;

// An object has pages when it lists at least one; the list goes back to task memory.
bool HasPages(IUnknown* object) {
  ATL::CComQIPtr<ISpecifyPropertyPages> pages(object);
  if (pages == nullptr) return false;
  CAUUID list = {};
  const bool has = pages->GetPages(&list) == S_OK && list.cElems > 0;
  if (list.pElems != nullptr) CoTaskMemFree(list.pElems);
  return has;
}

// The stream configuration of the device's capture or preview pin: the first of the types
// that answers.
HRESULT FindStreamConfig(ICaptureGraphBuilder2* builder, IBaseFilter* filter, const GUID& category, int selector,
                         bool withStream, IUnknown** found) {
  *found = nullptr;
  HRESULT hr = E_FAIL;
  if (builder == nullptr || filter == nullptr) return hr;
  auto attempt = [&](const GUID& type) {
    if (*found != nullptr) return;
    hr = builder->FindInterface(&category, &type, filter, IID_IAMStreamConfig, reinterpret_cast<void**>(found));
    if (FAILED(hr)) *found = nullptr;
  };
  if (selector == kSelectorAudio) {
    attempt(MEDIATYPE_Audio);
  } else {
    attempt(MEDIATYPE_Interleaved);
    attempt(MEDIATYPE_Video);
    if (withStream) attempt(MEDIATYPE_Stream);
  }
  return hr;
}

// The object a dialog code shows: the filter itself, a pin's stream configuration, or what the
// crossbar and tuner code finds in front of the device.
HRESULT FindDialogObject(ICaptureGraphBuilder2* builder, IBaseFilter* filter, int selector, int code, bool forMask,
                         IUnknown** found) {
  *found = nullptr;
  switch (code) {
    case kDialogFilter:
      if (filter == nullptr) return E_POINTER;
      filter->AddRef();
      *found = filter;
      return S_OK;
    case kDialogCaptureFormat:
      return FindStreamConfig(builder, filter, PIN_CATEGORY_CAPTURE, selector, forMask, found);
    case kDialogPreviewFormat:
      return FindStreamConfig(builder, filter, PIN_CATEGORY_PREVIEW, selector, forMask, found);
    default:
      if (CaptureExtras().findDialogObject == nullptr || filter == nullptr) return E_NOINTERFACE;
      return CaptureExtras().findDialogObject(builder, filter, code, forMask, found);
  }
}

}  // namespace

int GetDialogCaps(ICaptureGraphBuilder2* builder, IBaseFilter* filter, int selector) {
  int mask = 0;
  if (CaptureExtras().vfwDialogMask != nullptr && filter != nullptr) {
    mask |= CaptureExtras().vfwDialogMask(builder, filter, selector) &
            (kDialogVfwSource | kDialogVfwFormat | kDialogVfwDisplay);
  }
  if (selector == kSelectorVfwOnly) return mask;
  for (int code : {kDialogFilter, kDialogCaptureFormat, kDialogPreviewFormat, kDialogCrossbar, kDialogSecondCrossbar,
                   kDialogTVTuner, kDialogTVAudio}) {
    CComPtr<IUnknown> object;
    if (SUCCEEDED(FindDialogObject(builder, filter, selector, code, true, &object)) && object != nullptr &&
        HasPages(object)) {
      mask |= code;
    }
  }
  return mask;
}

HRESULT ShowDeviceDialog(ICaptureGraphBuilder2* builder, IBaseFilter* filter, int selector, int code,
                         const char* title) {
  HWND owner = title != nullptr ? FindWindowA(nullptr, title) : nullptr;
  if (code <= kDialogVfwDisplay) {
    if (CaptureExtras().showVfwDialog == nullptr || CaptureExtras().vfwDialogMask == nullptr || filter == nullptr) {
      return E_FAIL;
    }
    if (code == kDialogVfwSource || code == kDialogVfwFormat || code == kDialogVfwDisplay) {
      return CaptureExtras().showVfwDialog(builder, filter, selector, code, owner);
    }
    // Not a dialog: only whether the device has the Video for Windows dialogs at all.
    const HRESULT lookup = CaptureExtras().vfwDialogMask(builder, filter, selector) != 0 ? S_OK : E_FAIL;
    if (SUCCEEDED(lookup)) {
      printf("no dialog");
      fflush(stdout);
    }
    return lookup;
  }
  switch (code) {
    case kDialogFilter:
    case kDialogCaptureFormat:
    case kDialogPreviewFormat:
    case kDialogCrossbar:
    case kDialogSecondCrossbar:
    case kDialogTVTuner:
    case kDialogTVAudio:
      break;
    default:
      printf("no dialog");
      fflush(stdout);
      return S_OK;
  }
  CComPtr<IUnknown> object;
  HRESULT hr = FindDialogObject(builder, filter, selector, code, false, &object);
  if (FAILED(hr) || object == nullptr) return FAILED(hr) ? hr : E_FAIL;
  ATL::CComQIPtr<ISpecifyPropertyPages> pages(object);
  if (pages == nullptr) return E_NOINTERFACE;
  CAUUID list = {};
  hr = pages->GetPages(&list);
  if (hr == S_OK && list.cElems > 0) {
    IUnknown* objects[] = {object.p};
    hr = OleCreatePropertyFrame(owner, 30, 30, nullptr, 1, objects, list.cElems, list.pElems, 0, 0, nullptr);
  }
  if (list.pElems != nullptr) CoTaskMemFree(list.pElems);
  return hr;
}

int CDSCapture::getDialogCaps(int selector) {
  IBaseFilter* device = (selector & 1) != 0 ? audioDevice.p : videoDevice.p;
  if (device == nullptr) return 0;
  return GetDialogCaps(captureBuilder, device, selector);
}

int CDSCapture::showDialog(int selector, int code, const char* title) {
  // A fixed capture format was chosen: its dialog would undo it.
  if (code == kDialogCaptureFormat && captureFormatIndex > 0) return resultDialogFailed;
  const bool audio = selector == audioDeviceType;
  IBaseFilter* device = audio ? audioDevice.p : videoDevice.p;
  // Nothing to show it for, or no graph to stop and run again: nothing changes.
  if (device == nullptr || mediaControl == nullptr) return 0;
  if (code == kDialogCrossbar || code == kDialogSecondCrossbar) {
    mediaControl->Pause();
    ShowDeviceDialog(captureBuilder, device, selector, code, title);
    mediaControl->Run();
    return 0;
  }
  graphReady = false;
  if (code != kDialogFilter) {
    mediaControl->Stop();
    RemoveDownstream(graphBuilder, device, device, 1);
    if (!audio) removeGrabber();
  }
  ShowDeviceDialog(captureBuilder, device, selector, code, title);
  if (code != kDialogFilter) {
    if (!audio) {
      videoSourcePin.Release();
      GetUnconnectedPin(device, PINDIR_OUTPUT, &videoSourcePin);
      if (videoSourcePin != nullptr) graphBuilder->Render(videoSourcePin);
      setupVideoOutput();
      resetFrameBitmap();
      if (renderDeviceAudio) renderAudio(device);
    } else {
      audioSourcePin.Release();
      GetUnconnectedPin(device, PINDIR_OUTPUT, &audioSourcePin);
      if (audioSourcePin != nullptr) graphBuilder->Render(audioSourcePin);
    }
  }
  mediaControl->Run();
  graphReady = true;
  return 0;
}

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSCapture_getDialogCaps(JNIEnv*, jobject, jlong handle, jint selector) {
  auto* capture = HandleTo<CDSCapture>(handle);
  if (capture == nullptr) return -1;
  return capture->getDialogCaps(selector);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSCapture_nativeShowDialog(JNIEnv* env, jobject, jlong handle,
                                                                     jint selector, jint code, jstring title) {
  auto* capture = HandleTo<CDSCapture>(handle);
  if (capture == nullptr) return -2;
  char* owner = title != nullptr ? JStringToChars(env, title) : nullptr;
  const int r = capture->showDialog(selector, code, owner);
  free(owner);
  return r;
}

}  // extern "C"
