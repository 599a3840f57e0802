// Audio delivery: the audio renderer is replaced by a grabber "SndGrabber" and a null
// renderer "AudioNull", and Java pulls each buffered sample with DSFiltergraph.readAudio.
//
// The grabber's SampleCB runs on the streaming thread and only sets audioSampleReady;
// readAudio polls it from a Java thread every 5 ms. Teardown may run on another Java thread
// meanwhile: it clears eventThreadRun and sets audioSampleReady, which wakes the reader, and
// the reader holds its own reference to the grabber so the release cannot pull it away.
#include <vfwmsgs.h>

#include "bridge/handles.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "graph/graph_surgery.h"
#include "graph/pin_lookup.h"
#include "output/sample_grabber_callback.h"

namespace {

// Swaps the playing audio renderer for a tap that Java polls, and holds the volume and format
// calls of the graph. renderAudio first renders the stream normally; when delivery is on,
// buildAudioGrabber then takes the renderer out and splices the grabber and null renderer in its
// place. From there readAudio copies the grabber's latest buffer whenever the shared ready flag is
// raised. Format queries use the grabber if there is one and the renderer otherwise.
constexpr DWORD kAudioPollMs = 5;

void Report(const char* text) { AlwaysPrint(text); }


// Tries the names in order and hands back the first match with a reference the caller must
// release.
HRESULT FindAudioRenderer(IGraphBuilder* graph, IBaseFilter** renderer) {
  for (const WCHAR* name : {L"Default DirectSound Device", L"Default_DirectSound_Device", L"Audio Renderer"}) {
    if (SUCCEEDED(graph->FindFilterByName(name, renderer)) && *renderer != nullptr) return S_OK;
  }
  return E_FAIL;
}

}  // namespace

// Returns S_OK with audioDelivery switched off when there is no renderer, so a graph without sound
// still plays. Once the grabber exists, failed connections are only reported, and the result is
// that of SetCallback.
HRESULT CDSFiltergraph::buildAudioGrabber() {
  CComPtr<IBaseFilter> renderer;
  if (graphBuilder == nullptr || FAILED(FindAudioRenderer(graphBuilder, &renderer))) {
    Report("can't intercept audio chain");
    audioDelivery = false;
    return S_OK;
  }
  // The upstream pin has to be found while the renderer is still connected, because removing the
  // filter breaks the connection and with it the only way to look up its peer.
  CComPtr<IPin> rendererInput;
  CComPtr<IPin> feeding;
  HRESULT hr = GetConnectedPin(renderer, PINDIR_INPUT, &rendererInput);
  if (SUCCEEDED(hr)) hr = rendererInput->ConnectedTo(&feeding);
  if (feeding == nullptr) {
    audioDelivery = false;
    Report("no src pin");
    return FAILED(hr) ? hr : E_FAIL;
  }
  graphBuilder->RemoveFilter(renderer);

  // The smart pointer is emptied before its address is passed as an out parameter below.
  audioGrabberFilter.Release();
  if (audioGrabber != nullptr) {
    // Built again (after an export): the old grabber lets go of the callback replaced below,
    // and a reader that took the old grabber keeps its own reference.
    audioGrabber->SetCallback(nullptr, 0);
    // readAudio copies the pointer under this same lock, so it gets either a counted reference or
    // null.
    std::lock_guard<std::mutex> hold(audioGrabberLock);
    audioGrabber->Release();
    audioGrabber = nullptr;
  }
  CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&audioGrabberFilter));
  if (audioGrabberFilter != nullptr) {
    audioGrabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&audioGrabber));
  }
  if (audioGrabber == nullptr) {
    Report("\n could not build audio-grabber");
    return E_NOINTERFACE;
  }
  // Only the major type is set, so any audio format is accepted. It must be set before the pins
  // are connected, since it restricts what the grabber's input agrees to.
  AM_MEDIA_TYPE mt = {};
  mt.majortype = MEDIATYPE_Audio;
  audioGrabber->SetMediaType(&mt);
  if (FAILED(graphBuilder->AddFilter(audioGrabberFilter, L"SndGrabber"))) Report("can't add grabber");
  CComPtr<IPin> grabberIn;
  CComPtr<IPin> grabberOut;
  if (FAILED(GetUnconnectedPin(audioGrabberFilter, PINDIR_INPUT, &grabberIn))) {
    Report("Couldn't find audio-grabber input pin.");
  }
  if (FAILED(GetUnconnectedPin(audioGrabberFilter, PINDIR_OUTPUT, &grabberOut))) {
    Report("Couldn't find audio-grabber output pin.");
  }
  // Connect may insert intermediate filters if the two pins cannot agree directly.
  if (grabberIn == nullptr || FAILED(graphBuilder->Connect(feeding, grabberIn))) {
    Report("Couldn't connect audio-grabber in.");
  }
  CComPtr<IBaseFilter> audioNull;
  // The grabber passes its samples on, so its output needs an end point; the null renderer
  // discards them without playing.
  if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&audioNull)))) {
    Report("Couldn't create audio-null.");
  }
  CComPtr<IPin> nullIn;
  if (audioNull != nullptr) {
    if (FAILED(graphBuilder->AddFilter(audioNull, L"AudioNull"))) Report("Couldn't add audio-null to graph.");
    if (FAILED(GetUnconnectedPin(audioNull, PINDIR_INPUT, &nullIn))) Report("Couldn't find audio-null input pin.");
  }
  if (grabberOut == nullptr || nullIn == nullptr || FAILED(graphBuilder->Connect(grabberOut, nullIn))) {
    Report("Couldn't connect audio-grabber out.");
    // Left in the graph unconnected, it would take whatever stream is rendered next.
    if (audioNull != nullptr) graphBuilder->RemoveFilter(audioNull);
  }
  // Without buffering, GetCurrentBuffer would have nothing to return to readAudio and
  // getAudioBufferSize.
  audioGrabber->SetBufferSamples(TRUE);
  // The earlier callback is deleted only after the old grabber was told to drop it above; the
  // other order would leave that grabber with a dangling pointer.
  delete audioCallback;
  audioCallback = new AudioSampleGrabberCallback(&audioSampleReady);
  // Method 0 selects SampleCB, the callback that raises the ready flag.
  hr = audioGrabber->SetCallback(audioCallback, 0);
  if (FAILED(hr)) Report("Couldn't set audio-grabber to buffer samples.");
  return hr;
}

