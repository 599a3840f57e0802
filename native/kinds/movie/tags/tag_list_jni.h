// tag_list_jni.h — hands the tag and chapter parsers' byte strings to a Java list.
//
// Called by DSMovie.nativeGetMetaData and DSMovie.nativeGetChapters on the calling Java thread
// with its JNIEnv. Holds no state.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace tags {

// Adds each byte string to the java.util.List through its add method (looked up on the list's
// class on each call), in order. A byte string that is valid UTF-8 becomes the text it
// encodes; any other is read as Latin-1, so every byte reaches Java as one character. Each
// local reference is released after its add. Stops at the first JNI failure, leaving the Java
// exception pending. Returns how many strings were added.
int AddByteStringsToList(JNIEnv* env, jobject list, const std::vector<std::string>& items);

}  // namespace tags
