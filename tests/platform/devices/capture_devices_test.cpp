// Virtual capture devices through the device enumerator and the capture graph builder: the
// webcam's frames and the microphone's PCM, time-stamped on the manual clock, the scripts
// (drops, gaps, a device that cannot open, lost and back), stream configuration and control.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>
#include <olectl.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "control/devices.h"
#include "control/ui.h"
#include "platform/devices/capture_device_fixture.h"
#include "support/stop_stress.h"
#include "support/temp_dir.h"

namespace {

using zel_test::CaptureDeviceTest;
using zel_test::Enumerate;
using zel_test::TestSink;
using zel_test::kSecond;
using zel_test::kNever;

TEST_F(CaptureDeviceTest, VirtualDevicesJoinTheirCategoriesAsScripted) {
  zel_control::AddVirtualWebcam({L"Cam One"});
  zel_control::VirtualWebcam bare{L"Cam Bare"};
  bare.previewPin = false;
  bare.devicePath = false;
  bare.streamControl = false;
  zel_control::AddVirtualWebcam(bare);
  zel_control::VirtualWebcam broken{L"Cam Broken"};
  broken.busy = true;
  zel_control::AddVirtualWebcam(broken);
  zel_control::AddVirtualMicrophone({L"Mic One"});

  auto video = Enumerate(CLSID_VideoInputDeviceCategory);
  auto audio = Enumerate(CLSID_AudioInputDeviceCategory);
  ASSERT_EQ(1u, video.count(L"Cam One"));
  ASSERT_EQ(1u, video.count(L"Cam Bare"));
  ASSERT_EQ(1u, audio.count(L"Mic One"));
  EXPECT_EQ(0u, audio.count(L"Cam One"));
  EXPECT_TRUE(video[L"Cam One"].hasDevicePath);
  EXPECT_FALSE(video[L"Cam Bare"].hasDevicePath);
  ATL::CComPtr<IBaseFilter> f;
  EXPECT_TRUE(FAILED(video[L"Cam Broken"].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                                 reinterpret_cast<void**>(&f))));
  // Let go by the other program, the same moniker binds; held again, it fails again.
  ASSERT_TRUE(zel_control::SetDeviceBusy(L"Cam Broken", false));
  EXPECT_EQ(S_OK, video[L"Cam Broken"].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                             reinterpret_cast<void**>(&f)));
  f.Release();
  ASSERT_TRUE(zel_control::SetDeviceBusy(L"Cam Broken", true));
  EXPECT_TRUE(FAILED(video[L"Cam Broken"].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                                 reinterpret_cast<void**>(&f))));

  // Pins and their categories, as FindPin sees them.
  struct Case {
    std::wstring device;
    const GUID* category;
    const wchar_t* pin;  // null: none
  } cases[] = {{L"Cam One", &PIN_CATEGORY_CAPTURE, L"Capture"},
               {L"Cam One", &PIN_CATEGORY_PREVIEW, L"Preview"},
               {L"Cam Bare", &PIN_CATEGORY_CAPTURE, L"Capture"},
               {L"Cam Bare", &PIN_CATEGORY_PREVIEW, nullptr}};
  for (const auto& c : cases) {
    ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, c.device);
    ASSERT_NE(nullptr, dev.p);
    ATL::CComPtr<IPin> pin;
    HRESULT hr = builder_->FindPin(dev, PINDIR_OUTPUT, c.category, &MEDIATYPE_Video, TRUE, 0, &pin);
    if (c.pin == nullptr) {
      EXPECT_TRUE(FAILED(hr));
    } else {
      ASSERT_EQ(S_OK, hr);
      PIN_INFO info{};
      pin->QueryPinInfo(&info);
      if (info.pFilter != nullptr) info.pFilter->Release();
      EXPECT_STREQ(c.pin, info.achName);
      // Stream control on the capture pin, but not on the variant without it.
      ATL::CComQIPtr<IAMStreamControl> control(pin);
      const bool expectControl = c.category == &PIN_CATEGORY_CAPTURE && c.device == L"Cam One";
      EXPECT_EQ(expectControl, control != nullptr) << c.pin;
    }
    graph_->RemoveFilter(dev);
  }

  EXPECT_TRUE(zel_control::RemoveVirtualDevice(L"Cam One"));
  EXPECT_EQ(0u, Enumerate(CLSID_VideoInputDeviceCategory).count(L"Cam One"));
  EXPECT_FALSE(zel_control::SetDeviceLost(L"Cam One", true));
}

