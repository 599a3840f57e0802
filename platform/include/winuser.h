// winuser.h — the Win32 user interface as zel and the launcher see it on Linux.
//
// Implemented in platform/user/ (libplatform.so). The header is kept in sections, one per
// area of the user interface; each section says what stands behind it on this machine:
//   - show commands (SW_*): the values a program passes to ShellExecute or ShowWindow;
//   - message boxes: MessageBoxA/W, written to standard error (the form is described there);
//   - window classes and windows: platform objects with a class, parent, style, rectangle,
//     text and 32-bit pixels of their own (GDI draws into them), on a virtual screen whose
//     size the control surface sets (control/desktop.h);
//   - messages: one queue per thread, with sent, posted, paint and quit messages;
//   - hooks: mouse hooks (WH_MOUSE, WH_MOUSE_LL) for one thread or all threads; the mouse is
//     the control surface, which injects clicks at screen points;
//   - metrics and the cursor.
//
// Threads: every function may be called from any thread. A window belongs to the thread that
// created it: its posted messages wait in that thread's queue, and a message sent to it from
// another thread waits until that thread takes messages (GetMessage, PeekMessage, or a
// SendMessage of its own), as on Windows. One lock (the desktop lock) guards the windows,
// classes and hooks (a window's pixels have a lock of their own); it is never held while a
// window or hook procedure runs.
#pragma once

#include <windef.h>
#include <winerror.h>

// ---- Show commands ------------------------------------------------------------------------------

// There is no desktop to show a window on; the values are carried where an API takes one.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11
#define SW_MAX 11

// ---- Message boxes ------------------------------------------------------------------------------

// Nobody can answer a dialog here. A message box is written as exactly one line on standard
// error, in one write, so that lines from several threads never interleave:
//
//     MessageBox "<caption>" "<text>"
//
// Caption and text are copied byte for byte (UTF-8 for the W form) except for these escapes:
// a backslash is written \\, a double quote \", a line feed \n, a carriage return \r, a tab
// \t, and any other byte below 0x20 (and 0x7F) as \xHH with two lower-case hex digits. A null
// caption is written as "Error", a null text as "". The owner window is not used.
//
// The return value is the button a user would get by pressing Enter: the default button of
// the box (MB_DEFBUTTON1..4 counting the buttons of the MB_TYPEMASK set, MB_HELP as the last
// one; a default beyond the last button means the first). An unknown button set returns 0
// with ERROR_INVALID_PARAMETER and writes nothing.

// Button sets (MB_TYPEMASK).
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L

// Icons (MB_ICONMASK); accepted, not shown.
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_USERICON 0x00000080L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND

// Default button (MB_DEFMASK).
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L

// Modality and the rest; accepted, no effect here.
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_NOFOCUS 0x00008000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#define MB_SERVICE_NOTIFICATION 0x00200000L

#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L

// Dialog answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#define IDTIMEOUT 32000

EXTERN_C WINUSERAPI int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
EXTERN_C WINUSERAPI int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// ---- Procedures and basic records ---------------------------------------------------------------

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
#ifndef GET_X_LPARAM  // windowsx.h's on Windows; the mouse-message coordinates are signed
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
#endif
#define MAKEINTATOM(i) (reinterpret_cast<LPTSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((static_cast<ULONG_PTR>(reinterpret_cast<ULONG_PTR>(r)) >> 16) == 0)

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// ---- Window classes -----------------------------------------------------------------------------

// Class names compare without regard to case. The icon, cursor, menu and background brush are
// kept and not used (nothing is drawn by the system).
typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008  // without it a double click arrives as a second button-down
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_BYTEALIGNCLIENT 0x1000
#define CS_BYTEALIGNWINDOW 0x2000
#define CS_GLOBALCLASS 0x4000

// Returns the class atom (0xC000 and up), 0 with ERROR_CLASS_ALREADY_EXISTS for a name taken.
EXTERN_C WINUSERAPI ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
EXTERN_C WINUSERAPI ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
EXTERN_C WINUSERAPI ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass);
EXTERN_C WINUSERAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
EXTERN_C WINUSERAPI BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
EXTERN_C WINUSERAPI BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
EXTERN_C WINUSERAPI int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
EXTERN_C WINUSERAPI int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);

