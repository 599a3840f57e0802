// The JNI helpers, called directly with the test's VM (this binary links its own copy of the
// library's code, so the helpers run here exactly as they do inside libzel.so).
#include "bridge/jni_helpers.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <thread>

#include "bridge/jvm_state.h"
#include "support/jvm.h"
#include "support/temp_dir.h"

namespace {

// Runs the helpers against a live VM, with SetUp doing the preparation they rely on: the VM is
// stored first, then the environment class is cached. Preference tests write a value through the
// Java setter and read it back through GetJavaPreference, so both sides of the bridge take part.
// The others check thread attachment, exceptions and text conversion.
class JniHelpers : public testing::Test {
 protected:
  void SetUp() override {
    env = zel_test::Env();
    zel_jvm::SetVm(zel_test::Vm());
    zel_jvm::CacheEnvironmentClass(env);
    ASSERT_NE(EnvironmentClass(), nullptr);
  }
  void SetPreference(const char* key, const char* value) {
    zel_test::CallStaticVoid("de/tavrino/zel/DSEnvironment", "setPreference", "(Ljava/lang/String;Ljava/lang/String;)V",
                             zel_test::NewString(key), value ? zel_test::NewString(value) : nullptr);
  }
  JNIEnv* env = nullptr;
};

TEST_F(JniHelpers, PreferencesAreReadAsIntegers) {
  struct Case {
    const char* answer;  // null: not set
    int expected;
  };
  // Leading digits count, so "12x" gives 12. Text without any gives 0, not the default; the 77
  // appears only when nothing is set.
  const Case cases[] = {{"abc", 0}, {"12x", 12}, {"4", 4}, {"-3", -3}, {nullptr, 77}};
  for (const Case& c : cases) {
    SetPreference("VMR_Inputs", c.answer);
    EXPECT_EQ(GetJavaPreference("VMR_Inputs", 77), c.expected) << (c.answer ? c.answer : "(null)");
  }
}

TEST_F(JniHelpers, ForeignThreadIsAttachedAndDetachedAgain) {
  SetPreference("VMR_AspectRatioMode", "12x");
  int answer = -1;
  // Starts as JNI_OK so that the detached state must come from GetEnv, which reports on the
  // calling thread without attaching it.
  jint stateAfter = JNI_OK;
  std::thread t([&] {
    answer = GetJavaPreference("VMR_AspectRatioMode", 5);
    JNIEnv* e = nullptr;
    stateAfter = zel_test::Vm()->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_4);
  });
  t.join();
  EXPECT_EQ(answer, 12);
  EXPECT_EQ(stateAfter, JNI_EDETACHED);
}

// The counterpart of the foreign thread: a helper that detached every time would leave this
// thread's env unusable for the code that called it.
TEST_F(JniHelpers, AnAttachedThreadStaysAttached) {
  SetPreference("VMR_Inputs", "3");
  EXPECT_EQ(GetJavaPreference("VMR_Inputs", 0), 3);
  JNIEnv* e = nullptr;
  EXPECT_EQ(zel_test::Vm()->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_4), JNI_OK);
}

TEST_F(JniHelpers, ZelExceptionCarriesTheHresult) {
  // One failing call does two things: it prints the message with the code in hex and leaves a Java
  // exception pending, which TakeException fetches on the next line.
  std::string printed = zel_test::CaptureStdout([&] { CheckHr(env, "CoInitialize Failed.", E_FAIL); });
  EXPECT_EQ(printed, "CoInitialize Failed. hr = 0x80004005");
  EXPECT_EQ(zel_test::TakeException(), "de.tavrino.zel.ZELException: CoInitialize Failed. hr = 0x80004005");
  // Success codes throw nothing.
  CheckHr(env, "CoInitialize Failed.", S_FALSE);
  // S_FALSE is not S_OK but still a success code. The empty answer also shows that the earlier
  // exception is no longer pending.
  EXPECT_EQ(zel_test::TakeException(), "");
}