// With and without a preview pin: preview renders (through a Smart Tee when the device has no
// preview pin), capture frames carry contiguous stream times and their frame numbers, and the
// pictures change from frame to frame.
TEST_F(CaptureDeviceTest, WebcamPreviewsAndCapturesTimedFrames) {
  for (bool previewPin : {true, false}) {
    SCOPED_TRACE(previewPin ? "preview pin" : "no preview pin");
    zel_control::VirtualWebcam cam{previewPin ? L"Cam P" : L"Cam N"};
    cam.previewPin = previewPin;
    cam.formats = {{160, 120, 20}};
    zel_control::AddVirtualWebcam(cam);
    ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, cam.name);
    ASSERT_NE(nullptr, dev.p);
    TestSink* preview = nullptr;
    TestSink* capture = nullptr;
    ATL::CComPtr<IBaseFilter> pf = AddSink(MEDIATYPE_Video, &preview, L"Preview Sink");
    ATL::CComPtr<IBaseFilter> cf = AddSink(MEDIATYPE_Video, &capture, L"Capture Sink");

    EXPECT_EQ(previewPin ? S_OK : VFW_S_NOPREVIEWPIN,
              builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, dev, nullptr, pf));
    ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, cf));
    ATL::CComPtr<IBaseFilter> tee;
    EXPECT_EQ(previewPin ? VFW_E_NOT_FOUND : S_OK, graph_->FindFilterByName(L"Smart Tee", &tee));

    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(StepUntil(capture, 12));
    ASSERT_TRUE(StepUntil(preview, 3));
    control_->Stop();

    const auto frames = capture->Samples();
    const REFERENCE_TIME interval = kSecond / 20;
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_TRUE(frames[i].timed);
      EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * interval, frames[i].start) << i;
      EXPECT_EQ(frames[i].start + interval, frames[i].stop);
      EXPECT_EQ(static_cast<size_t>(((160 * 3 + 3) & ~3) * 120), frames[i].bytes.size());
      if (i > 0) {
        EXPECT_NE(frames[i - 1].bytes, frames[i].bytes) << i;
      }
    }
    for (const auto& s : preview->Samples()) EXPECT_FALSE(s.timed);

    // A capture pin that feeds the tee and a second capture request find no free output.
    EXPECT_TRUE(FAILED(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, cf)));
    if (tee != nullptr) graph_->RemoveFilter(tee);
    graph_->RemoveFilter(dev);
    graph_->RemoveFilter(pf);
    graph_->RemoveFilter(cf);
  }
}