// ---- Windows ------------------------------------------------------------------------------------

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD
#define WS_TILEDWINDOW WS_OVERLAPPEDWINDOW

// Extended styles (kept; WS_EX_TOPMOST also orders top-level windows).
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// Special window handles of SetWindowPos and CreateWindowEx.
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xffff)))

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// Windows have no non-client area: the client rectangle is the whole window. A top-level
// window's rectangle is in screen coordinates, a child's in its parent's client coordinates.
// CreateWindowEx sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE (and WM_SHOWWINDOW for a
// WS_VISIBLE window) before it returns. WS_CHILD without a parent fails with
// ERROR_TLW_WITH_WSCHILD; a parent given without WS_CHILD becomes the owner.
EXTERN_C WINUSERAPI HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                                                DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                                HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
EXTERN_C WINUSERAPI HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                                DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                                HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
#define CreateWindowA(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExA(0L, c, n, s, x, y, w, h, p, m, i, l)
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExW(0L, c, n, s, x, y, w, h, p, m, i, l)
// Only the creating thread may destroy a window (ERROR_ACCESS_DENIED otherwise). Sends
// WM_DESTROY, destroys children and owned windows, then sends WM_NCDESTROY.
EXTERN_C WINUSERAPI BOOL WINAPI DestroyWindow(HWND hWnd);
EXTERN_C WINUSERAPI BOOL WINAPI IsWindow(HWND hWnd);
EXTERN_C WINUSERAPI HWND WINAPI GetDesktopWindow(void);
// The previous parent (the desktop window for a top-level window); a parent that is the
// window itself or one of its descendants fails with ERROR_INVALID_PARAMETER. The style is
// not changed, and the window keeps its coordinates relative to the new parent.
EXTERN_C WINUSERAPI HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent);
// A child's parent, a top-level window's owner, or null.
EXTERN_C WINUSERAPI HWND WINAPI GetParent(HWND hWnd);
EXTERN_C WINUSERAPI BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
// Returns whether the window was visible before. SW_MAXIMIZE fills the parent's client area
// (the screen for a top-level window) and SW_RESTORE/SW_SHOWNORMAL gives back the rectangle.
EXTERN_C WINUSERAPI BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
// WS_VISIBLE on the window and all its ancestors.
EXTERN_C WINUSERAPI BOOL WINAPI IsWindowVisible(HWND hWnd);
EXTERN_C WINUSERAPI BOOL WINAPI IsIconic(HWND hWnd);
EXTERN_C WINUSERAPI BOOL WINAPI IsZoomed(HWND hWnd);
EXTERN_C WINUSERAPI BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_DEFERERASE 0x2000
#define SWP_ASYNCWINDOWPOS 0x4000

EXTERN_C WINUSERAPI BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                             UINT uFlags);
EXTERN_C WINUSERAPI BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
EXTERN_C WINUSERAPI BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
EXTERN_C WINUSERAPI BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
EXTERN_C WINUSERAPI BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// The deepest visible, enabled window under a screen point, topmost first; null over nothing.
EXTERN_C WINUSERAPI HWND WINAPI WindowFromPoint(POINT Point);
EXTERN_C WINUSERAPI DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);

// Text. Set and read directly (no WM_SETTEXT/WM_GETTEXT round trip through the procedure).
EXTERN_C WINUSERAPI BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
EXTERN_C WINUSERAPI BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
EXTERN_C WINUSERAPI int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
EXTERN_C WINUSERAPI int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
EXTERN_C WINUSERAPI int WINAPI GetWindowTextLengthA(HWND hWnd);
EXTERN_C WINUSERAPI int WINAPI GetWindowTextLengthW(HWND hWnd);
// Top-level windows only; class and title compare without regard to case, null matches any.
EXTERN_C WINUSERAPI HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
EXTERN_C WINUSERAPI HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);

// Window data. A non-negative index reads the window's cbWndExtra bytes (ERROR_INVALID_INDEX
// past their end). GWL_STYLE carries WS_VISIBLE, so setting it shows or hides the window.
// As in a 64-bit build on Windows, the indexes of pointer-sized values exist only as GWLP_*
// (GWL_WNDPROC and the like would read half a pointer with GetWindowLong).
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

EXTERN_C WINUSERAPI LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
EXTERN_C WINUSERAPI LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
EXTERN_C WINUSERAPI LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
EXTERN_C WINUSERAPI LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
EXTERN_C WINUSERAPI LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
EXTERN_C WINUSERAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
EXTERN_C WINUSERAPI LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
EXTERN_C WINUSERAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

