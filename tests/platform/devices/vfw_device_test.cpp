// The Video for Windows capture device: its driver's dialogs found from the capture pin's
// category, recorded with the user's part played by a hook (a format chosen in the format
// dialog is what the device then captures), the format dialog only while stopped, and none of
// the pages a WDM device has. And the compressors added beside the platform's own: one under a
// non-ASCII name, one with a VfW driver's dialogs only, one that cannot bind.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <cstring>
#include <string>

#include "control/devices.h"
#include "platform/devices/capture_device_fixture.h"

namespace {

using zel_test::CaptureDeviceTest;
using zel_test::Enumerate;
using zel_test::TestSink;

class VfwDeviceTest : public CaptureDeviceTest {
 protected:
  void TearDown() override {
    zel_control::SetVfwDialogHook(nullptr);
    zel_control::ClearVfwDialogsShown();
    CaptureDeviceTest::TearDown();
  }
};

TEST_F(VfwDeviceTest, TheDriversDialogsAreShownAsTheDeviceAllows) {
  zel_control::AddVirtualVfwDevice({L"VfW Cam"});
  EXPECT_FALSE(Enumerate(CLSID_VideoInputDeviceCategory)[L"VfW Cam"].hasDevicePath);
  ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, L"VfW Cam");
  ASSERT_NE(nullptr, dev.p);
  CLSID clsid = GUID_NULL;
  ASSERT_EQ(S_OK, dev->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualGUID(CLSID_VfwCapture, clsid));

  ATL::CComPtr<IAMVfwCaptureDialogs> dialogs;
  ASSERT_EQ(S_OK, builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, IID_IAMVfwCaptureDialogs,
                                          reinterpret_cast<void**>(&dialogs)));
  const struct {
    int dialog;
    HRESULT has;
  } has[] = {{VfwCaptureDialog_Source, S_OK}, {VfwCaptureDialog_Format, S_OK}, {VfwCaptureDialog_Display, S_FALSE},
             {3, S_FALSE}, {0, S_FALSE}};
  for (const auto& h : has) EXPECT_EQ(h.has, dialogs->HasDialog(h.dialog)) << h.dialog;

  // No pages: not on the filter, not on the capture pin.
  ATL::CComQIPtr<ISpecifyPropertyPages> filterPages(dev);
  EXPECT_EQ(nullptr, filterPages.p);
  ATL::CComPtr<ISpecifyPropertyPages> pinPages;
  EXPECT_TRUE(FAILED(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, IID_ISpecifyPropertyPages,
                                             reinterpret_cast<void**>(&pinPages))));

  // The user picks 160x120 in the format dialog, while it is open.
  ATL::CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, IID_IAMStreamConfig,
                                          reinterpret_cast<void**>(&config)));
  int openCount = 0;
  zel_control::SetVfwDialogHook([&](const zel_control::VfwDialogShown& d) {
    ++openCount;
    if (d.dialog != VfwCaptureDialog_Format) return;
    AM_MEDIA_TYPE* mt = nullptr;
    BYTE caps[128];
    ASSERT_EQ(S_OK, config->GetStreamCaps(1, &mt, caps));
    EXPECT_EQ(S_OK, config->SetFormat(mt));
    DeleteMediaType(mt);
  });
  const HWND owner = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(S_OK, dialogs->ShowDialog(VfwCaptureDialog_Format, owner));
  EXPECT_EQ(E_INVALIDARG, dialogs->ShowDialog(VfwCaptureDialog_Display, owner));
  ASSERT_EQ(1, openCount);

  TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sf = AddSink(MEDIATYPE_Video, &sink, L"Sink");
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, sf));
  ASSERT_GE(control_->Run(), 0);
  // Running: the source dialog opens, the format dialog is refused.
  EXPECT_EQ(S_OK, dialogs->ShowDialog(VfwCaptureDialog_Source, nullptr));
  EXPECT_EQ(VFW_E_NOT_STOPPED, dialogs->ShowDialog(VfwCaptureDialog_Format, owner));
  ASSERT_TRUE(StepUntil(sink, 2, 20));
  control_->Stop();
  EXPECT_EQ(static_cast<size_t>(160 * 3 * 120), sink->Samples()[0].bytes.size());

  const auto shown = zel_control::VfwDialogsShown();
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(L"VfW Cam", shown[0].device);
  EXPECT_EQ(VfwCaptureDialog_Format, shown[0].dialog);
  EXPECT_EQ(owner, shown[0].owner);
  EXPECT_EQ(VfwCaptureDialog_Source, shown[1].dialog);
  EXPECT_EQ(nullptr, shown[1].owner);
  EXPECT_EQ(E_NOTIMPL, dialogs->SendDriverMessage(VfwCaptureDialog_Source, 0, 0, 0));
  EXPECT_EQ(E_INVALIDARG, dialogs->SendDriverMessage(VfwCaptureDialog_Display, 0, 0, 0));
}

// A WDM device answers none of it.
TEST_F(VfwDeviceTest, AWdmWebcamHasNoDriverDialogs) {
  zel_control::AddVirtualWebcam({L"WDM Cam"});
  ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, L"WDM Cam");
  ASSERT_NE(nullptr, dev.p);
  ATL::CComPtr<IAMVfwCaptureDialogs> dialogs;
  EXPECT_TRUE(FAILED(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, IID_IAMVfwCaptureDialogs,
                                             reinterpret_cast<void**>(&dialogs))));
}

