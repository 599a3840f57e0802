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
#include "kinds/capture/crossbar_tuner.h"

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

// riid on the device's capture or preview pin, asked with each media type in turn; the first
// that answers, or the last failure.
HRESULT FindOnPin(ICaptureGraphBuilder2* builder, IBaseFilter* filter, const GUID& category,
                  std::initializer_list<const GUID*> types, REFIID riid, IUnknown** found) {
  *found = nullptr;
  HRESULT hr = E_FAIL;
  if (builder == nullptr || filter == nullptr) return hr;
  for (const GUID* type : types) {
    hr = builder->FindInterface(&category, type, filter, riid, reinterpret_cast<void**>(found));
    if (SUCCEEDED(hr) && *found != nullptr) return hr;
    *found = nullptr;
  }
  return FAILED(hr) ? hr : E_NOINTERFACE;
}

// riid upstream of `from`, as an IUnknown for the caller.
HRESULT FindUpstreamObject(ICaptureGraphBuilder2* builder, IBaseFilter* from, REFIID riid, IUnknown** found) {
  *found = FindUpstream<IUnknown>(builder, from, riid).Detach();
  return *found != nullptr ? S_OK : E_NOINTERFACE;
}

// The stream configuration of the device's capture or preview pin: the first of the types
// that answers.
HRESULT FindStreamConfig(ICaptureGraphBuilder2* builder, IBaseFilter* filter, const GUID& category, int selector,
                         bool withStream, IUnknown** found) {
  if (selector == kSelectorAudio) {
    return FindOnPin(builder, filter, category, {&MEDIATYPE_Audio}, IID_IAMStreamConfig, found);
  }
  if (withStream) {
    return FindOnPin(builder, filter, category, {&MEDIATYPE_Interleaved, &MEDIATYPE_Video, &MEDIATYPE_Stream},
                     IID_IAMStreamConfig, found);
  }
  return FindOnPin(builder, filter, category, {&MEDIATYPE_Interleaved, &MEDIATYPE_Video}, IID_IAMStreamConfig, found);
}

// The crossbar nearest the device's capture pin, as the filter that carries its pages.
HRESULT FindFirstCrossbarFilter(ICaptureGraphBuilder2* builder, IBaseFilter* filter,
                                CComPtr<IBaseFilter>& crossbarFilter) {
  CComPtr<IUnknown> crossbar;
  HRESULT hr = FindOnPin(builder, filter, PIN_CATEGORY_CAPTURE, {&MEDIATYPE_Interleaved, &MEDIATYPE_Video},
                         IID_IAMCrossbar, &crossbar);
  if (FAILED(hr)) hr = FindUpstreamObject(builder, filter, IID_IAMCrossbar, &crossbar);
  if (FAILED(hr)) return hr;
  return crossbar->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&crossbarFilter));
}

// The second crossbar: the one in front of the first crossbar's filter, for the mask and for
// the opening alike, so that the dialog shows the crossbar the mask promised.
HRESULT FindSecondCrossbar(ICaptureGraphBuilder2* builder, IBaseFilter* filter, IUnknown** found) {
  CComPtr<IBaseFilter> first;
  const HRESULT hr = FindFirstCrossbarFilter(builder, filter, first);
  if (FAILED(hr)) return hr;
  return FindUpstreamObject(builder, first, IID_IAMCrossbar, found);
}

// The object a dialog code shows: the filter itself, a pin's stream configuration, or the
// crossbar, tuner or TV audio in front of the device, each found the way the mask (forMask)
// or the opening looks for it.
HRESULT FindDialogObject(ICaptureGraphBuilder2* builder, IBaseFilter* filter, int selector, int code, bool forMask,
                         IUnknown** found) {
  *found = nullptr;
  if (filter == nullptr) return E_POINTER;
  switch (code) {
    case kDialogFilter:
      filter->AddRef();
      *found = filter;
      return S_OK;
    case kDialogCaptureFormat:
      return FindStreamConfig(builder, filter, PIN_CATEGORY_CAPTURE, selector, forMask, found);
    case kDialogPreviewFormat:
      return FindStreamConfig(builder, filter, PIN_CATEGORY_PREVIEW, selector, forMask, found);
    case kDialogCrossbar: {
      if (!forMask) return FindUpstreamObject(builder, filter, IID_IAMCrossbar, found);
      CComPtr<IBaseFilter> crossbarFilter;
      const HRESULT hr = FindFirstCrossbarFilter(builder, filter, crossbarFilter);
      *found = crossbarFilter.Detach();
      return hr;
    }
    case kDialogSecondCrossbar:
      return FindSecondCrossbar(builder, filter, found);
    case kDialogTVTuner:
      if (forMask) return FindUpstreamObject(builder, filter, IID_IAMTVTuner, found);
      return FindOnPin(builder, filter, PIN_CATEGORY_CAPTURE, {&MEDIATYPE_Interleaved, &MEDIATYPE_Video},
                       IID_IAMTVTuner, found);
    case kDialogTVAudio:
      if (forMask) return FindUpstreamObject(builder, filter, IID_IAMTVAudio, found);
      return FindOnPin(builder, filter, PIN_CATEGORY_CAPTURE, {&MEDIATYPE_Audio}, IID_IAMTVAudio, found);
    default:
      return E_INVALIDARG;
  }
}

// The Video for Windows dialogs of the device's capture pin (the driver's, on the filter).
CComPtr<IAMVfwCaptureDialogs> FindVfwDialogs(ICaptureGraphBuilder2* builder, IBaseFilter* filter, int selector) {
  CComPtr<IUnknown> found;
  FindOnPin(builder, filter, PIN_CATEGORY_CAPTURE, {selector == kSelectorAudio ? &MEDIATYPE_Audio : &MEDIATYPE_Video},
            IID_IAMVfwCaptureDialogs, &found);
  return ATL::CComQIPtr<IAMVfwCaptureDialogs>(found);
}

void PrintNoDialog() {
  printf("no dialog");
  fflush(stdout);
}

}  // namespace

int GetDialogCaps(ICaptureGraphBuilder2* builder, IBaseFilter* filter, int selector) {
  int mask = 0;
  if (CComPtr<IAMVfwCaptureDialogs> vfw = FindVfwDialogs(builder, filter, selector)) {
    for (int dialog : {VfwCaptureDialog_Format, VfwCaptureDialog_Source, VfwCaptureDialog_Display}) {
      if (vfw->HasDialog(dialog) == S_OK) mask |= dialog;
    }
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
  CComPtr<IAMVfwCaptureDialogs> vfw;
  if (code <= kDialogVfwDisplay) {
    vfw = FindVfwDialogs(builder, filter, selector);
    if (vfw == nullptr) return E_FAIL;
  }
  HWND owner = title != nullptr ? FindWindowA(nullptr, title) : nullptr;
  switch (code) {
    case kDialogVfwSource:
    case kDialogVfwFormat:
    case kDialogVfwDisplay:
      return vfw->ShowDialog(code, owner);
    case kDialogFilter:
    case kDialogCaptureFormat:
    case kDialogPreviewFormat:
    case kDialogCrossbar:
    case kDialogSecondCrossbar:
    case kDialogTVTuner:
    case kDialogTVAudio:
      break;
    default:
      // Codes up to 4 that name no dialog answer with the lookup, which succeeded.
      PrintNoDialog();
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
