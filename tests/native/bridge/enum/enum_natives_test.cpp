// What Java learns about installed filters before it builds a graph: category listings with the
// rules for device paths, audio devices and DMOs, the compressor lists, an audio compressor's
// formats within limits, a video compressor's settings, and one filter's pins.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <regex>
#include <string>
#include <vector>

#include "control/com.h"
#include "control/dshow.h"
#include "support/jvm.h"
#include "support/java_graph.h"

#include "support/capture_stdout.inl"

namespace {

// Drives the listing natives through their Java classes and compares what comes back in lists,
// arrays and fields with expected text. Helpers flatten a DSFilterInfo into one line, so that a
// whole listing compares as a vector of strings. Tests plant monikers of their own in DirectShow
// categories, and scoped objects take them out again. Encoder arrays are held against the plain
// listing, and video settings against what the compressor reports over COM. The fixture enters COM
// before a test body runs, because some bodies create filters themselves.
const char kEnv[] = "de/tavrino/zel/DSEnvironment";
const char kInfo[] = "de/tavrino/zel/DSFilterInfo";
const char kSmartTee[] = "{CC58E280-8AA1-11D1-B3F1-00AA003761C5}";
const char kDmoWrapperText[] = "{94297043-BD82-4DFD-B0DE-8177739C6D20}";
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
const CLSID kNullRendererClsid = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

jstring S(const std::string& s) { return zel_test::NewString(s); }

jobject NewList() { return zel_test::NewObject("java/util/ArrayList", "()V"); }

// A Java null comes back as the text "<null>", so a field that was not set stays distinct from one
// set to an empty string.
std::string StringField(jobject o, const char* name) {
  JNIEnv* env = zel_test::Env();
  jclass c = env->GetObjectClass(o);
  jfieldID f = env->GetFieldID(c, name, "Ljava/lang/String;");
  // The field ID stays valid while the class is loaded, and the object keeps its class loaded, so
  // this reference can go before the field is read.
  env->DeleteLocalRef(c);
  auto s = static_cast<jstring>(env->GetObjectField(o, f));
  return s == nullptr ? "<null>" : zel_test::ToUtf8(s);
}

int IntField(jobject o, const char* name) {
  JNIEnv* env = zel_test::Env();
  jclass c = env->GetObjectClass(o);
  jfieldID f = env->GetFieldID(c, name, "I");
  env->DeleteLocalRef(c);
  return env->GetIntField(o, f);
}

// One listed filter as "name|CLSID|path|type".
std::string Describe(jobject info) {
  // The fields are joined without escaping. Code below that cuts a line at its first bar therefore
  // relies on filter names that hold no bar.
  return StringField(info, "name") + "|" + StringField(info, "CLSID") + "|" + StringField(info, "path") + "|" +
         std::to_string(IntField(info, "type"));
}

// Entries are returned in list order even when the native reports a failure; a caller that cares
// about the answer passes result.
std::vector<std::string> Listing(int code, jint* result = nullptr) {
  jobject list = NewList();
  jint r = zel_test::CallStaticInt(kEnv, "nativeGetFilters", "(ILjava/util/List;)I", code, list);
  if (result != nullptr) *result = r;
  std::vector<std::string> out;
  JNIEnv* env = zel_test::Env();
  const jint n = zel_test::CallInt(list, "size", "()I");
  for (jint i = 0; i < n; ++i) {
    jobject o = zel_test::CallObject(list, "get", "(I)Ljava/lang/Object;", i);
    out.push_back(Describe(o));
    // Released inside the loop so that a long category does not pile up local references.
    env->DeleteLocalRef(o);
  }
  return out;
}

// Keeps three outcomes apart: a null array sets isNull, an empty array gives an empty vector with
// isNull false, and a null element becomes "<null element>" at its own position.
std::vector<std::string> EncoderInfos(int kind, bool* isNull) {
  auto array = static_cast<jobjectArray>(
      zel_test::CallStaticObject(kEnv, "nativeGetEncoderInfos", "(I)[Lde/tavrino/zel/DSFilterInfo;", kind));
  *isNull = array == nullptr;
  std::vector<std::string> out;
  if (array == nullptr) return out;
  JNIEnv* env = zel_test::Env();
  for (jsize i = 0; i < env->GetArrayLength(array); ++i) {
    jobject o = env->GetObjectArrayElement(array, i);
    out.push_back(o == nullptr ? "<null element>" : Describe(o));
    if (o != nullptr) env->DeleteLocalRef(o);
  }
  return out;
}

// A moniker of the test's own in a category for the length of a test.
class ScopedMoniker {
 public:
  ScopedMoniker(REFCLSID category, zel_control::CategoryMoniker m)
      : cookie_(zel_control::RegisterCategoryMoniker(category, std::move(m))) {}
  // Runs also when a failed ASSERT returns early from the test body, so a planted moniker does not
  // reach the next test.
  ~ScopedMoniker() { zel_control::UnregisterCategoryMoniker(cookie_); }

