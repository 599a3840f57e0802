// windows.cpp — window classes and windows: creation and destruction, parents and owners,
// visibility, rectangles, text, window data, the update area, metrics and the cursor.
//
// Every function takes the desktop lock for the table work and lets go of it before any
// window procedure runs (creation and destruction messages, WM_SIZE/WM_MOVE/WM_SHOWWINDOW
// notifications, which messages.cpp calls or posts).
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "user/desktop_state.h"
#include "user/messages.h"

using namespace zel_platform;

namespace {

// Window handles count up from here in steps of 2 (never reused, never null).
uintptr_t g_nextWindow = 0x20000;  // guarded by DesktopMutex
// Starts at the origin and is moved by SetCursorPos alone; GetCursorPos, and through it each
// queued message's point, reads it.
POINT g_cursor{0, 0};              // guarded by DesktopMutex

// A name argument below 0x10000 is an atom carried in the pointer value and must not be
// dereferenced. Null passes this test too, so callers check for null first.
bool IsAtom(const void* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Shared end of the four RegisterClass forms. The name comes separately because the ANSI form has
// to convert it first; wc.lpszClassName is not read here.
ATOM RegisterClassImpl(const WNDCLASSEXW& wc, const std::wstring& name) {
  if (wc.lpfnWndProc == nullptr || name.empty() || wc.cbClsExtra < 0 || wc.cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto cls = std::make_shared<WindowClassRecord>();
  cls->name = name;
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  cls->clsExtra = wc.cbClsExtra;
  cls->wndExtra = wc.cbWndExtra;
  cls->instance = wc.hInstance;
  cls->background = wc.hbrBackground;
  std::lock_guard<std::mutex> lock(DesktopMutex());
  // AddClassLocked refuses a name that is already taken. The atom is not set in this method, so it
  // is read from the record only after that call has accepted it.
  if (!AddClassLocked(cls)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return cls->atom;
}

// Resolves the class argument of either call form. wide tells whether a non-atom pointer leads to
// wchar_t or char text, so a wrong flag would read the string as the wrong type. The caller holds
// the desktop lock and has ruled out null.
std::shared_ptr<WindowClassRecord> ClassByNameOrAtomLocked(const void* name, bool wide) {
  if (IsAtom(name)) return FindClassByAtomLocked(static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)));
  const std::wstring n = wide ? std::wstring(static_cast<const wchar_t*>(name))
                              : WideFromAnsi(static_cast<const char*>(name));
  return FindClassLocked(n);
}

// Packs width into the low word and height into the high word: 800 by 600 gives 0x02580320. Each
// part keeps 16 bits.
LPARAM SizeParam(const RECT& r) { return MAKELPARAM(WidthOf(r), HeightOf(r)); }
// The position is the stored one, relative to the parent for a child window, with x in the low
// word and y in the high word.
LPARAM MoveParam(const RECT& r) { return MAKELPARAM(r.left, r.top); }

// The wParam of WM_SIZE. Minimized is tested first, so it wins if both style bits are set.
WPARAM SizeKind(DWORD style) {
  if (style & WS_MINIMIZE) return SIZE_MINIMIZED;
  if (style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

// The window or the last error ERROR_INVALID_WINDOW_HANDLE; the desktop window counts as a
// window for the read-only functions only.
WindowRecord* LiveLocked(HWND hwnd, bool allowDesktop = true) {
  // The desktop is looked up separately when the table search finds nothing. The returned pointer
  // is for use under the lock the caller holds; once that is released, another thread may destroy
  // the window.
  WindowRecord* w = FindWindowLocked(hwnd);
  if (w == nullptr && hwnd != nullptr && hwnd == DesktopLocked().hwnd) w = &DesktopLocked();
  if (w == nullptr || (!allowDesktop && w->isDesktop)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->isDesktop) DesktopLocked();  // keep its rectangle the size of the screen
  return w;
}

// The size of the area a child window's parent offers (the screen for a top-level window).
RECT ParentAreaLocked(const WindowRecord& w) {
  // Child rectangles are relative to their parent, so the parent's area starts at 0,0 wherever the
  // parent itself lies. A parent at {100,100,500,400} offers {0,0,400,300}.
  if (const WindowRecord* p = FindWindowLocked(w.parent)) return RECT{0, 0, WidthOf(p->rect), HeightOf(p->rect)};
  const SIZE s = VirtualScreenLocked();
  return RECT{0, 0, s.cx, s.cy};
}

// Collects what a call altered while it holds the desktop lock, so that SendChange can announce it
// after the lock is released. The rectangle and style are copies, since the record may be gone by
// then.
struct Change {
  bool moved = false, sized = false, shown = false, hidden = false;
  RECT rect{};
  DWORD style = 0;
};

// Must be called without the desktop lock: NotifyWindow takes it to find the owner, and a window
// procedure may call back into these functions. The order is visibility, then size, then position;
// a flag left false sends nothing.
void SendChange(HWND hwnd, const Change& c) {
  MarkWindow(hwnd, kDisplayGeometry);
  if (c.shown || c.hidden) NotifyWindow(hwnd, WM_SHOWWINDOW, c.shown ? TRUE : FALSE, 0);
  if (c.sized) NotifyWindow(hwnd, WM_SIZE, SizeKind(c.style), SizeParam(c.rect));
  if (c.moved) NotifyWindow(hwnd, WM_MOVE, 0, MoveParam(c.rect));
}

// Sets the rectangle and reports what changed.
void SetRectLocked(WindowRecord& w, const RECT& r, Change* c) {
  // Flags are added to, not replaced, so a caller may set some itself. Moving {0,0,10,10} to
  // {5,5,15,15} sets moved but not sized, since size is compared by width and height and not by
  // edges.
  c->moved |= r.left != w.rect.left || r.top != w.rect.top;
  c->sized |= WidthOf(r) != WidthOf(w.rect) || HeightOf(r) != HeightOf(w.rect);
  w.rect = r;
  c->rect = r;
  c->style = w.style;
}

// Creates the window in three stages: the record is filled in under the desktop lock, the creation
// messages run without it, and the final state is read again under the lock before the first size
// and move messages. title is the wide text that is stored; ansiTitle is what an ANSI caller
// passed, handed back to its procedure unchanged.
HWND CreateWindowImpl(DWORD exStyle, const void* className, bool wide, const std::wstring& title, DWORD style, int x,
                      int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                      const char* ansiTitle) {
  // Done first, so that messages posted or sent to the new window find a queue on this thread. It
  // takes the queue lock, which must not be taken under the desktop lock.
  AdoptThreadQueue();
  DisplayActive();  // the first window opens the display, if there is one
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClassRecord> cls;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    // cls is assigned inside the condition and is held by a shared pointer, so the class record
    // outlives the lock. System classes are refused with the same error as unknown ones.
    if (className == nullptr || (cls = ClassByNameOrAtomLocked(className, wide)) == nullptr || cls->system) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // HWND_MESSAGE is a marker and not a window, so it is turned into a flag before parent is
    // looked up in the table.
    const bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) parent = nullptr;
    // Naming the desktop as parent means having no parent, so the WS_CHILD test below rejects a
    // child of the desktop as well.
    if (parent != nullptr && parent == DesktopLocked().hwnd) parent = nullptr;
    if (parent != nullptr && FindWindowLocked(parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if ((style & WS_CHILD) != 0 && parent == nullptr && !messageOnly) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    // The first window gets 0x20000 and the next 0x20002. The number is used up even if the
    // window's procedure then refuses creation.
    hwnd = reinterpret_cast<HWND>(g_nextWindow);
    g_nextWindow += 2;
    // This inserts the record, so the checks that can fail come before it: an early return after
    // this point would leave a half-made window in the table.
    WindowRecord& w = WindowsLocked()[hwnd];
    w.hwnd = hwnd;
    w.cls = cls;
    w.title = title;
    w.style = style;
    w.exStyle = exStyle;
    w.messageOnly = messageOnly;
    // The same two arguments have two meanings. For a child, parent is its container and menu
    // carries its numeric id; for other windows, parent becomes the owner and menu is not stored.
    if (style & WS_CHILD) {
      w.parent = parent;
      w.id = reinterpret_cast<LONG_PTR>(menu);
    } else {
      w.owner = parent;
    }
    // CW_USEDEFAULT: the origin of the area and, for the size, half the screen for a top-level
    // window (nothing for a child, as on Windows).
    const SIZE screen = VirtualScreenLocked();
    // A default x discards the given y as well, and below a default width discards the given
    // height. On a 1920 by 1080 screen a top-level window with default width becomes 960 by 540.
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (width == CW_USEDEFAULT) {
      width = (style & WS_CHILD) ? 0 : screen.cx / 2;
      height = (style & WS_CHILD) ? 0 : screen.cy / 2;
    }
    // Negative sizes become zero, so right is never left of left and bottom never above top here.
    w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w.restoreRect = w.rect;
    // The procedure is copied from the class, so replacing it later through GWLP_WNDPROC affects
    // this window alone.
    w.proc = cls->proc;
    w.instance = instance;
    // The extra bytes start as zero, and their number is fixed here; ReadLong and WriteLong check
    // offsets against it.
    w.extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    w.threadId = GetCurrentThreadId();
    w.z = NextTopZLocked();
    // Balanced by the decrement in DestroyWindowTree, which is also reached when creation is
    // refused below.
    cls->liveWindows++;
  }

  // WM_NCCREATE and WM_CREATE carry the creation record in the form of the call.
  CREATESTRUCTW csw{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                    title.c_str(), wide && !IsAtom(className) ? static_cast<const wchar_t*>(className) : nullptr,
                    exStyle};
  // Both forms are built, but the procedure gets the one that matches the call, so its strings
  // have the type the caller used. The class pointer is null when the class was named by atom. The
  // strings are borrowed, so the record is valid just while the two messages run.
  CREATESTRUCTA csa{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                    ansiTitle, !wide && !IsAtom(className) ? static_cast<const char*>(className) : nullptr,
                    exStyle};
  const LPARAM cs = wide ? reinterpret_cast<LPARAM>(&csw) : reinterpret_cast<LPARAM>(&csa);
  // WM_NCCREATE refuses with FALSE and WM_CREATE with -1; after a refused WM_NCCREATE, WM_CREATE
  // is not sent. The window is already in the table, so a refusal goes through DestroyWindow, and
  // the procedure still receives WM_DESTROY and WM_NCDESTROY.
  if (CallWindowProcOf(hwnd, WM_NCCREATE, 0, cs) == FALSE || CallWindowProcOf(hwnd, WM_CREATE, 0, cs) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  RECT r{};
  DWORD s = 0;
  {
    // The procedure may have moved, restyled or destroyed the window while the lock was free, so
    // the record is looked up again and the arguments of this call are no longer trusted for size
    // or style.
    std::lock_guard<std::mutex> lock(DesktopMutex());
    const WindowRecord* w = FindWindowLocked(hwnd);
    if (w == nullptr) return nullptr;  // destroyed by its own procedure
    r = w->rect;
    s = w->style;
  }
  MarkWindow(hwnd, kDisplayGeometry | kDisplayText);
  // These messages can be called directly because this thread owns the window. WM_SIZE and WM_MOVE
  // follow even for a hidden window, so a procedure learns its first size either way.
  if (s & WS_VISIBLE) CallWindowProcOf(hwnd, WM_SHOWWINDOW, TRUE, 0);
  CallWindowProcOf(hwnd, WM_SIZE, SizeKind(s), SizeParam(r));
  CallWindowProcOf(hwnd, WM_MOVE, 0, MoveParam(r));
  return hwnd;
}

// The windows destroyed with hwnd: its children and owned windows, depth first, parent first.
void CollectTreeLocked(HWND hwnd, std::vector<HWND>* out) {
  // For A with children B and C, where B has a child D, the result is A, B, D, C or A, C, B, D,
  // depending on table order; a parent comes before what hangs from it in both.
  out->push_back(hwnd);
  std::vector<HWND> below;
  for (const auto& [h, w] : WindowsLocked()) {
    // Windows already being destroyed are left to the call that marked them, so they do not get
    // their destruction messages twice.
    if ((w.parent == hwnd || w.owner == hwnd) && !w.destroying) below.push_back(h);
  }
  for (HWND h : below) CollectTreeLocked(h, out);
}

}  // namespace

namespace zel_platform {

// Destroys a window and what hangs from it, from any thread. DestroyWindow adds the check that
// the caller owns the window; the platform's JAWT uses this directly for windows of
// components that Java has collected.
bool DestroyWindowTree(HWND hWnd) {
  // Works in three steps: mark the whole tree under the lock, run the destruction messages without
  // it, then remove the records under it again. The records stay in the table during the messages,
  // so procedures can still use their handles.
  std::vector<HWND> tree;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    WindowRecord* w = FindWindowLocked(hWnd);
    // The destroying test makes a second DestroyWindow on the same window fail, for example one
    // made from its own WM_DESTROY handler, instead of repeating the messages.
    if (w == nullptr || w->isDesktop || w->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    CollectTreeLocked(hWnd, &tree);
    // The whole tree is marked before the first procedure runs. From here FindWindow,
    // IsWindowVisible and the search for windows to paint pass over these windows.
    for (HWND h : tree) FindWindowLocked(h)->destroying = true;
  }
  // WM_DESTROY goes parent first, WM_NCDESTROY children first. Both are called on the current
  // thread, even when another thread owns the window.
  for (HWND h : tree) CallWindowProcOf(h, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) CallWindowProcOf(*it, WM_NCDESTROY, 0, 0);
  std::vector<std::pair<HWND, DWORD>> removed;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    for (HWND h : tree) {
      // The handles are looked up afresh because the lock was free while the procedures ran; one
      // that is no longer in the table is skipped.
      auto found = WindowsLocked().find(h);
      if (found == WindowsLocked().end()) continue;
      found->second.cls->liveWindows--;
      // The thread id is saved before the record is erased, since it is needed to find the queue
      // whose posted messages are dropped below.
      removed.emplace_back(h, found->second.threadId);
      WindowsLocked().erase(found);
    }
  }
  // The queue lock is never taken under the desktop lock.
  for (const auto& [h, thread] : removed) ForgetWindowMessages(h, thread);
  for (const auto& [h, thread] : removed) MarkWindow(h, kDisplayGeometry);
  return true;
}

}  // namespace zel_platform

// ---- Classes -----------------------------------------------------------------------------------

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  // The size must match exactly, which tells callers with another layout of the structure apart. A
  // name is required as text, because an atom stands for a class that is already registered.
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW) || wc->lpszClassName == nullptr ||
      IsAtom(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RegisterClassImpl(*wc, wc->lpszClassName);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXA) || wc->lpszClassName == nullptr ||
      IsAtom(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The class name is converted and passed on its own, so the wide structure leaves its name null;
  // the menu name is not carried over, as RegisterClassImpl does not read it.
  WNDCLASSEXW w{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                wc->hIcon, wc->hCursor, wc->hbrBackground, nullptr, nullptr, wc->hIconSm};
  return RegisterClassImpl(w, WideFromAnsi(wc->lpszClassName));
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The older structure has no size and no small icon, so both are filled in here. The name checks
  // are left to RegisterClassExW.
  WNDCLASSEXW w{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&w);
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Stays in ANSI form, so that the name is converted in one place, RegisterClassExA.
  WNDCLASSEXA a{sizeof(WNDCLASSEXA), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExA(&a);
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  // Removal works by name, so an atom is first translated to its class name. An unknown atom or a
  // null pointer leaves name empty, a name RegisterClassImpl refuses to register.
  std::wstring name;
  if (lpClassName != nullptr && IsAtom(lpClassName)) {
    auto cls = FindClassByAtomLocked(static_cast<ATOM>(reinterpret_cast<uintptr_t>(lpClassName)));
    if (cls) name = cls->name;
  } else if (lpClassName != nullptr) {
    name = lpClassName;
  }
  DWORD error = 0;
  if (!RemoveClassLocked(name, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
  if (lpClassName != nullptr && IsAtom(lpClassName)) {
    // The cast is allowed because an atom is a number in pointer form and its value is the same
    // for both call forms; no text is read through it.
    return UnregisterClassW(reinterpret_cast<LPCWSTR>(lpClassName), hInstance);
  }
  const std::wstring name = WideFromAnsi(lpClassName);
  return UnregisterClassW(name.c_str(), hInstance);
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  // A count of zero or less is rejected before the subtraction below, which would otherwise turn
  // into a huge size_t.
  if (w == nullptr || lpClassName == nullptr || nMaxCount <= 0) return 0;
  // nMaxCount includes the terminator: the name Button with a count of 4 is stored as But and the
  // result is 3.
  const size_t n = std::min(w->cls->name.size(), static_cast<size_t>(nMaxCount - 1));
  std::wmemcpy(lpClassName, w->cls->name.data(), n);
  lpClassName[n] = L'\0';
  return static_cast<int>(n);
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    const WindowRecord* w = LiveLocked(hWnd);
    if (w == nullptr) return 0;
    // The converted name is a copy of its own, so the lock can be released before the caller's
    // buffer is written.
    name = AnsiFromWide(w->cls->name);
  }
  if (lpClassName == nullptr || nMaxCount <= 0) return 0;
  const size_t n = std::min(name.size(), static_cast<size_t>(nMaxCount - 1));
  std::memcpy(lpClassName, name.data(), n);
  lpClassName[n] = '\0';
  return static_cast<int>(n);
}

// ---- Creation and destruction ------------------------------------------------------------------

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  const std::wstring title = lpWindowName != nullptr ? lpWindowName : L"";
  return CreateWindowImpl(dwExStyle, lpClassName, true, title, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                          hInstance, lpParam, nullptr);
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  // The original ANSI pointer goes along with the converted title, because WM_NCCREATE and
  // WM_CREATE must show an ANSI caller its own string type.
  return CreateWindowImpl(dwExStyle, lpClassName, false, WideFromAnsi(lpWindowName), dwStyle, X, Y, nWidth, nHeight,
                          hWndParent, hMenu, hInstance, lpParam, lpWindowName);
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  {
    // The lock is held for the ownership check alone: DestroyWindowTree takes the same
    // non-recursive mutex and would hang if it were still held. It looks the window up again, so a
    // window that vanishes in between is reported as an invalid handle.
    std::lock_guard<std::mutex> lock(DesktopMutex());
    const WindowRecord* w = FindWindowLocked(hWnd);
    if (w == nullptr || w->isDesktop) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // A window may be destroyed through this call only by the thread that created it.
    if (w->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  return DestroyWindowTree(hWnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  // Still a window while its WM_DESTROY and WM_NCDESTROY run, as on Windows.
  std::lock_guard<std::mutex> lock(DesktopMutex());
  return FindWindowLocked(hWnd) != nullptr ? TRUE : FALSE;
}

HWND WINAPI GetDesktopWindow(void) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  return DesktopLocked().hwnd;
}

// ---- Parents -----------------------------------------------------------------------------------

HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent) {
  // Returns the former parent, or the desktop for a window that had none, so null means failure.
  // Passing null or the desktop as the new parent makes the window top-level. The style is left as
  // it is, so WS_CHILD is neither set nor cleared.
  std::lock_guard<std::mutex> lock(DesktopMutex());
  WindowRecord* w = LiveLocked(hWndChild, false);
  if (w == nullptr) return nullptr;
  HWND desktop = DesktopLocked().hwnd;
  if (hWndNewParent == desktop) hWndNewParent = nullptr;
  if (hWndNewParent != nullptr) {
    if (FindWindowLocked(hWndNewParent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // Prevents a loop in the parent chain: if B is a child of A, making B the parent of A is
    // refused, and so is making A its own parent.
    if (hWndNewParent == hWndChild || IsDescendantLocked(hWndChild, hWndNewParent)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  const HWND old = w->parent != nullptr ? w->parent : desktop;
  w->parent = hWndNewParent;
  // A window inside a parent has no owner, so a window is reached by one link when a tree is
  // collected for destruction. Detaching it later does not bring the old owner back.
  if (hWndNewParent != nullptr) w->owner = nullptr;
  w->z = NextTopZLocked();
  MarkWindow(hWndChild, kDisplayGeometry);
  return old;
}

HWND WINAPI GetParent(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  if (w == nullptr) return nullptr;
  // A child answers with its parent, other windows with their owner, which may be null. The
  // desktop is not returned for a top-level window, unlike the result of SetParent.
  if (w->style & WS_CHILD) return w->parent;
  if (w->parent != nullptr) return w->parent;  // made a child by SetParent without WS_CHILD
  return w->owner;
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  return hWndParent != nullptr && IsDescendantLocked(hWndParent, hWnd) ? TRUE : FALSE;
}

// ---- Visibility and placement ------------------------------------------------------------------

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  // Applies visibility first and then the minimized or maximized state, all under one lock, and
  // sends the resulting messages afterwards. The result tells whether the window was visible
  // before, not whether the call worked.
  Change c;
  BOOL wasVisible = FALSE;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    WindowRecord* w = LiveLocked(hWnd, false);
    if (w == nullptr) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    // Every command except SW_HIDE makes the window visible, including those that minimize it.
    const bool show = nCmdShow != SW_HIDE;
    if (show && !wasVisible) c.shown = true;
    if (!show && wasVisible) c.hidden = true;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    switch (nCmdShow) {
      case SW_MAXIMIZE:  // also SW_SHOWMAXIMIZED
        if (!(w->style & WS_MAXIMIZE)) {
          // The normal rectangle is saved only when leaving the normal state. A window at
          // {100,100,500,400} that is maximized and then minimized keeps that rectangle in
          // restoreRect, so restoring returns it there and not to the maximized size.
          if (!(w->style & WS_MINIMIZE)) w->restoreRect = w->rect;
          w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
          SetRectLocked(*w, ParentAreaLocked(*w), &c);
          // Set even if the size is unchanged, for example when the window already filled the
          // area, because WM_SIZE also reports the new maximized state.
          c.sized = true;
        }
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
      case SW_FORCEMINIMIZE:
        if (!(w->style & WS_MINIMIZE)) {
          if (!(w->style & WS_MAXIMIZE)) w->restoreRect = w->rect;
          w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
          c.sized = true;
          // Minimizing leaves the rectangle as it is, so SetRectLocked is not called and the
          // values for WM_SIZE are filled in by hand; without this the message would carry a size
          // of 0 by 0.
          c.rect = w->rect;
          c.style = w->style;
        }
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
        // A window that is neither minimized nor maximized keeps its place, and only its
        // visibility can change.
        if (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) {
          w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
          SetRectLocked(*w, w->restoreRect, &c);
          c.sized = true;
        }
        break;
      default:
        break;
    }
    // Taken last, so that SizeKind sees the final state bits.
    c.style = w->style;
  }
  SendChange(hWnd, c);
  return wasVisible;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = FindWindowLocked(hWnd);
  // The desktop is handled apart, with plain lookups instead of LiveLocked, so an unknown handle
  // gives FALSE without setting the last error.
  if (w == nullptr && hWnd != nullptr && hWnd == DesktopLocked().hwnd) return TRUE;
  // A window whose destruction has begun counts as hidden, although IsWindow still accepts it.
  return w != nullptr && !w->destroying && IsVisibleLocked(*w) ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = FindWindowLocked(hWnd);
  return w != nullptr && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = FindWindowLocked(hWnd);
  return w != nullptr && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  Change c;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    WindowRecord* w = LiveLocked(hWnd, false);
    if (w == nullptr) return FALSE;
    // Starts from the present rectangle, so that SWP_NOMOVE and SWP_NOSIZE each keep their half of
    // it. From {10,10,110,60}, moving to 20,30 gives {20,30,120,80}, and a size of 200 by 100 then
    // gives {20,30,220,130}. The size step must come second because it measures from the new
    // origin.
    RECT r = w->rect;
    if (!(uFlags & SWP_NOMOVE)) {
      r = RECT{X, Y, X + WidthOf(r), Y + HeightOf(r)};
    }
    if (!(uFlags & SWP_NOSIZE)) {
      r.right = r.left + std::max(0, cx);
      r.bottom = r.top + std::max(0, cy);
    }
    // Only real differences are flagged, so setting the same rectangle again sends neither WM_SIZE
    // nor WM_MOVE.
    SetRectLocked(*w, r, &c);
    if (!(uFlags & SWP_NOZORDER)) {
      // The special values are compared before the table lookup because they are markers and not
      // windows. Larger z means nearer the top. A handle that matches nothing leaves the order
      // unchanged without an error.
      if (hWndInsertAfter == HWND_TOPMOST) {
        w->exStyle |= WS_EX_TOPMOST;
        w->z = NextTopZLocked();
      } else if (hWndInsertAfter == HWND_NOTOPMOST) {
        w->exStyle &= ~WS_EX_TOPMOST;
        w->z = NextTopZLocked();
      } else if (hWndInsertAfter == HWND_TOP) {
        w->z = NextTopZLocked();
      } else if (hWndInsertAfter == HWND_BOTTOM) {
        w->z = NextBottomZLocked();
      } else if (const WindowRecord* after = FindWindowLocked(hWndInsertAfter)) {
        w->z = after->z - 1;  // just below the given sibling
      }
    }
    // WM_SHOWWINDOW is sent for a real change of visibility only, so showing a visible window
    // again stays silent.
    if ((uFlags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      c.shown = true;
    }
    if ((uFlags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~WS_VISIBLE;
      c.hidden = true;
    }
    c.style = w->style;
  }
  SendChange(hWnd, c);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  // The null insert-after handle has no effect, because SWP_NOZORDER skips the stacking step.
  if (!SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE)) return FALSE;
  // A null rectangle marks the whole client area, whether or not the call changed the size.
  if (bRepaint) InvalidateRect(hWnd, nullptr, TRUE);
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  if (w == nullptr || lpRect == nullptr) return FALSE;
  // The stored rectangle is relative to the parent, so the origin is worked out on the screen and
  // only the width and height are taken from the record.
  const POINT o = ClientOriginOnScreenLocked(*w);
  *lpRect = RECT{o.x, o.y, o.x + WidthOf(w->rect), o.y + HeightOf(w->rect)};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  // The client area has the full size of the window rectangle: no border or title bar is
  // subtracted, which is why GetWindowRect can use the client origin.
  if (w == nullptr || lpRect == nullptr) return FALSE;
  *lpRect = RECT{0, 0, WidthOf(w->rect), HeightOf(w->rect)};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  if (w == nullptr || lpPoint == nullptr) return FALSE;
  // A client point 5,5 in a window whose origin is at 100,200 on the screen becomes 105,205;
  // ScreenToClient subtracts the same origin.
  const POINT o = ClientOriginOnScreenLocked(*w);
  lpPoint->x += o.x;
  lpPoint->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  if (w == nullptr || lpPoint == nullptr) return FALSE;
  const POINT o = ClientOriginOnScreenLocked(*w);
  lpPoint->x -= o.x;
  lpPoint->y -= o.y;
  return TRUE;
}

HWND WINAPI WindowFromPoint(POINT Point) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  return WindowFromPointLocked(Point);
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  if (w == nullptr) return 0;
  // Windows are made by threads of this process, so its own id is the answer for each of them. The
  // pointer is optional.
  if (lpdwProcessId != nullptr) *lpdwProcessId = GetCurrentProcessId();
  return w->threadId;
}

// ---- Text --------------------------------------------------------------------------------------

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  WindowRecord* w = LiveLocked(hWnd, false);
  if (w == nullptr) return FALSE;
  // Stores the title directly, without sending WM_SETTEXT; DefWindowProcImpl relies on this when
  // it answers WM_SETTEXT by calling here. A null string clears the title.
  w->title = lpString != nullptr ? lpString : L"";
  MarkWindow(hWnd, kDisplayText);
  return TRUE;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  const std::wstring text = WideFromAnsi(lpString);
  return SetWindowTextW(hWnd, text.c_str());
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  if (w == nullptr || lpString == nullptr || nMaxCount <= 0) return 0;
  // One place is kept for the terminator, and the returned length does not count it, so a result
  // of nMaxCount - 1 may mean the title was cut.
  const size_t n = std::min(w->title.size(), static_cast<size_t>(nMaxCount - 1));
  std::wmemcpy(lpString, w->title.data(), n);
  lpString[n] = L'\0';
  return static_cast<int>(n);
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    const WindowRecord* w = LiveLocked(hWnd);
    if (w == nullptr) return 0;
    text = AnsiFromWide(w->title);
  }
  if (lpString == nullptr || nMaxCount <= 0) return 0;
  // The limit is in bytes, so the cut could fall inside a character; the loop below steps back
  // while the first byte left out is a continuation byte. For the bytes 61 C3 A9 and a count of 3,
  // n starts at 2, A9 is a continuation byte, and n becomes 1, which leaves the single byte 61.
  size_t n = std::min(text.size(), static_cast<size_t>(nMaxCount - 1));
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // whole characters
  std::memcpy(lpString, text.data(), n);
  lpString[n] = '\0';
  return static_cast<int>(n);
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  // Counts wchar_t units, while the ANSI form below counts bytes after conversion; the two can
  // differ for the same title, so each suits a buffer of its own form. Neither includes the
  // terminator.
  return w != nullptr ? static_cast<int>(w->title.size()) : 0;
}

int WINAPI GetWindowTextLengthA(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  return w != nullptr ? static_cast<int>(AnsiFromWide(w->title).size()) : 0;
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  std::shared_ptr<WindowClassRecord> cls;
  // A null class name or title matches everything. A class name that is not registered ends the
  // search at once, since no window can have it.
  if (lpClassName != nullptr) {
    cls = ClassByNameOrAtomLocked(lpClassName, true);
    if (cls == nullptr) return nullptr;
  }
  const WindowRecord* best = nullptr;  // the topmost match, as Windows searches in z order
  for (const auto& [h, w] : WindowsLocked()) {
    // Only top-level windows are searched; message-only windows are left out, as are those being
    // destroyed.
    if (w.parent != nullptr || w.isDesktop || w.messageOnly || w.destroying) continue;
    // Compares the class records themselves, which avoids comparing names for each window.
    if (cls != nullptr && w.cls != cls) continue;
    if (lpWindowName != nullptr && !EqualNoCase(w.title, lpWindowName)) continue;
    if (best == nullptr || w.z > best->z) best = &w;
  }
  return best != nullptr ? best->hwnd : nullptr;
}

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  const std::wstring title = WideFromAnsi(lpWindowName);
  if (lpClassName != nullptr && IsAtom(lpClassName)) {
    return FindWindowW(reinterpret_cast<LPCWSTR>(lpClassName), lpWindowName ? title.c_str() : nullptr);
  }
  const std::wstring cls = WideFromAnsi(lpClassName);
  // Null arguments are passed on as null and not as the converted strings, because null means any
  // while a string has to match.
  return FindWindowW(lpClassName ? cls.c_str() : nullptr, lpWindowName ? title.c_str() : nullptr);
}

// ---- Window data -------------------------------------------------------------------------------

namespace {

// Negative named indexes read fields of the record, and other values are byte offsets into the
// window's extra bytes. size is 4 or 8 depending on the call form where LONG_PTR has 8 bytes, and
// matters for the extra bytes alone.
bool ReadLong(HWND hWnd, int index, size_t size, LONG_PTR* value) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd);
  if (w == nullptr) return false;
  switch (index) {
    case GWLP_WNDPROC: *value = reinterpret_cast<LONG_PTR>(w->proc); return true;
    case GWLP_HINSTANCE: *value = reinterpret_cast<LONG_PTR>(w->instance); return true;
    case GWLP_HWNDPARENT: *value = reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner); return true;
    case GWLP_ID: *value = w->id; return true;
    // The cast to LONG makes the value sign-extend: a style with the top bit set reads as
    // negative, the same through the long and the pointer-sized call.
    case GWL_STYLE: *value = static_cast<LONG>(w->style); return true;
    case GWL_EXSTYLE: *value = static_cast<LONG>(w->exStyle); return true;
    case GWLP_USERDATA: *value = w->userData; return true;
    default: break;
  }
  // The whole value must fit. With 8 extra bytes and a size of 4, offset 4 is accepted because 4 +
  // 4 is 8, and offset 5 is refused. The negative test comes first, so the cast to size_t sees no
  // negative number.
  if (index < 0 || static_cast<size_t>(index) + size > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  if (size == sizeof(LONG)) {
    LONG v;
    // Copied with memcpy because the offset need not be aligned. Reading into a LONG first lets
    // the assignment fill all of value, where a direct copy would set just part of it.
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    *value = v;
  } else {
    std::memcpy(value, w->extra.data() + index, sizeof(LONG_PTR));
  }
  return true;
}

bool WriteLong(HWND hWnd, int index, size_t size, LONG_PTR value, LONG_PTR* old) {
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    // Unlike ReadLong, this refuses the desktop window.
    WindowRecord* w = LiveLocked(hWnd, false);
    if (w == nullptr) return false;
    switch (index) {
      case GWLP_WNDPROC:
        // A window always keeps a procedure: CallWindowProcOf answers 0 for a null one, and the
        // window would stop handling messages.
        if (value == 0) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return false;
        }
        *old = reinterpret_cast<LONG_PTR>(w->proc);
        // Takes effect with the next message, since CallWindowProcOf reads the procedure each
        // time. The returned old value lets the caller chain to it through CallWindowProc.
        w->proc = reinterpret_cast<WNDPROC>(value);
        return true;
      case GWLP_HINSTANCE:
        *old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return true;
      case GWLP_HWNDPARENT:  // sets the owner of a top-level window, as on Windows
        *old = reinterpret_cast<LONG_PTR>(w->owner);
        if (w->parent == nullptr) w->owner = reinterpret_cast<HWND>(value);
        return true;
      case GWLP_ID:
        *old = w->id;
        w->id = value;
        return true;
      case GWL_STYLE:  // no WM_SHOWWINDOW: as on Windows, the change is in the style alone
        *old = static_cast<LONG>(w->style);
        // Replaces every style bit, so the visible, minimized and maximized bits change here
        // without the rectangle being altered.
        w->style = static_cast<DWORD>(value);
        MarkWindow(hWnd, kDisplayGeometry);
        return true;
      case GWL_EXSTYLE:
        *old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        MarkWindow(hWnd, kDisplayGeometry);
        return true;
      case GWLP_USERDATA:
        *old = w->userData;
        w->userData = value;
        return true;
      default:
        // The same bounds rule as in ReadLong, so an offset that can be written can also be read.
        if (index < 0 || static_cast<size_t>(index) + size > w->extra.size()) {
          SetLastError(ERROR_INVALID_INDEX);
          return false;
        }
        if (size == sizeof(LONG)) {
          // The previous bytes are copied out before the new ones go in, because the caller
          // returns them.
          LONG prev, v = static_cast<LONG>(value);
          std::memcpy(&prev, w->extra.data() + index, sizeof prev);
          std::memcpy(w->extra.data() + index, &v, sizeof v);
          *old = prev;
        } else {
          std::memcpy(old, w->extra.data() + index, sizeof(LONG_PTR));
          std::memcpy(w->extra.data() + index, &value, sizeof(LONG_PTR));
        }
        return true;
    }
  }
}

}  // namespace

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  LONG_PTR v = 0;
  // Cleared first because 0 is also a legal stored value: after a result of 0, a last error other
  // than 0 means the call failed. The other three Get and Set forms do the same.
  SetLastError(0);
  return ReadLong(hWnd, nIndex, sizeof(LONG_PTR), &v) ? v : 0;
}
LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) { return GetWindowLongPtrW(hWnd, nIndex); }

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  LONG_PTR old = 0;
  SetLastError(0);
  return WriteLong(hWnd, nIndex, sizeof(LONG_PTR), dwNewLong, &old) ? old : 0;
}
LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return SetWindowLongPtrW(hWnd, nIndex, dwNewLong);
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  LONG_PTR v = 0;
  SetLastError(0);
  return ReadLong(hWnd, nIndex, sizeof(LONG), &v) ? static_cast<LONG>(v) : 0;
}
LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) { return GetWindowLongW(hWnd, nIndex); }

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  LONG_PTR old = 0;
  SetLastError(0);
  // The old value is returned, not a success flag; the size passed here limits the write to 4
  // bytes of the extra area.
  return WriteLong(hWnd, nIndex, sizeof(LONG), dwNewLong, &old) ? static_cast<LONG>(old) : 0;
}
LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) { return SetWindowLongW(hWnd, nIndex, dwNewLong); }

