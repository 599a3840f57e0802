// vmr_scenario.h — a movie shown through the VMR9 inside its own Java component's window,
// driven from a test the way an application drives it (VmrScenarios.java), and the ways to
// look at what the platform saw: the renderer behind the movie (found through the Running
// Object Table, which the movie enters for this), its state on the control surface, and the
// component behind a window (through the platform's JAWT).
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <jawt.h>
#include <jni.h>

#include <chrono>
#include <string>
#include <thread>

#include "control/clock.h"
#include "control/registry.h"
#include "control/render.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace vmr_test {

constexpr int kVmr9 = 0x20;
constexpr int kNoAutoRun = 0x200;
constexpr int kMouseEvents = 0x400;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

const char kScenarios[] = "de/tavrino/zel/testing/VmrScenarios";
const char kRecorder[] = "de/tavrino/zel/testing/EventRecorder";
const char kEnvironment[] = "de/tavrino/zel/DSEnvironment";

// The four bytes fillBuffer delivers for a pattern pixel of an opaque picture.
struct ImagePixel {
  uint8_t inverseAlpha, b, g, r;
};

// What the control surface tells of a VMR9 (any interface of one).
inline zel_control::MixingRendererState RendererState(IUnknown* renderer) {
  zel_control::MixingRendererState s;
  EXPECT_TRUE(zel_control::MixingRendererStateOf(renderer, &s));
  return s;
}

class JavaVmrTest : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir_.path() / "registry").string());
    zel_control::SetClockScale(10);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    video_.width = kWidth;
    video_.height = kHeight;
    file_ = zel_test::WriteUncompressedAvi(dir_.path(), "pattern.avi", video_, false);
    ASSERT_TRUE(file_.written) << file_.error;
  }
  void TearDown() override {
    if (movie_ != nullptr) Close();
    SetPreference("VMR_Inputs", nullptr);
    zel_control::ResetClock();
    CoUninitialize();
  }

  // Sets the movie up with flags in a component of kWidth x kHeight, binds it to the
  // component's window and enters its graph into the Running Object Table. False on failure.
  bool Bind(int flags) {
    const std::string awt = zel_test::LibDir() + "/libplatform_jawt.so";
    jobject local = zel_test::CallStaticObject(
        kScenarios, "bound", "(Ljava/lang/String;Ljava/lang/String;III)Lde/tavrino/zel/DSMovie;",
        zel_test::NewString(awt), zel_test::NewString(file_.path.string()), flags, kWidth, kHeight);
    if (local == nullptr) return false;
    movie_ = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
    return zel_test::CallBoolean(movie_, "addToRot", "()Z") == JNI_TRUE;
  }
  void Close() {
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSMovie;)V", movie_);
    zel_test::Env()->DeleteGlobalRef(movie_);
    movie_ = nullptr;
  }
  jobject movie() const { return movie_; }

  static void SetPreference(const char* key, const char* value) {
    zel_test::CallStaticVoid(kEnvironment, "setPreference", "(Ljava/lang/String;Ljava/lang/String;)V",
                             zel_test::NewString(key), value != nullptr ? zel_test::NewString(value) : nullptr);
  }

  // The VMR9 of a graph in the Running Object Table; null when none has one.
  static ATL::CComPtr<IBaseFilter> Renderer() {
    ATL::CComPtr<IBaseFilter> found;
    ATL::CComPtr<IRunningObjectTable> rot;
    ATL::CComPtr<IEnumMoniker> entries;
    if (FAILED(GetRunningObjectTable(0, &rot)) || FAILED(rot->EnumRunning(&entries))) return found;
    IMoniker* moniker = nullptr;
    while (found == nullptr && entries->Next(1, &moniker, nullptr) == S_OK) {
      ATL::CComPtr<IUnknown> object;
      ATL::CComPtr<IGraphBuilder> graph;
      if (SUCCEEDED(rot->GetObject(moniker, &object)) && object != nullptr &&
          SUCCEEDED(object->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)))) {
        graph->FindFilterByName(L"Video Mixing Renderer 9", &found);
      }
      moniker->Release();
    }
    return found;
  }

  static zel_control::MixingRendererState State(IUnknown* renderer) { return RendererState(renderer); }

  // Waits, in real time and for a bounded while, until input 0 has presented n frames.
  static bool AwaitPresented(IUnknown* renderer, long n) {
    for (int i = 0; i < 1000; ++i) {
      zel_control::MixingRendererState s = State(renderer);
      if (!s.presented.empty() && s.presented[0] >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The Java component a JAWT window was made for (a local reference), or null.
  static jobject ComponentOf(HWND window) {
    const std::string path = zel_test::LibDir() + "/libplatform_jawt.so";
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) return nullptr;
    using GetAwtFn = jboolean(JNICALL*)(JNIEnv*, JAWT*);
    auto getAwt = reinterpret_cast<GetAwtFn>(reinterpret_cast<void*>(GetProcAddress(library, "_JAWT_GetAWT@8")));
    JAWT awt{};
    awt.version = JAWT_VERSION_1_4;
    jobject component = nullptr;
    if (getAwt != nullptr && getAwt(zel_test::Env(), &awt) && awt.GetComponent != nullptr) {
      component = awt.GetComponent(zel_test::Env(), window);
    }
    FreeLibrary(library);
    return component;
  }

  // What fillBuffer should deliver for pixel (x, y) of pattern frame n (an opaque picture).
  static ImagePixel Expected(int n, int x, int y) {
    const zel_test::Rgb c = zel_test::PatternPixel(n, x, y, kWidth, kHeight);
    return {255, c.b, c.g, c.r};
  }

  zel_test::TempDir dir_;
  zel_test::VideoSpec video_;
  zel_test::MediaFile file_;

 private:
  jobject movie_ = nullptr;
};

}  // namespace vmr_test