// Held by ControlStream, the capture stream sends nothing while preview goes on (through the
// device's preview pin, or the Smart Tee behind a device without one, where the hold is at the
// tee); started, it flows from the next frame and tells the graph with the start cookie.
TEST_F(CaptureDeviceTest, ControlStreamHoldsAndStartsTheCaptureStream) {
  for (bool previewPin : {true, false}) {
    SCOPED_TRACE(previewPin ? "preview pin" : "no preview pin");
    zel_control::VirtualWebcam cam{previewPin ? L"Cam CP" : L"Cam CN"};
    cam.previewPin = previewPin;
    cam.formats = {{160, 120, 20}};
    zel_control::AddVirtualWebcam(cam);
    ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, cam.name);
    TestSink* preview = nullptr;
    TestSink* capture = nullptr;
    ATL::CComPtr<IBaseFilter> pf = AddSink(MEDIATYPE_Video, &preview, L"Preview Sink");
    ATL::CComPtr<IBaseFilter> cf = AddSink(MEDIATYPE_Video, &capture, L"Capture Sink");
    ASSERT_GE(builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, dev, nullptr, pf), 0);
    ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, cf));

    REFERENCE_TIME never = kNever;
    ASSERT_EQ(S_OK, builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &never, nullptr, 0, 0));
    // Where the hold is: the device's capture pin, or the tee's.
    ATL::CComPtr<IPin> pin;
    ATL::CComPtr<IBaseFilter> tee;
    if (previewPin) {
      ASSERT_EQ(S_OK, builder_->FindPin(dev, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, &pin));
    } else {
      ASSERT_EQ(S_OK, graph_->FindFilterByName(L"Smart Tee", &tee));
      ASSERT_EQ(S_OK, tee->FindPin(L"Capture", &pin));
    }
    ATL::CComQIPtr<IAMStreamControl> control(pin);
    ASSERT_NE(nullptr, control.p);

    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(StepUntil(preview, 10));
    EXPECT_EQ(0u, capture->Samples().size());
    AM_STREAM_INFO info{};
    ASSERT_EQ(S_OK, control->GetInfo(&info));
    EXPECT_NE(0u, info.dwFlags & AM_STREAM_INFO_DISCARDING);

    REFERENCE_TIME now = 0, never2 = kNever;
    ASSERT_EQ(S_OK, builder_->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, &now, &never2, 7, 0));
    ASSERT_TRUE(StepUntil(capture, 3));
    const auto frames = capture->Samples();
    const REFERENCE_TIME interval = kSecond / 20;
    EXPECT_GE(frames[0].start, 9 * interval);  // the held frames never went out
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i - 1].stop, frames[i].start);
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_TRUE(NextEvent(EC_STREAM_CONTROL_STARTED, &p1, &p2));
    EXPECT_EQ(7, p2);

    // Stopped again at once: nothing more arrives however far the clock goes.
    REFERENCE_TIME zero = 0;
    ASSERT_EQ(S_OK, builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, dev, &never, &zero, 0, 9));
    const size_t before = preview->Samples().size();
    ASSERT_TRUE(StepUntil(preview, before + 4));
    const size_t held = capture->Samples().size();
    ASSERT_TRUE(StepUntil(preview, before + 8));
    EXPECT_EQ(held, capture->Samples().size());
    EXPECT_EQ(E_NOINTERFACE, builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, cf, nullptr, nullptr, 0, 0));

    control_->Stop();
    for (IBaseFilter* f : {dev.p, pf.p, cf.p, tee.p}) {
      if (f != nullptr) graph_->RemoveFilter(f);
    }
  }
}

// Scripted drops are counted with their frame numbers; a gap leaves a hole in the stamps.
TEST_F(CaptureDeviceTest, DropsAndGapsShowInCountsAndTimeStamps) {
  const std::wstring name = L"Cam D";
  TestSink* capture = nullptr;
  ATL::CComPtr<IBaseFilter> dev = WebcamCapturing(name, &capture);
  ASSERT_NE(nullptr, dev.p);
  ATL::CComPtr<IAMDroppedFrames> dropped;
  ASSERT_EQ(S_OK, builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, IID_IAMDroppedFrames,
                                          reinterpret_cast<void**>(&dropped)));

  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(StepUntil(capture, 2));
  ASSERT_TRUE(zel_control::DropDeviceFrames(name, 3));
  ASSERT_TRUE(StepUntil(capture, 4));
  ASSERT_TRUE(zel_control::SkipDeviceFrames(name, 5));
  ASSERT_TRUE(StepUntil(capture, 6));
  control_->Stop();

  const auto frames = capture->Samples();
  const REFERENCE_TIME interval = kSecond / 10;
  std::vector<REFERENCE_TIME> starts;
  for (const auto& f : frames) starts.push_back(f.start / interval);
  // Two frames, three dropped, two frames, five never made, and on.
  ASSERT_GE(starts.size(), 6u);
  EXPECT_EQ((std::vector<REFERENCE_TIME>{0, 1, 5, 6, 12, 13}), std::vector<REFERENCE_TIME>(starts.begin(), starts.begin() + 6));
  LONG n = 0, copied = 0, numbers[8] = {};
  ASSERT_EQ(S_OK, dropped->GetNumDropped(&n));
  EXPECT_EQ(3, n);
  ASSERT_EQ(S_OK, dropped->GetDroppedInfo(8, numbers, &copied));
  ASSERT_EQ(3, copied);
  EXPECT_EQ(2, numbers[0]);
  EXPECT_EQ(4, numbers[2]);
  ASSERT_EQ(S_OK, dropped->GetNumNotDropped(&n));
  EXPECT_EQ(static_cast<LONG>(frames.size()), n);
}