 private:
  int cookie_;
};

// The CLSID is filled in either way, but the expected lines show it only where hasClsid is true;
// otherwise they have "<null>".
zel_control::CategoryMoniker Moniker(const wchar_t* name, const wchar_t* path = L"", bool clsid = false) {
  zel_control::CategoryMoniker m;
  m.friendlyName = name;
  m.devicePath = path;
  m.hasClsid = clsid;
  m.clsid = kNullRendererClsid;
  return m;
}

class EnumNatives : public testing::Test {
 protected:
  // S_FALSE, the answer on a thread already initialised, passes too and needs its own
  // CoUninitialize just the same. A failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(EnumNatives, CategoryListingRules) {
  // Planted after the camera. If the broken entry were listed, the tail would no longer end with
  // "Test Camera" and the exact size check would fail as well.
  auto failing = Moniker(L"Broken Device");
  failing.failingPropertyBag = true;
  ScopedMoniker video(CLSID_VideoInputDeviceCategory, Moniker(L"Test Camera", L"\\\\?\\test#camera#1"));
  ScopedMoniker videoBroken(CLSID_VideoInputDeviceCategory, failing);
  ScopedMoniker audio(CLSID_AudioInputDeviceCategory, Moniker(L"Test Microphone"));
  ScopedMoniker transmit(CLSID_AudioRendererCategory, Moniker(L"Named dmo thing"));
  ScopedMoniker dmo(CLSID_AudioRendererCategory, Moniker(L"Some DMO Renderer"));
  const std::string nullRenderer = "{C1F400A4-3F08-11D3-9F0B-006008039E37}";
  ScopedMoniker kscapture(AM_KSCATEGORY_CAPTURE, Moniker(L"KS Capture", L"ks-path", true));

  struct Case {
    const char* what;
    int code;
    std::vector<std::string> expected;  // the listing's tail, after what the category has of its own
  } cases[] = {
      {"negative code", -1, {}},
      {"code 19 names no category", 19, {}},
      {"above the table", 25, {}},
      {"video capture: DevicePath through setPath, no setType; a broken bag skipped", 7,
       {"Test Camera|<null>|\\\\?\\test#camera#1|0"}},
      {"audio capture: the FriendlyName as path and setType(1)", 0, {"Test Microphone|<null>|Test Microphone|1"}},
      {"the DMO rule is case-sensitive", 2,
       {"Named dmo thing|<null>|<null>|0", std::string("Some DMO Renderer|") + kDmoWrapperText + "|<null>|0"}},
      {"other categories read no path", 11, {"KS Capture|" + nullRenderer + "|<null>|0"}},
  };
  for (const auto& c : cases) {
    // A start value other than 0, so that the check below sees what the call returned.
    jint result = -99;
    std::vector<std::string> listing = Listing(c.code, &result);
    EXPECT_EQ(result, 0) << c.what;
    // Guards the next line, where end() minus the expected size would step before begin() if the
    // listing were shorter.
    ASSERT_GE(listing.size(), c.expected.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(listing.end() - c.expected.size(), listing.end()), c.expected) << c.what;
    // With nothing expected, the tail comparison passes on any listing, so for -1, 19 and 25 only
    // this size check proves the list empty. Codes 7 and 0 must hold just the planted entry. Codes
    // 2 and 11 are left out because their categories may have entries of their own.
    if (c.code == -1 || c.code == 19 || c.code == 25 || c.code == 7 || c.code == 0) {
      EXPECT_EQ(listing.size(), c.expected.size()) << c.what;
    }
  }
}

TEST_F(EnumNatives, CompressorsAndStockFilters) {
  // Compressors get neither setPath nor setType; a DMO encoder comes as the wrapper.
  std::vector<std::string> audio = Listing(1);
  bool sawMp3 = false;
  bool sawDmo = false;
  for (const std::string& line : audio) {
    // Nine characters cover the path and the type, "|<null>|0", both as they are when no setter
    // was called.
    EXPECT_EQ(line.substr(line.size() - 9), "|<null>|0") << line;
    // The brace after the bar shows that a CLSID was set, since an unset one would begin with "<".
    if (line.rfind("MP3 Audio Compressor|{", 0) == 0) sawMp3 = true;
    if (line == std::string("WMAudio Encoder DMO|") + kDmoWrapperText + "|<null>|0") sawDmo = true;
  }
  EXPECT_TRUE(sawMp3);
  EXPECT_TRUE(sawDmo);
  std::vector<std::string> video = Listing(8);
  ASSERT_FALSE(video.empty());
  bool isNull = true;
  // Compares element by element, so the array must have the same entries in the same order as the
  // listing.
  EXPECT_EQ(EncoderInfos(0, &isNull), video);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(EncoderInfos(1, &isNull), audio);
  EXPECT_EQ(EncoderInfos(7, &isNull), audio) << "any kind but 0 lists the audio compressors";
  // Every CLSID listed binds to a filter.
  for (const std::string& line : video) {
    // A CLSID in text form has 38 characters: 32 hex digits, 4 hyphens and 2 braces. It is plain
    // ASCII, so widening it char by char on the next line is enough.
    const std::string text = line.substr(line.find('|') + 1, 38);
    std::wstring wide(text.begin(), text.end());
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString(&wide[0], &clsid), S_OK) << line;
    CComPtr<IBaseFilter> f;
    EXPECT_EQ(f.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER), S_OK) << line;
  }
  // The stock filters are in the legacy category.
  std::vector<std::string> stock = Listing(4);
  for (const char* name : {"Smart Tee", "Null Renderer", "AVI Splitter", "Sample Grabber"}) {
    bool found = false;
    // Including "|{" in the prefix makes the whole name match, not just the start of a longer one.
    for (const std::string& line : stock) found = found || line.rfind(std::string(name) + "|{", 0) == 0;
    EXPECT_TRUE(found) << name;
  }
}

