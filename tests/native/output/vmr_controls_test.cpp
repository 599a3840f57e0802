// The VMR9 controls from Java (rc.VMRControls): the colour ranges, files mixed into the
// renderer's inputs and freed again, another graph's video moved in, alpha and place per
// stream and the bitmap layer, all read back from the picture fillBuffer hands Java.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <vmr9.h>

#include <string>
#include <vector>

#include "control/desktop.h"
#include "control/devices.h"
#include "control/ui.h"
#include "support/media_fixtures.h"
#include "vmr_scenario.h"

namespace {

using ATL::CComPtr;
using vmr_test::kHeight;
using vmr_test::kNoAutoRun;
using vmr_test::kVmr9;
using vmr_test::kWidth;

const char kControls[] = "de/tavrino/zel/rc/VMRControls";
constexpr int kSmallW = kWidth / 2, kSmallH = kHeight / 2;

uint32_t Colour(const zel_test::Rgb& c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// over at 50 % on under, as the mixer blends.
uint32_t Half(uint32_t under, uint32_t over) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
    out |= ((o * 128 + u * 128 + 128) >> 8) << shift;
  }
  return out;
}

class VmrControlsTest : public vmr_test::JavaVmrTest {
 protected:
  void SetUp() override {
    JavaVmrTest::SetUp();
    zel_test::VideoSpec small;
    small.width = kSmallW;
    small.height = kSmallH;
    second_ = zel_test::WriteUncompressedAvi(dir_.path(), "small.avi", small, false);
    ASSERT_TRUE(second_.written) << second_.error;
  }
  void TearDown() override {
    if (controls_ != nullptr) zel_test::Env()->DeleteGlobalRef(controls_);
    JavaVmrTest::TearDown();
  }
  void BindWithControls() {
    ASSERT_TRUE(Bind(kVmr9 | kNoAutoRun));
    jobject local = zel_test::NewObject(kControls, "(Lde/tavrino/zel/DSFiltergraph;)V", movie());
    controls_ = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
  }
  bool AddFile(const std::string& path, int stream) {
    return zel_test::CallBoolean(controls_, "addFile", "(Ljava/lang/String;I)Z", zel_test::NewString(path), stream);
  }
  bool Control(int op, std::vector<jint> values) {
    JNIEnv* env = zel_test::Env();
    jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    const bool ok = zel_test::CallBoolean(controls_, "control", "(I[I)Z", op, array);
    env->DeleteLocalRef(array);
    return ok;
  }
  void Pause() {
    ASSERT_EQ(zel_test::CallInt(movie(), "play", "(F)I", 0.0), 0);
    CComPtr<IBaseFilter> vmr = Renderer();
    FILTER_STATE state = State_Stopped;
    ASSERT_EQ(vmr->GetState(5000, &state), S_OK);
    ASSERT_EQ(state, State_Paused);
  }
  // The picture fillBuffer hands Java, as 0x00RRGGBB, top row first.
  std::vector<uint32_t> Picture() {
    JNIEnv* env = zel_test::Env();
    const jsize size = kWidth * kHeight * 4;
    jbyteArray buffer = env->NewByteArray(size);
    zel_test::CallInt(movie(), "fillBuffer", "([B)I", buffer);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    env->GetByteArrayRegion(buffer, 0, size, reinterpret_cast<jbyte*>(bytes.data()));
    env->DeleteLocalRef(buffer);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < bytes.size(); i += 4) {
      out.push_back((uint32_t{bytes[i + 3]} << 16) | (uint32_t{bytes[i + 2]} << 8) | bytes[i + 1]);
    }
    return out;
  }
  static bool Connected(IBaseFilter* vmr, int input) {
    CComPtr<IPin> pin;
    CComPtr<IPin> peer;
    return SUCCEEDED(vmr->FindPin((L"VMR Input" + std::to_wstring(input)).c_str(), &pin)) &&
           SUCCEEDED(pin->ConnectedTo(&peer));
  }
  // Filters in the renderer's graph.
  static int FilterCount(IBaseFilter* vmr) {
    FILTER_INFO info = {};
    vmr->QueryFilterInfo(&info);
    CComPtr<IFilterGraph> graph;
    graph.Attach(info.pGraph);
    CComPtr<IEnumFilters> e;
    graph->EnumFilters(&e);
    int n = 0;
    for (CComPtr<IBaseFilter> f; e->Next(1, &f, nullptr) == S_OK; f.Release()) ++n;
    return n;
  }

  zel_test::MediaFile second_;
  jobject controls_ = nullptr;
};