// Prefers a free output pin that offers audio. Failing that, it takes a connected output pin, or
// else a free one of any type, and leaves the rest to RenderAudioBranch.
HRESULT CDSFiltergraph::renderAudio(IBaseFilter* source) {
  audioSourcePin.Release();
  HRESULT hr = S_OK;
  if (SUCCEEDED(GetUnconnectedPinByType(source, PINDIR_OUTPUT, &audioSourcePin, MEDIATYPE_Audio, GUID_NULL)) &&
      audioSourcePin != nullptr) {
    hr = graphBuilder->Render(audioSourcePin);
    audioSourcePin.Release();
    if (FAILED(hr)) return hr;
  } else {
    CComPtr<IPin> pin;
    if (FAILED(GetConnectedPin(source, PINDIR_OUTPUT, &pin))) GetUnconnectedPin(source, PINDIR_OUTPUT, &pin);
    hr = RenderAudioBranch(graphBuilder, 0, pin);
    // Stricter than the FAILED test above: here even a success code other than S_OK ends the call
    // before a grabber is built.
    if (hr != S_OK) return hr;
  }
  if (audioDelivery) return buildAudioGrabber();
  return hr;
}

// Answers -1 when there is no delivery, 0 when there is nothing to copy now, and otherwise a byte
// count. A count above capacity means nothing was copied and tells the room needed: with capacity
// 4096 and a 17640-byte sample it returns 17640 and leaves destination alone.
int CDSFiltergraph::readAudio(int capacity, BYTE* destination) {
  CComPtr<ISampleGrabber> grabber;
  {
    std::lock_guard<std::mutex> hold(audioGrabberLock);
    grabber = audioGrabber;
  }
  if (!eventThreadRun.load() || !audioDelivery || grabber == nullptr) return -1;
  LONG size = 0;
  // A null buffer asks for the size only; the wrong-state code means no sample has been buffered
  // yet.
  if (grabber->GetCurrentBuffer(&size, nullptr) == VFW_E_WRONG_STATE) return 0;
  if (size > capacity) return static_cast<int>(size);
  if (playState != kRunning) return 0;
  while (!audioSampleReady.load() && eventThreadRun.load()) Sleep(kAudioPollMs);
  // Teardown raises the ready flag too, so leaving the loop does not prove that a sample came; the
  // run flag decides.
  if (!eventThreadRun.load()) return 0;
  // The room offered is the size queried before the wait. If the sample has grown since, say from
  // 4000 to 5000 bytes, the copy is refused, 0 is returned and the flag stays set, so the next
  // call asks for the size again without waiting.
  LONG room = size;
  if (grabber->GetCurrentBuffer(&room, reinterpret_cast<LONG*>(destination)) == E_OUTOFMEMORY) return 0;
  audioSampleReady = false;
  return static_cast<int>(room);
}