// One unreadable property bag costs one element, while a missing device enumerator costs the whole
// array. The plain listing differs in the first case: it skips such an entry instead of leaving a
// null in its place.
TEST_F(EnumNatives, EncoderInfosWithoutPropertiesAndWithoutAnEnumerator) {
  auto failing = Moniker(L"Broken Compressor");
  failing.failingPropertyBag = true;
  {
    ScopedMoniker broken(CLSID_VideoCompressorCategory, failing);
    bool isNull = true;
    std::vector<std::string> infos = EncoderInfos(0, &isNull);
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.back(), "<null element>");
  }
  // Creation keeps failing until it is set back to S_OK at the end. The checks in between are
  // EXPECTs, which do not return, so the reset is reached even if one of them fails.
  zel_control::FailClassCreation(CLSID_SystemDeviceEnum, REGDB_E_CLASSNOTREG);
  bool isNull = false;
  EncoderInfos(0, &isNull);
  EXPECT_TRUE(isNull);
  jint result = 0;
  Listing(7, &result);
  // The listing native hands on the HRESULT itself, where the encoder native can only answer null.
  EXPECT_EQ(result, static_cast<jint>(REGDB_E_CLASSNOTREG));
  zel_control::FailClassCreation(CLSID_SystemDeviceEnum, S_OK);
}

TEST_F(EnumNatives, CoInitializeFailureIsThrownAfterTheWork) {
  // SetUp has already made the fixture's own CoInitialize call, so the next one, which fails, is
  // the one inside the native.
  zel_control::FailNextCoInitialize(RPC_E_CHANGED_MODE);
  JNIEnv* env = zel_test::Env();
  jclass c = zel_test::FindClass(kEnv);
  jmethodID m = env->GetStaticMethodID(c, "nativeGetEncoderInfos", "(I)[Lde/tavrino/zel/DSFilterInfo;");
  env->CallStaticObjectMethod(c, m, 0);
  EXPECT_EQ(zel_test::TakeException(), "de.tavrino.zel.ZELException: CoInitialize Failed. hr = 0x80010106");
}