// A lost device posts EC_DEVICE_LOST (0), sends nothing while lost, and on its way back posts
// EC_DEVICE_LOST (1) and streams again.
TEST_F(CaptureDeviceTest, LostDeviceIsReportedAndComesBack) {
  const std::wstring name = L"Cam L";
  TestSink* capture = nullptr;
  ATL::CComPtr<IBaseFilter> dev = WebcamCapturing(name, &capture);
  ASSERT_NE(nullptr, dev.p);
  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(StepUntil(capture, 2));

  ASSERT_TRUE(zel_control::SetDeviceLost(name, true));
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_TRUE(NextEvent(EC_DEVICE_LOST, &p1, &p2));
  EXPECT_EQ(0, p2);
  ATL::CComPtr<IUnknown> devUnknown;
  dev->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&devUnknown));
  EXPECT_EQ(devUnknown.p, reinterpret_cast<IUnknown*>(p1));
  events_->FreeEventParams(EC_DEVICE_LOST, p1, p2);

  const size_t atLoss = capture->Samples().size();
  for (int i = 0; i < 20; ++i) zel_control::AdvanceClockMs(100);
  EXPECT_LE(capture->Samples().size(), atLoss + 1);  // at most the frame already on its way

  ASSERT_TRUE(zel_control::SetDeviceLost(name, false));
  ASSERT_TRUE(NextEvent(EC_DEVICE_LOST, &p1, &p2));
  EXPECT_EQ(1, p2);
  events_->FreeEventParams(EC_DEVICE_LOST, p1, p2);
  ASSERT_TRUE(StepUntil(capture, atLoss + 3));
}

// The microphone's PCM: contiguous blocks whose times follow the sample count, and the tone.
TEST_F(CaptureDeviceTest, MicrophoneStreamsTimedPcmOfItsTone) {
  zel_control::VirtualMicrophone mic{L"Mic T"};
  mic.toneHz = 500;
  mic.formats = {{8000, 1}, {44100, 2}};
  zel_control::AddVirtualMicrophone(mic);
  ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_AudioInputDeviceCategory, mic.name);
  TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sf = AddSink(MEDIATYPE_Audio, &sink, L"Audio Sink");
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, dev, nullptr, sf));
  CMediaType mt = sink->Connection();
  const auto* wfx = mt.FormatAs<WAVEFORMATEX>();
  ASSERT_NE(nullptr, wfx);
  EXPECT_EQ(8000u, wfx->nSamplesPerSec);
  EXPECT_EQ(1, wfx->nChannels);

  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(StepUntil(sink, 55, 20));  // 160-sample blocks: over a second
  control_->Stop();
  std::vector<int16_t> pcm;
  REFERENCE_TIME expected = 0;
  for (const auto& s : sink->Samples()) {
    EXPECT_EQ(expected, s.start);
    const auto* v = reinterpret_cast<const int16_t*>(s.bytes.data());
    pcm.insert(pcm.end(), v, v + s.bytes.size() / 2);
    expected = static_cast<REFERENCE_TIME>(pcm.size()) * kSecond / 8000;
    EXPECT_EQ(expected, s.stop);
  }
  ASSERT_GE(pcm.size(), 8000u);
  int crossings = 0;
  for (size_t i = 1; i < 8000; ++i) crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
  EXPECT_NEAR(1000, crossings, 4);  // 500 Hz: two crossings a period
}

