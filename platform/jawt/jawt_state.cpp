// jawt_state.cpp — the JAWT structure of the JDK's jawt.h, served without a real AWT.
//
// There are no AWT peers here (the JVM runs headless), so the drawing surface of a
// java.awt.Component is a platform window made for that component: one per component, sized
// from getWidth/getHeight, placed at getX/getY, titled with getTitle when the component has
// one (frames and dialogs). Lock re-reads the size and answers JAWT_LOCK_BOUNDS_CHANGED when
// the window had to follow. The platform info is the Windows record (jawt_md_win32.h): the
// window and a DC of it, which draws into the window's pixels.
//
// As on Windows, locking a drawing surface does not block other threads; the locks are
// counted per component, with the holding thread, so that a test can see who holds one and
// whether it was released on the thread that took it. The AWT-wide Lock/Unlock of the JAWT
// structure is a recursive mutex.
//
// With a real AWT (a JVM that is not headless, on the X server the platform's windows are
// on), the component's window is put inside the component's own X11 drawable, which the JDK's
// JAWT gives (jawt_x11.h): Lock asks AWT for the drawable and its size (holding AWT's lock only
// while it reads them) and makes the window a child of it, at (0, 0), the drawable's size.
// Everything else is as above: zel still gets the Win32 record of a platform window.
//
// Threads: any. g_mutex guards g_components and every count in them; JNI calls, window
// creation and DC calls are made with it released.
#include "jawt/jawt_state.h"

#include "display/display.h"
#include "jawt/jawt_x11.h"

#include <jawt_md_win32.h>
#include <windows.h>
#include <zel_text.h>

#include <memory>
#include <atomic>
#include <mutex>
#include <string>

namespace zel_platform {

bool DestroyWindowTree(HWND hWnd);  // user/windows.cpp: destroys from any thread

namespace {

struct ComponentEntry {
  jweak component = nullptr;
  JawtComponentState state;
};

struct Surface {
  JAWT_DrawingSurface ds;  // first: the JAWT pointer is the Surface pointer
  JavaVM* vm = nullptr;
  HWND window = nullptr;
  int locks = 0;
  DWORD holder = 0;
  JAWT_DrawingSurface* real = nullptr;  // AWT's own surface of the component, with a real AWT
  uint64_t drawable = 0;                // the X11 drawable the window was put in
};

struct SurfaceInfo {
  JAWT_DrawingSurfaceInfo info;  // first, as above
  JAWT_Win32DrawingSurfaceInfo win32{};
  JAWT_Rectangle clipRect{};
};

std::mutex g_mutex;
std::vector<std::unique_ptr<ComponentEntry>> g_components;  // guarded by g_mutex
std::atomic<int> g_fault{0};                                 // a JawtFault the control surface set
std::recursive_mutex g_awtLock;                              // JAWT::Lock / JAWT::Unlock

constexpr wchar_t kComponentClass[] = L"JawtComponentWindow";

ComponentEntry* EntryOfLocked(HWND window) {
  for (auto& e : g_components) {
    if (e->state.window == window) return e.get();
  }
  return nullptr;
}

LRESULT CALLBACK ComponentWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterComponentClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;  // components get double clicks, as AWT's own windows do
    wc.lpfnWndProc = ComponentWindowProc;
    wc.lpszClassName = kComponentClass;
    RegisterClassExW(&wc);
  });
}

// Calls an int getter of the component; false (exception cleared) when it has none or throws.
bool CallInt(JNIEnv* env, jobject target, const char* name, jint* out) {
  jclass cls = env->GetObjectClass(target);
  jmethodID id = cls != nullptr ? env->GetMethodID(cls, name, "()I") : nullptr;
  bool ok = false;
  if (id != nullptr) {
    *out = env->CallIntMethod(target, id);
    ok = !env->ExceptionCheck();
  }
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (cls != nullptr) env->DeleteLocalRef(cls);
  return ok;
}

JAWT_Rectangle BoundsOf(JNIEnv* env, jobject target) {
  JAWT_Rectangle r{0, 0, 0, 0};
  CallInt(env, target, "getX", &r.x);
  CallInt(env, target, "getY", &r.y);
  CallInt(env, target, "getWidth", &r.width);
  CallInt(env, target, "getHeight", &r.height);
  if (r.width < 0) r.width = 0;
  if (r.height < 0) r.height = 0;
  return r;
}

// Frames and dialogs have a title; other components get an untitled window.
std::wstring TitleOf(JNIEnv* env, jobject target) {
  std::wstring title;
  jclass cls = env->GetObjectClass(target);
  jmethodID id = cls != nullptr ? env->GetMethodID(cls, "getTitle", "()Ljava/lang/String;") : nullptr;
  if (id == nullptr) {
    env->ExceptionClear();
  } else {
    jstring s = static_cast<jstring>(env->CallObjectMethod(target, id));
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
    } else if (s != nullptr) {
      const jsize n = env->GetStringLength(s);
      std::u16string units(static_cast<size_t>(n), u'\0');
      env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(units.data()));
      title = Utf16ToWide(units);
      env->DeleteLocalRef(s);
    }
  }
  if (cls != nullptr) env->DeleteLocalRef(cls);
  return title;
}