TEST_F(VmrControlsTest, ColourRangesComeAsSixteenFloatsOnlyInVmr9Mode) {
  BindWithControls();
  JNIEnv* env = zel_test::Env();
  jfloatArray ranges = env->NewFloatArray(16);
  EXPECT_NE(zel_test::CallLong(controls_, "colourRanges", "([F)J", ranges), -1);
  float got[16];
  env->GetFloatArrayRegion(ranges, 0, 16, got);
  const float want[4][3] = {{0, 10, 1}, {-100, 100, 0}, {-180, 180, 0}, {0, 10, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[4 * i], want[i][0]);
    EXPECT_EQ(got[4 * i + 1], want[i][1]);
    EXPECT_EQ(got[4 * i + 2], want[i][2]);
  }
  jfloatArray shorter = env->NewFloatArray(15);  // never written past
  EXPECT_EQ(zel_test::CallLong(controls_, "colourRanges", "([F)J", shorter), -1);

  // A movie that paints itself has no mixer.
  jobject plain = zel_test::NewObject("de/tavrino/zel/DSMovie", "()V");
  ASSERT_TRUE(zel_test::CallBoolean(plain, "initialize", "(I)Z", 0));
  ASSERT_EQ(zel_test::CallInt(plain, "setup", "(Ljava/lang/String;I)I", zel_test::NewString(file_.path.string()), 0),
            0);
  jobject plainControls = zel_test::NewObject(kControls, "(Lde/tavrino/zel/DSFiltergraph;)V", plain);
  EXPECT_EQ(zel_test::CallLong(plainControls, "colourRanges", "([F)J", ranges), -1);
  zel_test::CallBoolean(plain, "release", "()Z");
  zel_test::CallVoid(plain, "dispose", "()V");
  env->DeleteLocalRef(plainControls);
  env->DeleteLocalRef(plain);
  env->DeleteLocalRef(shorter);
  env->DeleteLocalRef(ranges);
}

TEST_F(VmrControlsTest, OperationMinusOneOpensTheRenderersPropertyPages) {
  BindWithControls();
  zel_control::ClearPropertyFramesShown();
  EXPECT_TRUE(Control(-1, {}));
  const auto shown = zel_control::PropertyFramesShown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, L"Video Mixing Renderer 9");
  CComPtr<IUnknown> identity;
  Renderer()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  ASSERT_EQ(shown[0].objects.size(), 1u);
  EXPECT_EQ(shown[0].objects[0], static_cast<const void*>(identity.p));
  EXPECT_EQ(shown[0].pages.size(), 1u);
  // Any other operation goes to the mixer and opens nothing.
  EXPECT_TRUE(Control(1, {0, 50}));
  EXPECT_EQ(zel_control::PropertyFramesShown().size(), 1u);
}

TEST_F(VmrControlsTest, FilesTakeFreeInputsReplaceWhatWasThereAndAreFreedByNone) {
  BindWithControls();
  CComPtr<IBaseFilter> vmr = Renderer();
  ASSERT_NE(vmr, nullptr);
  ASSERT_TRUE(Connected(vmr, 0));
  const int alone = FilterCount(vmr);
  ASSERT_TRUE(AddFile(second_.path.string(), -1));  // the first free input
  EXPECT_TRUE(Connected(vmr, 1));
  const int mixed = FilterCount(vmr);
  EXPECT_GT(mixed, alone);
  ASSERT_TRUE(AddFile(second_.path.string(), 1));  // the same input: the old chain goes first
  EXPECT_TRUE(Connected(vmr, 1));
  EXPECT_FALSE(Connected(vmr, 2));
  EXPECT_EQ(FilterCount(vmr), mixed);
  EXPECT_FALSE(AddFile((dir_.path() / "missing.avi").string(), 2));

  jobject none = zel_test::NewObject("de/tavrino/zel/DSFilterInfo", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                                     zel_test::NewString("none"), zel_test::NewString("none"), zel_test::NewString(""));
  EXPECT_TRUE(zel_test::CallBoolean(controls_, "addDevice", "(Lde/tavrino/zel/DSFilterInfo;I)Z", none, 1));
  EXPECT_FALSE(Connected(vmr, 1));
  EXPECT_EQ(FilterCount(vmr), alone);
  EXPECT_TRUE(Connected(vmr, 0));  // the movie's own video stays
  EXPECT_FALSE(zel_test::CallBoolean(controls_, "addDevice", "(Lde/tavrino/zel/DSFilterInfo;I)Z", nullptr, 1));
  zel_test::Env()->DeleteLocalRef(none);
}