// Stream configuration: the formats as capabilities, a format chosen before connecting is the
// connection's, no change while running; a device that cannot open fails to pause.
TEST_F(CaptureDeviceTest, StreamConfigChoosesTheFormatAndBusyDevicesFailToPause) {
  zel_control::VirtualWebcam cam{L"Cam S"};
  cam.previewPin = false;
  zel_control::AddVirtualWebcam(cam);
  ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, cam.name);
  ATL::CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, IID_IAMStreamConfig,
                                          reinterpret_cast<void**>(&config)));
  int count = 0, size = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  ASSERT_EQ(3, count);
  ASSERT_EQ(static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);
  AM_MEDIA_TYPE* chosen = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  ASSERT_EQ(S_OK, config->GetStreamCaps(1, &chosen, reinterpret_cast<BYTE*>(&caps)));
  EXPECT_EQ(320, caps.MaxOutputSize.cx);
  EXPECT_EQ(kSecond / 30, caps.MinFrameInterval);
  AM_MEDIA_TYPE* past = nullptr;
  EXPECT_EQ(S_FALSE, config->GetStreamCaps(3, &past, reinterpret_cast<BYTE*>(&caps)));
  EXPECT_EQ(nullptr, past);
  ASSERT_EQ(S_OK, config->SetFormat(chosen));

  TestSink* capture = nullptr;
  ATL::CComPtr<IBaseFilter> cf = AddSink(MEDIATYPE_Video, &capture, L"Capture Sink");
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, cf));
  CMediaType mt = capture->Connection();
  const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
  ASSERT_NE(nullptr, vih);
  EXPECT_EQ(320, vih->bmiHeader.biWidth);
  EXPECT_EQ(240, vih->bmiHeader.biHeight);

  ASSERT_GE(control_->Run(), 0);
  EXPECT_EQ(VFW_E_NOT_STOPPED, config->SetFormat(chosen));
  ASSERT_TRUE(StepUntil(capture, 1));
  EXPECT_EQ(static_cast<size_t>(320 * 3 * 240), capture->Samples()[0].bytes.size());
  control_->Stop();
  DeleteMediaType(chosen);

  ASSERT_TRUE(zel_control::SetDeviceFailsToOpen(cam.name, true));
  EXPECT_TRUE(FAILED(control_->Pause()));
  control_->Stop();
  ASSERT_TRUE(zel_control::SetDeviceFailsToOpen(cam.name, false));
  EXPECT_GE(control_->Pause(), 0);
}

