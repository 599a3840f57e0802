// The platform's JAWT, loaded by path the way zel loads it, painting into a java.awt.Canvas of
// the embedded (headless) JVM.
#include <gtest/gtest.h>
#include <jawt.h>
#include <jawt_md_win32.h>
#include <windows.h>

#include <string>
#include <thread>

#include "control/desktop.h"
#include "desktop_fixture.h"
#include "support/jvm.h"

using namespace desktop_test;

namespace {

// Checks a JAWT library from both ends: the tests call it through its C function table on a
// java.awt.Canvas, then read the resulting window, lock counters and pixels through zel_control.
// The fixture loads the library, has it fill a version 1.4 table and makes a 64 x 48 canvas.
// Locking tests take a drawing surface, lock it, fetch its info and release these in reverse
// order. The window handle found in that info ties the Java component, the GDI painting and the
// control side together.
typedef jboolean(JNICALL* GetAwtFn)(JNIEnv*, JAWT*);

class JawtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = zel_test::Env();
    const std::string path = zel_test::LibDir() + "/libplatform_jawt.so";
    library_ = LoadLibraryA(path.c_str());
    ASSERT_NE(library_, nullptr) << path;
    // zel asks for the stdcall-decorated name; the plain export answers it.
    getAwt_ = reinterpret_cast<GetAwtFn>(reinterpret_cast<void*>(GetProcAddress(library_, "_JAWT_GetAWT@8")));
    ASSERT_NE(getAwt_, nullptr);
    // The version is an input: it must be set before the call, which fills the function pointers
    // to match it.
    awt_.version = JAWT_VERSION_1_4;
    ASSERT_TRUE(getAwt_(env_, &awt_));
    canvas_ = NewCanvas(64, 48);
    ASSERT_NE(canvas_, nullptr);
  }
  // Runs even when an assertion stopped SetUp half way, hence the null checks. The library goes
  // last because the pointers in awt_ lead into it.
  void TearDown() override {
    if (canvas_ != nullptr) env_->DeleteLocalRef(canvas_);
    if (library_ != nullptr) FreeLibrary(library_);
  }

  // Returns a local reference that the caller must delete. The canvas is given its size here
  // because a new AWT component is 0 x 0.
  jobject NewCanvas(int width, int height) {
    jclass cls = zel_test::FindClass("java/awt/Canvas");
    jobject canvas = env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "()V"));
    EXPECT_EQ(zel_test::TakeException(), "");
    SetSize(canvas, width, height);
    env_->DeleteLocalRef(cls);
    return canvas;
  }
  void SetSize(jobject component, int width, int height) {
    jclass cls = env_->GetObjectClass(component);
    env_->CallVoidMethod(component, env_->GetMethodID(cls, "setSize", "(II)V"), width, height);
    EXPECT_EQ(zel_test::TakeException(), "");
    env_->DeleteLocalRef(cls);
  }
  // Uses EXPECT because ASSERT cannot return from a function with a result; after a failure the
  // caller goes on with whatever s holds.
  zel_control::JawtSurfaceState State(HWND window) {
    zel_control::JawtSurfaceState s;
    EXPECT_TRUE(zel_control::JawtSurfaceOf(window, &s));
    return s;
  }

  JNIEnv* env_ = nullptr;
  HMODULE library_ = nullptr;
  GetAwtFn getAwt_ = nullptr;
  JAWT awt_{};
  jobject canvas_ = nullptr;
};

