// Painting into Java components: DSFiltergraph.doPaint, which the component calls from its
// paint method, in GDI mode (StretchDIBits through a memory bitmap into the component's DC) and
// paint mode (DirectDraw through CDirectDrawOverlay), the attachment of the component's drawing
// surface, the overlay bitmap and renderer controls shared with VMR9 mode, and the natives of
// rc.DirectDrawControls.
//
// doPaint and nativeSetOverlay hold the component's monitor; the frames are written by the
// grabber's streaming thread, and newFrame is the only hand-over. A JAWT surface is locked only
// while a native uses it and unlocked on the same thread: the graph keeps the surface, never
// its lock, between natives.
#include <jni.h>

#include <cstdlib>
#include <mutex>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "graph/property_pages.h"
#include "output/ddraw_overlay.h"
#include "output/dib.h"
#include "output/java_arrays.h"
#include "output/jawt_bridge.h"
#include "output/vmr_mixer.h"

void CDSFiltergraph::attachJawtSurface(void* surface) {
  auto* ds = static_cast<JAWT_DrawingSurface*>(surface);
  if (jawtSurface != nullptr) {
    if (ddrawOverlay != nullptr) ddrawOverlay->release();
    if (jawtSurface != surface) FreeJawtSurface(static_cast<JAWT_DrawingSurface*>(jawtSurface));
  }
  jawtSurface = surface;
  javaWindow = WindowOfSurface(ds);
  // A failed lock or a surface without information attaches nothing.
  if (javaWindow == nullptr) {
    ddrawUsable = false;
    return;
  }
  // The grabber's format gives the surfaces their size, also before the first frame arrived.
  if (grabberFormat == nullptr) initBitmapInfo();
  ddrawUsable = ddrawOverlay != nullptr &&
                SUCCEEDED(ddrawOverlay->init(javaWindow, videoWidth, videoHeight, aspectX, aspectY));

}

void CDSFiltergraph::paintGdi(HDC hdc, HWND hwnd) {
  if (!newFrame.load() || frameBits == nullptr) return;
  if (memoryDC == nullptr || destRectSet) {
    if (memoryDC != nullptr) DeleteDC(memoryDC);
    if (paintBitmap != nullptr) DeleteObject(paintBitmap);
    memoryDC = CreateCompatibleDC(hdc);
    paintBitmap = CreateCompatibleBitmap(hdc, destWidth, destHeight);
    destRectSet = false;
  }
  SelectObject(memoryDC, paintBitmap);
  BitBlt(memoryDC, 0, 0, destWidth, destHeight, nullptr, 0, 0, WHITENESS);
  const int rows = videoHeight < 0 ? -videoHeight : videoHeight;
  StretchDIBits(memoryDC, 0, 0, destWidth, destHeight, 0, 0, videoWidth, rows, frameBits, &frameBitmapInfo,
                DIB_RGB_COLORS, SRCCOPY);
  PAINTSTRUCT ps = {};
  BeginPaint(hwnd, &ps);
  // Always the component's top left corner: the destination's origin is not used here.
  BitBlt(hdc, 0, 0, destWidth, destHeight, memoryDC, 0, 0, SRCCOPY);
  EndPaint(hwnd, &ps);
  GdiFlush();
  newFrame = false;
}

int CDSFiltergraph::paintDirectDraw() {
  if (ddrawUsable.load() && ddrawOverlay != nullptr && (newFrame.load() || overlayShown != 0)) {
    ddrawOverlay->present();
    newFrame = false;
  }
  return 0;
}

int CDSFiltergraph::enableOverlay(bool keepSurface) {
  keepJawtSurface = keepSurface;
  if (ddrawOverlay == nullptr) return E_FAIL;
  overlayShown = SUCCEEDED(ddrawOverlay->enableOverlay()) ? 1 : 0;
  return overlayShown;
}

HRESULT CDSFiltergraph::setOverlayBitmap(bool update, BYTE* pixels, size_t pixelBytes, const int* dims, int colourKey,
                                         float alpha) {
  if (!graphReady.load()) return E_FAIL;
  if (pixels != nullptr && dims != nullptr) RotatePixelsLeft(pixels, dims[2], dims[3]);
  if (vmr9Mode) {
    if (vmrMixer == nullptr) return E_FAIL;
    if (update) return vmrMixer->UpdateAlphaBitmap(pixels, pixelBytes, colourKey, alpha);
    if (pixels == nullptr) return E_FAIL;
    return vmrMixer->SetAlphaBitmap(pixels, dims, colourKey, alpha);
  }
  if (paintMode && ddrawUsable.load() && ddrawOverlay != nullptr) {
    ddrawOverlay->setOverlayBitmap(pixels, dims, colourKey, alpha);
  }
  return S_OK;
}