// Picture and camera settings: every picture property and every camera property but roll,
// each kept within its range and steps, and kept by the device across binds; the variant
// without picture settings has no IAMVideoProcAmp.
TEST_F(CaptureDeviceTest, WebcamSettingsKeepTheirRangesAndOutliveTheFilter) {
  zel_control::AddVirtualWebcam({L"Cam V"});
  zel_control::VirtualWebcam plain{L"Cam Plain"};
  plain.procAmp = false;
  zel_control::AddVirtualWebcam(plain);
  ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, L"Cam V");
  ATL::CComQIPtr<IAMVideoProcAmp> amp(dev);
  ATL::CComQIPtr<IAMCameraControl> camera(dev);
  ASSERT_NE(nullptr, amp.p);
  ASSERT_NE(nullptr, camera.p);

  long min = 0, max = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;
  for (long p = VideoProcAmp_Brightness; p <= VideoProcAmp_Gain; ++p) {
    ASSERT_EQ(S_OK, amp->GetRange(p, &min, &max, &step, &def, &caps)) << p;
    ASSERT_EQ(S_OK, amp->Get(p, &value, &flags)) << p;
    EXPECT_EQ(def, value) << p;
    EXPECT_LT(min, max) << p;
  }
  for (long p = CameraControl_Pan; p <= CameraControl_Focus; ++p) {
    EXPECT_EQ(p == CameraControl_Roll ? E_PROP_ID_UNSUPPORTED : S_OK, camera->GetRange(p, &min, &max, &step, &def, &caps))
        << p;
  }
  EXPECT_EQ(E_PROP_ID_UNSUPPORTED, amp->Get(VideoProcAmp_Gain + 1, &value, &flags));

  struct Case {
    long property, value, flags;
    HRESULT result;
  } cases[] = {{VideoProcAmp_Brightness, 64, VideoProcAmp_Flags_Manual, S_OK},
               {VideoProcAmp_Brightness, 65, VideoProcAmp_Flags_Manual, E_INVALIDARG},
               {VideoProcAmp_Brightness, 0, VideoProcAmp_Flags_Auto, E_INVALIDARG},  // manual only
               {VideoProcAmp_Gamma, 115, VideoProcAmp_Flags_Manual, E_INVALIDARG},   // off its steps
               {VideoProcAmp_WhiteBalance, 5000, VideoProcAmp_Flags_Auto, S_OK},
               {VideoProcAmp_WhiteBalance, 5000, 3, E_INVALIDARG}};
  for (const auto& c : cases) EXPECT_EQ(c.result, amp->Set(c.property, c.value, c.flags)) << c.property << " " << c.value;
  ASSERT_EQ(S_OK, camera->Set(CameraControl_Zoom, 250, CameraControl_Flags_Manual));

  // A second filter of the same device sees the settings.
  ATL::CComPtr<IBaseFilter> again = AddDevice(CLSID_VideoInputDeviceCategory, L"Cam V");
  ATL::CComQIPtr<IAMVideoProcAmp> amp2(again);
  ATL::CComQIPtr<IAMCameraControl> camera2(again);
  ASSERT_EQ(S_OK, amp2->Get(VideoProcAmp_Brightness, &value, &flags));
  EXPECT_EQ(64, value);
  ASSERT_EQ(S_OK, camera2->Get(CameraControl_Zoom, &value, &flags));
  EXPECT_EQ(250, value);
  EXPECT_EQ(CameraControl_Flags_Manual, flags);

  ATL::CComPtr<IBaseFilter> bare = AddDevice(CLSID_VideoInputDeviceCategory, L"Cam Plain");
  ATL::CComPtr<IAMVideoProcAmp> none;
  EXPECT_EQ(E_NOINTERFACE, bare->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&none)));
  ATL::CComQIPtr<IAMCameraControl> cameraOnly(bare);
  EXPECT_NE(nullptr, cameraOnly.p);
}

std::vector<CLSID> PagesOf(IUnknown* object) {
  ATL::CComQIPtr<ISpecifyPropertyPages> pages(object);
  std::vector<CLSID> out;
  CAUUID ids{};
  if (pages == nullptr || FAILED(pages->GetPages(&ids))) return out;
  out.assign(ids.pElems, ids.pElems + ids.cElems);
  CoTaskMemFree(ids.pElems);
  return out;
}

// The device's pages are those of the settings it has; the capture pin's is the format page.
// A format chosen while the pin's frame is open (the hook acting as the user) is the format of
// the next frames.
TEST_F(CaptureDeviceTest, PropertyPagesAndAFormatChosenWhileTheFrameIsOpen) {
  zel_control::AddVirtualWebcam({L"Cam Pages"});
  zel_control::VirtualWebcam plain{L"Cam Pages Plain"};
  plain.procAmp = false;
  zel_control::AddVirtualWebcam(plain);
  ATL::CComPtr<IBaseFilter> bare = AddDevice(CLSID_VideoInputDeviceCategory, plain.name);
  EXPECT_EQ(std::vector<CLSID>{CLSID_CameraControlPropertyPage}, PagesOf(bare));
  graph_->RemoveFilter(bare);

  TestSink* capture = nullptr;
  ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, L"Cam Pages");
  EXPECT_EQ((std::vector<CLSID>{CLSID_VideoProcAmpPropertyPage, CLSID_CameraControlPropertyPage}), PagesOf(dev));
  ATL::CComPtr<IBaseFilter> cf = AddSink(MEDIATYPE_Video, &capture, L"Capture Sink");
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, cf));
  ATL::CComPtr<IPin> pin;
  ASSERT_EQ(S_OK, builder_->FindPin(dev, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, &pin));
  const std::vector<CLSID> pinPages = PagesOf(pin);
  ASSERT_EQ(std::vector<CLSID>{CLSID_VideoStreamConfigPropertyPage}, pinPages);

  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(StepUntil(capture, 1));
  control_->Stop();
  EXPECT_EQ(static_cast<size_t>(640 * 3 * 480), capture->Samples()[0].bytes.size());

  // The user picks 320x240 in the open frame.
  ATL::CComQIPtr<IAMStreamConfig> config(pin);
  HRESULT chosen = E_FAIL;
  int hookRuns = 0;
  zel_control::ClearPropertyFramesShown();
  zel_control::SetPropertyFrameHook([&](const zel_control::PropertyFrameShown& shown) {
    ++hookRuns;
    EXPECT_EQ(L"Capture Pin", shown.caption);
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    if (config->GetStreamCaps(1, &mt, reinterpret_cast<BYTE*>(&caps)) != S_OK) return;
    chosen = config->SetFormat(mt);
    DeleteMediaType(mt);
  });
  IUnknown* objects[] = {pin.p};
  CLSID pages[] = {pinPages[0]};
  EXPECT_EQ(S_OK, OleCreatePropertyFrame(nullptr, 0, 0, L"Capture Pin", 1, objects, 1, pages, 0, 0, nullptr));
  zel_control::SetPropertyFrameHook(nullptr);
  EXPECT_EQ(1, hookRuns);
  EXPECT_EQ(S_OK, chosen);
  ASSERT_EQ(1u, zel_control::PropertyFramesShown().size());

  capture->Clear();
  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(StepUntil(capture, 1));
  EXPECT_EQ(static_cast<size_t>(320 * 3 * 240), capture->Samples()[0].bytes.size());
}

