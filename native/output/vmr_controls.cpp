// VMR9 controls and mixed sources: the natives of rc.VMRControls and the graph operations
// behind them. A graph in VMR9 mode mixes further video (a file, a capture device, another
// graph's video) into the free inputs of its renderer and lays a bitmap layer over it.
//
// Only controlRenderer holds the Java object's monitor and only animateImageOverlay takes the
// graph lock; the source operations stop and run the whole graph on the calling Java thread.
#include <jni.h>

#include <atlbase.h>
#include <dshow.h>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "bridge/jni_helpers.h"
#include "graph/filter_binding.h"
#include "graph/filtergraph.h"
#include "graph/graph_surgery.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "output/java_arrays.h"
#include "output/vmr_mixer.h"

INT_PTR CDSFiltergraph::setupVMRControls(float* ranges) {
  if (vmrMixer == nullptr) return -1;
  if (FAILED(vmrMixer->GetProcAmpRanges(ranges))) return -1;
  return reinterpret_cast<INT_PTR>(vmrMixer);
}

namespace {

// Connects output to the freed input, or lets it find a free input of the renderers already in
// the graph.
HRESULT ConnectToMixer(IGraphBuilder* graph, IPin* output, IPin* vmrInput, int stream) {
  if (stream >= 0 && vmrInput != nullptr) return graph->Connect(output, vmrInput);
  CComPtr<IFilterGraph2> graph2;
  graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2));
  if (graph2 == nullptr) return E_NOINTERFACE;
  return graph2->RenderEx(output, AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr);
}

}  // namespace

HRESULT CDSFiltergraph::addVMRSource(int type, const WCHAR* source, int stream, int /*unused*/) {
  if (graphBuilder == nullptr || mediaControl == nullptr) return E_FAIL;
  mediaControl->Stop();
  HRESULT result = S_OK;
  if (type == -1) {
    CComPtr<IPin> input;
    if (vmrMixer != nullptr) input.Attach(vmrMixer->FreeVMRInput(graphBuilder, stream, 0));
  } else if (type == 0) {
    CComPtr<IBaseFilter> sourceFilter;
    result = graphBuilder->AddSourceFilter(source, source, &sourceFilter);
    CComPtr<IPin> vmrInput;
    if (vmrMixer != nullptr) vmrInput.Attach(vmrMixer->FreeVMRInput(graphBuilder, stream, 0));
    if (sourceFilter != nullptr) {
      CComPtr<IPin> output;
      if (FAILED(GetUnconnectedPinByType(sourceFilter, PINDIR_OUTPUT, &output, MEDIATYPE_Video, GUID_NULL))) {
        output.Release();
        GetUnconnectedPinByType(sourceFilter, PINDIR_OUTPUT, &output, MEDIATYPE_Stream, GUID_NULL);
      }
      // The file's answer is its video's: a file without sound is no failure.
      result = output != nullptr ? ConnectToMixer(graphBuilder, output, vmrInput, stream) : E_FAIL;
      CComPtr<IPin> audio;
      if (SUCCEEDED(GetUnconnectedPinByType(sourceFilter, PINDIR_OUTPUT, &audio, MEDIATYPE_Audio, GUID_NULL))) {
        graphBuilder->Render(audio);
      }
    }
  } else if (type == 1) {
    CComPtr<IBaseFilter> device;
    HRESULT hr = GetDevice(0, source, &device);
    if (FAILED(hr)) return hr;
    if (device == nullptr) return E_FAIL;  // no device of that name
    result = graphBuilder->AddFilter(device, L"Capture Source");
    if (FAILED(result)) return result;
    CComPtr<IPin> output;
    GetUnconnectedPin(device, PINDIR_OUTPUT, &output);
    CComPtr<IPin> vmrInput;
    if (vmrMixer != nullptr) vmrInput.Attach(vmrMixer->FreeVMRInput(graphBuilder, stream, 0));
    if (output != nullptr) ConnectToMixer(graphBuilder, output, vmrInput, stream);
  }
  const HRESULT run = mediaControl->Run();
  return FAILED(result) ? result : run;
}