// Drops the entries of components Java has collected, and their windows.
void PurgeCollected(JNIEnv* env) {
  std::vector<HWND> gone;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_components.begin(); it != g_components.end();) {
      if ((*it)->state.openSurfaces == 0 && env->IsSameObject((*it)->component, nullptr)) {
        env->DeleteWeakGlobalRef((*it)->component);
        gone.push_back((*it)->state.window);
        it = g_components.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (HWND w : gone) DestroyWindowTree(w);
}

// The component's window, made on first use.
HWND WindowFor(JNIEnv* env, jobject target) {
  PurgeCollected(env);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& e : g_components) {
      if (env->IsSameObject(e->component, target)) {
        e->state.openSurfaces++;
        return e->state.window;
      }
    }
  }
  RegisterComponentClass();
  const JAWT_Rectangle b = BoundsOf(env, target);
  const std::wstring title = TitleOf(env, target);
  HWND window = CreateWindowExW(0, kComponentClass, title.c_str(), WS_POPUP | WS_VISIBLE, b.x, b.y, b.width,
                                b.height, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return nullptr;
  auto e = std::make_unique<ComponentEntry>();
  e->component = env->NewWeakGlobalRef(target);
  e->state.window = window;
  e->state.openSurfaces = 1;
  HWND winner = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Another thread may have made one meanwhile; the first one made stays.
    for (auto& other : g_components) {
      if (env->IsSameObject(other->component, target)) {
        other->state.openSurfaces++;
        winner = other->state.window;
        break;
      }
    }
    if (winner == nullptr) {
      g_components.push_back(std::move(e));
      return window;
    }
  }
  env->DeleteWeakGlobalRef(e->component);
  DestroyWindowTree(window);
  return winner;
}

// The JNIEnv of the calling thread, which may not be the one that got the surface; null when
// the thread is not attached to the VM (then no Java call is made).
JNIEnv* CallingEnv(const Surface* s) {
  JNIEnv* env = nullptr;
  if (s->vm == nullptr || s->vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return nullptr;
  return env;
}

// ---- JAWT_DrawingSurface -----------------------------------------------------------------------

jint JNICALL SurfaceLock(JAWT_DrawingSurface* ds) {
  Surface* s = reinterpret_cast<Surface*>(ds);
  if (s == nullptr || !IsWindow(s->window) || g_fault.load() == kJawtLockError) return JAWT_LOCK_ERROR;
  jint result = 0;
  // The window follows the component's size, which Java may have changed since.
  JNIEnv* env = CallingEnv(s);
  uint64_t drawable = 0;
  int width = 0, height = 0;
  if (s->real != nullptr) {
    if (!ReadDrawable(s->real, &drawable, &width, &height)) return JAWT_LOCK_ERROR;
    if (drawable != s->drawable) {
      EmbedWindow(s->window, drawable);
      s->drawable = drawable;
      result |= JAWT_LOCK_SURFACE_CHANGED;
    }
    RECT r;
    GetWindowRect(s->window, &r);
    if (r.right - r.left != width || r.bottom - r.top != height || r.left != 0 || r.top != 0) {
      SetWindowPos(s->window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      result |= JAWT_LOCK_BOUNDS_CHANGED;
    }
  } else if (env != nullptr && ds->target != nullptr) {
    const JAWT_Rectangle b = BoundsOf(env, ds->target);
    RECT r;
    GetWindowRect(s->window, &r);
    if (r.right - r.left != b.width || r.bottom - r.top != b.height || r.left != b.x || r.top != b.y) {
      SetWindowPos(s->window, nullptr, b.x, b.y, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
      result |= JAWT_LOCK_BOUNDS_CHANGED;
    }
  }
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_mutex);
  ComponentEntry* e = EntryOfLocked(s->window);
  if (e == nullptr) return JAWT_LOCK_ERROR;
  s->locks++;
  s->holder = self;
  e->state.lockCount++;
  e->state.lockHolder = self;
  return result;
}

void JNICALL SurfaceUnlock(JAWT_DrawingSurface* ds) {
  Surface* s = reinterpret_cast<Surface*>(ds);
  if (s == nullptr) return;
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_mutex);
  ComponentEntry* e = EntryOfLocked(s->window);
  if (e == nullptr) return;
  if (s->locks == 0) {
    e->state.unbalancedUnlocks++;
    return;
  }
  if (s->holder != self) e->state.foreignUnlocks++;
  s->locks--;
  if (s->locks == 0) s->holder = 0;
  e->state.lockCount--;
  if (e->state.lockCount == 0) e->state.lockHolder = 0;
}

JAWT_DrawingSurfaceInfo* JNICALL SurfaceGetInfo(JAWT_DrawingSurface* ds) {
  Surface* s = reinterpret_cast<Surface*>(ds);
  if (s == nullptr || g_fault.load() == kJawtNoInfo) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (s->locks == 0) return nullptr;  // the surface must be locked first
  }
  HDC hdc = GetDC(s->window);
  if (hdc == nullptr) return nullptr;
  auto* si = new SurfaceInfo();
  RECT r;
  GetWindowRect(s->window, &r);
  si->win32.hwnd = s->window;
  si->win32.hdc = hdc;
  si->win32.hpalette = nullptr;
  si->info.platformInfo = &si->win32;
  si->info.ds = ds;
  si->info.bounds = JAWT_Rectangle{r.left, r.top, r.right - r.left, r.bottom - r.top};
  si->clipRect = si->info.bounds;
  si->info.clipSize = 1;
  si->info.clip = &si->clipRect;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (ComponentEntry* e = EntryOfLocked(s->window)) e->state.openInfos++;
  return &si->info;
}