// The microphone's capabilities: its PCM formats, then one whose format is not a WAVEFORMATEX
// and one with no format block; its inputs are pins with a mixer each, the first enabled, and
// the mixer keeps values within their ranges.
TEST_F(CaptureDeviceTest, MicrophoneCapsAndInputMixers) {
  zel_control::AddVirtualMicrophone({L"Mic M"});
  ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_AudioInputDeviceCategory, L"Mic M");
  ATL::CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, dev, IID_IAMStreamConfig,
                                          reinterpret_cast<void**>(&config)));
  int count = 0, size = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  ASSERT_EQ(4, count);
  EXPECT_EQ(static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)), size);
  struct Cap {
    GUID formatType;
    ULONG formatSize;
  } expected[] = {{FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX)},
                  {FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX)},
                  {FORMAT_None, 16},
                  {FORMAT_WaveFormatEx, 0}};
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(S_OK, config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) << i;
    EXPECT_TRUE(IsEqualGUID(expected[i].formatType, mt->formattype)) << i;
    EXPECT_EQ(expected[i].formatSize, mt->cbFormat) << i;
    if (i >= 2) {
      EXPECT_TRUE(FAILED(config->SetFormat(mt))) << i;  // no pin takes these
    }
    DeleteMediaType(mt);
  }

  std::vector<ATL::CComPtr<IAMAudioInputMixer>> mixers;
  std::vector<std::wstring> names;
  ATL::CComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, dev->EnumPins(&pins));
  for (ATL::CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) {
    PIN_DIRECTION dir;
    p->QueryDirection(&dir);
    if (dir != PINDIR_INPUT) continue;
    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, p->QueryId(&id));
    names.push_back(id);
    CoTaskMemFree(id);
    ATL::CComQIPtr<IAMAudioInputMixer> m(p);
    ASSERT_NE(nullptr, m.p);
    mixers.push_back(m);
  }
  ASSERT_EQ((std::vector<std::wstring>{L"Microphone", L"Line In"}), names);
  BOOL enabled = FALSE;
  ASSERT_EQ(S_OK, mixers[0]->get_Enable(&enabled));
  EXPECT_TRUE(enabled);
  ASSERT_EQ(S_OK, mixers[1]->get_Enable(&enabled));
  EXPECT_FALSE(enabled);

  double range = 0, value = 0;
  ASSERT_EQ(S_OK, mixers[1]->get_BassRange(&range));
  struct Put {
    HRESULT (STDMETHODCALLTYPE IAMAudioInputMixer::*put)(double);
    double value;
    HRESULT result;
  } puts[] = {{&IAMAudioInputMixer::put_MixLevel, 0.555, S_OK},
              {&IAMAudioInputMixer::put_MixLevel, 1.5, E_INVALIDARG},
              {&IAMAudioInputMixer::put_Pan, -0.555, S_OK},
              {&IAMAudioInputMixer::put_Pan, -1.01, E_INVALIDARG},
              {&IAMAudioInputMixer::put_Bass, range, S_OK},
              {&IAMAudioInputMixer::put_Treble, 1000.0, E_INVALIDARG},
              {&IAMAudioInputMixer::put_MixLevel, std::nan(""), E_INVALIDARG}};
  for (const auto& p : puts) EXPECT_EQ(p.result, (mixers[1].p->*p.put)(p.value)) << p.value;
  ASSERT_EQ(S_OK, mixers[1]->get_MixLevel(&value));
  EXPECT_DOUBLE_EQ(0.555, value);
  ASSERT_EQ(S_OK, mixers[1]->get_Pan(&value));
  EXPECT_DOUBLE_EQ(-0.555, value);
  ASSERT_EQ(S_OK, mixers[1]->get_Bass(&value));
  EXPECT_DOUBLE_EQ(range, value);
  ASSERT_EQ(S_OK, mixers[1]->put_Enable(TRUE));
  ASSERT_EQ(S_OK, mixers[0]->put_Enable(FALSE));
  ASSERT_EQ(S_OK, mixers[0]->get_Enable(&enabled));
  EXPECT_FALSE(enabled);

  // The inputs' settings are the device's: a second filter sees them.
  ATL::CComPtr<IBaseFilter> again = AddDevice(CLSID_AudioInputDeviceCategory, L"Mic M");
  ATL::CComPtr<IPin> lineIn;
  ASSERT_EQ(S_OK, again->FindPin(L"Line In", &lineIn));
  ATL::CComQIPtr<IAMAudioInputMixer> m2(lineIn);
  ASSERT_EQ(S_OK, m2->get_Enable(&enabled));
  EXPECT_TRUE(enabled);
}

