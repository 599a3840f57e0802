// capture_fixture.h — a capture graph driven from Java over a scripted world of virtual
// devices (the machine's own devices hidden), the platform clock sped up, and what the graph
// holds as the Running Object Table shows it.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "control/clock.h"
#include "control/devices.h"
#include "control/registry.h"
#include "control/ui.h"
#include "support/filter_helpers.h"
#include "support/jvm.h"
#include "support/temp_dir.h"

namespace capture_test {

constexpr char kScenarios[] = "de/tavrino/zel/testing/CaptureScenarios";
constexpr char kCaptureSig[] = "Lde/tavrino/zel/DSCapture;";
constexpr int kBufferDelivery = 0x2;
constexpr int kAudioDelivery = 0x100;
const char kCam[] = "\\\\?\\zel#virtual#Test Cam";
const wchar_t kCamName[] = L"Test Cam";
const char kMic[] = "Test Mic";
const wchar_t kMicName[] = L"Test Mic";

// The graph in the Running Object Table (the test's one capture graph).
inline ATL::CComPtr<IFilterGraph> RotGraph() {
  ATL::CComPtr<IRunningObjectTable> rot;
  ATL::CComPtr<IEnumMoniker> entries;
  ATL::CComPtr<IFilterGraph> graph;
  if (FAILED(GetRunningObjectTable(0, &rot)) || FAILED(rot->EnumRunning(&entries))) return graph;
  IMoniker* moniker = nullptr;
  while (graph == nullptr && entries->Next(1, &moniker, nullptr) == S_OK) {
    ATL::CComPtr<IUnknown> object;
    if (SUCCEEDED(rot->GetObject(moniker, &object)) && object != nullptr) {
      object->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&graph));
    }
    moniker->Release();
  }
  return graph;
}

inline ATL::CComPtr<IBaseFilter> GraphFilter(const wchar_t* name) {
  ATL::CComPtr<IBaseFilter> f;
  ATL::CComPtr<IFilterGraph> graph = RotGraph();
  if (graph == nullptr || FAILED(graph->FindFilterByName(name, &f))) return nullptr;
  return f;
}

// The filter names of the graph, sorted.
inline std::vector<std::wstring> GraphFilters() { return zel_test::FilterNames(RotGraph()); }

inline bool Has(const std::vector<std::wstring>& names, const wchar_t* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The graph's state as its IMediaControl reports it.
inline OAFilterState GraphState() {
  ATL::CComQIPtr<IMediaControl> control(RotGraph());
  OAFilterState state = -1;
  if (control != nullptr) control->GetState(1000, &state);
  return state;
}

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::SetMachineDevicesHidden(true);
    zel_control::SetClockScale(10);
    zel_control::VirtualWebcam cam;
    cam.name = kCamName;
    zel_control::AddVirtualWebcam(cam);
    zel_control::VirtualMicrophone mic;
    mic.name = kMicName;
    zel_control::AddVirtualMicrophone(mic);
  }
  void TearDown() override {
    if (capture != nullptr) Close();
    zel_control::RemoveAllVirtualDevices();
    zel_control::SetPropertyFrameHook(nullptr);
    zel_control::ClearPropertyFramesShown();
    zel_control::SetMachineDevicesHidden(false);
    zel_control::ResetClock();
    CoUninitialize();
  }

  // initFlags 1 turns the native's debug lines on (they go to stdout).
  void Open(int flags = kBufferDelivery | kAudioDelivery, int initFlags = 0) {
    jobject local =
        zel_test::CallStaticObject(kScenarios, "openWith", "(II)Lde/tavrino/zel/DSCapture;", initFlags, flags);
    ASSERT_NE(nullptr, local);
    capture = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
  }
  void Close() {
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSCapture;)V", capture);
    zel_test::Env()->DeleteGlobalRef(capture);
    capture = nullptr;
  }
  static jobject Device(const std::string& path, int type, const std::string& pin = "none", int format = 0) {
    return zel_test::CallStaticObject(kScenarios, "device",
                                      "(Ljava/lang/String;ILjava/lang/String;I)Lde/tavrino/zel/DSFilterInfo;",
                                      zel_test::NewString(path), type, zel_test::NewString(pin), format);
  }
  static jobject Compressor(const char* name, const std::string& path = "none", int format = -1) {
    return zel_test::CallStaticObject(kScenarios, "compressor",
                                      "(Ljava/lang/String;Ljava/lang/String;I)Lde/tavrino/zel/DSFilterInfo;",
                                      name != nullptr ? zel_test::NewString(name) : nullptr,
                                      zel_test::NewString(path), format);
  }
  bool Add(jobject device) {
    return zel_test::CallStaticBoolean(kScenarios, "add", "(Lde/tavrino/zel/DSCapture;Lde/tavrino/zel/DSFilterInfo;)Z",
                                       capture, device) == JNI_TRUE;
  }
  bool AddCam(const std::string& pin = "none", int format = 0) { return Add(Device(kCam, 0, pin, format)); }
  bool AddMic() { return Add(Device(kMic, 1)); }
  int SetCapFile(int mode, const std::string& path, jobject video = nullptr, jobject audio = nullptr,
                 bool preview = true) {
    return zel_test::CallInt(capture, "setCapFile",
                             "(ILjava/lang/String;Lde/tavrino/zel/DSFilterInfo;Lde/tavrino/zel/DSFilterInfo;Z)I", mode,
                             zel_test::NewString(path), video, audio, preview ? JNI_TRUE : JNI_FALSE);
  }
  int Toggle() { return zel_test::CallInt(capture, "toggleRecording", "()I"); }
  int RecordState() { return zel_test::CallInt(capture, "getRecordState", "()I"); }
  int Start() { return zel_test::CallInt(capture, "start", "()I"); }
  int LastError() { return zel_test::CallInt(capture, "lastErrorCode", "()I"); }
  jlong Controls(int which) {
    return zel_test::CallStaticLong(kScenarios, "controls", "(Lde/tavrino/zel/DSCapture;I)J", capture, which);
  }
  // {fillBuffer's answer, width, height} of the next frame.
  std::vector<int> Frame(long timeoutMs = 5000) {
    auto a = static_cast<jintArray>(
        zel_test::CallStaticObject(kScenarios, "frame", "(Lde/tavrino/zel/DSCapture;J)[I", capture, jlong{timeoutMs}));
    std::vector<int> out(3);
    if (a != nullptr) zel_test::Env()->GetIntArrayRegion(a, 0, 3, out.data());
    return out;
  }
  int Audio(long timeoutMs = 5000) {
    return zel_test::CallStaticInt(kScenarios, "audio", "(Lde/tavrino/zel/DSCapture;J)I", capture, jlong{timeoutMs});
  }
  // Waits until the platform clock has gone on by ms (the clock runs fast).
  static void RunClockFor(int64_t ms) {
    const int64_t until = zel_control::ClockNowMs() + ms;
    while (zel_control::ClockNowMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  zel_test::TempDir dir;
  jobject capture = nullptr;
};

}  // namespace capture_test