TEST_F(VmrControlsTest, ASecondFileBlendsAtHalfAlphaInItsRectangleAndTheLayerMoves) {
  BindWithControls();
  ASSERT_TRUE(AddFile(second_.path.string(), 1));
  ASSERT_TRUE(Control(4, {1, 16, 12, kSmallW, kSmallH}));  // unscaled, in the middle
  Pause();
  // Which frames the two inputs hold: the picture outside and inside the rectangle tells.
  const std::vector<uint32_t> opaque = Picture();
  auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y * kWidth + x)]; };
  int n0 = -1, n1 = -1;
  for (int n = 0; n < video_.frames; ++n) {
    if (n0 < 0 && at(opaque, 0, 0) == Colour(zel_test::PatternPixel(n, 0, 0, kWidth, kHeight)) &&
        at(opaque, kWidth - 1, kHeight - 1) == Colour(zel_test::PatternPixel(n, kWidth - 1, kHeight - 1, kWidth, kHeight))) {
      n0 = n;
    }
    if (n1 < 0 && at(opaque, 16, 12) == Colour(zel_test::PatternPixel(n, 0, 0, kSmallW, kSmallH)) &&
        at(opaque, 16 + kSmallW - 1, 12 + kSmallH - 1) ==
            Colour(zel_test::PatternPixel(n, kSmallW - 1, kSmallH - 1, kSmallW, kSmallH))) {
      n1 = n;
    }
  }
  ASSERT_GE(n0, 0) << "input 0's frame is not outside the rectangle";
  ASSERT_GE(n1, 0) << "input 1's frame is not inside it";

  ASSERT_TRUE(Control(1, {1, 50}));
  const std::vector<uint32_t> blended = Picture();
  int wrong = 0;
  for (int y = 0; y < kHeight; y += 2) {
    for (int x = 0; x < kWidth; x += 3) {
      const uint32_t base = Colour(zel_test::PatternPixel(n0, x, y, kWidth, kHeight));
      const bool inside = x >= 16 && x < 16 + kSmallW && y >= 12 && y < 12 + kSmallH;
      const uint32_t want =
          inside ? Half(base, Colour(zel_test::PatternPixel(n1, x - 16, y - 12, kSmallW, kSmallH))) : base;
      if (at(blended, x, y) != want && ++wrong <= 3) ADD_FAILURE() << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The window shows what Java is handed.
  zel_control::Pixels px;
  ASSERT_TRUE(zel_control::WindowPixels(State(Renderer()).clippingWindow, &px));
  EXPECT_EQ(px.At(20, 14), at(blended, 20, 14));

  // The bitmap layer: 2 x 2 green (Java's pixels: unused, blue, green, red) over everything,
  // then moved to the top-left quarter.
  JNIEnv* env = zel_test::Env();
  jbyteArray pixels = env->NewByteArray(16);
  const jbyte green[16] = {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0};
  env->SetByteArrayRegion(pixels, 0, 16, green);
  jintArray dims = env->NewIntArray(8);
  const jint d[8] = {0, 0, 2, 2, 0, 0, 2, 2};
  env->SetIntArrayRegion(dims, 0, 8, d);
  ASSERT_TRUE(zel_test::CallBoolean(controls_, "setBitmap", "([B[IIF)Z", pixels, dims, -1, 1.0f));
  EXPECT_EQ(at(Picture(), kWidth - 1, kHeight - 1), 0x00FF00u);
  ASSERT_TRUE(zel_test::CallBoolean(controls_, "moveBitmap", "(FFFFIF)Z", 0.0f, 0.0f, 32.0f, 24.0f, -1, 1.0f));
  std::vector<uint32_t> moved = Picture();
  EXPECT_EQ(at(moved, 31, 23), 0x00FF00u);
  EXPECT_EQ(at(moved, kWidth - 1, kHeight - 1), Colour(zel_test::PatternPixel(n0, kWidth - 1, kHeight - 1, kWidth, kHeight)));
  // Without pixels the layer's key turns black; the green layer stays where it is.
  ASSERT_TRUE(zel_test::CallBoolean(controls_, "setBitmap", "([B[IIF)Z", nullptr, nullptr, 0, 1.0f));
  CComPtr<IVMRMixerBitmap9> layer;
  Renderer()->QueryInterface(IID_IVMRMixerBitmap9, reinterpret_cast<void**>(&layer));
  VMR9AlphaBitmap params = {};
  ASSERT_EQ(layer->GetAlphaBitmapParameters(&params), S_OK);
  EXPECT_EQ(params.clrSrcKey, 0u);
  EXPECT_EQ(at(Picture(), 31, 23), 0x00FF00u);
  // Dims too short or pixels too few for them: refused.
  jintArray shortDims = env->NewIntArray(7);
  EXPECT_FALSE(zel_test::CallBoolean(controls_, "setBitmap", "([B[IIF)Z", pixels, shortDims, -1, 1.0f));
  const jint big[8] = {0, 0, 3, 2, 0, 0, 3, 2};
  env->SetIntArrayRegion(dims, 0, 8, big);
  EXPECT_FALSE(zel_test::CallBoolean(controls_, "setBitmap", "([B[IIF)Z", pixels, dims, -1, 1.0f));
  env->DeleteLocalRef(shortDims);
  env->DeleteLocalRef(dims);
  env->DeleteLocalRef(pixels);
}

TEST_F(VmrControlsTest, AnotherGraphsVideoMovesInOnce) {
  BindWithControls();
  jobject other = zel_test::NewObject("de/tavrino/zel/DSMovie", "()V");
  ASSERT_TRUE(zel_test::CallBoolean(other, "initialize", "(I)Z", 0));
  ASSERT_EQ(zel_test::CallInt(other, "setup", "(Ljava/lang/String;I)I", zel_test::NewString(second_.path.string()),
                              0x10),
            0);
  EXPECT_TRUE(zel_test::CallBoolean(controls_, "addGraph", "(Lde/tavrino/zel/DSFiltergraph;)Z", other));
  CComPtr<IBaseFilter> vmr = Renderer();
  EXPECT_TRUE(Connected(vmr, 1));
  // Its renderer is gone with the first move: nothing to take the second time.
  EXPECT_FALSE(zel_test::CallBoolean(controls_, "addGraph", "(Lde/tavrino/zel/DSFiltergraph;)Z", other));
  zel_test::CallBoolean(other, "release", "()Z");
  zel_test::CallVoid(other, "dispose", "()V");
  zel_test::Env()->DeleteLocalRef(other);
}

TEST_F(VmrControlsTest, ACaptureDeviceTakesTheInputItIsGiven) {
  BindWithControls();
  zel_control::VirtualWebcam cam;
  cam.name = L"Mixer Cam";
  cam.devicePath = false;  // found by its friendly name
  cam.formats = {{64, 48, 15}};
  zel_control::AddVirtualWebcam(cam);
  auto info = [](const char* path) {
    return zel_test::NewObject("de/tavrino/zel/DSFilterInfo", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                               zel_test::NewString("Mixer Cam"), zel_test::NewString(path), zel_test::NewString(""));
  };
  jobject device = info("Mixer Cam");
  EXPECT_TRUE(zel_test::CallBoolean(controls_, "addDevice", "(Lde/tavrino/zel/DSFilterInfo;I)Z", device, 2));
  CComPtr<IBaseFilter> vmr = Renderer();
  EXPECT_TRUE(Connected(vmr, 2));
  FILTER_INFO fi = {};
  vmr->QueryFilterInfo(&fi);
  CComPtr<IFilterGraph> graph;
  graph.Attach(fi.pGraph);
  CComPtr<IBaseFilter> source;
  EXPECT_EQ(graph->FindFilterByName(L"Capture Source", &source), S_OK);
  jobject missing = info("No Such Cam");
  EXPECT_FALSE(zel_test::CallBoolean(controls_, "addDevice", "(Lde/tavrino/zel/DSFilterInfo;I)Z", missing, 3));
  EXPECT_FALSE(Connected(vmr, 3));
  zel_control::RemoveVirtualDevice(L"Mixer Cam");
  zel_test::Env()->DeleteLocalRef(missing);
  zel_test::Env()->DeleteLocalRef(device);
}

}  // namespace
