// What the DV kind asks of a DV device, without Java: the AV/C seek command a timecode becomes,
// a packed BCD timecode in ms, the decoder's frame sizes, and the device type, rate, signal
// and tape answers of the virtual devices.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <vector>

#include "control/dv.h"
#include "graph/filter_by_name.h"
#include "kinds/dvcam/dv_device_ops.h"
#include "kinds/dvcam/dvcam.h"

namespace {

// Checks the helpers beneath the DV kind, first with plain numbers and then against virtual
// devices. The table tests need neither COM nor a device; the fixture after them starts COM,
// registers a device for each case and questions the interfaces found on it. GetDVFrameRate also
// stores the standard in the global dvStandard, so the cases read that right after the call.
// Failing calls are checked for what they leave alone as well: output values, and the log of
// commands sent to the device.
TEST(DVDeviceOps, TimecodeBecomesTheAbsoluteTrackNumberCommand) {
  struct Case {
    const char* name;
    int h, m, s, f;
    int standard, duration;
    // Twice the number of tape tracks before the frame. PAL has 12 tracks a frame, so a minute is
    // 1500 * 24 = 36000. NTSC has 10, and its timecode skips two frame numbers a minute except in
    // every tenth: 1798 * 20 = 35960 for one minute, 17982 * 20 = 359640 for ten.
    long track;  // -1: refused
  };
  const Case cases[] = {
      {"PAL one minute", 0, 1, 0, 0, kDVStandardPAL, 40, 36000},
      {"NTSC one minute", 0, 1, 0, 0, kDVStandardNTSC, 33, 35960},
      {"NTSC ten minutes (two frames more)", 0, 10, 0, 0, kDVStandardNTSC, 33, 359640},
      {"PAL last frame of the hour", 0, 59, 59, 24, kDVStandardPAL, 40, 2159976},
      {"hours do not enter the count", 5, 0, 1, 0, kDVStandardPAL, 40, 600},
      {"PAL frame 25 is the last one taken", 0, 0, 0, 25, kDVStandardPAL, 40, 600},
      {"PAL frame 26", 0, 0, 0, 26, kDVStandardPAL, 40, -1},
      {"NTSC frame 31", 0, 0, 0, 31, kDVStandardNTSC, 33, -1},
      {"negative frame", 0, 0, 0, -1, kDVStandardPAL, 40, -1},
      {"negative frame, no standard yet", 0, 0, 0, -1, 0, 0, -1},
      {"minute 60", 0, 60, 0, 0, kDVStandardPAL, 40, -1},
      {"second -1", 0, 0, -1, 0, kDVStandardPAL, 40, -1},
      {"hour 24", 24, 0, 0, 0, kDVStandardPAL, 40, -1},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> command;
    const bool taken = TimecodeTrackCommand(c.h, c.m, c.s, c.f, c.standard, c.duration, &command);
    ASSERT_EQ(c.track >= 0, taken) << c.name;
    if (!taken) continue;
    // After the fixed four bytes the track number follows in three bytes, lowest first, and 0xFF
    // closes the command.
    const std::vector<BYTE> want = {0x00, 0x20, 0x52, 0x20, static_cast<BYTE>(c.track & 0xFF),
                                    static_cast<BYTE>(c.track >> 8 & 0xFF), static_cast<BYTE>(c.track >> 16), 0xFF};
    EXPECT_EQ(want, command) << c.name;
  }
  std::vector<BYTE> oneMinute;
  ASSERT_TRUE(TimecodeTrackCommand(0, 1, 0, 0, kDVStandardPAL, 40, &oneMinute));
  // Written out by hand, so that the expectation does not rest on the same shifting as in the
  // loop: 36000 is 0x8CA0, which gives A0, 8C, 00.
  EXPECT_EQ((std::vector<BYTE>{0x00, 0x20, 0x52, 0x20, 0xA0, 0x8C, 0x00, 0xFF}), oneMinute);
}

TEST(DVDeviceOps, PackedBcdTimecodeInMilliseconds) {
  // Two hex digits each for hour, minute, second and frame: 01:02:03 is 3723000 ms, and frame 4
  // adds 4 * 40 = 160. With 33 ms a frame it adds 132.
  EXPECT_EQ(3723160, TimecodeToMs(0x01020304, 40));
  EXPECT_EQ(3723132, TimecodeToMs(0x01020304, 33));
  EXPECT_EQ(86399000 + 24 * 40, TimecodeToMs(0x23595924, 40));
  EXPECT_EQ(0, TimecodeToMs(0, 40));
}

TEST(DVDeviceOps, DecoderFrameSizeByResolutionAndStandard) {
  struct Case {
    int resolution, standard, width, height;
  };
  const Case cases[] = {
      {DVRESOLUTION_FULL, kDVStandardPAL, 720, 576},    {DVRESOLUTION_FULL, kDVStandardNTSC, 720, 480},
      {DVRESOLUTION_HALF, kDVStandardPAL, 360, 288},    {DVRESOLUTION_HALF, kDVStandardNTSC, 360, 240},
      {DVRESOLUTION_QUARTER, kDVStandardPAL, 180, 144}, {DVRESOLUTION_QUARTER, kDVStandardNTSC, 180, 120},
      {DVRESOLUTION_DC, kDVStandardPAL, 88, 72},        {DVRESOLUTION_DC, kDVStandardNTSC, 88, 60},
      // Another resolution leaves both; another standard the height.
      {999, kDVStandardPAL, 1, 2},                      {DVRESOLUTION_HALF, 0, 360, 2},
  };
  for (const Case& c : cases) {
    // 1 and 2 are no real sizes, so an output left alone shows. The width depends on the
    // resolution only, which is why half size with standard 0 still gives 360.
    int w = 1, h = 2;
    DVFrameSize(c.resolution, c.standard, &w, &h);
    EXPECT_EQ(c.width, w) << c.resolution << " " << c.standard;
    EXPECT_EQ(c.height, h) << c.resolution << " " << c.standard;
  }
}

class DVDeviceAnswers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    // The virtual devices outlive a test, so leftovers of an earlier one go first.
    zel_control::RemoveAllVirtualDvDevices();
  }
  void TearDown() override {
    // Left to the member destructors, these references would be released only after
    // CoUninitialize.
    ext.Release();
    transport.Release();
    device.Release();
    zel_control::RemoveAllVirtualDvDevices();
    CoUninitialize();
  }
  void Bind(zel_control::DvKind kind, bool pal, bool tape) {
    zel_control::VirtualDvDevice d;
    d.kind = kind;
    d.pal = pal;
    zel_control::AddVirtualDvDevice(d);
    if (tape) {
      // Two frames are enough: the seek test goes no further than frame 1.
      ASSERT_TRUE(zel_control::InsertMadeDvTape(d.name, 2));
    }
    // CComPtr's operator& expects an empty pointer, so the interfaces of the case before have to
    // go before these are filled again.
    ext.Release();
    transport.Release();
    device.Release();
    ASSERT_EQ(S_OK, FindDVDevice(&device));
    ASSERT_EQ(S_OK, device->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&ext)));
    ASSERT_EQ(S_OK, device->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)));
  }
  ATL::CComPtr<IBaseFilter> device;
  ATL::CComPtr<IAMExtDevice> ext;
  ATL::CComPtr<IAMExtTransport> transport;
};