// Unlike readAudio, this answers -1 also while no sample has been buffered yet.
int CDSFiltergraph::getAudioBufferSize() {
  if (windowsMediaSource || !audioDelivery || audioGrabber == nullptr) return -1;
  LONG size = 0;
  if (FAILED(audioGrabber->GetCurrentBuffer(&size, nullptr))) return -1;
  return static_cast<int>(size);
}

// Fills seven slots, or leaves them as they were if no wave format can be read.
void CDSFiltergraph::getAudioFormat(jint* format, jsize length) {
  if (format == nullptr || length < 7) return;
  AM_MEDIA_TYPE mt = {};
  bool read = false;
  if (audioGrabber != nullptr) {
    read = SUCCEEDED(audioGrabber->GetConnectedMediaType(&mt));
  } else if (graphBuilder != nullptr) {
    CComPtr<IBaseFilter> renderer;
    CComPtr<IPin> input;
    if (SUCCEEDED(FindAudioRenderer(graphBuilder, &renderer)) &&
        SUCCEEDED(GetConnectedPin(renderer, PINDIR_INPUT, &input))) {
      read = SUCCEEDED(input->ConnectionMediaType(&mt));
    }
  }
  if (!read) return;
  // The trailing cbSize field may be absent: WAVEFORMATEX has 18 bytes, so a 16-byte PCM block
  // passes, and format[6] is then 0.
  if (IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) && mt.pbFormat != nullptr &&
      mt.cbFormat >= sizeof(WAVEFORMATEX) - sizeof(WORD)) {
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    format[0] = wfx->wFormatTag;
    format[1] = wfx->nChannels;
    format[2] = static_cast<jint>(wfx->nSamplesPerSec);
    format[3] = static_cast<jint>(wfx->nAvgBytesPerSec);
    format[4] = wfx->nBlockAlign;
    format[5] = wfx->wBitsPerSample;
    format[6] = mt.cbFormat >= sizeof(WAVEFORMATEX) ? wfx->cbSize : 0;
  } else {
    Report("no wave format");
  }
  // The media type's format block and pUnk belong to the caller of the query, so both are given
  // back whatever the format was.
  if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
  if (mt.pUnk != nullptr) mt.pUnk->Release();
}

// Volume is in hundredths of a decibel, from -10000 for silence to 0 for full. The value read back
// is returned, so a refused setting shows as the old volume.
int CDSFiltergraph::setVolume(int volume) {
  if (basicAudio == nullptr && graphBuilder != nullptr) {
    graphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&basicAudio));
  }
  if (basicAudio == nullptr) return 0;
  basicAudio->put_Volume(volume);
  LONG readBack = volume;
  if (FAILED(basicAudio->get_Volume(&readBack))) return volume;
  return static_cast<int>(readBack);
}

// Leaves *volume untouched when there is no audio interface or the query fails, so the caller must
// initialise it.
void CDSFiltergraph::getVolume(int* volume) {
  if (basicAudio == nullptr && graphBuilder != nullptr) {
    graphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&basicAudio));
  }
  if (basicAudio == nullptr) return;
  LONG v = 0;
  if (SUCCEEDED(basicAudio->get_Volume(&v))) *volume = static_cast<int>(v);
}

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_readAudio(JNIEnv* env, jobject, jlong handle,
                                                                   jbyteArray buffer, jint length) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return -1;
  // The length Java gives is the room; it may not promise more than the array holds.
  if (buffer == nullptr || length < 0 || length > env->GetArrayLength(buffer)) return -1;
  jbyte* elements = env->GetByteArrayElements(buffer, nullptr);
  if (elements == nullptr) return -1;
  int result = graph->readAudio(length, reinterpret_cast<BYTE*>(elements));
  // Mode 0 writes the bytes back to the Java array, while JNI_ABORT frees the elements without
  // copying. The call above can block, which rules out a critical array section here.
  env->ReleaseByteArrayElements(buffer, elements, result > 0 ? 0 : JNI_ABORT);
  return result;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_getAudioBufferSize(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return -1;
  return graph->getAudioBufferSize();
}

JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_getAudioFormat(JNIEnv* env, jobject, jlong handle,
                                                                        jintArray format) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr || format == nullptr || env->GetArrayLength(format) < 7) return;
  jint* elements = env->GetIntArrayElements(format, nullptr);
  if (elements == nullptr) return;
  graph->getAudioFormat(elements, env->GetArrayLength(format));
  env->ReleaseIntArrayElements(format, elements, 0);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeSetVolume(JNIEnv*, jobject, jlong handle,
                                                                         jint volume) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0;
  return graph->setVolume(volume);
}

// Answers 0 when the volume cannot be read, which is also the value of full volume.
JNIEXPORT jlong JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeGetVolume(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0;
  int volume = 0;
  graph->getVolume(&volume);
  return volume;
}

}  // extern "C"
