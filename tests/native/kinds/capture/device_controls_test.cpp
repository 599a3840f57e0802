// The picture, camera and audio-input controls of the devices of a capture graph, driven
// through CaptureDeviceControls with the pointers the graph hands out.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "support/jvm.h"

namespace {

using namespace capture_test;

// Drives the Java control object through JNI and checks both the numbers it returns and which
// elements of the caller's int arrays get written. The tests open a graph, add a device and wrap
// the pointer that Controls gives, so graph and device have to be there before Of is called.
// Arrays start out filled with a marker where it matters, which tells a range that was written
// from one left alone. The order of calls is itself under test: picture values cannot be set until
// the ranges were read, and mixer values depend on the input selected before.
const char kControls[] = "de/tavrino/zel/CaptureDeviceControls";

class DeviceControls : public CaptureTest {
 protected:
  // The pointer reaches the constructor unchecked, so 0 and -1 give a Java object too; the last
  // test uses such objects for calls with no native controls behind them.
  jobject Of(jlong pointer) { return zel_test::NewObject(kControls, "(J)V", pointer); }
  // A Java int array of n elements, each `fill`.
  static jintArray Array(int n, int fill) {
    jintArray a = zel_test::Env()->NewIntArray(n);
    std::vector<jint> v(static_cast<size_t>(n), fill);
    zel_test::Env()->SetIntArrayRegion(a, 0, n, v.data());
    return a;
  }
  // Copies the elements out, so a later native call into the same array does not change a vector
  // taken earlier.
  static std::vector<jint> Elements(jintArray a) {
    std::vector<jint> v(static_cast<size_t>(zel_test::Env()->GetArrayLength(a)));
    zel_test::Env()->GetIntArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
    return v;
  }
  // Takes 85 elements or more to succeed. Success also lets setVProcValue work on the same object.
  bool VProc(jobject c, jintArray a) { return zel_test::CallBoolean(c, "getVProcControls", "([I)Z", a) == JNI_TRUE; }
};

// Differs from every value the tests expect to be written, so finding it afterwards means the
// element was left alone.
constexpr int kUntouched = 7777;

TEST_F(DeviceControls, PictureAndCameraValuesCarryTheirFlagsAbove) {
  Open();
  ASSERT_TRUE(AddCam());
  jobject c = Of(Controls(0));
  // These two lines need the fresh object: once getVProcControls has succeeded below, the same
  // setter succeeds as well.
  EXPECT_FALSE(zel_test::CallBoolean(c, "setVProcValue", "(II)Z", 0, 10)) << "before getVProcControls";
  EXPECT_EQ(zel_test::CallInt(c, "getVProcValue", "(I)I", 0), -1);

  // Five ints per property: ten picture properties take 0 to 49, seven camera properties 50 to 84.
  // Roll is camera property 2, so its range starts at 50 + 2 * 5 = 60.
  jintArray a = Array(85, kUntouched);
  ASSERT_TRUE(VProc(c, a));
  const std::vector<jint> e = Elements(a);
  EXPECT_LT(e[0], e[1]) << "brightness: minimum below maximum";
  EXPECT_NE(e[50], kUntouched) << "pan range filled";
  EXPECT_EQ(e[60], kUntouched) << "roll is not supported: its range keeps Java's values";

  struct Case {
    int value;
    int expected;
  };
  // The manual flag 2 above the value; a negative value covers it with its sign bits.
  for (const Case& k : {Case{-10, -10}, Case{40, 131112}}) {
    // 40 reads back as (2 << 16) + 40 = 131072 + 40 = 131112. In -10 bit 17 is already set, so
    // adding the flag changes nothing and -10 comes back.
    ASSERT_TRUE(zel_test::CallBoolean(c, "setVProcValue", "(II)Z", 0, k.value));
    EXPECT_EQ(zel_test::CallInt(c, "getVProcValue", "(I)I", 0), k.expected) << k.value;
  }
  ASSERT_TRUE(zel_test::CallBoolean(c, "setCamCtrlValue", "(II)Z", 6, 50));
  EXPECT_EQ(zel_test::CallInt(c, "getCamCtrlValue", "(I)I", 6), (2 << 16) | 50);
  // 16 is camera property 6, focus: its value stays, its flag becomes auto.
  ASSERT_TRUE(zel_test::CallBoolean(c, "setAutoControl", "(IZ)Z", 16, JNI_TRUE));
  // setAutoControl numbers the camera properties on from the ten picture ones: 16 - 10 = 6. The
  // answer is now 65536 + 50 = 65586.
  EXPECT_EQ(zel_test::CallInt(c, "getCamCtrlValue", "(I)I", 6), (1 << 16) | 50);
  // 13 is zoom, which this camera sets by hand only.
  EXPECT_TRUE(zel_test::CallBoolean(c, "setAutoControl", "(IZ)Z", 13, JNI_FALSE));
  EXPECT_FALSE(zel_test::CallBoolean(c, "setAutoControl", "(IZ)Z", 13, JNI_TRUE));
  // 6 is the picture's color enable.
  EXPECT_TRUE(zel_test::CallBoolean(c, "setAutoControl", "(IZ)Z", 6, JNI_FALSE));
  EXPECT_FALSE(zel_test::CallBoolean(c, "setCamCtrlValue", "(II)Z", 2, 1)) << "roll";
  // A working property carries flag 1 or 2, so a real value of 0 would read 65536 or 131072 and
  // not plain 0.
  EXPECT_EQ(zel_test::CallInt(c, "getCamCtrlValue", "(I)I", 2), 0) << "a failing Get gives 0";

  // One element too few. Comparing the whole array shows that the length is checked before the
  // first write.
  jintArray shortArray = Array(84, kUntouched);
  EXPECT_FALSE(VProc(c, shortArray));
  EXPECT_EQ(Elements(shortArray), std::vector<jint>(84, kUntouched)) << "a short array is not touched";
}

// Reading the ranges succeeds even though the picture half is missing; only the untouched elements
// tell the caller.
TEST_F(DeviceControls, ACameraWithoutPictureSettingsFillsOnlyTheCameraRanges) {
  zel_control::VirtualWebcam cam;
  cam.name = L"Plain Cam";
  cam.procAmp = false;
  zel_control::AddVirtualWebcam(cam);
  Open();
  ASSERT_TRUE(Add(Device("\\\\?\\zel#virtual#Plain Cam", 0)));
  jobject c = Of(Controls(0));
  jintArray a = Array(85, kUntouched);
  ASSERT_TRUE(VProc(c, a));
  const std::vector<jint> e = Elements(a);
  EXPECT_EQ(std::vector<jint>(e.begin(), e.begin() + 50), std::vector<jint>(50, kUntouched));
  EXPECT_NE(e[50], kUntouched);
  // The ranges were read just above, so this refusal comes from the missing picture settings and
  // not from the order of calls.
  EXPECT_FALSE(zel_test::CallBoolean(c, "setVProcValue", "(II)Z", 0, 1));
  EXPECT_FALSE(zel_test::CallBoolean(c, "setAutoControl", "(IZ)Z", 1, JNI_TRUE));
}

TEST_F(DeviceControls, AudioInputsAndTheMixerOfTheEnabledOne) {
  Open();
  ASSERT_TRUE(AddMic());
  // Index 1 asks for the audio device's controls, 0 for the video device's.
  const jlong pointer = Controls(1);
  jobject c = Of(pointer);
  // Two inputs, the first enabled: switch to the second.
  ASSERT_TRUE(zel_test::CallBoolean(c, "activateAudioInput", "(I)Z", 1));
  jintArray inputs = Array(104, 0);
  // Presetting the counter to 5 tells adding from overwriting: 5 + 2 inputs = 7.
  zel_test::Env()->SetIntArrayRegion(inputs, 101, 1, std::vector<jint>{5}.data());
  const std::vector<std::string> ids = zel_test::StringList(zel_test::CallStaticObject(
      kScenarios, "audioInputs", "(J[I)Ljava/util/List;", pointer, inputs));
  EXPECT_EQ(ids, (std::vector<std::string>{"Microphone", "Line In", "active 1"}));
  const std::vector<jint> e = Elements(inputs);
  EXPECT_EQ(e[101], 7) << "counted on from what Java had there";
  EXPECT_EQ(e[103], 1);

  jintArray mixer = Array(122, kUntouched);
  EXPECT_FALSE(zel_test::CallBoolean(c, "getAudioInputMixer", "(I[I)Z", 0, mixer)) << "input 0 is off now";
  EXPECT_EQ(Elements(mixer), std::vector<jint>(122, kUntouched));
  EXPECT_EQ(zel_test::CallInt(c, "getAudioMixerValue", "(I)I", 1), -1) << "no mixer selected";

  // The value calls below name no input; they work on the mixer this call selects.
  ASSERT_TRUE(zel_test::CallBoolean(c, "getAudioInputMixer", "(I[I)Z", 1, mixer));
  // Level 55 and pan -55 (hundredths), bass and treble ranges scaled like the values.
  EXPECT_TRUE(zel_test::CallBoolean(c, "setAudioMixerValue", "(II)Z", 1, 55));
  EXPECT_TRUE(zel_test::CallBoolean(c, "setAudioMixerValue", "(II)Z", 2, -55));
  EXPECT_TRUE(zel_test::CallBoolean(c, "setAudioMixerValue", "(II)Z", 5, 1));
  // Read again, since the first call filled the array before the values were set.
  ASSERT_TRUE(zel_test::CallBoolean(c, "getAudioInputMixer", "(I[I)Z", 1, mixer));
  const std::vector<jint> m = Elements(mixer);
  EXPECT_EQ(m[93], 55);
  EXPECT_EQ(m[106], 100);
  EXPECT_EQ(m[108], 1);
  EXPECT_EQ(m[110], -100);
  EXPECT_EQ(m[111], 100);
  EXPECT_EQ(m[113], -55);
  EXPECT_EQ(m[116], 1200);
  EXPECT_EQ(m[115], -1200);
  EXPECT_EQ(m[121], 1200);
  EXPECT_EQ(m[120], -1200);
  EXPECT_EQ(zel_test::CallInt(c, "getAudioMixerValue", "(I)I", 2), -55);
  EXPECT_EQ(zel_test::CallInt(c, "getAudioMixerValue", "(I)I", 5), 1);
  // With a mixer selected, this code answers 0, not the -1 that stands for no mixer.
  EXPECT_EQ(zel_test::CallInt(c, "getAudioMixerValue", "(I)I", 9), 0);
  // Code 0 selects another input and lets the mixer go.
  EXPECT_TRUE(zel_test::CallBoolean(c, "setAudioMixerValue", "(II)Z", 0, 0));
  EXPECT_EQ(zel_test::CallInt(c, "getAudioMixerValue", "(I)I", 1), -1);

  // One element short of 104. The -1 keeps this apart from the 0 that an object without native
  // controls gives in the next test.
  EXPECT_EQ(zel_test::CallInt(c, "getAudioInputs", "([ILjava/util/List;)I", Array(103, 0), nullptr), -1)
      << "a short array is refused";
}

TEST_F(DeviceControls, NoObjectAndObjectsAfterTeardown) {
  for (jlong none : {jlong{0}, jlong{-1}}) {
    jobject c = Of(none);
    EXPECT_FALSE(VProc(c, Array(85, 0)));
    EXPECT_EQ(zel_test::CallInt(c, "getVProcValue", "(I)I", 0), -1);
    EXPECT_EQ(zel_test::CallInt(c, "getAudioInputs", "([ILjava/util/List;)I", Array(104, 0), nullptr), 0);
    EXPECT_FALSE(zel_test::CallBoolean(c, "activateAudioInput", "(I)Z", 0));
    EXPECT_EQ(zel_test::CallInt(c, "getAudioMixerValue", "(I)I", 1), -1);
  }
  Open();
  ASSERT_TRUE(AddCam());
  // Shows that the controls existed before the release, so the -1 afterwards is the teardown's
  // doing.
  ASSERT_NE(Controls(0), -1);
  ASSERT_TRUE(zel_test::CallBoolean(capture, "release", "()Z"));
  EXPECT_EQ(Controls(0), -1) << "teardown freed the controls";
}

}  // namespace