HRESULT CDSFiltergraph::controlRenderer(int op, const int* values) {
  if (!graphReady.load()) return E_FAIL;
  if (vmr9Mode) {
    if (op == -1) {
      CComPtr<IBaseFilter> renderer;
      if (graphBuilder == nullptr || FAILED(graphBuilder->FindFilterByName(L"Video Mixing Renderer 9", &renderer)) ||
          renderer == nullptr) {
        return E_FAIL;
      }
      return ShowFilterPropertyFrame(renderer) ? S_OK : E_FAIL;
    }
    return vmrMixer != nullptr ? vmrMixer->ControlRenderer(op, values) : E_FAIL;
  }
  if (paintMode && ddrawOverlay != nullptr) return ddrawOverlay->setRects(op, values);
  return E_FAIL;
}

namespace {

// java.awt.Component.getName, looked up once: every graph's component shares it.
std::once_flag getNameOnce;
jmethodID getNameMethod = nullptr;

jmethodID GetNameMethod(JNIEnv* env) {
  std::call_once(getNameOnce, [env] {
    jclass component = env->FindClass("java/awt/Component");
    if (component == nullptr) {
      env->ExceptionClear();
      return;
    }
    getNameMethod = env->GetMethodID(component, "getName", "()Ljava/lang/String;");
    if (getNameMethod == nullptr) env->ExceptionClear();
    env->DeleteLocalRef(component);
  });
  return getNameMethod;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_doPaint(JNIEnv* env, jobject self, jint) {
  if (self == nullptr) return;
  JavaMonitor monitor(env, self);
  jmethodID getName = GetNameMethod(env);
  if (getName == nullptr) return;
  auto name = static_cast<jstring>(env->CallObjectMethod(self, getName));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return;
  }
  INT_PTR address = 0;
  if (name != nullptr) {
    const char* chars = env->GetStringUTFChars(name, nullptr);
    address = GraphAddressFromName(chars);
    if (chars != nullptr) env->ReleaseStringUTFChars(name, chars);
    env->DeleteLocalRef(name);
  }
  // A stale or foreign number names no graph: nothing is touched.
  CDSFiltergraph* graph = address != 0 ? LiveGraphAt(address) : nullptr;
  if (graph == nullptr || !graph->canPaint()) return;
  if (graph->paintsWithGdi()) {
    JAWT_DrawingSurface* surface = GetJawtSurface(env, self);
    if (surface == nullptr) return;
    WithLockedSurface(surface, [graph](HWND window, HDC dc) { graph->paintGdi(dc, window); });
    FreeJawtSurface(surface);
    return;
  }
  if (!graph->directDrawUsable()) {
    // This paint attaches; the next one shows the picture.
    JAWT_DrawingSurface* surface = GetJawtSurface(env, self);
    if (surface != nullptr) graph->attachJawtSurface(surface);
    return;
  }
  graph->paintDirectDraw();
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_rc_DirectDrawControls_nativeSetOverlay(
    JNIEnv* env, jobject, jlong handle, jobject component, jbyteArray pixels, jintArray dims, jint colourKey, jint,
    jfloat alpha, jint) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr || !graph->isReady() || component == nullptr) return JNI_FALSE;
  JavaMonitor monitor(env, component);
  if (!graph->directDrawUsable()) {
    JAWT_DrawingSurface* surface = GetJawtSurface(env, component);
    if (surface == nullptr) return JNI_FALSE;
    graph->attachJawtSurface(surface);
    graph->enableOverlay(true);
  } else if (graph->isOverlayShown() == 0) {
    graph->enableOverlay(true);
  }
  return SUCCEEDED(SetOverlayFromJava(env, graph, pixels, dims, colourKey, alpha)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_rc_DirectDrawControls_controlRenderer(JNIEnv* env, jobject,
                                                                                     jlong handle, jint op,
                                                                                     jintArray values) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  ControlValues copy(env, values);
  graph->controlRenderer(op, copy.values());
  return JNI_TRUE;
}

}  // extern "C"