// ---- Painting -----------------------------------------------------------------------------------

// A window DC draws into the window's pixels in client coordinates. BeginPaint's DC is clipped
// to the update rectangle and validates it; EndPaint releases that DC.
EXTERN_C WINUSERAPI HDC WINAPI GetDC(HWND hWnd);
EXTERN_C WINUSERAPI HDC WINAPI GetWindowDC(HWND hWnd);
EXTERN_C WINUSERAPI int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
EXTERN_C WINUSERAPI HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
EXTERN_C WINUSERAPI BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// The update area is kept as one rectangle (the union of what was invalidated). While it is
// not empty, the window's thread finds a WM_PAINT when its queue is otherwise empty.
EXTERN_C WINUSERAPI BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
EXTERN_C WINUSERAPI BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
EXTERN_C WINUSERAPI BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
EXTERN_C WINUSERAPI BOOL WINAPI UpdateWindow(HWND hWnd);

// ---- Messages -----------------------------------------------------------------------------------

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_XBUTTONDOWN 0x020B
#define WM_XBUTTONUP 0x020C
#define WM_XBUTTONDBLCLK 0x020D
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E  // the value for Windows Vista and later
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Mouse-message wParam: the buttons and keys held.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Virtual keys (no keyboard is attached here; the codes travel in messages).
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70

// Hit-test codes (MOUSEHOOKSTRUCT.wHitTestCode): every point of a window is client area.
#define HTNOWHERE 0
#define HTCLIENT 1

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// A thread's queue holds at most 10000 posted messages (ERROR_NOT_ENOUGH_QUOTA beyond).
EXTERN_C WINUSERAPI BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
EXTERN_C WINUSERAPI BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
EXTERN_C WINUSERAPI BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
EXTERN_C WINUSERAPI BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Same thread: the procedure is called at once. Another thread's window: waits until that
// thread takes messages, answering messages sent to the waiting thread meanwhile.
EXTERN_C WINUSERAPI LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
EXTERN_C WINUSERAPI LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// 0 for WM_QUIT, -1 for an invalid window filter, else nonzero. Order: sent messages are
// answered first, then posted messages, then WM_QUIT, then WM_PAINT.
EXTERN_C WINUSERAPI BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
EXTERN_C WINUSERAPI BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
EXTERN_C WINUSERAPI BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                             UINT wRemoveMsg);
EXTERN_C WINUSERAPI BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                             UINT wRemoveMsg);
EXTERN_C WINUSERAPI LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
EXTERN_C WINUSERAPI LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// Posts WM_CHAR for a WM_KEYDOWN of a letter, digit, space, Return, Tab, Backspace or Escape.
EXTERN_C WINUSERAPI BOOL WINAPI TranslateMessage(const MSG* lpMsg);
EXTERN_C WINUSERAPI void WINAPI PostQuitMessage(int nExitCode);
// WM_CLOSE destroys the window, WM_PAINT validates it, WM_NCCREATE answers TRUE; the text
// messages read and write the window's text; everything else answers 0.
EXTERN_C WINUSERAPI LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
EXTERN_C WINUSERAPI LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
EXTERN_C WINUSERAPI LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                                   LPARAM lParam);
EXTERN_C WINUSERAPI LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                                   LPARAM lParam);

// ---- Hooks --------------------------------------------------------------------------------------

#define WH_MSGFILTER (-1)
#define WH_JOURNALRECORD 0
#define WH_JOURNALPLAYBACK 1
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_CBT 5
#define WH_SYSMSGFILTER 6
#define WH_MOUSE 7
#define WH_DEBUG 9
#define WH_SHELL 10
#define WH_FOREGROUNDIDLE 11
#define WH_CALLWNDPROCRET 12
#define WH_KEYBOARD_LL 13
#define WH_MOUSE_LL 14

#define HC_ACTION 0
#define HC_GETNEXT 1
#define HC_SKIP 2
#define HC_NOREMOVE 3

// MSLLHOOKSTRUCT.flags
#define LLMHF_INJECTED 0x00000001
#define LLMHF_LOWER_IL_INJECTED 0x00000002