// A compressor of the category, by its friendly name: bound, or the failure of binding it.
HRESULT BindCompressor(const std::wstring& name, IBaseFilter** filter) {
  auto all = Enumerate(CLSID_VideoCompressorCategory);
  if (all.count(name) == 0) return E_INVALIDARG;
  return all[name].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

TEST_F(VfwDeviceTest, AddedCompressorsJoinTheCategoryAndCodeAsTheirBase) {
  const std::wstring accented = L"Vid\u00e9o Kompress\u00f6r \u65e5\u672c";
  ASSERT_TRUE(zel_control::AddVirtualCompressor({accented}));
  zel_control::VirtualCompressor vfw{L"VfW Codec"};
  vfw.vfwDialogs = true;
  ASSERT_TRUE(zel_control::AddVirtualCompressor(vfw));
  zel_control::VirtualCompressor broken{L"Broken Codec"};
  broken.bindFails = true;
  ASSERT_TRUE(zel_control::AddVirtualCompressor(broken));
  EXPECT_FALSE(zel_control::AddVirtualCompressor({L"Nothing", L"No Such Compressor"}));

  auto all = Enumerate(CLSID_VideoCompressorCategory);
  for (const auto& name : {accented, std::wstring(L"VfW Codec"), std::wstring(L"Broken Codec"),
                           std::wstring(L"MJPEG Compressor")}) {
    EXPECT_EQ(1u, all.count(name));
  }
  EXPECT_EQ(0u, Enumerate(CLSID_AudioCompressorCategory).count(accented));
  ATL::CComPtr<IBaseFilter> none;
  EXPECT_TRUE(FAILED(BindCompressor(L"Broken Codec", &none)));
  EXPECT_EQ(nullptr, none.p);

  // The VfW one: the driver's dialogs, no pages.
  ATL::CComPtr<IBaseFilter> vfwFilter;
  ASSERT_EQ(S_OK, BindCompressor(L"VfW Codec", &vfwFilter));
  ATL::CComQIPtr<ISpecifyPropertyPages> pages(vfwFilter);
  EXPECT_EQ(nullptr, pages.p);
  ATL::CComQIPtr<IAMVfwCompressDialogs> dialogs(vfwFilter);
  ASSERT_NE(nullptr, dialogs.p);
  int open = 0;
  zel_control::SetVfwDialogHook([&](const zel_control::VfwDialogShown&) { ++open; });
  EXPECT_EQ(S_OK, dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr));
  EXPECT_EQ(S_OK, dialogs->ShowDialog(VfwCompressDialog_QueryAbout, nullptr));
  EXPECT_EQ(0, open);  // asking shows nothing
  EXPECT_EQ(S_OK, dialogs->ShowDialog(VfwCompressDialog_Config, reinterpret_cast<HWND>(0x42)));
  EXPECT_EQ(E_INVALIDARG, dialogs->ShowDialog(0x10, nullptr));
  EXPECT_EQ(1, open);
  const auto shown = zel_control::VfwDialogsShown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(L"VfW Codec", shown[0].device);
  EXPECT_TRUE(shown[0].compressor);
  EXPECT_EQ(VfwCompressDialog_Config, shown[0].dialog);
  // The driver's state comes back as it was set.
  BYTE state[3] = {7, 8, 9};
  ASSERT_EQ(S_OK, dialogs->SetState(state, 3));
  int size = 0;
  ASSERT_EQ(S_OK, dialogs->GetState(nullptr, &size));
  ASSERT_EQ(3, size);
  BYTE back[3] = {};
  ASSERT_EQ(S_OK, dialogs->GetState(back, &size));
  EXPECT_EQ(0, std::memcmp(state, back, 3));

  // Both working ones code a webcam's frames as their base does: JPEG pictures.
  zel_control::VirtualWebcam cam{L"Codec Cam"};
  cam.previewPin = false;
  cam.formats = {{160, 120, 10}};
  zel_control::AddVirtualWebcam(cam);
  for (const std::wstring& name : {accented, std::wstring(L"VfW Codec")}) {
    ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, L"Codec Cam");
    ATL::CComPtr<IBaseFilter> codec;
    ASSERT_EQ(S_OK, BindCompressor(name, &codec));
    ASSERT_EQ(S_OK, graph_->AddFilter(codec, name.c_str()));
    TestSink* sink = nullptr;
    ATL::CComPtr<IBaseFilter> sf = AddSink(MEDIATYPE_Video, &sink, L"Coded Sink");
    ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, codec, sf));
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(StepUntil(sink, 2, 20));
    control_->Stop();
    const auto frames = sink->Samples();
    ASSERT_GE(frames[0].bytes.size(), 2u);
    EXPECT_EQ(0xFF, frames[0].bytes[0]);
    EXPECT_EQ(0xD8, frames[0].bytes[1]);  // a JPEG's start of image
    for (IBaseFilter* f : {dev.p, codec.p, sf.p}) graph_->RemoveFilter(f);
  }

  zel_control::RemoveAllVirtualDevices();
  EXPECT_EQ(0u, Enumerate(CLSID_VideoCompressorCategory).count(L"VfW Codec"));
}

}  // namespace