TEST_F(CaptureDeviceTest, AllocCapFileGrowsButNeverCutsTheFile) {
  zel_test::TempDir dir;
  const std::wstring name = (dir / "cap.avi").wstring();
  struct Case {
    DWORDLONG ask;
    uintmax_t size;
  } cases[] = {{4096, 4096}, {100, 4096}, {1 << 20, 1 << 20}};
  for (const auto& c : cases) {
    EXPECT_EQ(S_OK, builder_->AllocCapFile(name.c_str(), c.ask));
    EXPECT_EQ(c.size, std::filesystem::file_size(dir / "cap.avi")) << c.ask;
  }
  EXPECT_TRUE(FAILED(builder_->AllocCapFile((dir / "no" / "such.avi").wstring().c_str(), 10)));
  EXPECT_TRUE(FAILED(builder_->AllocCapFile(name.c_str(), ~0ULL)));
}

}  // namespace

namespace {

// A webcam and a microphone stopped while they stream, round after round: a stop holds the
// filter lock while it waits for the pins' workers, so a worker that takes that lock on its
// way (reading the sound format for a block's media times) hangs the stop.
TEST_F(CaptureDeviceTest, StoppedWhileStreamingRoundAfterRound) {
  zel_control::SetClockManual(false);
  zel_control::SetClockScale(20);
  zel_control::VirtualMicrophone mic{L"Mic Stress"};
  mic.formats = {{8000, 1}};
  zel_control::AddVirtualMicrophone(mic);
  TestSink* video = nullptr;
  ASSERT_NE(nullptr, WebcamCapturing(L"Cam Stress", &video));
  ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_AudioInputDeviceCategory, mic.name);
  TestSink* audio = nullptr;
  ATL::CComPtr<IBaseFilter> sf = AddSink(MEDIATYPE_Audio, &audio, L"Audio Sink");
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, dev, nullptr, sf));
  EXPECT_TRUE(zel_test::RunAndStopRounds(control_, 300, [&] {
    // Both workers at work: a new block of sound and a new picture this round.
    audio->Clear();
    video->Clear();
    return audio->WaitForSamples(1) && video->WaitForSamples(1);
  }, std::chrono::seconds(45)));
}

}  // namespace