TEST_F(JniHelpers, JavaStringsBecomeBoundedWideText) {
  WCHAR buffer[kJavaPathChars];
  wcscpy(buffer, L"untouched");
  JStringToWide(env, nullptr, buffer, kJavaPathChars);
  EXPECT_STREQ(buffer, L"untouched");

  JStringToWide(env, zel_test::NewString(std::string(300, 'p')), buffer, kJavaPathChars);
  EXPECT_EQ(wcslen(buffer), 259u);

  JStringToWide(env, zel_test::NewString("K\xc3\xa4mera \xe2\x82\xac"), buffer, kJavaPathChars);
  EXPECT_STREQ(buffer, L"K\u00e4mera \u20ac");
  JStringToWide(env, zel_test::NewString("\xf0\x9f\x8e\xb5 \xe6\x97\xa5"), buffer, kJavaPathChars);
  EXPECT_STREQ(buffer, L"\U0001F3B5 \u65e5") << "beyond the basic plane and any ANSI code page";

  JStringToWide(env, zel_test::NewString(""), buffer, kJavaPathChars);
  EXPECT_STREQ(buffer, L"");
}

// Java text goes to wide text and back unit for unit: the registry keeps names and text that
// way, and a file name may hold an unpaired surrogate too.
TEST_F(JniHelpers, JavaTextKeepsEveryUnitThroughWideText) {
  const std::u16string cases[] = {
      std::u16string{u'a', 0xD800, u'b'},  // lone high
      std::u16string{0xDC00, 0xD83D},      // low before high
      std::u16string{u'x', 0, u'y'},       // NUL inside
      u"\U0001F600 \u00e9",
  };
  for (const std::u16string& units : cases) {
    jstring s = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    std::wstring wide;
    ASSERT_TRUE(JStringToWideString(env, s, &wide));
    jstring back = WideToJString(env, wide.data(), wide.size());
    ASSERT_NE(back, nullptr);
    std::u16string read(static_cast<size_t>(env->GetStringLength(back)), u'\0');
    env->GetStringRegion(back, 0, static_cast<jsize>(read.size()), reinterpret_cast<jchar*>(&read[0]));
    EXPECT_TRUE(read == units) << "units: " << units.size() << ", read: " << read.size();
    env->DeleteLocalRef(s);
    env->DeleteLocalRef(back);
  }
  // A bounded copy is cut between two characters, never inside a pair; a lone high surrogate
  // at the edge is a character of its own.
  WCHAR buffer[kJavaPathChars];
  std::u16string lone(kJavaPathChars - 2, u'p');
  lone += std::u16string{0xD800, u'q'};
  jstring s = env->NewString(reinterpret_cast<const jchar*>(lone.data()), static_cast<jsize>(lone.size()));
  JStringToWide(env, s, buffer, kJavaPathChars);
  ASSERT_EQ(wcslen(buffer), static_cast<size_t>(kJavaPathChars - 1));
  EXPECT_EQ(static_cast<char32_t>(buffer[kJavaPathChars - 2]), 0xD800u);
  env->DeleteLocalRef(s);
}

TEST_F(JniHelpers, WideTextReachesJavaAsUtf16) {
  jstring s = WideToJString(env, L"Ger\u00e4t \U0001F3A5");
  EXPECT_EQ(zel_test::ToUtf8(s), "Ger\xc3\xa4t \xf0\x9f\x8e\xa5");
  EXPECT_EQ(env->GetStringLength(s), 8);  // six characters and the emoji as a surrogate pair

  jclass listClass = env->FindClass("java/util/ArrayList");
  jobject list = env->NewObject(listClass, env->GetMethodID(listClass, "<init>", "()V"));
  jmethodID add = env->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z");
  EXPECT_EQ(AddWideStringToList(env, list, add, L"\u00e9"), 3);  // two bytes and the NUL
  EXPECT_EQ(zel_test::StringList(list), std::vector<std::string>{"\xc3\xa9"});
}

}  // namespace