// ---- The update area ---------------------------------------------------------------------------

namespace {

// Adds r, or the whole client area when r is null, to the pending area. Coordinates are relative
// to the window. The caller wakes the owning thread after releasing the lock.
void InvalidateLocked(WindowRecord& w, const RECT* r) {
  RECT client{0, 0, WidthOf(w.rect), HeightOf(w.rect)};
  RECT add = r != nullptr ? *r : client;
  add.left = std::max(add.left, client.left);
  add.top = std::max(add.top, client.top);
  add.right = std::min(add.right, client.right);
  add.bottom = std::min(add.bottom, client.bottom);
  // Nothing of r lies inside the window, so an earlier pending area stays as it was, and a window
  // of zero size never becomes pending.
  if (add.left >= add.right || add.top >= add.bottom) return;
  // The old rectangle counts only while an update is pending. Otherwise the area is replaced by
  // the smallest rectangle around both: {0,0,10,10} and {50,50,60,60} become {0,0,60,60}, which
  // includes space that neither covered.
  if (!w.updatePending) {
    w.update = add;
  } else {
    w.update = RECT{std::min(w.update.left, add.left), std::min(w.update.top, add.top),
                    std::max(w.update.right, add.right), std::max(w.update.bottom, add.bottom)};
  }
  w.updatePending = true;
}

}  // namespace

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  std::vector<DWORD> wake;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    // A null handle marks every window in full, and the given rectangle is ignored.
    if (hWnd == nullptr) {
      for (auto& [h, w] : WindowsLocked()) {
        if (w.isDesktop || w.destroying) continue;
        InvalidateLocked(w, nullptr);
        // A thread with several windows is listed more than once; the extra wake-ups merely make
        // its loop look again.
        if (w.updatePending) wake.push_back(w.threadId);
      }
    } else {
      WindowRecord* w = LiveLocked(hWnd, false);
      if (w == nullptr) return FALSE;
      InvalidateLocked(*w, lpRect);
      if (w->updatePending) wake.push_back(w->threadId);
    }
  }
  // No WM_PAINT is queued. The wake-up makes a thread waiting in GetMessage look again, and it
  // then finds the window through its pending flag. WakeThread takes the queue lock, so this has
  // to wait until the desktop lock is released.
  for (DWORD t : wake) WakeThread(t);
  return TRUE;
}

