// The adapter that hands byte strings to a Java list, with a real JVM.
#include "kinds/movie/tags/tag_list_jni.h"

#include <gtest/gtest.h>

#include "support/jvm.h"

namespace {

jobject NewArrayList(JNIEnv* env) {
  jclass cls = env->FindClass("java/util/ArrayList");
  jobject list = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
  env->DeleteLocalRef(cls);
  return list;
}

TEST(TagListJni, AddsUtf8AsTextAndOtherBytesAsLatin1) {
  JNIEnv* env = zel_test::Env();
  jobject list = NewArrayList(env);
  std::vector<std::string> items = {
      "TIT2|",
      "\xC3\xA9t\xC3\xA9",     // valid UTF-8: "été"
      "\xE9t\xE9",             // Latin-1: "été" as well
      "\xF0\x9F\x8E\xB5",      // a character outside the BMP (surrogate pair in Java)
      std::string("a\0b", 3),  // a zero byte is a character like any other
      "\xC0\x80",              // an overlong form is not UTF-8: two Latin-1 characters
      "",
  };
  EXPECT_EQ(tags::AddByteStringsToList(env, list, items), static_cast<int>(items.size()));
  EXPECT_EQ(zel_test::TakeException(), "");
  std::vector<std::string> got = zel_test::StringList(list);
  EXPECT_EQ(got, (std::vector<std::string>{"TIT2|", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9",
                                           "\xF0\x9F\x8E\xB5", std::string("a\0b", 3),
                                           "\xC3\x80\xC2\x80", ""}));
  env->DeleteLocalRef(list);
}

TEST(TagListJni, AListWithoutAddIsAFailureNotACrash) {
  JNIEnv* env = zel_test::Env();
  jstring notAList = env->NewStringUTF("x");
  EXPECT_EQ(tags::AddByteStringsToList(env, notAList, {"a"}), 0);
  EXPECT_NE(zel_test::TakeException(), "");
  EXPECT_EQ(tags::AddByteStringsToList(env, nullptr, {"a"}), 0);
  env->DeleteLocalRef(notAList);
}

}  // namespace