void JNICALL SurfaceFreeInfo(JAWT_DrawingSurfaceInfo* dsi) {
  if (dsi == nullptr) return;
  SurfaceInfo* si = reinterpret_cast<SurfaceInfo*>(dsi);
  ReleaseDC(si->win32.hwnd, si->win32.hdc);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (ComponentEntry* e = EntryOfLocked(si->win32.hwnd)) e->state.openInfos--;
  }
  delete si;
}

// ---- JAWT --------------------------------------------------------------------------------------

JAWT_DrawingSurface* JNICALL GetDrawingSurface(JNIEnv* env, jobject target) {
  if (env == nullptr || target == nullptr) return nullptr;
  if (g_fault.load() == kJawtNoSurface) return nullptr;
  jclass component = env->FindClass("java/awt/Component");
  if (component == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  const bool isComponent = env->IsInstanceOf(target, component);
  env->DeleteLocalRef(component);
  if (!isComponent) return nullptr;
  HWND window = WindowFor(env, target);
  if (window == nullptr) return nullptr;
  JAWT_DrawingSurface* real = nullptr;
  if (DisplayActive()) {
    if (JAWT* awt = DesktopAwt(env)) real = awt->GetDrawingSurface(env, target);
  }
  auto* s = new Surface();
  s->real = real;
  s->ds.env = env;
  s->ds.target = env->NewGlobalRef(target);
  env->GetJavaVM(&s->vm);
  s->ds.Lock = SurfaceLock;
  s->ds.GetDrawingSurfaceInfo = SurfaceGetInfo;
  s->ds.FreeDrawingSurfaceInfo = SurfaceFreeInfo;
  s->ds.Unlock = SurfaceUnlock;
  s->window = window;
  return &s->ds;
}

void JNICALL FreeDrawingSurface(JAWT_DrawingSurface* ds) {
  if (ds == nullptr) return;
  Surface* s = reinterpret_cast<Surface*>(ds);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (ComponentEntry* e = EntryOfLocked(s->window)) {
      e->state.openSurfaces--;
      // Locks still held on a freed surface are gone with it.
      e->state.lockCount -= s->locks;
      if (e->state.lockCount <= 0) {
        e->state.lockCount = 0;
        e->state.lockHolder = 0;
      }
    }
  }
  JNIEnv* env = CallingEnv(s);
  if (env == nullptr) env = ds->env;  // a thread the VM does not know: the one that got it
  if (s->real != nullptr) {
    if (JAWT* awt = DesktopAwt(env)) awt->FreeDrawingSurface(s->real);
  }
  if (env != nullptr && ds->target != nullptr) env->DeleteGlobalRef(ds->target);
  delete s;
}

void JNICALL AwtLock(JNIEnv*) { g_awtLock.lock(); }
void JNICALL AwtUnlock(JNIEnv*) { g_awtLock.unlock(); }

jobject JNICALL GetComponent(JNIEnv* env, void* platformInfo) {
  if (env == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  ComponentEntry* e = EntryOfLocked(static_cast<HWND>(platformInfo));
  return e != nullptr ? env->NewLocalRef(e->component) : nullptr;
}

}  // namespace

void SetJawtFault(int fault) { g_fault = fault; }

std::vector<JawtComponentState> JawtComponents() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<JawtComponentState> out;
  for (const auto& e : g_components) out.push_back(e->state);
  return out;
}

}  // namespace zel_platform

using namespace zel_platform;

jboolean ZelPlatformJawtGetAWT(JNIEnv* env, JAWT* awt) {
  if (env == nullptr || awt == nullptr) return JNI_FALSE;
  // Versions up to 1.7; the embedded frames of version 9 need a real toolkit.
  if (awt->version != JAWT_VERSION_1_3 && awt->version != JAWT_VERSION_1_4 && awt->version != JAWT_VERSION_1_7) {
    return JNI_FALSE;
  }
  awt->GetDrawingSurface = GetDrawingSurface;
  awt->FreeDrawingSurface = FreeDrawingSurface;
  if (awt->version >= JAWT_VERSION_1_4) {
    awt->Lock = AwtLock;
    awt->Unlock = AwtUnlock;
    awt->GetComponent = GetComponent;
  }
  return JNI_TRUE;
}