HRESULT CDSFiltergraph::addVMRGraphSource(CDSFiltergraph* other, int /*stream*/, int /*unused*/) {
  if (other == nullptr || other == this || graphBuilder == nullptr) return E_FAIL;
  IGraphBuilder* otherBuilder = other->getGraphBuilder();
  if (otherBuilder == nullptr) return E_FAIL;
  CComPtr<IBaseFilter> renderer;
  for (const WCHAR* name : {L"Video Renderer", L"Video Renderer 0001", L"Null Renderer"}) {
    if (SUCCEEDED(otherBuilder->FindFilterByName(name, &renderer)) && renderer != nullptr) break;
    renderer.Release();
  }
  if (renderer == nullptr) return E_FAIL;
  otherBuilder->RemoveFilter(renderer);
  if (mediaControl != nullptr) mediaControl->Stop();
  const HRESULT hr = moveFiltersAndRender(otherBuilder, graphBuilder);
  if (mediaControl != nullptr) mediaControl->Run();
  return hr;
}

HRESULT CDSFiltergraph::animateImageOverlay(float x, float y, float width, float height, int colourKey, float alpha) {
  EnterCriticalSection(&graphLock);
  const HRESULT hr =
      vmrMixer != nullptr ? vmrMixer->PlaceOverlayBitmap(x, y, width, height, colourKey, alpha) : E_FAIL;
  LeaveCriticalSection(&graphLock);
  return hr;
}

extern "C" {

JNIEXPORT jlong JNICALL Java_de_tavrino_zel_rc_VMRControls_setupVMRControls(JNIEnv* env, jobject, jlong handle,
                                                                            jfloatArray ranges) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return -1;
  // The ranges are 16 floats; a shorter array is not written past.
  if (ranges == nullptr || env->GetArrayLength(ranges) < 16) return -1;
  float values[16] = {};
  const INT_PTR result = graph->setupVMRControls(values);
  if (result != -1) env->SetFloatArrayRegion(ranges, 0, 16, values);
  return static_cast<jlong>(result);
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_rc_VMRControls_addVMRFileSource(JNIEnv* env, jobject, jlong handle,
                                                                               jstring path, jint stream, jint) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  WCHAR file[MAX_PATH] = {};
  JStringToWide(env, path, file, MAX_PATH);
  return SUCCEEDED(graph->addVMRSource(0, file, stream, 0)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_rc_VMRControls_addVMRFilterSource(JNIEnv* env, jobject, jlong handle,
                                                                                 jobject info, jint stream, jint) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr || info == nullptr) return JNI_FALSE;
  WCHAR path[MAX_PATH] = {};
  jclass infoClass = env->FindClass("de/tavrino/zel/DSFilterInfo");
  if (infoClass == nullptr) {
    env->ExceptionClear();
    return JNI_FALSE;
  }
  jfieldID field = env->GetFieldID(infoClass, "path", "Ljava/lang/String;");
  env->DeleteLocalRef(infoClass);
  if (field == nullptr) {
    env->ExceptionClear();
    return JNI_FALSE;
  }
  auto text = static_cast<jstring>(env->GetObjectField(info, field));
  JStringToWide(env, text, path, MAX_PATH);
  if (text != nullptr) env->DeleteLocalRef(text);
  const HRESULT hr = IsNotNone(path) ? graph->addVMRSource(1, path, stream, 0) : graph->addVMRSource(-1, nullptr, stream, 0);
  return SUCCEEDED(hr) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_rc_VMRControls_addVMRGraphSource(JNIEnv*, jobject, jlong handle,
                                                                                jlong otherHandle, jint stream, jint) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  CDSFiltergraph* other = HandleTo<CDSFiltergraph>(otherHandle);
  if (graph == nullptr || other == nullptr) return JNI_FALSE;
  return SUCCEEDED(graph->addVMRGraphSource(other, stream, 0)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_rc_VMRControls_controlRenderer(JNIEnv* env, jobject self, jlong handle,
                                                                              jint op, jintArray values) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  JavaMonitor monitor(env, self);
  ControlValues copy(env, values);
  graph->controlRenderer(op, copy.values());
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_rc_VMRControls_renderAlphaBitmap(JNIEnv* env, jobject, jlong handle,
                                                                                jbyteArray pixels, jintArray dims,
                                                                                jint colourKey, jfloat alpha) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  return SUCCEEDED(SetOverlayFromJava(env, graph, pixels, dims, colourKey, alpha)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_rc_VMRControls_animateImageOverlay(JNIEnv*, jobject, jlong handle,
                                                                                  jfloat x, jfloat y, jfloat width,
                                                                                  jfloat height, jint colourKey,
                                                                                  jfloat alpha) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  return SUCCEEDED(graph->animateImageOverlay(x, y, width, height, colourKey, alpha)) ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
