// A virtual DV camcorder in a capture graph driven from Java: the interleaved preview keeps
// the camcorder's sound only when the render flags ask for the device's audio, and the USB
// variant (one output listing video, interleaved, video, interleaved) is set to the last
// interleaved type before it is rendered.
#include <gtest/gtest.h>

#include <string>

#include "capture_fixture.h"
#include "control/dv.h"
#include "support/jvm.h"
#include "support/capture_stdout.inl"

namespace {

using namespace capture_test;

const char kDv[] = "\\\\?\\zel#dv#DV Camcorder";
const wchar_t kDvName[] = L"DV Camcorder";
// The graph names the device by the path it was added with.
const wchar_t kDvFilter[] = L"\\\\?\\zel#dv#DV Camcorder";
constexpr int kDeviceAudio = 0x800;

class DvCapture : public CaptureTest {
 protected:
  void AddDv(bool usb) {
    zel_control::VirtualDvDevice d;
    d.name = kDvName;
    d.kind = zel_control::DvKind::kCamera;
    d.usb = usb;
    zel_control::AddVirtualDvDevice(d);
  }
  void TearDown() override {
    CaptureTest::TearDown();
    zel_control::RemoveAllVirtualDvDevices();
  }
  static bool HasAudioRenderer() {
    const std::vector<std::wstring> names = GraphFilters();
    return Has(names, L"Default DirectSound Device") || Has(names, L"Audio Renderer");
  }
  // The type the device's output pin is connected with.
  static bool DeviceOutputIsInterleaved() {
    ATL::CComPtr<IBaseFilter> device = GraphFilter(kDvFilter);
    if (device == nullptr) return false;
    ATL::CComPtr<IEnumPins> pins;
    if (FAILED(device->EnumPins(&pins))) return false;
    IPin* pin = nullptr;
    bool interleaved = false;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      AM_MEDIA_TYPE mt{};
      PIN_DIRECTION dir = PINDIR_INPUT;
      if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectionMediaType(&mt))) {
        interleaved = IsEqualGUID(mt.majortype, MEDIATYPE_Interleaved) != 0;
        CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk != nullptr) mt.pUnk->Release();
      }
      pin->Release();
    }
    return interleaved;
  }
};

TEST_F(DvCapture, TheInterleavedPreviewKeepsTheSoundOnlyWithDeviceAudio) {
  AddDv(false);
  const struct {
    const char* what;
    int flags;
    bool renderer;
  } cases[] = {{"without bit 11", kBufferDelivery, false}, {"with bit 11", kBufferDelivery | kDeviceAudio, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.flags);
    ASSERT_TRUE(Add(Device(kDv, 0)));
    ASSERT_EQ(Start(), 0);
    const std::vector<int> frame = Frame();
    EXPECT_GT(frame[0], 0);
    EXPECT_EQ(frame[1], 720);
    EXPECT_EQ(HasAudioRenderer(), c.renderer);
    EXPECT_TRUE(DeviceOutputIsInterleaved());
    EXPECT_EQ(GraphState(), State_Running);
    Close();
  }
}

TEST_F(DvCapture, TheUsbVariantIsSetToItsLastInterleavedType) {
  AddDv(true);
  std::string out;
  out = zel_test::CaptureStdout([&] {
    Open(kBufferDelivery | kDeviceAudio, 1);
    ASSERT_TRUE(Add(Device(kDv, 0)));
  });
  EXPECT_NE(out.find("index of interleaved format: 3"), std::string::npos) << out;
  EXPECT_NE(out.find("Configured pin with format: 3"), std::string::npos) << out;
  ASSERT_EQ(Start(), 0);
  EXPECT_GT(Frame()[0], 0);
  EXPECT_TRUE(DeviceOutputIsInterleaved()) << "index 3 is interleaved, 2 would be video alone";
  EXPECT_TRUE(HasAudioRenderer()) << "the device's sound was kept";
}

}  // namespace