// Clearing the pending flag is what stops GetMessage from producing WM_PAINT for the window. With
// {0,0,60,60} pending, validating {0,0,30,60} changes nothing, because its right edge falls short
// of 60.
BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  WindowRecord* w = LiveLocked(hWnd, false);
  if (w == nullptr) return FALSE;
  // One rectangle is kept, so a part is validated only when it covers all that is pending.
  if (lpRect == nullptr || (lpRect->left <= w->update.left && lpRect->top <= w->update.top &&
                            lpRect->right >= w->update.right && lpRect->bottom >= w->update.bottom)) {
    w->updatePending = false;
    w->update = RECT{};
  }
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = LiveLocked(hWnd, false);
  if (w == nullptr) return FALSE;
  // Reads the area without validating it, so the window stays pending. With nothing pending the
  // caller gets an empty rectangle and FALSE.
  if (lpRect != nullptr) *lpRect = w->updatePending ? w->update : RECT{};
  return w->updatePending ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  // Paints at once instead of waiting for the message loop, and sends nothing when no update is
  // pending.
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    const WindowRecord* w = LiveLocked(hWnd, false);
    if (w == nullptr) return FALSE;
    pending = w->updatePending;
  }
  // Sent after the lock is released, since SendMessageW takes it itself. On the window's own
  // thread this calls the procedure directly; from another thread it waits until the owner has
  // answered.
  if (pending) SendMessageW(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

// ---- Default procedure -------------------------------------------------------------------------

namespace {

// Both public forms end here, and wide matters just for the text messages, where it decides the
// type of the string behind lParam.
LRESULT DefWindowProcImpl(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool wide) {
  switch (Msg) {
    case WM_NCCREATE:
      // Needed for creation to go on: CreateWindowImpl takes FALSE from WM_NCCREATE as a refusal.
      // For WM_CREATE the default answer 0 already means acceptance.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty paint validates the window. If it stayed pending, GetMessage would produce the
      // same WM_PAINT again and again.
      if (BeginPaint(hWnd, &ps) != nullptr) EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_SETTEXT:
      if (wide) return SetWindowTextW(hWnd, reinterpret_cast<LPCWSTR>(lParam));
      return SetWindowTextA(hWnd, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT:
      // wParam is the buffer size including the terminator, and the result is the length copied.
      if (wide) return GetWindowTextW(hWnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
      return GetWindowTextA(hWnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return wide ? GetWindowTextLengthW(hWnd) : GetWindowTextLengthA(hWnd);
    default:
      return 0;
  }
}

}  // namespace

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcImpl(hWnd, Msg, wParam, lParam, true);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcImpl(hWnd, Msg, wParam, lParam, false);
}

// ---- Metrics and the cursor --------------------------------------------------------------------

int WINAPI GetSystemMetrics(int nIndex) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  // There is one monitor with its origin at 0,0, so the screen and virtual-screen metrics share
  // this size. A metric not listed gives 0, which callers cannot tell from a real zero.
  const SIZE s = VirtualScreenLocked();
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return s.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return s.cy;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;  // the Windows default
    case SM_CMONITORS: return 1;
    default: return 0;
  }
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (lpPoint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Takes the desktop lock, so it must not be called while that is held; this is why messages.cpp
  // builds its messages outside its locks.
  std::lock_guard<std::mutex> lock(DesktopMutex());
  *lpPoint = g_cursor;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  // The last valid position is one less than the size: on a screen 1920 wide, an x of 5000 becomes
  // 1919, and -3 becomes 0. The call succeeds even when the position was adjusted.
  const SIZE s = VirtualScreenLocked();
  // The cursor stays on the screen, as on Windows.
  g_cursor = POINT{std::clamp(X, 0, static_cast<int>(s.cx) - 1), std::clamp(Y, 0, static_cast<int>(s.cy) - 1)};
  return TRUE;
}