TEST_F(JawtTest, PaintThroughTheLockedSurfaceReachesTheComponentWindow) {
  JAWT_DrawingSurface* ds = awt_.GetDrawingSurface(env_, canvas_);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->GetDrawingSurfaceInfo(ds), nullptr);  // not before it is locked

  // Lock answers a set of flags, so just the error bit is tested; a first lock may also report a
  // changed surface.
  ASSERT_EQ(ds->Lock(ds) & JAWT_LOCK_ERROR, 0);
  JAWT_DrawingSurfaceInfo* dsi = ds->GetDrawingSurfaceInfo(ds);
  ASSERT_NE(dsi, nullptr);
  const auto* win = static_cast<JAWT_Win32DrawingSurfaceInfo*>(dsi->platformInfo);
  ASSERT_NE(win->hwnd, nullptr);
  ASSERT_NE(win->hdc, nullptr);
  EXPECT_EQ(dsi->bounds.width, 64);
  EXPECT_EQ(dsi->bounds.height, 48);
  // Copied out because win points into dsi, which is freed below while the window is still
  // examined.
  const HWND window = win->hwnd;

  zel_control::JawtSurfaceState s = State(window);
  EXPECT_EQ(s.lockCount, 1);
  EXPECT_EQ(s.lockHolder, GetCurrentThreadId());
  EXPECT_EQ(s.openInfos, 1);
  zel_control::WindowInfo info;
  ASSERT_TRUE(zel_control::Window(window, &info));
  EXPECT_EQ(info.clientRect.right, 64);
  EXPECT_EQ(info.clientRect.bottom, 48);
  EXPECT_TRUE(info.visible);

  // Paint the 4 x 3 picture over the whole component, as GDI painting does.
  BITMAPINFO bi = DibInfo(4, 3, 24, false);
  const std::vector<uint8_t> picture = PictureDib(4, 3, 24, false);
  // The result counts source scan lines, so it is 3 although 48 rows are painted. GDI may batch
  // calls, hence the flush before the pixels are read.
  EXPECT_EQ(StretchDIBits(win->hdc, 0, 0, 64, 48, 0, 0, 4, 3, picture.data(), &bi, DIB_RGB_COLORS, SRCCOPY), 3);
  EXPECT_TRUE(GdiFlush());

  jobject back = awt_.GetComponent(env_, window);
  // Two JNI references to one object may differ as pointers, so they are compared through the JVM.
  EXPECT_TRUE(env_->IsSameObject(back, canvas_));
  env_->DeleteLocalRef(back);

  ds->FreeDrawingSurfaceInfo(dsi);
  ds->Unlock(ds);
  s = State(window);
  EXPECT_EQ(s.lockCount, 0);
  EXPECT_EQ(s.lockHolder, 0u);
  EXPECT_EQ(s.openInfos, 0);
  EXPECT_EQ(s.foreignUnlocks, 0);

  zel_control::Pixels px;
  ASSERT_TRUE(zel_control::WindowPixels(window, &px));
  ASSERT_EQ(px.width, 64);
  for (int y = 0; y < 48; y += 5) {
    // Each picture pixel covers 16 x 16 window pixels (64 / 4 and 48 / 3): point (35, 20) must
    // show picture pixel (2, 1).
    for (int x = 0; x < 64; x += 7) EXPECT_EQ(px.At(x, y), PictureColour(x / 16, y / 16)) << x << "," << y;
  }

  // The same component keeps its window; the window follows a new size at the next Lock.
  awt_.FreeDrawingSurface(ds);
  EXPECT_EQ(State(window).openSurfaces, 0);
  SetSize(canvas_, 32, 16);
  JAWT_DrawingSurface* again = awt_.GetDrawingSurface(env_, canvas_);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->Lock(again) & JAWT_LOCK_BOUNDS_CHANGED, 0);
  dsi = again->GetDrawingSurfaceInfo(again);
  EXPECT_EQ(static_cast<JAWT_Win32DrawingSurfaceInfo*>(dsi->platformInfo)->hwnd, window);
  again->FreeDrawingSurfaceInfo(dsi);
  ASSERT_TRUE(zel_control::Window(window, &info));
  EXPECT_EQ(info.clientRect.right, 32);
  again->Unlock(again);
  awt_.FreeDrawingSurface(again);
}

TEST_F(JawtTest, UnlocksOnTheWrongThreadOrWithoutALockAreCounted) {
  JAWT_DrawingSurface* ds = awt_.GetDrawingSurface(env_, canvas_);
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->Lock(ds) & JAWT_LOCK_ERROR, 0);
  JAWT_DrawingSurfaceInfo* dsi = ds->GetDrawingSurfaceInfo(ds);
  const HWND window = static_cast<JAWT_Win32DrawingSurfaceInfo*>(dsi->platformInfo)->hwnd;
  ds->FreeDrawingSurfaceInfo(dsi);
  // The main thread holds the lock, so this unlock is the foreign one. The next, from the owner,
  // is expected to count as unbalanced, with the lock count at 0 and not below.
  std::thread([ds] { ds->Unlock(ds); }).join();
  ds->Unlock(ds);
  const zel_control::JawtSurfaceState s = State(window);
  EXPECT_EQ(s.lockCount, 0);
  EXPECT_EQ(s.foreignUnlocks, 1);
  EXPECT_EQ(s.unbalancedUnlocks, 1);
  awt_.FreeDrawingSurface(ds);
}

TEST_F(JawtTest, OnlyComponentsAndKnownVersionsAreServed) {
  jobject text = zel_test::NewString("not a component");
  EXPECT_EQ(awt_.GetDrawingSurface(env_, text), nullptr);
  env_->DeleteLocalRef(text);
  JAWT later{};
  later.version = JAWT_VERSION_9;
  EXPECT_FALSE(getAwt_(env_, &later));
  // Zeroed first, so the null check on Lock below cannot trip over leftover stack contents.
  JAWT oldest{};
  oldest.version = JAWT_VERSION_1_3;
  ASSERT_TRUE(getAwt_(env_, &oldest));
  EXPECT_EQ(oldest.Lock, nullptr);  // the AWT lock came with 1.4
  EXPECT_NE(oldest.GetDrawingSurface, nullptr);
}

}  // namespace