TEST_F(EnumNatives, AudioEncoderFormatsWithinLimits) {
  jintArray limits = zel_test::Env()->NewIntArray(3);
  // Rate, bits and channels. The first two bound from above, the third from below: with 1 here,
  // both 2 ch and 1 ch formats are listed.
  const jint values[3] = {44100, 16, 1};
  zel_test::Env()->SetIntArrayRegion(limits, 0, 3, values);
  jobject list = NewList();
  ASSERT_EQ(zel_test::CallStaticInt(kEnv, "nativeGetAudioEncoderCaps", "(Ljava/lang/String;[ILjava/util/List;)I",
                                    S("MP3 Audio Compressor"), limits, list),
            0);
  std::vector<std::string> texts = zel_test::StringList(list);
  ASSERT_FALSE(texts.empty());
  const std::regex shape(R"( ?(\d{4,5}) Hz,( \d|\d\d) bits, ?(\d+) ch, (\d+) bps)");
  bool saw22050 = false;
  for (const std::string& t : texts) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(t, m, shape)) << t;
    const int rate = std::stoi(m[1]);
    // A listed rate divides the limit evenly: 44100 % 22050 is 0, but 44100 % 32000 is 12100.
    EXPECT_EQ(44100 % rate, 0) << t;  // 32000 and 48000 are not listed
    // A one-digit depth is captured with its leading space, as in " 0"; std::stoi skips it.
    EXPECT_LE(std::stoi(m[2]), 16) << t;
    EXPECT_GE(std::stoi(m[3]), 1) << t;
    saw22050 = saw22050 || rate == 22050;
  }
  EXPECT_TRUE(saw22050);
  // Texts exact: the compressor offers 48000, 44100, 32000 ... 8000 Hz at two bit rates.
  std::vector<std::string> exact;
  // Three rates with four tails each give twelve lines, from the highest rate down, stereo before
  // mono and the higher bit rate first.
  for (const char* rate : {"44100", "22050", "11025"}) {
    for (const char* tail : {" 2 ch, 16000 bps", " 2 ch, 8000 bps", " 1 ch, 8000 bps", " 1 ch, 4000 bps"}) {
      exact.push_back(std::string(rate) + " Hz, 0 bits," + tail);
    }
  }
  EXPECT_EQ(texts, exact);
  // A two-element array is refused untouched.
  jintArray two = zel_test::Env()->NewIntArray(2);
  EXPECT_EQ(zel_test::CallStaticInt(kEnv, "nativeGetAudioEncoderCaps", "(Ljava/lang/String;[ILjava/util/List;)I",
                                    S("MP3 Audio Compressor"), two, NewList()),
            static_cast<jint>(E_INVALIDARG));
  // No such compressor: nothing listed.
  jobject none = NewList();
  // An unknown name is no error here; the caller has to look at the list. getEncoderCaps answers
  // -1 for the same case.
  EXPECT_EQ(zel_test::CallStaticInt(kEnv, "nativeGetAudioEncoderCaps", "(Ljava/lang/String;[ILjava/util/List;)I",
                                    S("No Such Compressor"), limits, none),
            0);
  EXPECT_TRUE(zel_test::StringList(none).empty());
}