TEST_F(DVDeviceAnswers, TypeRateAndSignal) {
  struct Case {
    const char* name;
    zel_control::DvKind kind;
    bool pal, tape;
    int type, rate, standard, duration;
  };
  // The NTSC rate of 29.97 and its 33.37 ms a frame appear cut to whole numbers, 29 and 33.
  // Without a tape the duration is replaced by kNoTapeCode.
  const Case cases[] = {
      {"PAL camera", zel_control::DvKind::kCamera, true, true, kDVCamera, 25, kDVStandardPAL, 40},
      {"NTSC deck", zel_control::DvKind::kDeck, false, true, kDVTapeDeck, 29, kDVStandardNTSC, 33},
      {"unknown PAL device", zel_control::DvKind::kUnknown, true, true, kDVUnknownDevice, 25, kDVStandardPAL, 40},
      {"deck without tape", zel_control::DvKind::kDeck, true, false, kDVTapeDeck, 25, kDVStandardPAL, kNoTapeCode},
  };
  for (const Case& c : cases) {
    Bind(c.kind, c.pal, c.tape);
    // A start value that is no expected type, so a call that wrote nothing would fail the
    // comparison.
    int type = -7;
    EXPECT_EQ(S_OK, CDSDVCam::getDeviceType(&type, ext)) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
    EXPECT_EQ(c.rate, GetDVFrameRate(ext)) << c.name;
    EXPECT_EQ(c.standard, dvStandard.load()) << c.name;
    EXPECT_EQ(c.duration, GetTapeFrameDuration(transport)) << c.name;
  }
  int type = 5;
  EXPECT_EQ(E_POINTER, CDSDVCam::getDeviceType(nullptr, ext));
  EXPECT_EQ(E_NOINTERFACE, CDSDVCam::getDeviceType(&type, nullptr));
  // Neither failing call wrote to the output.
  EXPECT_EQ(5, type);
  EXPECT_EQ(29, GetDVFrameRate(nullptr)) << "no device: NTSC";
  // The last case left PAL here, so NTSC shows that the call without a device sets the global too.
  EXPECT_EQ(kDVStandardNTSC, dvStandard.load());
  EXPECT_EQ(-1, GetTapeFrameDuration(nullptr));
}

TEST_F(DVDeviceAnswers, SeekWithoutTransportOrOutOfRange) {
  Bind(zel_control::DvKind::kDeck, true, true);
  ASSERT_EQ(40, GetTapeFrameDuration(transport));
  EXPECT_EQ(E_POINTER, SeekTapeToTimecode(0, 0, 1, 0, nullptr));
  // Empties the log, so what is found in it below can only come from the refused seek.
  zel_control::ClearDvDeviceLog(L"DV Camcorder");
  EXPECT_EQ(E_FAIL, SeekTapeToTimecode(0, 0, 0, -1, transport));
  // Frame -1 is refused before any command reaches the device.
  EXPECT_TRUE(zel_control::DvCommandsSent(L"DV Camcorder").empty());
  EXPECT_EQ(S_OK, SeekTapeToTimecode(0, 0, 0, 1, transport));
  EXPECT_EQ(1, zel_control::DvTapePosition(L"DV Camcorder"));
}

TEST(DVDecoderPage, WithoutTheDecoderNothingChanges) {
  ASSERT_GE(CoInitialize(nullptr), 0);
  {
    // The inner block ends the graph's lifetime before CoUninitialize runs.
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph)));
    int w = 1, h = 2;
    // The missing width pointer is reported as such. The next call has both pointers but an empty
    // graph, and its failure must leave w and h as they were.
    EXPECT_EQ(E_POINTER, ShowDVDecoderPage(nullptr, nullptr, &h, true, graph));
    EXPECT_TRUE(FAILED(ShowDVDecoderPage(nullptr, &w, &h, true, graph)));
    EXPECT_EQ(1, w);
    EXPECT_EQ(2, h);
  }
  CoUninitialize();
}

}  // namespace
