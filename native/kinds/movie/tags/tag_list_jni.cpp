// tag_list_jni.cpp — byte strings into a java.util.List.
#include "kinds/movie/tags/tag_list_jni.h"

#include "kinds/movie/tags/text_utf.h"

namespace tags {

// The NewString call reads the UTF-16 units in place through a pointer cast, which needs both
// types to have the same width.
static_assert(sizeof(char16_t) == sizeof(jchar), "UTF-16 code units are jchars");

int AddByteStringsToList(JNIEnv* env, jobject list, const std::vector<std::string>& items) {
  if (!env || !list) return 0;
  jclass listClass = env->GetObjectClass(list);
  if (!listClass) return 0;
  jmethodID add = env->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z");
  // The method ID stays usable after this, since the list object itself keeps its class loaded.
  env->DeleteLocalRef(listClass);
  if (!add) return 0;  // NoSuchMethodError pending
  int added = 0;
  for (const std::string& item : items) {
    std::u16string text = BytesToUtf16(item);
    jstring string = env->NewString(reinterpret_cast<const jchar*>(text.data()),
                                    static_cast<jsize>(text.size()));
    if (!string) return added;  // OutOfMemoryError pending
    env->CallBooleanMethod(list, add, string);
    // Released on each pass, so a long list cannot fill the local reference table.
    env->DeleteLocalRef(string);
    // An add that threw is not counted: a throw on the third item returns 2.
    if (env->ExceptionCheck()) return added;
    ++added;
  }
  return added;
}

}  // namespace tags