typedef struct tagMOUSEHOOKSTRUCT {
  POINT pt;  // screen coordinates
  HWND hwnd;
  UINT wHitTestCode;
  ULONG_PTR dwExtraInfo;
} MOUSEHOOKSTRUCT, *LPMOUSEHOOKSTRUCT, *PMOUSEHOOKSTRUCT;

typedef struct tagMSLLHOOKSTRUCT {
  POINT pt;  // screen coordinates
  DWORD mouseData;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MSLLHOOKSTRUCT, *LPMSLLHOOKSTRUCT, *PMSLLHOOKSTRUCT;

static_assert(sizeof(void*) != 8 || (sizeof(MSG) == 48 && sizeof(PAINTSTRUCT) == 72 &&
                                      sizeof(MOUSEHOOKSTRUCT) == 32 && sizeof(MSLLHOOKSTRUCT) == 32),
              "64-bit layouts of the user records");

// Mouse hooks only: WH_MOUSE and WH_MOUSE_LL (other kinds fail with ERROR_INVALID_HOOK_FILTER,
// since no keyboard or message source would ever call them). dwThreadId 0 hooks all threads
// of the desktop; a WH_MOUSE hook for all threads needs the module of its procedure
// (ERROR_HOOK_NEEDS_HMOD). Procedures run, newest first and thread hooks before global ones,
// on the thread that receives the mouse message; here that is the thread that injects it
// through the control surface. A procedure that answers nonzero keeps the message from its
// window. CallNextHookEx passes on to the next procedure of the chain being run (hhk is not
// needed to find it) and answers 0 past the last.
EXTERN_C WINUSERAPI HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
EXTERN_C WINUSERAPI HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
EXTERN_C WINUSERAPI LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
EXTERN_C WINUSERAPI BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);

// ---- Metrics and the cursor ---------------------------------------------------------------------

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

// One monitor: the virtual screen of the control surface (1920 x 1080 unless set). Indexes
// not listed answer 0.
EXTERN_C WINUSERAPI int WINAPI GetSystemMetrics(int nIndex);
// The position of the last injected mouse message (or of SetCursorPos); (0, 0) at start.
EXTERN_C WINUSERAPI BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
EXTERN_C WINUSERAPI BOOL WINAPI SetCursorPos(int X, int Y);

// ---- Rectangles ----------------------------------------------------------------------------------

// An empty rectangle is one with no width or no height; the intersection of two that do not
// meet is (0, 0, 0, 0) and answers FALSE.
EXTERN_C WINUSERAPI BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
EXTERN_C WINUSERAPI BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
EXTERN_C WINUSERAPI BOOL WINAPI IsRectEmpty(const RECT* lprc);
EXTERN_C WINUSERAPI BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2);
EXTERN_C WINUSERAPI BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
EXTERN_C WINUSERAPI BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);

// ---- Neutral names ------------------------------------------------------------------------------

#ifdef UNICODE
#define MessageBox MessageBoxW
#define WNDCLASS WNDCLASSW
#define WNDCLASSEX WNDCLASSEXW
#define CREATESTRUCT CREATESTRUCTW
#define RegisterClass RegisterClassW
#define RegisterClassEx RegisterClassExW
#define UnregisterClass UnregisterClassW
#define GetClassName GetClassNameW
#define CreateWindowEx CreateWindowExW
#define CreateWindow CreateWindowW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define FindWindow FindWindowW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define SendMessage SendMessageW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define DefWindowProc DefWindowProcW
#define CallWindowProc CallWindowProcW
#define SetWindowsHookEx SetWindowsHookExW
#else
#define MessageBox MessageBoxA
#define WNDCLASS WNDCLASSA
#define WNDCLASSEX WNDCLASSEXA
#define CREATESTRUCT CREATESTRUCTA
#define RegisterClass RegisterClassA
#define RegisterClassEx RegisterClassExA
#define UnregisterClass UnregisterClassA
#define GetClassName GetClassNameA
#define CreateWindowEx CreateWindowExA
#define CreateWindow CreateWindowA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowTextLength GetWindowTextLengthA
#define FindWindow FindWindowA
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define PostMessage PostMessageA
#define PostThreadMessage PostThreadMessageA
#define SendMessage SendMessageA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define DefWindowProc DefWindowProcA
#define CallWindowProc CallWindowProcA
#define SetWindowsHookEx SetWindowsHookExA
#endif