// The expected numbers are not written down. The test finds the same compressor in the listing,
// creates it and asks its IAMVideoCompression, then compares that with what the native stored in
// the array and in the movie's fields.
TEST_F(EnumNatives, VideoEncoderSettings) {
  jobject movie = zel_test::NewObject("de/tavrino/zel/DSMovie", "()V");
  jintArray caps = zel_test::Env()->NewIntArray(3);
  std::string out = zel_test::CaptureStdout([&] {
    EXPECT_EQ(zel_test::CallInt(movie, "getEncoderCaps", "(Ljava/lang/String;[I)I", S("MPEG-4 Video Compressor"), caps),
              0);
  });
  // What the compressor's own interface reports.
  CComPtr<IBaseFilter> f;
  std::vector<std::string> video;
  for (const std::string& line : Listing(8)) {
    if (line.rfind("MPEG-4 Video Compressor|", 0) == 0) video.push_back(line);
  }
  // With two compressors of this name it would be unclear which one the native had used.
  ASSERT_EQ(video.size(), 1u);
  std::string text = video[0].substr(video[0].find('|') + 1, 38);
  std::wstring wide(text.begin(), text.end());
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString(&wide[0], &clsid), S_OK);
  ASSERT_EQ(f.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(f->EnumPins(&pins), S_OK);
  CComPtr<IAMVideoCompression> vc;
  // The pin is released before each further Next, because CComPtr's address operator expects an
  // empty pointer and the old reference would otherwise leak.
  for (CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) {
    if (vc == nullptr) p->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&vc));
  }
  ASSERT_NE(vc, nullptr);
  WCHAR version[256] = {}, description[256] = {};
  // GetInfo takes both sizes in bytes, not characters, and writes the sizes back.
  int vb = sizeof version, db = sizeof description;
  LONG key = 0, pframes = 0, capsWord = 0;
  double quality = 0;
  ASSERT_EQ(vc->GetInfo(version, &vb, description, &db, &key, &pframes, &quality, &capsWord), S_OK);
  LONG keyNow = key;
  if (capsWord & CompressionCaps_CanKeyFrame) vc->get_KeyFrameRate(&keyNow);
  double qualityNow = quality;
  if (capsWord & CompressionCaps_CanQuality) vc->get_Quality(&qualityNow);
  jint got[3] = {};
  zel_test::Env()->GetIntArrayRegion(caps, 0, 3, got);
  // A negative current value stands for the compressor's default, so the default from GetInfo is
  // expected then. A current -1 with a default of 100 would give 100.
  EXPECT_EQ(got[0], keyNow >= 0 ? keyNow : key);
  EXPECT_EQ(got[1], pframes);
  // The cast cuts off the fraction, so a quality of 0.75 arrives in Java as 0.
  EXPECT_EQ(got[2], static_cast<jint>(qualityNow >= 0 ? qualityNow : quality));
  std::wstring v(version), d(description);
  EXPECT_EQ(StringField(movie, "encoderVersion"), std::string(v.begin(), v.end()));
  EXPECT_EQ(StringField(movie, "encoderDescription"), std::string(d.begin(), d.end()));
  EXPECT_NE(out.find(std::string(v.begin(), v.end())), std::string::npos);

  out = zel_test::CaptureStdout([&] {
    EXPECT_EQ(zel_test::CallInt(movie, "getEncoderCaps", "(Ljava/lang/String;[I)I", S("No Such Compressor"), caps), -1);
  });
  // The message is compared whole, so a line break after it would fail the test.
  EXPECT_EQ(out, "can't get compressor");
  EXPECT_EQ(zel_test::CallInt(movie, "getEncoderCaps", "(Ljava/lang/String;[I)I", S("MPEG-4 Video Compressor"),
                              zel_test::Env()->NewIntArray(2)),
            -1);
}

TEST_F(EnumNatives, ResolveFilterDescribesPins) {
  // Each call gets a fresh list and overwrites lines, so an empty result after a failure is not
  // hidden by entries from the call before.
  auto resolve = [](jlong graph, const std::string& name, const std::string& clsid, std::vector<std::string>* lines) {
    jobject list = NewList();
    jint r = zel_test::CallStaticInt(kInfo, "resolveFilter", "(JLjava/lang/String;Ljava/lang/String;Ljava/util/List;)I",
                                     graph, S(name), S(clsid), list);
    *lines = zel_test::StringList(list);
    return r;
  };
  std::vector<std::string> lines;
  const long graphsBefore = zel_control::LiveFilterGraphCount();
  EXPECT_EQ(resolve(-1, "Smart Tee", kSmartTee, &lines), 0);
  // Five strings describe one pin. The last is "1" for the input and "0" for the two outputs, and
  // three pins make the 15 strings counted further down.
  EXPECT_EQ(lines, (std::vector<std::string>{"pin", "unknown type", "Input", "Input", "1", "pin", "unknown type",
                                             "Capture", "Capture", "0", "pin", "unknown type", "Preview", "Preview",
                                             "0"}));
  EXPECT_EQ(zel_control::LiveFilterGraphCount(), graphsBefore) << "the private graph is released";
  EXPECT_EQ(resolve(-1, "Smart Tee", "CLSID unknown", &lines), -1);
  EXPECT_TRUE(lines.empty());
  // Well formed but not registered, so this fails at creation, whereas "CLSID unknown" above is
  // not a CLSID at all.
  EXPECT_EQ(resolve(-1, "Nothing", "{00000000-1111-2222-3333-444444444444}", &lines), -1);

  // With a graph: a filter of that name is described in place; a new one is added and removed
  // again; the graph is started again on every way out, also after a failed creation.
  zel_test::JavaGraph graph(0);
  ASSERT_TRUE(graph.initialize(0));
  jobject movie = graph.object();
  EXPECT_EQ(resolve(graph.handle(), "Tee", kSmartTee, &lines), 0);
  EXPECT_EQ(lines.size(), 15u);
  jobject names = NewList();
  zel_test::CallBoolean(movie, "getFilters", "(Ljava/util/List;)Z", names);
  EXPECT_TRUE(zel_test::StringList(names).empty()) << "the filter added for the listing is gone";
  EXPECT_EQ(resolve(graph.handle(), "Nothing", "{00000000-1111-2222-3333-444444444444}", &lines), -1);
}

}  // namespace
